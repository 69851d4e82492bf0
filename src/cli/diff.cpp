/*
 * Compares two open files line by line, by position, and writes their differences as a unified
 * diff. It reads both files twice: the first pass collects the numbers of changed lines and the
 * line counts, from which the hunks are planned, and the second pass writes those hunks. Nothing
 * reaches the output until the first pass has succeeded and found a difference, so equal files
 * give no output, not even the name lines. Each pass opens its own pair of line readers on
 * duplicates of the caller's descriptors, which stay open.
 */
#include "diff.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "reporter.h"

namespace {

constexpr int64_t context_lines = 3;

// Reads a file from its start one line at a time, line feed included.
struct LineReader {
    // Owns the duplicated descriptor once fdopen has succeeded.
    FILE* stream = nullptr;
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t length = -1;
    // Set by a failed seek or read and kept until the close resets the reader, so it can be
    // checked once after a whole pass.
    int failed = 0;
};

int line_reader_open(LineReader& r, int fd) {
    const int copy = dup(fd);
    if (copy < 0) return 0;
    r.stream = fdopen(copy, "rb");
    if (r.stream == nullptr) {
        close(copy);
        return 0;
    }
    // A duplicate shares its file offset with the original descriptor, so without this seek the
    // second pass would start where the first one stopped.
    if (fseeko(r.stream, 0, SEEK_SET) != 0) r.failed = 1;
    return 1;
}

// Yields 0 at the end.
int next_line(LineReader& r) {
    r.length = getline(&r.line, &r.capacity, r.stream);
    if (r.length < 0 && ferror(r.stream)) r.failed = 1;
    return r.length >= 0;
}

// Also works on a reader that never opened, and leaves it ready to be opened again.
void line_reader_close(LineReader& r) {
    if (r.stream != nullptr) fclose(r.stream);
    free(r.line);
    r = LineReader{};
}

// Both readers must hold a line: at the end length is -1, which would become a huge size here.
int same_line(const LineReader& a, const LineReader& b) {
    return a.length == b.length && memcmp(a.line, b.line, static_cast<size_t>(a.length)) == 0;
}

void put_line(FILE* out, char mark, const char* text, size_t length) {
    fputc(mark, out);
    fwrite(text, 1, length, out);
    if (length == 0 || text[length - 1] != '\n') fputs("\n\\ No newline at end of file\n", out);
}

void put_name(FILE* out, const char* lead, const char* prefix, const char* name) {
    // "./x" is the file x; the a/ and b/ of the diff stand for the folder.
    while (name[0] == '.' && name[1] == '/') name += 2;
    const std::string full = std::string(prefix) + name;
    // Room for four characters per byte, as an octal escape such as \303 takes, plus two quotes
    // and a terminating zero.
    std::string escaped(full.size() * 4 + 3, '\0');
    const size_t length = render_git_quoted_name(full.c_str(), escaped.data(), escaped.size());
    fputs(lead, out);
    fwrite(escaped.data(), 1, length, out);
    fputc('\n', out);
}

struct Hunk {
    int64_t from;  // first line, from 0
    int64_t to;    // past the last line
};

}  // namespace

int write_unified_diff(FILE* out, int original_fd, int fixed_fd, const char* name) {
    // First pass: which lines changed, and how many lines each side has.
    LineReader a, b;
    if (!line_reader_open(a, original_fd) || !line_reader_open(b, fixed_fd)) {
        line_reader_close(a);
        line_reader_close(b);
        return -1;
    }
    std::vector<int64_t> changed;
    int64_t lines_a = 0, lines_b = 0;
    for (;;) {
        const int more_a = next_line(a);
        const int more_b = next_line(b);
        if (!more_a && !more_b) break;
        // Line numbers count from 0, as lines_a is raised only afterwards. A line that only one
        // side has is not recorded; the unequal counts show it.
        if (more_a && more_b && !same_line(a, b)) changed.push_back(lines_a);
        lines_a += more_a;
        lines_b += more_b;
    }
    const int paired = lines_a == lines_b;
    std::vector<Hunk> hunks;
    if (!paired) {
        // This entry only makes the list non-empty; the unpaired branch below writes from the line
        // counts instead.
        hunks.push_back({0, lines_a > lines_b ? lines_a : lines_b});
    } else {
        for (const int64_t line : changed) {
            const int64_t from = line - context_lines < 0 ? 0 : line - context_lines;
            const int64_t to = line + 1 + context_lines > lines_a ? lines_a : line + 1 + context_lines;
            if (!hunks.empty() && from <= hunks.back().to)
                hunks.back().to = to;
            else
                hunks.push_back({from, to});
        }
    }
    const int failed = a.failed || b.failed;
    line_reader_close(a);
    line_reader_close(b);
    if (failed) return -1;
    if (hunks.empty()) return 0;

    // Second pass: the hunks, both sides read in step.
    if (!line_reader_open(a, original_fd) || !line_reader_open(b, fixed_fd)) {
        line_reader_close(a);
        line_reader_close(b);
        return -1;
    }
    put_name(out, "--- ", "a/", name);
    put_name(out, "+++ ", "b/", name);
    if (!paired) {
        // An empty side is given as 0,0, since it has no first line to name.
        fprintf(out, "@@ -%lld,%lld +%lld,%lld @@\n", lines_a > 0 ? 1LL : 0LL, static_cast<long long>(lines_a),
                lines_b > 0 ? 1LL : 0LL, static_cast<long long>(lines_b));
        while (next_line(a)) put_line(out, '-', a.line, static_cast<size_t>(a.length));
        while (next_line(b)) put_line(out, '+', b.line, static_cast<size_t>(b.length));
    } else {
        size_t next_change = 0;
        int64_t line = 0;
        std::vector<std::string> added;  // the fixed side of a run of changed lines
        for (const Hunk& h : hunks) {
            // Both readers skip the unchanged lines between hunks together, so that they stay on
            // the same line number.
            for (; line < h.from; ++line) {
                next_line(a);
                next_line(b);
            }
            // Headers count lines from 1: the hunk 7 to 14 is written as -8,7 +8,7. Both sides
            // have the same numbers because lines are paired.
            fprintf(out, "@@ -%lld,%lld +%lld,%lld @@\n", static_cast<long long>(h.from + 1),
                    static_cast<long long>(h.to - h.from), static_cast<long long>(h.from + 1),
                    static_cast<long long>(h.to - h.from));
            for (; line < h.to; ++line) {
                next_line(a);
                next_line(b);
                const int is_changed = next_change < changed.size() && changed[next_change] == line;
                if (is_changed) {
                    ++next_change;
                    put_line(out, '-', a.line, static_cast<size_t>(a.length));
                    added.emplace_back(b.line, static_cast<size_t>(b.length));
                }
                const int run_ends = !is_changed || line + 1 == h.to ||
                                     !(next_change < changed.size() && changed[next_change] == line + 1);
                if (run_ends) {
                    for (const std::string& text : added) put_line(out, '+', text.data(), text.size());
                    added.clear();
                }
                if (!is_changed) put_line(out, ' ', a.line, static_cast<size_t>(a.length));
            }
        }
    }
    // Read before the closes, which clear the flags.
    const int read_failed = a.failed || b.failed;
    line_reader_close(a);
    line_reader_close(b);
    return read_failed ? -1 : 0;
}
