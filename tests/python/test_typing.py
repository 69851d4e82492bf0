"""The stub types the module as it is: mypy --strict passes on a program
that uses every function, which then runs; and on the examples, with the
missing stubs of pandas, dask and distributed ignored (no error may concern
glyphsort). A mistake of type is caught."""

import os
import shutil
import subprocess
import sys

import pytest

import glyphsort
from command_runner import EXAMPLES

HERE = os.path.dirname(os.path.abspath(__file__))
MYPY = shutil.which("mypy")
pytestmark = pytest.mark.skipif(MYPY is None, reason="needs mypy")
# The project's configuration: strict, with pandas, dask and distributed
# taken as untyped.
CONFIG = os.path.join(os.environ.get("GLYPHSORT_SOURCE", "."), "pyproject.toml")


def mypy(tmp_path, *paths):
    package = os.path.dirname(glyphsort.__file__)
    env = dict(os.environ, MYPYPATH=os.path.dirname(package))
    return subprocess.run([MYPY, "--config-file", CONFIG, "--no-incremental", "--cache-dir", str(tmp_path / "cache"),
                           "--python-executable", sys.executable, *paths],
                          capture_output=True, text=True, env=env, cwd=tmp_path)


def test_a_program_using_every_function_passes_and_runs(tmp_path):
    result = mypy(tmp_path, os.path.join(HERE, "typed_use.py"))
    assert result.returncode == 0, result.stdout + result.stderr
    run = subprocess.run([sys.executable, os.path.join(HERE, "typed_use.py")], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr


def test_the_examples_pass_mypy(tmp_path):
    examples = sorted(os.path.join(EXAMPLES, name) for name in os.listdir(EXAMPLES) if name.endswith(".py"))
    assert len(examples) >= 2
    result = mypy(tmp_path, *examples)
    assert result.returncode == 0, result.stdout + result.stderr


@pytest.mark.parametrize("line, words", [
    ("x: str = glyphsort.fix(b'')", 'Incompatible types in assignment'),
    ("glyphsort.fix('', level='2')", 'No overload variant'),
    ("glyphsort.fix_and_report('', 2)", "Too many positional arguments"),
    ("n: int = glyphsort.check_file('x')", 'Incompatible types in assignment'),
    ("glyphsort.fix_file('x', 'y', on_diagnostic=5)", 'incompatible type "int"'),
    ("glyphsort.check_file(5)", 'incompatible type "int"'),
])
def test_mistakes_of_type_are_caught(tmp_path, line, words):
    program = tmp_path / "wrong.py"
    program.write_text("import glyphsort\n" + line + "\n")
    result = mypy(tmp_path, str(program))
    assert result.returncode == 1 and words in result.stdout, result.stdout
