"""The compiled part of the Python module, glyphsort/_glyphsort, built by the
project's CMake (its target glyphsort_python) for the interpreter that runs
the build; everything else about the package is in pyproject.toml."""

import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


def project_version():
    """The version CMakeLists.txt gives the project: one place for it."""
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(glyphsort VERSION ([0-9.]+)", f.read()).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = os.path.join(os.path.abspath(self.build_temp), "cmake")
        jobs = str(min(os.cpu_count() or 1, 8))
        subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release", "-DGLYPHSORT_TESTS=OFF",
                        "-DGLYPHSORT_PYTHON=ON", "-DPython3_EXECUTABLE=" + sys.executable], check=True)
        subprocess.run(["cmake", "--build", build_dir, "--target", "glyphsort_python", "-j", jobs], check=True)
        built = os.path.join(build_dir, "python", "glyphsort", os.path.basename(self.get_ext_filename(ext.name)))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built, target)


setup(version=project_version(), ext_modules=[Extension("glyphsort._glyphsort", sources=[])],
      cmdclass={"build_ext": CMakeBuild})
