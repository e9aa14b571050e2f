# extract_all against zelbundle extract: the same files, with names, worker threads and strict
# WAV files, and its events in record order.
import filecmp
import subprocess
import warnings

import pytest

import zelmusic
from conftest import program


@pytest.mark.parametrize("names,threads,strict", [(False, 1, False), (True, 4, True)])
def test_extract_all_as_zelbundle_extract(damaged, tmp_path, names, threads, strict):
    reference, ours = tmp_path / "zelbundle", tmp_path / "python"
    reference.mkdir()
    ours.mkdir()
    args = [program("ZELBUNDLE"), "extract", str(damaged), "-o", str(reference), "-q"]
    subprocess.run(args + (["--names"] if names else []) + (["--strict-wav"] if strict else []),
                   capture_output=True)
    events = []
    with zelmusic.open(damaged) as bundle, warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        done = bundle.extract_all(ours, names=names, threads=threads, progress=events.append,
                                  strict=strict)
        assert bundle[3].wav_bytes(strict=strict) == (ours / done[3]["file"]).read_bytes()
    files = sorted(path.name for path in reference.iterdir())
    assert sorted(path.name for path in ours.iterdir()) == files and len(files) == 83
    assert filecmp.cmpfiles(reference, ours, files, shallow=False)[0] == files
    assert [event["index"] for event in done] == list(range(84))
    assert done[5]["kind"] == "failed" and done[5]["status"] == "invalid_header"
    assert [event["index"] for event in events if event["kind"] == "started"] == list(range(84))
    assert [w.message.diagnostic.entry for w in caught] == [7]


def test_extract_all_stops_the_events_at_an_exception(demo, tmp_path):
    seen = []

    def progress(event):
        seen.append(event)
        raise KeyboardInterrupt

    with zelmusic.open(demo) as bundle:
        with pytest.raises(KeyboardInterrupt):
            bundle.extract_all(tmp_path, progress=progress)
        with pytest.raises(FileNotFoundError):
            bundle.extract_all(tmp_path / "none")
    assert len(seen) == 1
