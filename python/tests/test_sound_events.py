# What pack and replace tell as they go (the progress callable), sounds from standard input and
# from a sound file's bytes, and renaming records without new sounds: the bytes zelbundle gives
# for the same, and what stops a call.
import io
import os
import struct
import subprocess
import sys

import numpy
import pytest

import zelmusic
from conftest import program
from test_writing import SOUNDS, mono, stereo, write_wav, zelbundle


def events_of(call, **options):
    told = []
    result = call(progress=told.append, **options)
    return result, told


def test_pack_events_in_order_whatever_the_threads(tmp_path):
    bundle, told = events_of(lambda **o: zelmusic.pack(None, SOUNDS, **o), threads=1)
    for threads in (2, 4):
        again, told_again = events_of(lambda **o: zelmusic.pack(None, SOUNDS, **o), threads=threads)
        assert again == bundle and told_again == told
    kinds = [(event["kind"], event["index"]) for event in told]
    count = len(SOUNDS)
    # Every sound is checked before any is written; each is then started, encoded and written.
    assert kinds[:count] == [("checked", i) for i in range(count)]
    for i in range(count):
        at = [kinds.index((kind, i)) for kind in ("started", "encoded", "written")]
        assert at == sorted(at) and min(at) >= count
    written = {event["index"]: event for event in told if event["kind"] == "encoded"}
    with zelmusic.open(bundle) as packed:
        for i, (name, samples, rate) in enumerate(SOUNDS):
            event = written[i]
            frames = len(samples)
            channels = samples.reshape(frames, -1).shape[1]
            assert (event["rate"], event["channels"], event["frames"]) == (rate, channels, frames)
            assert event["samples"] == frames * channels + (frames * channels) % 2
            assert event["blocks"] > 0 and event["codecs"] == sorted(set(event["codecs"]))
            assert packed[i].rate == rate and event["status"] == "ok"


def test_pack_tells_the_failure_and_the_files_notes(tmp_path):
    # A stereo file whose data chunk ends 2 bytes into a frame: packed, with a note.
    path = write_wav(tmp_path / "odd.wav", stereo[:1000], 22050)
    data = bytearray(path.read_bytes())
    data += b"\x01\x02"
    struct.pack_into("<I", data, 40, struct.unpack_from("<I", data, 40)[0] + 2)
    struct.pack_into("<I", data, 4, len(data) - 8)
    path.write_bytes(bytes(data))
    _, told = events_of(lambda **o: zelmusic.pack(None, [path], **o))
    checked = [event for event in told if event["kind"] == "checked"]
    assert len(checked) == 1 and "inside a frame" in " ".join(checked[0]["file_notes"])

    too_long = numpy.zeros((20_000_001, 1), dtype=numpy.int8)
    with pytest.raises(zelmusic.PackError) as caught:
        events_of(lambda **o: zelmusic.pack(None, [("A.WAV", mono, 11025), ("B.WAV", too_long, 8000)], **o))
    assert caught.value.status == "too_long" and caught.value.entry == 1
    failed = []
    with pytest.raises(zelmusic.PackError):
        zelmusic.pack(None, [("B.WAV", too_long, 8000)], progress=failed.append)
    (event,) = [event for event in failed if event["kind"] == "failed"]
    assert event["status"] == "too_long" and event["frames"] == len(too_long)
    assert event["sample_room"] < len(too_long)


def float_wav(path, samples, rate):
    """A 32-bit float WAV file, whose samples may pass full scale."""
    shaped = numpy.asarray(samples, dtype="<f4").reshape(len(samples), -1)
    channels = shaped.shape[1]
    data = shaped.tobytes()
    fmt = struct.pack("<HHIIHH", 3, channels, rate, rate * 4 * channels, 4 * channels, 32)
    path.write_bytes(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE" +
                     b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data)
    return path


def said(result, what="zelbundle: "):
    """zelbundle's lines on standard error that begin with `what`, without it."""
    return [line[len(what):] for line in result.stderr.decode().splitlines() if line.startswith(what)]


def said_notes(result):
    return said(result, "zelbundle: note: ")


