# Reading: every record's samples and WAV file against zelextract's files, the problems against
# its messages, a bundle from bytes against one from a file.
import json
import warnings

import numpy
import pytest

import zelmusic
from conftest import extracted, program, run, wav_samples


def read_all(bundle):
    """Every record 0 to 83 (zelextract's entries) as (wav, samples, raw), None for one that
    fails, with the diagnostics met in order, open's first."""
    out, diagnostics = [], list(bundle.diagnostics)
    for index in range(84):
        record = bundle[index]
        try:
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                wav = record.wav_bytes()
                samples = record.samples()
                raw = record.samples(raw=True)
            warned = [w.message.diagnostic for w in caught if w.category is zelmusic.BundleWarning]
            # wav_bytes, samples and samples(raw=True) each warn of the same problems.
            assert len(warned) % 3 == 0
            diagnostics += warned[: len(warned) // 3]
            out.append((wav, samples, raw))
        except zelmusic.EntryError as error:
            assert error.index == index and error.status == record.status != "ok"
            diagnostics += error.diagnostics
            out.append(None)
    return out, diagnostics


@pytest.mark.parametrize("name", ["demo", "damaged", "cut"])
def test_records_as_zelextract_writes_them(name, request, tmp_path):
    path = request.getfixturevalue(name)
    messages, status = extracted(path, tmp_path / "zelextract")
    assert status == 0
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with zelmusic.open(path) as bundle:
            records, diagnostics = read_all(bundle)
    assert "".join(d.text for d in diagnostics).encode("latin-1") == messages
    for index, read in enumerate(records):
        file = tmp_path / "zelextract" / f"zelmusic{index:03d}.wav"
        assert (read is not None) == file.exists(), index
        if read is None:
            continue
        wav, samples, raw = read
        assert wav == file.read_bytes()
        data, channels = wav_samples(wav)
        assert samples.dtype == numpy.int16 and samples.shape[1] == channels
        assert samples.tobytes() == data
        assert raw.dtype == numpy.uint16 and raw.max() <= 4095
        assert numpy.array_equal((raw.astype(numpy.int32) - 2048) * 16, samples)
    kinds = {(d.entry, d.kind) for d in diagnostics}
    expected = {"demo": set(), "damaged": {(5, "invalid_header"), (7, "unknown_codec")},
                "cut": {(40, "entry_truncated")}}[name]
    assert expected <= kinds and bool(expected) == bool(kinds)


def test_sound_info_and_names(demo):
    with zelmusic.open(demo) as bundle:
        assert len(bundle) == 84 and [r.index for r in bundle] == list(range(84))
        record = bundle["demo0003.snd"]
        assert (record.index, record.name) == (3, "DEMO0003.SND") and bundle[-81].index == 3
        samples = record.samples()
        assert (record.rate, record.channels, record.bits) == (22050, samples.shape[1], 12)
        # The stored frames; the WAV file's sample data can hold one frame of padding more.
        assert samples.shape[0] - record.frames in (0, 1)
        assert record.duration == pytest.approx(record.frames / 22050)
        assert record.chunks[-1][0] == "DATA" and record.chunks[0][0] == "FRMT"


def manifest_chunks(manifest):
    """Each record's chunks as `zelbundle extract --manifest` records them: (tag, length field,
    the chunk's bytes from its tag on), then ("DATA", its data length, None)."""
    return [[(c["tag"], c["length"] or 0, bytes.fromhex(c["bytes"]))
             for c in record["sound"]["chunks"]]
            + [("DATA", record["sound"]["data_length"], None)] for record in manifest["records"]]


def test_chunk_bytes_as_the_manifest_records_them(demo, tmp_path):
    """Each chunk's own bytes follow its tag and length field in what the manifest records; DATA
    has none. Then record 3 packed again from the manifest with its FRMT length field saying 99
    (the walk takes FRMT's 20 bytes all the same) and an unknown tag before its REGN (no bytes)."""
    result = run([program("ZELBUNDLE"), "extract", str(demo), "-o", str(tmp_path / "wav"), "-q",
                  "--manifest", str(tmp_path / "manifest.json")])
    assert result.returncode == 0, result.stderr
    manifest = json.loads((tmp_path / "manifest.json").read_text())

    def check(path, expected):
        with zelmusic.open(path) as bundle, warnings.catch_warnings():
            warnings.simplefilter("ignore", zelmusic.BundleWarning)
            for record, chunks in zip(bundle, expected, strict=True):
                assert record.chunks == [(tag, raw[8:] if raw else b"") for tag, _, raw in chunks]
                assert record.chunk_lengths == [(tag, length) for tag, length, _ in chunks]
                assert all(raw[:4].decode("latin-1") == tag for tag, _, raw in chunks[:-1])

    expected = manifest_chunks(manifest)
    tags = {tag for chunks in expected for tag, _, _ in chunks}
    assert tags == {"FRMT", "TEXT", "REGN", "STOP", "JUMP", "DATA"}
    check(demo, expected)

    chunks = manifest["records"][3]["sound"]["chunks"]
    frmt = bytearray(bytes.fromhex(chunks[0]["bytes"]))
    frmt[4:8] = (99).to_bytes(4, "big")
    chunks[0]["bytes"] = frmt.hex()
    regn = next(i for i, c in enumerate(chunks) if c["tag"] == "REGN")
    chunks.insert(regn, {"tag": "ABCD", "length": None, "bytes": b"ABCD".hex()})
    (tmp_path / "changed.json").write_text(json.dumps(manifest))
    result = run([program("ZELBUNDLE"), "pack", "-o", str(tmp_path / "changed.bun"), "--manifest",
                  str(tmp_path / "changed.json")])
    assert result.returncode == 0, result.stderr
    changed = manifest_chunks(manifest)
    changed[3][0] = ("FRMT", 99, bytes(frmt))
    check(tmp_path / "changed.bun", changed)
    with zelmusic.open(tmp_path / "changed.bun") as bundle:
        assert len(bundle[3].chunks[0][1]) == 20 and bundle[3].chunks[regn] == ("ABCD", b"")


def test_bytes_as_file(demo):
    data = demo.read_bytes()
    with zelmusic.open(demo) as from_file, zelmusic.open(data) as from_bytes:
        assert [(r.name, r.offset) for r in from_file] == [(r.name, r.offset) for r in from_bytes]
        for index in (0, 41, 83):
            assert from_file[index].wav_bytes() == from_bytes[index].wav_bytes()
    with zelmusic.open(memoryview(data)) as bundle:
        assert bundle.path is None and len(bundle) == 84
