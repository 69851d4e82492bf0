// glyphsort --lsp: a language server on standard input and output.
#pragma once

#include <cstdint>

// Serves one client until it says exit or its input ends, checking at
// `level` until the client's settings say otherwise. Yields the exit
// status: 0 after shutdown and exit, 1 otherwise.
int serve_language_server(int32_t level);