def test_the_notes_are_the_librarys_values_and_zelbundles_words(tmp_path):
    # A new sound of another rate, channels and length, half its samples past full scale.
    loud = numpy.sin(numpy.arange(30001)[:, None] / 5.0 + [0.0, 1.0]) * 1.5
    wav = float_wav(tmp_path / "loud.wav", loud, 22050)
    reference = tmp_path / "ref.bun"
    zelmusic.pack(reference, SOUNDS)
    said = said_notes(zelbundle("replace", reference, "-o", "z.bun", f"1={wav}", cwd=tmp_path))
    told = []
    with zelmusic.open(reference) as bundle:
        for sound in (wav, (None, loud, 22050)):
            told = []
            bundle.replace(None, {1: sound}, progress=told.append)
            (checked,) = [event for event in told if event["kind"] == "checked"]
            (encoded,) = [event for event in told if event["kind"] == "encoded"]
            assert said == [f'entry 1 "fanfare.wav": {encoded["notes_line"]}']
            kinds = {note["kind"]: note for note in encoded["notes"]}
            assert list(kinds) == ["sample_rate", "channels", "length", "clamped"]
            assert [note["kind"] for note in checked["notes"]] == ["sample_rate", "channels", "length"]
            assert (kinds["sample_rate"]["was"], kinds["sample_rate"]["now"]) == (11025, 22050)
            assert (kinds["channels"]["was"], kinds["channels"]["now"]) == (1, 2)
            past = int((numpy.abs(loud) > 1).sum())
            assert encoded["clamped"] == kinds["clamped"]["was"] == past
            assert kinds["clamped"]["now"] == loud.size
            assert encoded["peak"] == kinds["clamped"]["peak"] == pytest.approx(numpy.abs(loud).max(), abs=1e-6)
            assert all(note["text"] in encoded["notes_line"] for note in encoded["notes"])
            assert encoded["notes_line"] == "; ".join(
                [", ".join(note["text"] for note in encoded["notes"][:3]), kinds["clamped"]["text"]])
    # pack says the clamping too, the same way.
    said = said_notes(zelbundle("pack", "-o", "p.bun", wav, cwd=tmp_path))
    told = []
    zelmusic.pack(None, [wav], progress=told.append)
    (encoded,) = [event for event in told if event["kind"] == "encoded"]
    assert [note["kind"] for note in encoded["notes"]] == ["clamped"]
    assert said == [f'"{wav}": {encoded["notes_line"]}']


def test_refusals_are_in_zelbundles_words(tmp_path):
    # A sound of no frames is the library's to refuse (bad_format), in its words.
    reference = tmp_path / "ref.bun"
    zelmusic.pack(reference, SOUNDS)
    empty = write_wav(tmp_path / "empty.wav", mono[:0], 8000)
    packed = subprocess.run([program("ZELBUNDLE"), "pack", "-o", "p.bun", empty], cwd=tmp_path, capture_output=True)
    replaced = subprocess.run([program("ZELBUNDLE"), "replace", reference, "-o", "r.bun", f"1={empty}"],
                              cwd=tmp_path, capture_output=True)
    assert packed.returncode == replaced.returncode == 1
    (pack_words,) = said(packed)
    (replace_words,) = said(replaced)
    told = []
    with pytest.raises(zelmusic.PackError) as caught:
        zelmusic.pack(None, [empty], progress=told.append)
    assert caught.value.status == "bad_format" and str(caught.value) == f"sound 0: {pack_words}"
    (failed,) = [event for event in told if event["kind"] == "failed"]
    assert failed["refusal"] == pack_words and failed["frames"] == 0
    with zelmusic.open(reference) as bundle:
        with pytest.raises(zelmusic.PackError) as caught:
            bundle.replace(None, {1: empty})
    assert caught.value.status == "bad_format" and caught.value.entry == 1
    assert replace_words == 'entry 1 "fanfare.wav": ' + str(caught.value).removeprefix("sound 1: ")


class Stop(Exception):
    pass


def test_an_exception_in_progress_stops_the_call(tmp_path):
    # Raised at the end, with no later event told; the sounds not yet read are not read, so that
    # without workers a stop before the last sound is read leaves no file.
    target = tmp_path / "new.bun"
    for threads in (1, 4):
        for stop_at in ("checked", "started", "encoded"):
            told = []

            def progress(event):
                told.append(event["kind"])
                if event["kind"] == stop_at:
                    raise Stop(stop_at)

            with pytest.raises(Stop):
                zelmusic.pack(target, SOUNDS, threads=threads, overwrite=True, progress=progress)
            assert told[-1] == stop_at and told.count(stop_at) == 1
            if threads == 1:
                assert os.listdir(tmp_path) == []

    reference = tmp_path / "ref.bun"
    zelmusic.pack(reference, SOUNDS)
    with zelmusic.open(reference) as bundle:
        with pytest.raises(Stop):
            bundle.replace(tmp_path / "replaced.bun", {1: (None, mono, 11025)}, threads=1,
                           progress=lambda event: (_ for _ in ()).throw(Stop()))
        assert not (tmp_path / "replaced.bun").exists()

        # The bundle is the call's while it runs: reaching for it raises rather than waits.
        def reads_the_bundle(event):
            len(bundle)

        with pytest.raises(RuntimeError, match="in use"):
            bundle.replace(None, {1: (None, mono, 11025)}, progress=reads_the_bundle)
        with pytest.raises(RuntimeError, match="in use"):
            bundle.extract_all(tmp_path, progress=lambda event: bundle[0].samples())
        # ... and is free again after.
        assert len(bundle) == len(SOUNDS) and bundle.replace(None, {1: (None, mono, 11025)})


