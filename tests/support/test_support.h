// Helpers shared by the tests: a capturable stream and a byte comparison
// that shows both sides as hex on mismatch.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// A FILE* whose bytes can be read back, for passing as a diagnostics or output stream.
struct CapturedStream {
    char* buffer = nullptr;
    size_t length = 0;
    FILE* stream = open_memstream(&buffer, &length);

    CapturedStream() = default;
    CapturedStream(const CapturedStream&) = delete;
    CapturedStream& operator=(const CapturedStream&) = delete;
    ~CapturedStream() {
        if (stream != nullptr) fclose(stream);
        free(buffer);
    }
    std::string text() {
        fflush(stream);
        return std::string(buffer, length);
    }
};

inline std::string hex_dump(const std::string& bytes) {
    std::string out;
    char piece[32];
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % 16 == 0) {
            snprintf(piece, sizeof piece, "%s%04zx:", i == 0 ? "" : "\n", i);
            out += piece;
        }
        snprintf(piece, sizeof piece, " %02x", static_cast<unsigned char>(bytes[i]));
        out += piece;
    }
    return out.empty() ? "(empty)" : out;
}

inline ::testing::AssertionResult same_bytes(const std::string& expected, const std::string& actual) {
    if (expected == actual) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\nexpected " << expected.size() << " bytes:\n"
                                         << hex_dump(expected) << "\nactual " << actual.size()
                                         << " bytes:\n"
                                         << hex_dump(actual);
}

// Every string of `min_length` to `max_length` letters of `alphabet`,
// shorter ones first, each given to `visit`; the test's first fatal
// failure ends the walk.
template <typename Visit>
void every_string(const std::string& alphabet, size_t min_length, size_t max_length, Visit visit) {
    for (size_t length = min_length; length <= max_length; ++length) {
        std::vector<size_t> digits(length, 0);
        for (;;) {
            std::string text;
            for (size_t d : digits) text += alphabet[d];
            visit(text);
            if (::testing::Test::HasFatalFailure()) return;
            size_t k = 0;
            while (k < length && ++digits[k] == alphabet.size()) digits[k++] = 0;
            if (k == length) break;
        }
    }
}
