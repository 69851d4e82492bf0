#!/usr/bin/env bash
# Installs the program into a temporary prefix and runs the installed binary
# (the Python module is checked by tests/python/install_check.sh):
# the prefix must hold exactly the program, its manual page compressed with
# gzip -9n, and the copyright and changelog of the doc folder; the manual
# page must render without warnings. Then, where dpkg-deb is at hand, the
# Debian package that cpack builds must hold the same files under /usr,
# owned by root, the binary stripped.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

expected="bin/glyphsort share/doc/glyphsort/changelog.gz share/doc/glyphsort/copyright share/man/man1/glyphsort.1.gz "
fail() { echo "install check: $*"; exit 1; }

cmake --install "$build_dir" --component glyphsort --prefix "$prefix" >/dev/null
installed=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')
[ "$installed" = "$expected" ] || fail "installed files: $installed"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
[ "$("$prefix/bin/glyphsort" --version)" = "glyphsort $version" ] || fail "--version does not say $version"
"$prefix/bin/glyphsort" -h | head -n 1 | grep -qx "glyphsort v$version" || fail "help text"
"$prefix/bin/glyphsort" -f -r "$source_dir/examples/mistyped.tis" 2>/dev/null |
  cmp - "$source_dir/examples/mistyped.fixed.tis" || fail "the installed binary does not fix the example"

# gzip -9n: magic, deflate, no flags (no file name), time stamp 0, and the
# "maximum compression" mark; the contents are the page in doc/ and the
# changelog in packaging/.
check_gzip() {  # check_gzip GZ SOURCE
  local header
  header=$(od -An -tx1 -N9 "$1" | tr -d ' \n')
  [ "$header" = "1f8b08000000000002" ] || fail "$1 is not compressed with gzip -9n (header $header)"
  gzip -dc "$1" | cmp - "$2" || fail "$1 is not $2"
}
check_gzip "$prefix/share/man/man1/glyphsort.1.gz" "$source_dir/doc/glyphsort.1"
check_gzip "$prefix/share/doc/glyphsort/changelog.gz" "$source_dir/packaging/changelog"
cmp "$prefix/share/doc/glyphsort/copyright" "$source_dir/packaging/copyright" || fail "copyright"

if command -v groff >/dev/null; then
  warnings=$(gzip -dc "$prefix/share/man/man1/glyphsort.1.gz" | groff -ww -man -z 2>&1)
  [ -z "$warnings" ] || fail "$warnings"
fi

if command -v dpkg-deb >/dev/null && command -v cpack >/dev/null; then
  (cd "$work" && cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/package" >/dev/null)
  deb=$(ls "$work"/package/glyphsort_*.deb)
  listing=$(dpkg-deb -c "$deb")
  files=$(echo "$listing" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | sort | tr '\n' ' ')
  [ "$files" = "$expected" ] || fail "package files: $files"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version)"
  # Owner root/root; 0755 for the program and the folders, 0644 for the rest.
  bad=$(echo "$listing" | awk '
    $2 != "root/root" { print; next }
    $1 ~ /^d/ && $1 != "drwxr-xr-x" { print; next }
    $6 == "./usr/bin/glyphsort" && $1 != "-rwxr-xr-x" { print; next }
    $1 ~ /^-/ && $6 != "./usr/bin/glyphsort" && $1 != "-rw-r--r--" { print }')
  [ -z "$bad" ] || fail "owner or mode: $bad"
  dpkg-deb -x "$deb" "$work/unpacked"
  if readelf -S "$work/unpacked/usr/bin/glyphsort" | grep -q -e '\.debug_' -e '\.symtab'; then
    fail "the packaged binary is not stripped"
  fi
  check_gzip "$work/unpacked/usr/share/man/man1/glyphsort.1.gz" "$source_dir/doc/glyphsort.1"
fi
echo "install check passed"
