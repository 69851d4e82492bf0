// What a -k run may do to its input, checked from the outside: the units
// of the output are those of the input less exactly the changes that the
// fix stage reported (SARA E twice merged, NIKHAHIT + SARA AA merged, SARA
// AA after RU or LU written as LAKKHANGYAO, a duplicate mark removed, a
// zero-width character removed), and the spacing characters stand in the
// order typed. Each report is read back to the unit it names by its
// position in the input (column from 0, line from 0), so a change made
// without a report, or reported and not made, shows as a difference.
// Free of any test framework, so that fuzz_run uses it too.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "char_class.h"

enum KeepReportKind { KEEP_REPORT_MERGE, KEEP_REPORT_DUPLICATE, KEEP_REPORT_ZERO_WIDTH };

struct KeepReport {
    int64_t column;
    int64_t line;
    KeepReportKind kind;
};

inline bool ends_with(const std::string& text, const char* suffix) {
    size_t n = strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// The fix stage's reports of changes among all the lines of a run's
// standard error (the check pass's lines and the kept-as-typed reports
// name no change).
inline std::vector<KeepReport> keep_changes_reported(const std::string& diagnostics) {
    std::vector<KeepReport> reports;
    size_t at = 0;
    while (at < diagnostics.size()) {
        size_t end = diagnostics.find('\n', at);
        if (end == std::string::npos) end = diagnostics.size();
        const std::string line = diagnostics.substr(at, end - at);
        at = end + 1;
        long long column = 0, row = 0;
        if (sscanf(line.c_str(), "Error at %lld,%lld: ", &column, &row) != 2) continue;
        KeepReportKind kind;
        if (ends_with(line, " was composed by replacing a glyph"))
            kind = KEEP_REPORT_MERGE;
        else if (ends_with(line, " typed twice : duplicate removed"))
            kind = KEEP_REPORT_DUPLICATE;
        else if (ends_with(line, ": zero-width character removed"))
            kind = KEEP_REPORT_ZERO_WIDTH;
        else
            continue;
        reports.push_back(KeepReport{column, row, kind});
    }
    return reports;
}

inline bool is_spacing_unit(uint8_t unit) {
    const CharClass cls = char_class(unit);
    return cls <= FV3 || cls == AM;
}

// Empty when `output` is `input` (units) less exactly the changes reported
// in `diagnostics`; otherwise what is wrong. `zero_width_unit` is the unit
// of a zero-width character, or 0.
inline std::string keep_property_violation(const std::string& input, const std::string& output,
                                           const std::string& diagnostics, uint8_t zero_width_unit = 0) {
    std::vector<size_t> line_starts = {0};
    for (size_t i = 0; i < input.size(); ++i)
        if (input[i] == '\n') line_starts.push_back(i + 1);
    auto unit_at = [&](size_t i) { return static_cast<uint8_t>(input[i]); };

    long counts[256] = {};
    for (char c : input) counts[static_cast<uint8_t>(c)] += 1;
    std::vector<int> spacing_as(input.size(), -1);  // what the spacing unit became; -2: gone
    for (const KeepReport& report : keep_changes_reported(diagnostics)) {
        if (report.line < 0 || static_cast<size_t>(report.line) >= line_starts.size())
            return "a report on a line the input does not have";
        const size_t i = line_starts[report.line] + static_cast<size_t>(report.column);
        if (i >= input.size()) return "a report past the end of the input";
        const uint8_t unit = unit_at(i);
        if (report.kind == KEEP_REPORT_DUPLICATE) {
            if (!is_combining_mark(unit)) return "a duplicate reported at a unit that is no mark";
            counts[unit] -= 1;
        } else if (report.kind == KEEP_REPORT_ZERO_WIDTH) {
            if (zero_width_unit == 0 || unit != zero_width_unit) return "a zero-width report at another unit";
            counts[unit] -= 1;
            spacing_as[i] = -2;
        } else if (unit == tis::SARA_E) {
            if (i == 0 || unit_at(i - 1) != tis::SARA_E) return "SARA AE reported without SARA E twice";
            counts[tis::SARA_E] -= 2;
            counts[tis::SARA_AE] += 1;
            spacing_as[i - 1] = -2;
            spacing_as[i] = tis::SARA_AE;
        } else if (unit == tis::SARA_AA && i > 0 && char_class(unit_at(i - 1)) == FV3) {
            counts[tis::SARA_AA] -= 1;
            counts[0xE5] += 1;  // LAKKHANGYAO
            spacing_as[i] = 0xE5;
        } else if (unit == tis::SARA_AA) {
            counts[tis::SARA_AA] -= 1;
            counts[tis::NIKHAHIT] -= 1;
            counts[tis::SARA_AM] += 1;
            spacing_as[i] = tis::SARA_AM;
        } else {
            return "a merge reported at a unit that merges with nothing";
        }
    }
    long written[256] = {};
    for (char c : output) written[static_cast<uint8_t>(c)] += 1;
    for (int b = 0; b < 256; ++b) {
        if (counts[b] != written[b]) {
            char what[96];
            snprintf(what, sizeof what, "unit 0x%02X: %ld expected, %ld written", b, counts[b], written[b]);
            return what;
        }
    }
    std::string spacing_in, spacing_out;
    for (size_t i = 0; i < input.size(); ++i) {
        if (!is_spacing_unit(unit_at(i)) || spacing_as[i] == -2) continue;
        spacing_in += static_cast<char>(spacing_as[i] >= 0 ? spacing_as[i] : unit_at(i));
    }
    for (char c : output)
        if (is_spacing_unit(static_cast<uint8_t>(c))) spacing_out += c;
    if (spacing_in != spacing_out) return "the spacing characters are not in the order typed";
    return "";
}
