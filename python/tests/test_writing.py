# Writing: pack and replace from arrays of several dtypes and from sound files give the bytes
# zelbundle pack and replace give for the same sounds; what they refuse.
import os
import subprocess
import wave

import numpy
import pytest

import zelmusic
from conftest import program

rng = numpy.random.default_rng(7)
stereo = (rng.standard_normal((30001, 2)) * 8000).clip(-32768, 32767).astype(numpy.int16)
mono = (numpy.sin(numpy.arange(11025) / 7.0) * 20000).astype(numpy.int16)  # an odd count
# The same sounds in other sample formats, as a WAV file of that width holds them.
as_uint8 = (mono // 256 + 128).astype(numpy.uint8)
as_int32 = mono.astype(numpy.int32) * 65536 + 1234


def write_wav(path, samples, rate):
    shaped = samples.reshape(len(samples), -1) if len(samples) else samples.reshape(0, 1)
    with wave.open(str(path), "wb") as file:
        file.setnchannels(shaped.shape[1])
        file.setsampwidth(samples.dtype.itemsize)
        file.setframerate(rate)
        file.writeframes(shaped.tobytes())
    return path


def zelbundle(*args, cwd):
    result = subprocess.run([program("ZELBUNDLE"), *map(str, args)], cwd=cwd, capture_output=True)
    assert result.returncode == 0, result.stderr
    return result


SOUNDS = [("intro.wav", stereo, 22050), ("fanfare.wav", mono, 11025),
          ("bytes.wav", as_uint8, 8000), ("wide.wav", as_int32, 44100)]


@pytest.fixture(scope="module")
def packed(tmp_path_factory):
    """zelbundle pack's bundle of the SOUNDS written as WAV files, and the files."""
    folder = tmp_path_factory.mktemp("pack")
    files = [write_wav(folder / name, samples, rate) for name, samples, rate in SOUNDS]
    zelbundle("pack", "-o", "ref.bun", *[file.name for file in files], cwd=folder)
    return folder / "ref.bun", files


def test_pack_gives_zelbundle_bytes(packed, tmp_path):
    reference, files = packed
    expected = reference.read_bytes()
    assert zelmusic.pack(None, SOUNDS) == expected
    assert zelmusic.pack(None, files, threads=1) == expected
    sounds = [zelmusic.Sound(name, samples.astype(numpy.float32) / 2.0 ** (8 * samples.dtype.itemsize - 1)
                             if samples.dtype.kind == "i" else samples, rate)
              for name, samples, rate in SOUNDS]
    assert zelmusic.pack(None, sounds) == expected
    target = tmp_path / "new.bun"
    assert zelmusic.pack(target, SOUNDS) is None and target.read_bytes() == expected
    with pytest.raises(FileExistsError):
        zelmusic.pack(target, SOUNDS)
    zelmusic.pack(target, SOUNDS[:1], overwrite=True)
    with zelmusic.open(target) as bundle:
        assert len(bundle) == 1 and bundle[0].name == "intro.wav"
        # Each sample rounded to the nearest of the 12-bit steps, halves up.
        steps = numpy.minimum((stereo.astype(numpy.int32) + 32768 + 8) >> 4, 4095)
        assert numpy.array_equal(bundle[0].samples(), (steps - 2048) * 16)


def test_replace_gives_zelbundle_bytes(packed, tmp_path):
    reference, files = packed
    quiet = write_wav(tmp_path / "quiet.wav", mono // 2, 11025)
    zelbundle("replace", reference, "-o", tmp_path / "ref.bun", f"fanfare.wav={quiet}", cwd=tmp_path)
    expected = (tmp_path / "ref.bun").read_bytes()
    with zelmusic.open(reference) as bundle:
        assert bundle.replace(None, {1: (None, mono // 2, 11025)}) == expected
        assert bundle.replace(None, {"fanfare.wav": quiet}) == expected
        out = tmp_path / "renamed.bun"
        bundle.replace(out, {1: ("QUIET.SND", mono // 2, 11025)})
    with zelmusic.open(out) as bundle:
        assert [record.name for record in bundle] == ["intro.wav", "QUIET.SND", "bytes.wav", "wide.wav"]
        with zelmusic.open(reference) as old:
            for index in (0, 2, 3):
                assert bundle[index].wav_bytes() == old[index].wav_bytes()


def test_what_writing_refuses(packed, tmp_path):
    reference, _ = packed
    cases = [
        ([("LONGERNAME.WAV", mono, 11025)], ValueError, "at most 8 bytes"),
        ([("A.WAV", mono.reshape(1, -1, 1), 11025)], ValueError, "shape"),
        ([("A.WAV", mono.astype(bool), 11025)], TypeError, "bool"),
        ([("A.WAV", mono, 0)], zelmusic.PackError, "sound 0"),
        ([tmp_path / "none.wav"], zelmusic.PackError, "none.wav"),
        ([(None, mono, 11025)], ValueError, "record name"),
        # No entry holds a sound of no frames, as zelbundle says.
        ([("A.WAV", mono[:0], 11025)], zelmusic.PackError, r"sound 0: the array cannot be packed: it holds no sound \(0 frames\)"),
        ([write_wav(tmp_path / "empty.wav", mono[:0], 8000)], zelmusic.PackError, 'empty.wav" cannot be packed: it holds no sound'),
    ]
    for sounds, error, words in cases:
        with pytest.raises(error, match=words):
            zelmusic.pack(None, sounds)
    with pytest.raises(zelmusic.PackError) as caught:
        zelmusic.pack(None, [tmp_path / "none.wav"])
    assert caught.value.status == "source_failed" and caught.value.entry == 0
    with pytest.raises(zelmusic.PackError) as caught:
        zelmusic.pack(None, [("A.WAV", mono, 11025), ("B.WAV", mono[:0], 11025)])
    assert caught.value.status == "bad_format" and caught.value.entry == 1
    with zelmusic.open(reference) as bundle:
        with pytest.raises(IndexError):
            bundle.replace(None, {9: ("A.WAV", mono, 11025)})
        with pytest.raises(FileExistsError):
            bundle.replace(reference, {1: (None, mono, 11025)})
