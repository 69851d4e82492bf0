// Helpers shared by the tests: a capturable stream and a byte comparison
// that shows both sides as hex on mismatch.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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
