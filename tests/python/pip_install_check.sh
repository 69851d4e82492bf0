#!/usr/bin/env bash
# pip install . as a user of a virtual environment does it, offline, with
# Debian's python3, setuptools and wheel: a copy of the source tree (so the
# build leaves nothing in this one) installed into a new venv. The module
# is imported from the venv, fixes the example, and has its stub, py.typed
# and metadata (version and licence); mypy finds the stub there.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
python=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "pip install check: $*"; exit 1; }

mkdir "$work/source"
(cd "$source_dir" && tar --exclude='./build*' --exclude='./.git' -cf - .) | tar -xf - -C "$work/source"
"$python" -m venv --system-site-packages "$work/v"
(cd "$work/source" && "$work/v/bin/pip" install --no-build-isolation . >"$work/pip.log" 2>&1) ||
  { tail -30 "$work/pip.log"; fail "pip install failed"; }

"$work/v/bin/python" - "$work/v" "$source_dir" <<'PY' || fail "the installed module does not work"
import importlib.metadata, os, sys
venv, source = sys.argv[1:]
import glyphsort
folder = os.path.dirname(glyphsort.__file__)
assert folder.startswith(os.path.join(venv, "lib")), folder

for name in ("__init__.py", "__init__.pyi", "py.typed"):
    assert os.path.isfile(os.path.join(folder, name)), name
with open(os.path.join(source, "examples", "mistyped.tis"), "rb") as f:
    fixed = glyphsort.fix(f.read())
with open(os.path.join(source, "examples", "mistyped.fixed.tis"), "rb") as f:
    assert fixed == f.read()
metadata = importlib.metadata.metadata("glyphsort")
assert metadata["Version"] == glyphsort.__version__, (metadata["Version"], glyphsort.__version__)
assert metadata["License"] == "Apache-2.0", metadata["License"]
files = [str(f) for f in importlib.metadata.files("glyphsort")]
assert any(f.endswith("LICENSE") for f in files), files
PY

if command -v mypy >/dev/null; then
  cat >"$work/typed.py" <<'PY'
import glyphsort

fixed: str = glyphsort.fix("\u0e40\u0e40\u0e01")
summary: glyphsort.FileSummary = glyphsort.check_file("x")
PY
  (cd "$work" && mypy --strict --no-incremental --python-executable "$work/v/bin/python" typed.py >"$work/mypy.log" 2>&1) ||
    { cat "$work/mypy.log"; fail "mypy does not find the installed stub"; }
fi
echo "pip install check passed"
