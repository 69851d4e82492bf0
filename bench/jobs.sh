#!/usr/bin/env bash
# Many files at once: one `glyphsort -j N` against `-j 1` and against
# `xargs -P N` of single runs, checking and with --check, beside N parallel
# `cat > /dev/null` against one, in one run, interleaved, medians; then the
# peak resident memory of -j 16.
#
#   bench/jobs.sh [BUILD_DIR] [RUNS] [FILES] [MIB] [N]
#
# FILES files of MIB MiB (default 64 of 16) of clean Thai TIS-620 text from
# examples/, in the page cache; N defaults to the processors (nproc).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
runs=${2:-7}
count=${3:-64}
mib=${4:-16}
n=${5:-$(nproc)}
glyphsort=$build/glyphsort
[ -x "$glyphsort" ] || { echo "no $glyphsort: build first"; exit 1; }
command -v bc >/dev/null && [ -x /usr/bin/time ] || { echo "needs bc and /usr/bin/time"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seed=$work/seed.tis
{ head -n 1 "$here/examples/sample.tis"; cat "$here/examples/mistyped.fixed.tis"; } > "$seed"
piece=$work/piece
cp "$seed" "$piece"
while [ "$(stat -c %s "$piece")" -lt 1048576 ]; do cat "$piece" "$piece" > "$piece.2"; mv "$piece.2" "$piece"; done
first=$work/f0.tis
: > "$first"
while [ "$(stat -c %s "$first")" -lt $((mib * 1048576)) ]; do cat "$piece" >> "$first"; done
truncate -s $((mib * 1048576)) "$first"
files=("$first")
for ((k = 1; k < count; k++)); do cp "$first" "$work/f$k.tis"; files+=("$work/f$k.tis"); done
list=$work/list
printf '%s\n' "${files[@]}" > "$list"
per=$(( (count + n - 1) / n ))

rows=(
  "cat, one|cat ${files[*]}"
  "cat, $n at once|xargs -P $n -n $per cat < $list"
  "check -j 1|$glyphsort -j 1 ${files[*]}"
  "check -j $n|$glyphsort -j $n ${files[*]}"
  "check, xargs -P $n|xargs -P $n -n 1 $glyphsort -r < $list"
  "--check -j 1|$glyphsort --check -j 1 ${files[*]}"
  "--check -j $n|$glyphsort --check -j $n ${files[*]}"
  "--check, xargs -P $n|xargs -P $n -n 1 $glyphsort --check -r < $list"
)
declare -A times
cat "${files[@]}" > /dev/null
for ((run = 0; run < runs; run++)); do
  for i in "${!rows[@]}"; do
    command=${rows[$i]#*|}
    start=$(date +%s.%N)
    sh -c "$command" > /dev/null 2>&1 || true
    end=$(date +%s.%N)
    times[$i]+="$(echo "$end - $start" | bc) "
  done
done
median() { tr ' ' '\n' | grep . | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
total=$((count * mib))
echo "$count files of $mib MiB ($total MiB), N = $n, medians of $runs interleaved runs"
echo
echo "| command | seconds | MiB/s |"
echo "|---|---|---|"
declare -a med
for i in "${!rows[@]}"; do
  med[$i]=$(echo "${times[$i]}" | median)
  printf '| %s | %.3f | %.0f |\n' "${rows[$i]%%|*}" "${med[$i]}" "$(echo "$total / ${med[$i]}" | bc -l)"
done
echo
cat_up=$(echo "${med[0]} / ${med[1]}" | bc -l)
check_up=$(echo "${med[2]} / ${med[3]}" | bc -l)
fix_up=$(echo "${med[5]} / ${med[6]}" | bc -l)
printf 'speed-up of %s parallel cat over one: %.2f\n' "$n" "$cat_up"
printf 'speed-up of check -j %s over -j 1: %.2f (%.2f of cat'"'"'s)\n' "$n" "$check_up" "$(echo "$check_up / $cat_up" | bc -l)"
printf 'speed-up of --check -j %s over -j 1: %.2f (%.2f of cat'"'"'s)\n' "$n" "$fix_up" "$(echo "$fix_up / $cat_up" | bc -l)"
printf 'check -j %s against xargs -P %s: %.2f; --check: %.2f\n' "$n" "$n" "$(echo "${med[4]} / ${med[3]}" | bc -l)" \
  "$(echo "${med[7]} / ${med[6]}" | bc -l)"
echo
for mode in "" "--check"; do
  for j in 1 16; do
    /usr/bin/time -f %M -o "$work/rss" "$glyphsort" $mode -j $j "${files[@]}" > /dev/null 2>&1 || true
    printf 'peak resident memory, glyphsort %s -j %s: %s KiB\n' "$mode" "$j" "$(cat "$work/rss")"
  done
done
