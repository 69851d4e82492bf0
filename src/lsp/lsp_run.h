// The run of the command on a document in memory, for the language server.
// The server meets the run's stages here and nowhere else.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "diagnostic.h"

// glyphsort -u -s LEVEL on `text` (UTF-8): the check pass's reports, in
// order, with byte offsets. Yields 0 when memory could not be had.
int lsp_check_text(const std::string& text, int32_t level, std::vector<Diagnostic>& records);

// glyphsort -u -k -s LEVEL on `text`: the fixed text and the fix stage's
// reports (those of the check pass on the fixed text are left out).
int lsp_keep_text(const std::string& text, int32_t level, std::string& fixed, std::vector<Diagnostic>& records);
