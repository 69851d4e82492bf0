#!/bin/sh
# The repository's .pre-commit-hooks.yaml run by the real pre-commit,
# offline: the hooks file is committed in a scratch repository of its own,
# which a scratch project's configuration names by path, with PRE_COMMIT_HOME
# in the scratch folder. A bad file fails the commit with its reports shown,
# clean files pass, the fix hook fixes in place. Skipped (77) without
# pre-commit or git.
#     pre_commit_test.sh GLYPHSORT SOURCE_DIR
set -eu
glyphsort=$1
source=$2
command -v pre-commit >/dev/null 2>&1 || { echo "skipped: pre-commit is not installed (apt-get install pre-commit)"; exit 77; }
command -v git >/dev/null 2>&1 || { echo "skipped: git is not installed"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
bin="$scratch/bin"
mkdir "$bin"
ln -s "$glyphsort" "$bin/glyphsort"
export PATH="$bin:$PATH" PRE_COMMIT_HOME="$scratch/cache" HOME="$scratch"
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.org GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.org
unset GITHUB_STEP_SUMMARY || true

hooks="$scratch/hooks"
mkdir "$hooks"
cp "$source/.pre-commit-hooks.yaml" "$hooks/"
(cd "$hooks" && git init -q . && git add .pre-commit-hooks.yaml && git commit -qm hooks)
rev=$(cd "$hooks" && git rev-parse HEAD)

fail() { echo "FAIL: $*"; exit 1; }

project="$scratch/project"
mkdir "$project"
cd "$project"
git init -q .
cat > .pre-commit-config.yaml <<CONFIG
repos:
  - repo: $hooks
    rev: $rev
    hooks:
      - id: glyphsort
CONFIG
git add .pre-commit-config.yaml
git commit -qm config
pre-commit install >/dev/null

# Clean files pass.
cp "$source/examples/mistyped.fixed.tis" clean.tis
printf 'plain ASCII\n' > notes.txt
git add clean.tis notes.txt
git commit -qm clean > out.txt 2>&1 || { cat out.txt; fail "clean files did not pass"; }
grep -q 'Passed' out.txt || { cat out.txt; fail "no Passed line"; }

# A bad file (UTF-8, noticed) fails the commit and its reports are shown.
cp "$source/examples/sample.utf8.txt" bad.txt
git add bad.txt
if git commit -qm bad > out.txt 2>&1; then cat out.txt; fail "a bad file passed"; fi
grep -q 'Failed' out.txt || { cat out.txt; fail "no Failed line"; }
grep -q '^bad.txt:1:3: error: Leading Vowel cannot be followed by Leading Vowel' out.txt || { cat out.txt; fail "reports not shown"; }
[ "$(git log --oneline | wc -l)" -eq 2 ] || fail "the bad commit was made"

# The fix hook fixes in place; pre-commit fails the commit since it changed a file.
cat > .pre-commit-config.yaml <<CONFIG
repos:
  - repo: $hooks
    rev: $rev
    hooks:
      - id: glyphsort-fix
CONFIG
git add .pre-commit-config.yaml
if git commit -qm fix > out.txt 2>&1; then cat out.txt; fail "the fix hook passed a file it changed"; fi
grep -q 'files were modified by this hook' out.txt || { cat out.txt; fail "no modification shown"; }
cmp -s bad.txt "$source/examples/sample.utf8.fixed.txt" || fail "bad.txt was not fixed as -u -f fixes it"
git add bad.txt .pre-commit-config.yaml
git commit -qm fixed > out.txt 2>&1 || { cat out.txt; fail "the fixed file did not pass"; }
echo "pre-commit: ok"
