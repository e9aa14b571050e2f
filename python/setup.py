# The extension of the wheel, built by the project's CMake (the folder above this one, or the
# one ZEL_SOURCE names for a copy of this folder made elsewhere) with the interpreter that builds
# the wheel, on ZEL_JOBS jobs (4), and copied to where setuptools puts it. ZEL_BUILD names a build
# folder of the project already configured with ZEL_PYTHON for that interpreter (the release
# preset's, say), whose extension is then taken as it is built there instead of being built again.
import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

here = Path(__file__).resolve().parent
project = Path(os.environ.get("ZEL_SOURCE") or here.parent).resolve()


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        target = Path(self.get_ext_fullpath(ext.name)).resolve()
        jobs = os.environ.get("ZEL_JOBS", "4")
        if os.environ.get("ZEL_BUILD"):
            build = Path(os.environ["ZEL_BUILD"]).resolve()
            if not (build / "CMakeCache.txt").is_file():
                sys.exit(f"ZEL_BUILD: {build} is not a configured build folder of the project")
        else:
            build = Path(self.build_temp).resolve() / "cmake"
            subprocess.run(["cmake", "-S", str(project), "-B", str(build), "-G", "Ninja",
                            "-DCMAKE_BUILD_TYPE=Release", "-DZEL_PYTHON=ON", "-DZEL_TESTS=OFF",
                            f"-DPython_EXECUTABLE={sys.executable}"], check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "_zelmusic", "-j", jobs],
                       check=True)
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(build / "python" / "zelmusic" / target.name, target)


setup(ext_modules=[Extension("zelmusic._zelmusic", sources=[])], cmdclass={"build_ext": CMakeBuild})
