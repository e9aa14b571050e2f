# The complete example of docs/python.md, run as its users run it, on the demo bundle with two
# entries damaged.
import re
import subprocess
import sys

import numpy
import pytest

import zelmusic


def example(source_dir):
    text = (source_dir / "docs" / "python.md").read_text()
    part = text[text.index("## A complete example"):]
    return re.search(r"```python\n(.*?)```", part, re.S).group(1)


def test_the_example_makes_every_sound_louder(damaged, source_dir, tmp_path):
    script = tmp_path / "louder.py"
    script.write_text(example(source_dir))
    target, folder = tmp_path / "louder.bun", tmp_path / "flac"
    result = subprocess.run([sys.executable, str(script), str(damaged), str(target), str(folder)],
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert len(result.stdout.splitlines()) == 83
    assert "5 DEMO0005.SND: kept as it is (Compressed sound 5 invalid (XOMP))" in result.stderr
    assert "Unknown codec 9!" in result.stderr
    with zelmusic.open(damaged) as old, zelmusic.open(target) as new:
        assert len(new) == len(old) == 84
        assert new[5].status == "invalid_header"
        for index in (0, 3, 7, 83):
            samples = new[index].samples()
            assert new[index].rate == old[index].rate and samples.shape[1] == old[index].channels
            # 90 % of full scale, to the 12-bit step.
            assert abs(int(numpy.abs(samples.astype(numpy.int32)).max()) - 0.9 * 32768) <= 16
    soundfile = pytest.importorskip("soundfile")
    read, rate = soundfile.read(folder / "DEMO0003.SND.flac", dtype="int16", always_2d=True)
    with zelmusic.open(target) as new:
        assert rate == new[3].rate and numpy.abs(read - new[3].samples()).max() <= 16
