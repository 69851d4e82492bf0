#!/usr/bin/env bash
# Throughput and memory of glyphsort against cat and iconv on one large file
# of real Thai text, in TIS-620 and in its UTF-8 form, all in one run,
# alternating, medians of several runs.
#
#   bench/throughput.sh [BUILD_DIR] [RUNS] [MIB]
#
# Builds a TIS-620 file of MIB MiB (default 128) by repeating the clean Thai
# text in examples/, its UTF-8 form, and a mixed UTF-8 form with a curly
# quote or an emoji on every line; and a mistyped TIS-620 file of the same
# size with its UTF-8 form, from the real Thai lines of examples/ joined into
# lines of a real text's length with about one typing mistake every two
# lines, 42% of the lines holding one or more (bench/mistype.py: the six
# kinds of mistake that real text has; one report in about 360 bytes); and
# a dense mistyped file, the short lines with a mistake on every second one
# (one report in about 58 bytes), the worst case of many reports, with its
# UTF-8 form; the --dictionary rows run on 16 MiB of the dense text.
# Standard error goes to a file, as the
# diagnostics of a real run would. Prints each command's median time, its
# throughput in MiB/s of its input, and its speed as a ratio to cat on the
# same file and to the iconv peer of its row; then glyphsort's peak resident
# memory in every mode, on a small file and on the large ones. Last, the
# --dictionary rows on text that does not repeat (the Thai lines of the
# message catalogues, each once), when the system has them.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
runs=${2:-5}
mib=${3:-128}
glyphsort=$build/glyphsort
[ -x "$glyphsort" ] || { echo "no $glyphsort: build first (cmake -S . -B build && cmake --build build)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The dictionaries the --dictionary rows build are kept here, not in the
# user's cache folder: the first run of a row builds and keeps the list,
# the others take it.
export XDG_CACHE_HOME=$work/cache
unset GLYPHSORT_NO_CACHE
seed=$work/seed.tis
# Correctly typed text, as most of a real corpus is; the first line of the
# check sample is clean too.
{ head -n 1 "$here/examples/sample.tis"; cat "$here/examples/mistyped.fixed.tis"; } > "$seed"
make_file() {  # make_file PATH MIB [SEED]
  local target=$(( $2 * 1024 * 1024 )) piece=$work/piece
  cp "${3:-$seed}" "$piece"
  while [ "$(stat -c %s "$piece")" -lt 1048576 ]; do cat "$piece" "$piece" > "$piece.2"; mv "$piece.2" "$piece"; done
  : > "$1"
  while [ "$(stat -c %s "$1")" -lt "$target" ]; do cat "$piece" >> "$1"; done
  truncate -s "$target" "$1"
}
big=$work/big.tis
small=$work/small.tis
make_file "$big" "$mib"
make_file "$small" 16
# The UTF-8 forms; the mixed one has a LEFT DOUBLE QUOTATION MARK at the
# start of odd lines and an emoji at the end of even ones.
iconv -f TIS-620 -t UTF-8 "$big" > "$work/big.utf8"
iconv -f TIS-620 -t UTF-8 "$small" > "$work/small.utf8"
quote=$(printf '\xe2\x80\x9c') emoji=$(printf '\xf0\x9f\x98\x80')
awk -v q="$quote" -v e="$emoji" '{ print (NR % 2 ? q $0 : $0 e) }' "$work/big.utf8" > "$work/mixed.utf8"
utf8=$work/big.utf8
mixed=$work/mixed.utf8
/usr/bin/python3 "$here/bench/mistype.py" < "$here/examples/thai_lines.tis" > "$work/mistyped.seed"
mistyped=$work/mistyped.tis
make_file "$mistyped" "$mib" "$work/mistyped.seed"
iconv -f TIS-620 -t UTF-8 "$mistyped" > "$work/mistyped.utf8"
mistyped_utf8=$work/mistyped.utf8
/usr/bin/python3 "$here/bench/mistype.py" --dense < "$here/examples/thai_lines.tis" > "$work/dense.seed"
dense=$work/dense.tis
make_file "$dense" "$mib" "$work/dense.seed"
iconv -f TIS-620 -t UTF-8 "$dense" > "$work/dense.utf8"
dense_utf8=$work/dense.utf8
# --dictionary (hunspell-th's list) on 16 MiB: the clean text, and the
# dense mistyped text, both repeated from a few KiB, so nearly every stretch
# is one the memo has decided before (labelled "repeated" and "rep.dense");
# the catalogue rows at the end give the cost on text that says little twice.
words=/usr/share/hunspell/th_TH.dic
mistyped_small=$work/mistyped_small.tis
make_file "$mistyped_small" 16 "$work/dense.seed"

# name | file | command; the rows of a group share the first row's cat and
# the group's iconv.
rows=(
  "cat|$big|cat $big"
  "iconv|$big|iconv -f TIS-620 -t UTF-8 $big"
  "check -s 1|$big|$glyphsort -s 1 -r $big"
  "check -s 2|$big|$glyphsort -s 2 -r $big"
  "fix -s 2|$big|$glyphsort -f -s 2 -r $big"
  "keep -s 2|$big|$glyphsort -k -s 2 -r $big"
  "cat|$utf8|cat $utf8"
  "iconv|$utf8|iconv -f UTF-8 -t TIS-620 $utf8"
  "-u check|$utf8|$glyphsort -u -s 2 -r $utf8"
  "-u fix|$utf8|$glyphsort -u -f -s 2 -r $utf8"
  "-u keep|$utf8|$glyphsort -u -k -s 2 -r $utf8"
  "cat|$mixed|cat $mixed"
  "iconv -c|$mixed|iconv -c -f UTF-8 -t TIS-620 $mixed"
  "-u check|$mixed|$glyphsort -u -s 2 -r $mixed"
  "-u fix|$mixed|$glyphsort -u -f -s 2 -r $mixed"
  "cat|$mistyped|cat $mistyped"
  "iconv|$mistyped|iconv -f TIS-620 -t UTF-8 $mistyped"
  "check -s 2|$mistyped|$glyphsort -s 2 -r $mistyped"
  "fix -s 2|$mistyped|$glyphsort -f -s 2 -r $mistyped"
  "keep -s 2|$mistyped|$glyphsort -k -s 2 -r $mistyped"
  "cat|$mistyped_utf8|cat $mistyped_utf8"
  "iconv|$mistyped_utf8|iconv -f UTF-8 -t TIS-620 $mistyped_utf8"
  "-u check|$mistyped_utf8|$glyphsort -u -s 2 -r $mistyped_utf8"
  "-u fix|$mistyped_utf8|$glyphsort -u -f -s 2 -r $mistyped_utf8"
  "-u keep|$mistyped_utf8|$glyphsort -u -k -s 2 -r $mistyped_utf8"
  "cat|$dense|cat $dense"
  "iconv|$dense|iconv -f TIS-620 -t UTF-8 $dense"
  "check -s 2|$dense|$glyphsort -s 2 -r $dense"
  "fix -s 2|$dense|$glyphsort -f -s 2 -r $dense"
  "keep -s 2|$dense|$glyphsort -k -s 2 -r $dense"
  "cat|$dense_utf8|cat $dense_utf8"
  "iconv|$dense_utf8|iconv -f UTF-8 -t TIS-620 $dense_utf8"
  "-u fix|$dense_utf8|$glyphsort -u -f -s 2 -r $dense_utf8"
)
if [ -r "$words" ]; then
  rows+=(
    "cat|$small|cat $small"
    "iconv|$small|iconv -f TIS-620 -t UTF-8 $small"
    "keep -s 2|$small|$glyphsort -k -s 2 -r $small"
    "keep --dict|$small|$glyphsort -k --dictionary -s 2 -r $small"
    "cat|$mistyped_small|cat $mistyped_small"
    "iconv|$mistyped_small|iconv -f TIS-620 -t UTF-8 $mistyped_small"
    "keep -s 2|$mistyped_small|$glyphsort -k -s 2 -r $mistyped_small"
    "keep --dict|$mistyped_small|$glyphsort -k --dictionary -s 2 -r $mistyped_small"
  )
else
  echo "no $words (hunspell-th): the --dictionary rows are left out"
fi
declare -A times
cat "$big" "$utf8" "$mixed" "$mistyped" "$mistyped_utf8" "$dense" "$dense_utf8" "$small" "$mistyped_small" > /dev/null  # warm the page cache
for ((run = 0; run < runs; run++)); do
  for i in "${!rows[@]}"; do
    command=${rows[$i]##*|}
    # The last row's reports are removed before the clock starts: truncating
    # megabytes of them in the timed redirection cost the next row ~8 ms.
    rm -f "$work/stderr"
    start=$(date +%s.%N)
    $command > /dev/null 2> "$work/stderr" || true  # iconv -c ends with status 1 after dropping characters
    end=$(date +%s.%N)
    times[$i]+="$(echo "$end - $start" | bc) "
  done
done
median() { tr ' ' '\n' | grep . | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

echo "$mib MiB of TIS-620 Thai text, its UTF-8 form ($(( $(stat -c %s "$utf8") / 1048576 )) MiB), a mixed UTF-8 form ($(( $(stat -c %s "$mixed") / 1048576 )) MiB), $mib MiB of mistyped TIS-620 text and its UTF-8 form ($(( $(stat -c %s "$mistyped_utf8") / 1048576 )) MiB), the same of dense mistyped text; $runs runs each, medians"
printf '%-12s %-10s %9s %9s %8s %9s\n' command input seconds MiB/s "x cat" "x iconv"
# Each row against the cat and the iconv of its own file.
declare -A cat_of iconv_of
for i in "${!rows[@]}"; do
  IFS='|' read -r name file command <<< "${rows[$i]}"
  t=$(echo "${times[$i]}" | median)
  [ "$name" = cat ] && cat_of[$file]=$t
  [[ $name == iconv* ]] && iconv_of[$file]=$t
done
for i in "${!rows[@]}"; do
  IFS='|' read -r name file command <<< "${rows[$i]}"
  t=$(echo "${times[$i]}" | median)
  case $file in
    "$big") kind=TIS-620 ;; "$small") kind=repeated ;; "$utf8") kind=UTF-8 ;; "$mixed") kind=mixed ;;
    "$mistyped") kind=mistyped ;; "$mistyped_utf8") kind=mist.UTF-8 ;;
    "$dense") kind=dense ;; "$mistyped_small") kind=rep.dense ;; *) kind=dense.UTF-8 ;;
  esac
  size=$(( $(stat -c %s "$file") / 1048576 ))
  printf '%-12s %-10s %9.3f %9.0f %8.2f %9.2f\n' "$name" "$kind" "$t" "$(echo "$size / $t" | bc -l)" \
    "$(echo "${cat_of[$file]} / $t" | bc -l)" "$(echo "${iconv_of[$file]} / $t" | bc -l)"
