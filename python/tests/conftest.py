# What the tests of the Python package share: the demo bundle, damaged copies of it, and
# zelextract's files and messages for each, made once per run. The programs come from the build
# (ZELEXTRACT, ZELBUNDLE, ZEL_MAKE_DEMO_BUNDLE, set by CTest).
import os
import shutil
import struct
import subprocess
from pathlib import Path

import pytest


def program(variable):
    path = os.environ.get(variable)
    if not path:
        pytest.skip(f"{variable} is not set: run the tests through CTest")
    return path


def run(args, cwd=None):
    return subprocess.run(args, cwd=cwd, capture_output=True, check=False)


@pytest.fixture(scope="session")
def demo(tmp_path_factory):
    path = tmp_path_factory.mktemp("demo") / "zelmusic.bun"
    result = run([program("ZEL_MAKE_DEMO_BUNDLE"), str(path)])
    assert result.returncode == 0, result.stderr
    return path


def offsets(path):
    """Each record's entry offset."""
    import zelmusic
    with zelmusic.open(path) as bundle:
        return [record.offset for record in bundle]


@pytest.fixture(scope="session")
def damaged(demo, tmp_path_factory):
    """The demo with entry 5's "COMP" tag made "XOMP" (it fails) and entry 7's second block
    given the unknown codec 9 (a warning); block records follow the 16-byte header, with the
    codec their third number."""
    data = bytearray(demo.read_bytes())
    at = offsets(demo)
    data[at[5]] = ord("X")
    data[at[7] + 16 + 16 + 8 + 3] = 9
    path = tmp_path_factory.mktemp("damaged") / "zelmusic.bun"
    path.write_bytes(bytes(data))
    return path


@pytest.fixture(scope="session")
def cut(demo, tmp_path_factory):
    """The demo with entry 40's record pointing 6 bytes before the end of the file: its entry is
    truncated. The header holds the directory's offset and record count (big-endian) after its
    four-byte tag; each 20-byte record has its entry's offset after 12 bytes of name."""
    data = bytearray(demo.read_bytes())
    directory = struct.unpack_from(">I", data, 4)[0]
    struct.pack_into(">I", data, directory + 20 * 40 + 12, len(data) - 6)
    path = tmp_path_factory.mktemp("cut") / "zelmusic.bun"
    path.write_bytes(bytes(data))
    return path


def extracted(bundle, folder):
    """zelextract run in `folder` on a copy of `bundle`: its standard output and exit status."""
    folder.mkdir()
    shutil.copy(bundle, folder / "zelmusic.bun")
    result = run([program("ZELEXTRACT")], cwd=folder)
    return result.stdout, result.returncode


def wav_samples(wav):
    """The whole frames of a WAV file's sample data, as a WAV reader reads them: the bytes of
    the "data" chunk, cut to what the file holds, and the channel count."""
    assert wav[:4] == b"RIFF" and wav[8:12] == b"WAVE"
    at, channels = 12, 0
    while at + 8 <= len(wav):
        tag, length = wav[at:at + 4], struct.unpack_from("<I", wav, at + 4)[0]
        if tag == b"fmt ":
            channels = struct.unpack_from("<H", wav, at + 10)[0]
        if tag == b"data":
            data = wav[at + 8:at + 8 + length]
            frame = 2 * channels
            return data[: len(data) // frame * frame], channels
        at += 8 + length + (length & 1)
    raise AssertionError("no data chunk")


@pytest.fixture(scope="session")
def source_dir():
    return Path(os.environ.get("ZEL_SOURCE", Path(__file__).resolve().parents[2]))
