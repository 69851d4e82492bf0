#!/usr/bin/env bash
# Installs the Python module as `cmake --install` and the Debian package lay
# it out, and imports each copy with Debian's python3: under the prefix /usr
# it goes to lib/python3/dist-packages, under any other prefix to
# lib/python3.X/dist-packages, which is on that python3's path for
# /usr/local. The module is the package glyphsort/: the compiled part, its
# stub and py.typed. The package python3-glyphsort holds it, the compiled
# part stripped, and its doc folder, and depends on python3.
set -euo pipefail
export LC_ALL=C  # the listings are sorted bytewise
build_dir=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
python=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "python install check: $*"; exit 1; }

version=$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
suffix=$("$python" -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')
package="glyphsort/__init__.py glyphsort/__init__.pyi glyphsort/_glyphsort$suffix glyphsort/py.typed"
module=glyphsort/_glyphsort$suffix
docs="share/doc/python3-glyphsort/changelog.gz share/doc/python3-glyphsort/copyright"
# The package's files under FOLDER, as listed.
in_folder() { for file in $package; do printf '%s/%s ' "$1" "$file"; done; }

# Imports the module from FOLDER alone and fixes the example with it.
import_from() {
  "$python" - "$1" "$source_dir/examples" <<'PY' || fail "the module installed in $1 does not work"
import os, sys
folder, examples = sys.argv[1:]
sys.path.insert(0, folder)
import glyphsort
assert os.path.dirname(glyphsort.__file__) == os.path.join(folder, "glyphsort"), glyphsort.__file__
with open(os.path.join(examples, "mistyped.tis"), "rb") as f:
    fixed, diagnostics = glyphsort.fix_and_report(f.read())
with open(os.path.join(examples, "mistyped.fixed.tis"), "rb") as f:
    assert fixed == f.read()
assert len(diagnostics) == 2
PY
}

listing() { (cd "$1" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' '); }

prefix=$work/prefix
cmake --install "$build_dir" --component python --prefix "$prefix" >/dev/null
expected="$(in_folder "lib/python$version/dist-packages")$docs "
[ "$(listing "$prefix")" = "$expected" ] || fail "installed under a prefix: $(listing "$prefix")"
"$python" -c 'import sys; sys.exit("/usr/local/lib/python'"$version"'/dist-packages" not in sys.path)' ||
  fail "lib/python$version/dist-packages under /usr/local is not on $python's path"
import_from "$prefix/lib/python$version/dist-packages"

DESTDIR=$work/root cmake --install "$build_dir" --component python --prefix /usr >/dev/null
expected="$(in_folder usr/lib/python3/dist-packages)usr/$(echo "$docs" | sed 's| | usr/|') "
[ "$(listing "$work/root")" = "$expected" ] || fail "installed under /usr: $(listing "$work/root")"
"$python" -c 'import sys; sys.exit("/usr/lib/python3/dist-packages" not in sys.path)' ||
  fail "/usr/lib/python3/dist-packages is not on $python's path"
import_from "$work/root/usr/lib/python3/dist-packages"

if command -v dpkg-deb >/dev/null && command -v cpack >/dev/null; then
  (cd "$work" && cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/package" >/dev/null)
  deb=$(ls "$work"/package/python3-glyphsort_*.deb)
  dpkg-deb -x "$deb" "$work/unpacked"
  [ "$(listing "$work/unpacked")" = "$expected" ] || fail "package files: $(listing "$work/unpacked")"
  dpkg-deb -f "$deb" Depends | grep -q "python3 (>= $version)" || fail "the package does not depend on python3"
  if readelf -S "$work/unpacked/usr/lib/python3/dist-packages/$module" | grep -q -e '\.debug_' -e '\.symtab'; then
    fail "the packaged module is not stripped"
  fi
  import_from "$work/unpacked/usr/lib/python3/dist-packages"
fi
echo "python install check passed"