done

echo
echo "peak resident memory (KiB), /usr/bin/time -v:"
for file in "$small" "$big" "$work/small.utf8" "$utf8" "$mixed" "$mistyped" "$mistyped_utf8" "$dense" "$dense_utf8"; do
  size=$(( $(stat -c %s "$file") / 1048576 ))
  case $file in *.tis) modes=("-s 2" "-f -s 2" "-k -s 2") ;; *) modes=("-u -s 2" "-u -f -s 2" "-u -k -s 2") ;; esac
  [ -r "$words" ] && [ "$file" = "$small" ] && modes+=("-k --dictionary -s 2" "--dictionary -s 2")
  for mode in "${modes[@]}"; do
    rss=$(/usr/bin/time -v "$glyphsort" $mode -r "$file" 2>&1 >/dev/null | awk -F: '/Maximum resident/ {gsub(/ /, "", $2); print $2}')
    printf '  %4d MiB %-12s glyphsort %-11s %6s KiB\n' "$size" "$(basename "$file")" "$mode" "$rss"
  done
done

# --dictionary on text that says little twice: the Thai lines of the
# system's message catalogues, each once (bench/dictionary_text.py: the text
# of bench/dictionary_restores.py), clean and mistyped. It is small (some
# 190 KiB), so each sample is the time of `reps` runs one after another and
# the figures are per run; a run on an empty file gives the start-up (for
# --dictionary, loading the list), and "work ms" each glyphsort row's time
# with its start-up taken off (for -k within the noise on so small a text:
# callgrind's instruction counts tell that cost better). "keep --dict"
# takes the trie the first of its runs kept; "--dict built" builds it from
# the list each time (GLYPHSORT_NO_CACHE), as a run does where it has no
# cache folder.
echo
catalogue=$work/catalogue
if [ ! -r "$words" ]; then
  echo "no $words (hunspell-th): the catalogue rows are left out"
