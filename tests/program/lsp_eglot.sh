#!/bin/sh
# Emacs with eglot against glyphsort --lsp (lsp_eglot.el); skipped (77)
# without emacs or eglot.
# Usage: lsp_eglot.sh GLYPHSORT SOURCE_DIR
set -eu
glyphsort=$1
here=$2/tests/program
command -v emacs >/dev/null || { echo "emacs not installed"; exit 77; }
emacs --batch --eval '(progn (package-initialize) (kill-emacs (if (require (quote eglot) nil t) 0 77)))' 2>/dev/null ||
  { echo "eglot not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# As for Neovim: a mistake after an emoji, after curly quotes, a tone
# typed before the vowel below, a zero-width space before a tone.
printf '%s\n' \
  'hello world' \
  "$(printf '\360\237\230\200\340\271\200\340\271\200\340\270\201\340\271\210')" \
  "$(printf '\342\200\234\340\270\231\340\271\211\340\270\263\342\200\235 \340\270\231\340\271\215\340\271\211\340\270\262')" \
  "$(printf '\360\237\221\215\360\237\217\275 \340\270\201\340\271\210\340\270\270')" \
  "$(printf '\340\270\227\340\270\224 \340\270\201\342\200\213\340\271\210')" > "$work/thai.txt"
"$glyphsort" -u --format jsonl -r "$work/thai.txt" 2> "$work/reports.jsonl"
"$glyphsort" -u -k -r "$work/thai.txt" > "$work/fixed.txt" 2>/dev/null
cd "$work"
GLYPHSORT=$glyphsort LSP_FILE=$work/thai.txt LSP_REPORTS=$work/reports.jsonl LSP_FIXED=$work/fixed.txt HOME=$work \
  timeout 60 emacs --batch -l "$here/lsp_eglot.el"
