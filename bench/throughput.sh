#!/usr/bin/env bash
# Throughput and memory of glyphsort against cat and iconv on one large file
# of real Thai text, all in one run, alternating, medians of several runs.
#
#   bench/throughput.sh [BUILD_DIR] [RUNS]
#
# Builds a 256 MiB TIS-620 file (and a 16 MiB one) by repeating the clean
# Thai text in examples/, then prints each command's median time, its throughput as a
# ratio to cat and to iconv, and glyphsort's peak resident memory.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
runs=${2:-5}
glyphsort=$build/glyphsort
[ -x "$glyphsort" ] || { echo "no $glyphsort: build first (cmake -S . -B build && cmake --build build)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seed=$work/seed.tis
# Correctly typed text, as most of a real corpus is; the first line of the
# check sample is clean too.
{ head -n 1 "$here/examples/sample.tis"; cat "$here/examples/mistyped.fixed.tis"; } > "$seed"
make_file() {  # make_file PATH MIB
  local target=$(( $2 * 1024 * 1024 )) piece=$work/piece
  cp "$seed" "$piece"
  while [ "$(stat -c %s "$piece")" -lt 1048576 ]; do cat "$piece" "$piece" > "$piece.2"; mv "$piece.2" "$piece"; done
  : > "$1"
  while [ "$(stat -c %s "$1")" -lt "$target" ]; do cat "$piece" >> "$1"; done
  truncate -s "$target" "$1"
}
big=$work/big.tis
small=$work/small.tis
make_file "$big" 256
make_file "$small" 16

names=(cat iconv "check -s 1" "check -s 2" "fix -s 2")
commands=(
  "cat $big"
  "iconv -f TIS-620 -t UTF-8 $big"
  "$glyphsort -s 1 -r $big"
  "$glyphsort -s 2 -r $big"
  "$glyphsort -f -s 2 -r $big"
)
declare -A times
cat "$big" > /dev/null  # warm the page cache
for ((run = 0; run < runs; run++)); do
  for i in "${!commands[@]}"; do
    start=$(date +%s.%N)
    ${commands[$i]} > /dev/null 2> /dev/null
    end=$(date +%s.%N)
    times[$i]+="$(echo "$end - $start" | bc) "
  done
done
median() { tr ' ' '\n' | grep . | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

echo "file: 256 MiB of TIS-620 Thai text, $runs runs each, medians"
printf '%-12s %10s %10s %12s %12s\n' command seconds MiB/s "x cat" "x iconv"
cat_time=$(echo "${times[0]}" | median)
iconv_time=$(echo "${times[1]}" | median)
for i in "${!commands[@]}"; do
  t=$(echo "${times[$i]}" | median)
  printf '%-12s %10.3f %10.0f %12.2f %12.2f\n' "${names[$i]}" "$t" "$(echo "256 / $t" | bc -l)" \
    "$(echo "$cat_time / $t" | bc -l)" "$(echo "$iconv_time / $t" | bc -l)"
done

echo
echo "peak resident memory (KiB), /usr/bin/time -v:"
for file in "$small" "$big"; do
  size=$(( $(stat -c %s "$file") / 1048576 ))
  for mode in "-s 2" "-f -s 2"; do
    rss=$(/usr/bin/time -v "$glyphsort" $mode -r "$file" 2>&1 >/dev/null | awk -F: '/Maximum resident/ {gsub(/ /, "", $2); print $2}')
    printf '  %4d MiB  glyphsort %-8s %6s KiB\n' "$size" "$mode" "$rss"
  done
done
