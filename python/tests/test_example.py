# The complete example of docs/python.md, run as its users run it, on the demo bundle.
import os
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


def test_the_example_exports_every_sound(demo, source_dir, tmp_path):
    script = tmp_path / "export.py"
    script.write_text(example(source_dir))
    out = tmp_path / "out"
    result = subprocess.run([sys.executable, str(script), str(demo), str(out)],
                            capture_output=True, text=True, env=os.environ.copy())
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert len(lines) == 84 and lines[0].startswith("0 DEMO0000.SND: 22050 Hz, 1 channels, 2.000 s")
    soundfile = pytest.importorskip("soundfile")
    with zelmusic.open(demo) as bundle:
        for index in (0, 3):
            record = bundle[index]
            read, rate = soundfile.read(out / f"{record.name}.flac", dtype="int16", always_2d=True)
            assert rate == record.rate and numpy.array_equal(read, record.samples())
