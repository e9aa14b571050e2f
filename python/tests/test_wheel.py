# The wheel as docs/python.md builds it: pip wheel in a copy of python/ (so that the source tree
# gets no build folders), offline with the system's setuptools, in a virtual environment with the
# system's site packages; installed there and imported from outside any source folder, it reads
# the demo bundle as the package built here does. The extension is the one of the build folder
# the tests run in (ZEL_BUILD), not built a second time.
import os
import shutil
import subprocess
import sys
import zipfile

import pytest

import zelmusic
from conftest import program


def run(args, env, cwd):
    result = subprocess.run(args, env=env, cwd=cwd, capture_output=True, text=True)
    assert result.returncode == 0, f"{args}\n{result.stdout[-4000:]}\n{result.stderr[-4000:]}"
    return result


def test_a_wheel_built_offline_installs_and_imports(demo, tmp_path):
    source = program("ZEL_SOURCE")
    folder = tmp_path / "python"
    shutil.copytree(os.path.join(source, "python"), folder,
                    ignore=shutil.ignore_patterns("build", "dist", "*.egg-info", "__pycache__"))
    # As a shell gives it: no PYTHONPATH leading to the package built here.
    env = {key: value for key, value in os.environ.items() if not key.startswith("PYTHON")}
    env.update(ZEL_SOURCE=source, ZEL_BUILD=program("ZEL_BUILD"), PIP_NO_CACHE_DIR="1",
               PIP_DISABLE_PIP_VERSION_CHECK="1")
    venv = tmp_path / "venv"
    run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], env, tmp_path)
    pip = str(venv / "bin" / "pip")
    run([pip, "wheel", ".", "--no-build-isolation", "--no-index", "--no-deps", "-w", str(tmp_path / "dist")],
        env, folder)
    (wheel,) = (tmp_path / "dist").glob("zelmusic-*.whl")
    with zipfile.ZipFile(wheel) as archive:
        names = archive.namelist()
    for part in ("zelmusic/__init__.py", "zelmusic/_zelmusic.pyi", "zelmusic/py.typed"):
        assert part in names
    assert any(name.startswith("zelmusic/_zelmusic.") and name.endswith(".so") for name in names)

    run([pip, "install", "--no-index", "--no-deps", str(wheel)], env, tmp_path)
    script = ("import sys, zelmusic; b = zelmusic.open(sys.argv[1]); "
              "print(zelmusic.__file__); print(len(b)); sys.stdout.flush(); "
              "sys.stdout.buffer.write(b[3].wav_bytes())")
    result = subprocess.run([str(venv / "bin" / "python"), "-c", script, str(demo)], env=env, cwd=tmp_path,
                            capture_output=True)
    assert result.returncode == 0, result.stderr
    where, count, wav = result.stdout.split(b"\n", 2)
    assert where.decode().startswith(str(venv)) and int(count) == 84
    with zelmusic.open(demo) as bundle:
        assert wav == bundle[3].wav_bytes()
