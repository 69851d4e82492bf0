#!/bin/sh
# Vim reads the gnu form with its default 'errorformat': :cgetfile, then
# :cfirst and :cnext through every entry, and each lands on the character
# the report names (the first code point in its message). A TIS-620 file
# is read by a latin1 Vim, one byte per character; a UTF-8 file is checked
# with -u --columns byte, since Vim's column counts bytes.
# Usage: vim_quickfix.sh GLYPHSORT EXAMPLES_DIR. Status 77 (skipped) without Vim.
set -eu
glyphsort=$1
examples=$2
command -v vim >/dev/null 2>&1 || { echo "vim is not installed: skipped"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

cat > landed.vim <<'EOF'
let s:out = []
cgetfile errors.txt
let s:count = len(filter(getqflist(), 'v:val.valid'))
if s:count > 0
  cfirst
  for s:i in range(s:count)
    if s:i > 0
      cnext
    endif
    call add(s:out, expand('%') . ' ' . line('.') . ' ' . col('.') . ' ' . char2nr(strpart(getline('.'), col('.') - 1)))
  endfor
endif
call writefile(s:out, 'landed.txt')
qa!
EOF

# What each report says: file, line, column, and the character as Vim
# sees it (a TIS-620 byte in latin1, a code point in UTF-8).
expected() {
  sed -E 's/^([^:]*):([0-9]+):([0-9]+): [a-z]+: [^(]*\(U\+([0-9A-F]+).*$/\1 \2 \3 \4/' errors.txt |
    while read -r file line column hex; do
      code=$(printf '%d' "0x$hex")
      if [ "$1" = tis620 ] && [ "$code" -ge 3585 ]; then code=$((code - 3584 + 160)); fi
      echo "$file $line $column $code"
    done
}

check() {  # name encoding [fileencodings]
  if [ ! -s errors.txt ]; then echo "$1: no reports"; exit 1; fi
  vim -es -N -u NONE -i NONE --cmd "set encoding=$2" --cmd "set fileencodings=${3:-}" -S landed.vim </dev/null
  if [ "$2" = latin1 ]; then expected tis620 > want.txt; else expected utf8 > want.txt; fi
  if ! cmp -s want.txt landed.txt; then
    echo "$1: Vim did not land where the reports say"
    echo "reports:"; cat errors.txt
    echo "expected:"; cat want.txt
    echo "landed:"; cat landed.txt
    exit 1
  fi
  echo "$1: $(wc -l < landed.txt) reports, each landed on its character"
}

cp "$examples/sample.tis" sample.tis
"$glyphsort" --format gnu -r sample.tis 2> errors.txt || true
check "TIS-620" latin1

cp "$examples/sample.utf8.txt" sample.utf8.txt
# An emoji (4 bytes), KO KAI, MAI EK twice; a zero-width space before MAI EK.
printf '\360\237\230\200\340\270\201\340\271\210\340\271\210\nx\342\200\213\340\271\210\n' > more.utf8.txt
"$glyphsort" -u --columns byte --format gnu -r sample.utf8.txt 2> errors.txt || true
"$glyphsort" -u --columns byte --format gnu -r more.utf8.txt 2>> errors.txt || true
check "UTF-8 with --columns byte" utf-8

# A fix that drops a letter: the report lands on the letter dropped.
printf 'abc \340\271\210x\n\340\270\201\340\271\210\340\270\264\340\271\210 y\n' > dropped.utf8.txt
"$glyphsort" -u -f --columns byte --format gnu -r dropped.utf8.txt -w fixed.utf8.txt 2> errors.txt || true
check "dropped letters" utf-8

# A byte order mark, which Vim reads as the file's mark and not as a
# character of line 1 (as it does by default, with ucs-bom first).
printf '\357\273\277\340\271\210x\n\340\271\210\n' > bom.utf8.txt
"$glyphsort" -u --columns byte --format gnu -r bom.utf8.txt 2> errors.txt || true
check "a byte order mark" utf-8 ucs-bom,utf-8
