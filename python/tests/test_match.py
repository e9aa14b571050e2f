# replace(match=True): each new sound converted to the rate and channels of the sound its entry
# held, as zelbundle replace --match converts it: the same bytes, from a sound file (made by
# sox) and from the same samples as an array, mixed down and made stereo.
import shutil
import subprocess
import wave

import numpy
import pytest

import zelmusic
from conftest import program
from test_writing import SOUNDS, zelbundle

pytestmark = pytest.mark.skipif(not zelmusic.converts_sounds, reason="built without libsoxr")


def sox_sound(path, rate, channels, seconds):
    if shutil.which("sox") is None:
        pytest.skip("sox (package sox) is not installed")
    tones = ["sine", "440"] + (["sine", "660"] if channels == 2 else [])
    subprocess.run(["sox", "-n", "-r", str(rate), "-c", str(channels), "-b", "16", str(path), "synth",
                    str(seconds), *tones, "vol", "0.5"], check=True)
    with wave.open(str(path), "rb") as file:
        samples = numpy.frombuffer(file.readframes(file.getnframes()), dtype="<i2").reshape(-1, channels)
    return path, samples


def test_match_gives_zelbundles_bytes(tmp_path):
    reference = tmp_path / "ref.bun"
    zelmusic.pack(reference, SOUNDS)
    # Record 1 holds mono at 11025 Hz, record 0 stereo at 22050 Hz.
    cases = [(1, 44100, 2, 0.7), (0, 8000, 1, 0.4), (1, 11025, 1, 0.2)]
    with zelmusic.open(reference) as bundle:
        for record, rate, channels, seconds in cases:
            path, samples = sox_sound(tmp_path / f"new{record}-{rate}.wav", rate, channels, seconds)
            zelbundle("replace", reference, "-o", "z.bun", "--force", "--match", f"{record}={path}", cwd=tmp_path)
            expected = (tmp_path / "z.bun").read_bytes()
            told = []
            assert bundle.replace(None, {record: path}, match=True, progress=told.append) == expected
            assert bundle.replace(None, {record: (None, samples, rate)}, match=True) == expected
            old = bundle[record]
            with zelmusic.open(expected) as replaced:
                assert (replaced[record].rate, replaced[record].channels) == (old.rate, old.channels)
            (encoded,) = [event for event in told if event["kind"] == "encoded"]
            converted = [note for note in encoded["notes"] if note["kind"] == "converted"]
            if (rate, channels) == (old.rate, old.channels):
                assert converted == []
            else:
                assert [(n["was_rate"], n["was"], n["now_rate"], n["now"]) for n in converted] == \
                    [(rate, channels, old.rate, old.channels)]
                assert bundle.replace(None, {record: path}) != expected


def test_match_of_an_entry_without_a_sound_keeps_the_new_ones_own(damaged, tmp_path):
    # Entry 5 of the damaged demo gives no sound: the new one keeps its own form, with the note.
    path, samples = sox_sound(tmp_path / "new.wav", 16000, 2, 0.3)
    zelbundle("replace", damaged, "-o", "z.bun", "--match", f"5={path}", cwd=tmp_path)
    expected = (tmp_path / "z.bun").read_bytes()
    with zelmusic.open(damaged) as bundle:
        told = []
        with pytest.warns(zelmusic.BundleWarning):
            assert bundle.replace(None, {5: (None, samples, 16000)}, match=True, progress=told.append) == expected
    assert [n["kind"] for e in told if e["kind"] == "note" for n in e["notes"]] == ["old_sound_unreadable"]
    with zelmusic.open(expected) as replaced:
        assert (replaced[5].rate, replaced[5].channels) == (16000, 2)
