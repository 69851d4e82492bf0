// The unified diff (diff -u form) of a file and its fixed text, as --diff
// writes it: "--- a/NAME" and "+++ b/NAME" (quoted as git quotes names),
// hunks with three lines of context, "\ No newline at end of file" after
// a last line without a line feed. patch -p1 and git apply take it.
//
// Fixing keeps every line feed and moves no byte across one, so line k of
// the fixed text is what line k of the file became: the diff pairs them
// and needs no search. Should the counts ever differ, the whole text is
// one hunk, which is still a correct diff.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Writes the diff of `original_fd` and `fixed_fd` (both read from the
// start) to `out`, naming `name`. Yields 0 when written, -1 when either
// file cannot be read.
int write_unified_diff(FILE* out, int original_fd, int fixed_fd, const char* name);
