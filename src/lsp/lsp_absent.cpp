// The stand-in for a build without nlohmann-json: --lsp is refused.
#include <cstdio>

#include "language_server.h"

int serve_language_server(int32_t) {
    fputs("This build of glyphsort has no language server\n", stderr);
    return 1;
}
