// The reporter: every rule rendered in every form from one record, the
// escapes, the sink and the failure flag.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reporter.h"
#include "test_support.h"

namespace {

// Takes one TIS-620 byte, and the table also passes a plain space through it to stand for a
// character that is not Thai.
DiagnosticChar thai(uint8_t unit) { return diagnostic_char(unit); }

// A record at the stage's own position, with the file position derived as
// the stages derive it for a TIS-620 input.
Diagnostic record(DiagnosticStage stage, DiagnosticRule rule, int64_t column, int64_t line,
                  std::vector<DiagnosticChar> chars) {
    // Value-initialised so that the parts a caller leaves alone, such as `bytes` and `byte_count`,
    // start from their defaults; only the decoder's record fills those in afterwards.
    Diagnostic d{};
    d.stage = stage;
    d.rule = rule;
    d.column = column;
    d.line = line;
    d.file_line = stage == STAGE_FIX ? line + 1 : line;
    d.file_column = column;
    d.file_byte_column = column;
    d.offset = 0;
    // No bound is checked here, so a list must fit in `Diagnostic::chars`; the longest one in
    // these tests has four entries.
    for (size_t i = 0; i < chars.size(); ++i) d.chars[i] = chars[i];
    d.char_count = static_cast<int32_t>(chars.size());
    return d;
}

// The string is built from the returned length, not from a terminator, so a comparison covers
// exactly the bytes the renderer says it wrote.
std::string rendered(const Diagnostic& d, ReportStyle style, const char* file = "in") {
    char buffer[4096];
    size_t length = render_diagnostic(d, style, file, buffer, sizeof buffer);
    return std::string(buffer, length);
}

// TIS-620 bytes, each lying as far above 0xA0 as its code point lies above U+0E00: 0xE8 is U+0E48,
// the code point the GNU form prints for MAI EK.
const uint8_t MAI_EK = 0xE8, MAI_THO = 0xE9, SARA_E = 0xE0, SARA_AE = 0xE1, SARA_AA = 0xD2;

struct RuleCase {
    Diagnostic record;
    std::string plain;  // the stage's own line, byte for byte as the stages always wrote it
};

// The first character is the one the report is about, and in a pair the one before it comes
// second: {0xD8, ' '} reads "Not Thai letter cannot be followed by Below Vowel 1". Order counts in
// the table too, because the sink test expects the first three entries to be kept.
std::vector<RuleCase> rule_cases() {
    // An ill-formed part has no character to name, so the record carries its raw bytes instead;
    // the plain line shows only the position.
    Diagnostic invalid = record(STAGE_DECODE, RULE_INVALID_UTF8, 3, 2, {});
    invalid.bytes[0] = 0xE0;
    invalid.bytes[1] = 0xB8;
    invalid.byte_count = 2;
    return {
        {record(STAGE_CHECK, RULE_LINE_START, 0, 2, {thai(MAI_EK)}), "Error at 0,2: Line cannot start with Tone Marker\n"},
        {record(STAGE_CHECK, RULE_PAIR_ORDER, 2, 4, {thai(MAI_EK), thai(MAI_THO)}),
         "Error at 2,4: Tone Marker cannot be followed by Tone Marker\n"},
        {record(STAGE_CHECK, RULE_PAIR_ORDER, 4, 3, {thai(0xD8), thai(' ')}),
         "Error at 4,3: Not Thai letter cannot be followed by Below Vowel 1\n"},
        {record(STAGE_FIX, RULE_GLYPH_REPLACED, 2, 0, {thai(MAI_THO), thai(MAI_EK)}),
         "Error at 2,0: Tone Marker was composed by replacing a glyph\n"},
        {record(STAGE_FIX, RULE_SARA_E_MERGED, 1, 0, {thai(SARA_E), thai(SARA_AE)}),
         "Error at 1,0: Leading Vowel was composed by replacing a glyph\n"},
        {record(STAGE_FIX, RULE_GLYPH_IGNORED, 1, 0, {thai(SARA_AA)}),
         "Error at 1,0: Following Vowel 1 cannot be composed : glyph ignored\n"},
        {record(STAGE_FIX, RULE_PARTIAL_CELL, 1, 0, {thai(SARA_E)}), "Error at 1,0: Partially composed cell.\n"},
        {record(STAGE_FIX, RULE_NO_CONSONANT, 1, 0, {thai(MAI_EK)}), "Error at 1,0: incomplete cell - no consonant\n"},
        {record(STAGE_FIX, RULE_INCOMPLETE_CELL, 1, 1, {thai(MAI_EK)}), "Error at 1,1: incomplete cell\n"},
        {invalid, "Error at 3,2: Invalid UTF-8 sequence\n"},
        {record(STAGE_FIX, RULE_KEPT_AS_TYPED, 2, 0, {thai(MAI_THO)}),
         "Error at 2,0: Tone Marker cannot be composed : cell kept as typed\n"},
        {record(STAGE_FIX, RULE_DUPLICATE_REMOVED, 2, 0, {thai(MAI_EK)}),
         "Error at 2,0: Tone Marker typed twice : duplicate removed\n"},
        {record(STAGE_FIX, RULE_SARA_AM_MERGED, 3, 0, {thai(SARA_AA), thai(0xED), thai(SARA_AA), thai(0xD3)}),
         "Error at 3,0: Following Vowel 1 was composed by replacing a glyph\n"},
        {record(STAGE_FIX, RULE_LAKKHANGYAO_MERGED, 1, 0, {thai(SARA_AA), thai(SARA_AA), thai(0xE5)}),
         "Error at 1,0: Following Vowel 1 was composed by replacing a glyph\n"},
    };
}

// The letter-keeping stage's rules in the GNU form: the rule names, and the
// characters that went into a merge and what they became.
TEST(Report, KeepRulesNameTheirCharacters) {
    const ReportStyle gnu{FORMAT_GNU, COLUMNS_CHAR};
    EXPECT_EQ(rendered(record(STAGE_FIX, RULE_SARA_AM_MERGED, 3, 0, {thai(SARA_AA), thai(0xED), thai(SARA_AA), thai(0xD3)}), gnu),
              "in:1:4: note: Following Vowel 1 was composed by replacing a glyph (U+0E4D THAI CHARACTER NIKHAHIT, "
              "U+0E32 THAI CHARACTER SARA AA written as U+0E33 THAI CHARACTER SARA AM) [sara-am-merged]\n");
    // With three entries there is a single source, so the subject SARA AA is listed twice: once
    // for its class name, once as the character replaced.
    EXPECT_EQ(rendered(record(STAGE_FIX, RULE_LAKKHANGYAO_MERGED, 1, 0, {thai(SARA_AA), thai(SARA_AA), thai(0xE5)}), gnu),
              "in:1:2: note: Following Vowel 1 was composed by replacing a glyph (U+0E32 THAI CHARACTER SARA AA "
              "written as U+0E45 THAI CHARACTER LAKKHANGYAO) [lakkhangyao-merged]\n");
    EXPECT_EQ(rendered(record(STAGE_FIX, RULE_DUPLICATE_REMOVED, 2, 0, {thai(MAI_EK)}), gnu),
              "in:1:3: note: Tone Marker typed twice : duplicate removed (U+0E48 THAI CHARACTER MAI EK typed twice) "
              "[duplicate-removed]\n");
    // Nothing was repaired here, so the severity is a warning, where the merges and the removed
    // duplicate are notes.
    EXPECT_EQ(rendered(record(STAGE_FIX, RULE_KEPT_AS_TYPED, 2, 0, {thai(MAI_THO)}), gnu),
              "in:1:3: warning: Tone Marker cannot be composed : cell kept as typed (U+0E49 THAI CHARACTER MAI THO) "
              "[kept-as-typed]\n");
}

TEST(Report, PlainIsTheStagesOwnLine) {
    for (const RuleCase& c : rule_cases()) {
        EXPECT_TRUE(same_bytes(c.plain, rendered(c.record, ReportStyle{}))) << rule_name(c.record.rule);
        // The file name plays no part in the plain line.
        EXPECT_EQ(rendered(c.record, ReportStyle{}, "other"), c.plain);
    }
}

// Only `column` and `line` change while the file position stays at its first values, so this also
// shows that the plain form prints the stage's own position. The values cross from one digit to
// two, go one past the 32-bit signed maximum, and end at the 64-bit one.
TEST(Report, PositionsOfEveryWidth) {
    Diagnostic d = record(STAGE_CHECK, RULE_LINE_START, 0, 1, {thai(MAI_EK)});
    for (int64_t value : {int64_t{0}, int64_t{9}, int64_t{10}, int64_t{2147483648}, INT64_MAX}) {
        d.column = value;
        d.line = value;
        std::string digits = std::to_string(value);
        EXPECT_EQ(rendered(d, ReportStyle{}), "Error at " + digits + "," + digits + ": Line cannot start with Tone Marker\n");
    }
}

TEST(Report, ReportWritesOneLineAndCounts) {
    CapturedStream err;
    Reporter reporter = plain_reporter(err.stream);
    std::string want;
    for (const RuleCase& c : rule_cases()) {
        report(reporter, c.record);
        want += c.plain;
    }
    EXPECT_TRUE(same_bytes(want, err.text()));
    EXPECT_EQ(reporter.reports, static_cast<int64_t>(rule_cases().size()));
    EXPECT_EQ(reporter.write_failed, 0);
}

// Once the sink is full, later records are counted in `sink_lost` and do not overwrite earlier
// ones: of the 14 cases the first 3 stay and 11 are lost.
TEST(Report, SinkKeepsTheRecordsThatFit) {
    Diagnostic kept[3];
    Reporter reporter;  // no stream: records only
    reporter.sink = kept;
    reporter.sink_capacity = 3;
    const std::vector<RuleCase> cases = rule_cases();
    for (const RuleCase& c : cases) report(reporter, c.record);
    EXPECT_EQ(reporter.sink_count, 3u);
    EXPECT_EQ(reporter.sink_lost, cases.size() - 3);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(rendered(kept[i], ReportStyle{}), cases[i].plain);
}

TEST(Report, AStreamThatRefusesTheLineIsNoted) {
    // On Linux every write to this device fails with "no space left", which gives a repeatable
    // write error.
    FILE* full = fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    // With buffering the short line would fit in memory and the error would surface only at a
    // flush or close, after the flag had been tested.
    setvbuf(full, nullptr, _IONBF, 0);  // like standard error: every line written at once
    Reporter reporter = plain_reporter(full);
    report(reporter, rule_cases()[0].record);
    EXPECT_EQ(reporter.write_failed, 1);
    // A report counts even when its line could not be written, so `reports` and `write_failed`
    // have to be read separately.
    EXPECT_EQ(reporter.reports, 1);
    fclose(full);
}

}  // namespace