def test_replace_events_and_renames(tmp_path):
    reference = tmp_path / "ref.bun"
    zelmusic.pack(reference, SOUNDS)
    zelbundle("replace", reference, "-o", "renamed.bun", "--rename", "1=QUIET.SND", "--rename",
              "intro.wav=FIRST.SND", cwd=tmp_path)
    expected = (tmp_path / "renamed.bun").read_bytes()
    with zelmusic.open(reference) as bundle:
        assert bundle.replace(None, renames={1: "QUIET.SND", "intro.wav": "FIRST.SND"}) == expected
        with pytest.raises(ValueError, match="a sound or a rename"):
            bundle.replace(None, {})
        with pytest.raises(ValueError, match="at most 8 bytes"):
            bundle.replace(None, renames={1: "MUCHTOOLONG.SND"})
        with pytest.raises(zelmusic.PackError) as caught:
            bundle.replace(None, {1: ("NEW.SND", mono, 11025)}, renames={1: "OTHER.SND"})
        assert caught.value.status == "named_twice"

        _, told = events_of(lambda **o: bundle.replace(None, {2: (None, mono, 11025)}, **o))
    assert {(event["kind"], event["index"]) for event in told} >= {("checked", 2), ("encoded", 2)}
    # Every record is written, in directory order.
    assert [event["index"] for event in told if event["kind"] == "written"] == list(range(len(SOUNDS)))


def test_sounds_from_standard_input_and_from_bytes(tmp_path):
    wav = write_wav(tmp_path / "fanfare.wav", mono, 11025)
    data = wav.read_bytes()
    with wav.open("rb") as stdin:
        subprocess.run([program("ZELBUNDLE"), "pack", "-o", "piped.bun", "-"], cwd=tmp_path, stdin=stdin,
                       check=True)
    expected = (tmp_path / "piped.bun").read_bytes()
    zelbundle("pack", "-o", "named.bun", "--rename", "0=LOUD.SND", wav, cwd=tmp_path)
    named = (tmp_path / "named.bun").read_bytes()

    # "-" reads standard input as zelbundle does, named as it names it.
    script = "import sys, zelmusic; sys.stdout.buffer.write(zelmusic.pack(None, ['-']))"
    with wav.open("rb") as stdin:
        piped = subprocess.run([sys.executable, "-c", script], stdin=stdin, capture_output=True, check=True)
    assert piped.stdout == expected

    for given in (data, bytearray(data), memoryview(data), io.BytesIO(data)):
        assert zelmusic.pack(None, [given]) == expected
    with wav.open("rb") as file:
        assert zelmusic.pack(None, [("LOUD.SND", file)]) == named
    assert zelmusic.pack(None, [("LOUD.SND", data)]) == named == zelmusic.pack(None, [("LOUD.SND", wav)])

    with pytest.raises(zelmusic.PackError, match="sound 1: its bytes cannot be packed") as caught:
        zelmusic.pack(None, [data, b"not a sound"])
    assert caught.value.status == "source_failed" and caught.value.entry == 1
    with pytest.raises(TypeError, match="binary mode"):
        zelmusic.pack(None, [io.StringIO("text")])

    zelbundle("replace", "piped.bun", "-o", "replaced.bun", "0=" + str(write_wav(tmp_path / "q.wav", mono // 2, 11025)),
              cwd=tmp_path)
    quiet = (tmp_path / "q.wav").read_bytes()
    with zelmusic.open(tmp_path / "piped.bun") as bundle:
        assert bundle.replace(None, {0: quiet}) == (tmp_path / "replaced.bun").read_bytes()


def test_a_records_wav_file_given_back_gives_its_samples_again(demo):
    with zelmusic.open(demo) as bundle:
        for index in (0, 3, 83):
            record = bundle[index]
            with zelmusic.open(zelmusic.pack(None, [("AGAIN.SND", record.wav_bytes())])) as again:
                assert again[0].wav_bytes() == record.wav_bytes()
