# Reading: every record's samples and WAV file against zelextract's files, the problems against
# its messages, a bundle from bytes against one from a file.
import warnings

import numpy
import pytest

import zelmusic
from conftest import extracted, wav_samples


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


def test_bytes_as_file(demo):
    data = demo.read_bytes()
    with zelmusic.open(demo) as from_file, zelmusic.open(data) as from_bytes:
        assert [(r.name, r.offset) for r in from_file] == [(r.name, r.offset) for r in from_bytes]
        for index in (0, 41, 83):
            assert from_file[index].wav_bytes() == from_bytes[index].wav_bytes()
    with zelmusic.open(memoryview(data)) as bundle:
        assert bundle.path is None and len(bundle) == 84
