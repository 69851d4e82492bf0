#!/bin/sh
# Neovim against glyphsort --lsp (lsp_neovim.lua); skipped (77) without nvim.
# Usage: lsp_neovim.sh GLYPHSORT SOURCE_DIR
set -eu
glyphsort=$1
here=$2/tests/program
command -v nvim >/dev/null || { echo "nvim not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# One mistake a line, each after characters outside the Basic Multilingual
# Plane or curly quotes: SARA E typed twice, NIKHAHIT + SARA AA after a
# tone, a tone typed before the vowel below, a zero-width space between a
# letter and its tone.
printf '%s\n' \
  'hello world' \
  "$(printf '\360\237\230\200\340\271\200\340\271\200\340\270\201\340\271\210')" \
  "$(printf '\342\200\234\340\270\231\340\271\211\340\270\263\342\200\235 \340\270\231\340\271\215\340\271\211\340\270\262')" \
  "$(printf '\360\237\221\215\360\237\217\275 \340\270\201\340\271\210\340\270\270')" \
  "$(printf '\340\270\227\340\270\224 \340\270\201\342\200\213\340\271\210')" > "$work/thai.txt"
"$glyphsort" -u --format jsonl --columns byte -r "$work/thai.txt" 2> "$work/reports.jsonl"
"$glyphsort" -u -k -r "$work/thai.txt" > "$work/fixed.txt" 2>/dev/null
cd "$work"
GLYPHSORT=$glyphsort LSP_FILE=$work/thai.txt LSP_REPORTS=$work/reports.jsonl LSP_FIXED=$work/fixed.txt \
  HOME=$work XDG_CONFIG_HOME=$work XDG_DATA_HOME=$work XDG_STATE_HOME=$work \
  timeout 60 nvim --headless -u NONE -i NONE -n -c "luafile $here/lsp_neovim.lua"
