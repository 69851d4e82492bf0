/*
 * Words one failure about a file in the chosen report form: the plain message is formatted first,
 * render_failure builds the final text, and that goes to the stream in one write.
 */
#include "failure.h"

#include <cstdlib>
#include <cstring>

void print_failure(const ReportStyle& style, FILE* stream, const char* path, const char* plain_format,
                   const char* reason) {
    // The plain message is formatted as it always was, from the path as given.
    char* plain = nullptr;
    if (style.format == FORMAT_PLAIN) {
        const int length = snprintf(nullptr, 0, plain_format, path);
        plain = static_cast<char*>(malloc(static_cast<size_t>(length > 0 ? length : 0) + 1));
        if (plain == nullptr) return;
        snprintf(plain, static_cast<size_t>(length) + 1, plain_format, path);
    }
    char small[1024];
    char* text = small;
    size_t length = render_failure(style, path, plain != nullptr ? plain : "", reason, small, sizeof small);
    // The length returned is the whole message's even when it did not fit: 1500 bytes overflow
    // `small`, so a second call renders into a heap block of 1500.
    if (length > sizeof small) {
        text = static_cast<char*>(malloc(length));
        if (text != nullptr) render_failure(style, path, plain != nullptr ? plain : "", reason, text, length);
    }
    if (text != nullptr) fwrite(text, 1, length, stream);
    if (text != small) free(text);
    free(plain);
}
