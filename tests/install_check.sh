#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the installed binary:
# the prefix must hold exactly bin/glyphsort and share/man/man1/glyphsort.1,
# and the manual page must render without warnings.
set -euo pipefail
build_dir=$1
source_dir=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
installed=$(cd "$prefix" && find . -type f | sort | tr '\n' ' ')
if [ "$installed" != "./bin/glyphsort ./share/man/man1/glyphsort.1 " ]; then
  echo "installed files: $installed"; exit 1
fi

"$prefix/bin/glyphsort" -h | head -n 1 | grep -qx 'glyphsort v1.3'
"$prefix/bin/glyphsort" -f -r "$source_dir/examples/mistyped.tis" 2>/dev/null |
  cmp - "$source_dir/examples/mistyped.fixed.tis"

if command -v groff >/dev/null; then
  warnings=$(groff -ww -man -z "$prefix/share/man/man1/glyphsort.1" 2>&1)
  if [ -n "$warnings" ]; then echo "$warnings"; exit 1; fi
fi
echo "install check passed"