elif ! /usr/bin/python3 "$here/bench/dictionary_text.py" "$catalogue"; then
  echo "no Thai message catalogues (/usr/share/locale/th/LC_MESSAGES/*.mo): the catalogue rows are left out"
else
  reps=20
  clean=$catalogue/catalogue.tis
  typo=$catalogue/catalogue_mistyped.tis
  empty=$work/empty.tis
  : > "$empty"
  crows=(
    "cat|$clean|cat $clean"
    "iconv|$clean|iconv -f TIS-620 -t UTF-8 $clean"
    "keep -s 2|$clean|$glyphsort -k -s 2 -r $clean"
    "keep --dict|$clean|$glyphsort -k --dictionary -s 2 -r $clean"
    "--dict built|$clean|$glyphsort -k --dictionary -s 2 -r $clean"
    "cat|$typo|cat $typo"
    "iconv|$typo|iconv -f TIS-620 -t UTF-8 $typo"
    "keep -s 2|$typo|$glyphsort -k -s 2 -r $typo"
    "keep --dict|$typo|$glyphsort -k --dictionary -s 2 -r $typo"
    "--dict built|$typo|$glyphsort -k --dictionary -s 2 -r $typo"
    "keep -s 2|$empty|$glyphsort -k -s 2 -r $empty"
    "keep --dict|$empty|$glyphsort -k --dictionary -s 2 -r $empty"
    "--dict built|$empty|$glyphsort -k --dictionary -s 2 -r $empty"
  )
  declare -A ctimes
  for ((run = 0; run < runs; run++)); do
    for i in "${!crows[@]}"; do
      command=${crows[$i]##*|}
      rm -f "$work/stderr"
      start=$(date +%s.%N)
      if [[ ${crows[$i]} == "--dict built"* ]]; then
        for ((r = 0; r < reps; r++)); do GLYPHSORT_NO_CACHE=1 $command > /dev/null 2> "$work/stderr" || true; done
      else
        for ((r = 0; r < reps; r++)); do $command > /dev/null 2> "$work/stderr" || true; done
      fi
      end=$(date +%s.%N)
      ctimes[$i]+="$(echo "($end - $start) / $reps" | bc -l) "
    done
  done
  declare -A ct
  for i in "${!crows[@]}"; do ct[$i]=$(echo "${ctimes[$i]}" | median); done
  echo "catalogue lines, each once: $(stat -c %s "$clean") bytes clean, $(stat -c %s "$typo") mistyped (TIS-620); $runs samples of $reps runs each, medians, per run"
  printf '%-12s %-10s %9s %9s %8s %9s %7s %9s\n' command input ms MiB/s "x cat" "x iconv" "x -k" "work ms"
  for i in "${!crows[@]}"; do
    IFS='|' read -r name file command <<< "${crows[$i]}"
    t=${ct[$i]}
    case $file in "$clean") base=0 kind=catalogue ;; "$typo") base=5 kind=cat.mist. ;; *) base= kind=empty ;; esac
    if [ -z "$base" ]; then
      printf '%-12s %-10s %9.2f\n' "$name" "$kind" "$(echo "$t * 1000" | bc -l)"
      continue
    fi
    row="$(printf '%-12s %-10s %9.2f %9.0f %8.2f %9.2f' "$name" "$kind" "$(echo "$t * 1000" | bc -l)" \
      "$(echo "$(stat -c %s "$file") / 1048576 / $t" | bc -l)" "$(echo "${ct[$base]} / $t" | bc -l)" \
      "$(echo "${ct[$((base + 1))]} / $t" | bc -l)")"
    if [ "$name" = "keep -s 2" ]; then
      row+="$(printf ' %7s %9.2f' "" "$(echo "($t - ${ct[10]}) * 1000" | bc -l)")"
    elif [ "$name" = "keep --dict" ]; then
      row+="$(printf ' %7.2f %9.2f' "$(echo "$t / ${ct[$((base + 2))]}" | bc -l)" "$(echo "($t - ${ct[11]}) * 1000" | bc -l)")"
    elif [ "$name" = "--dict built" ]; then
      row+="$(printf ' %7.2f %9.2f' "$(echo "$t / ${ct[$((base + 2))]}" | bc -l)" "$(echo "($t - ${ct[12]}) * 1000" | bc -l)")"
    fi
    echo "$row"
  done
  for mode in "-k -s 2" "-k --dictionary -s 2"; do
    rss=$(/usr/bin/time -v "$glyphsort" $mode -r "$clean" 2>&1 >/dev/null | awk -F: '/Maximum resident/ {gsub(/ /, "", $2); print $2}')
    printf '  peak resident memory, catalogue, glyphsort %-20s %6s KiB\n' "$mode" "$rss"
  done
fi
