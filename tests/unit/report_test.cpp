// The reporter: every rule rendered in every form from one record, the
// escapes, the sink and the failure flag.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reporter.h"
#include "test_support.h"

namespace {

// Takes a raw TIS-620 unit and lets diagnostic_char work out the code point that goes with it, so
// most cases name one byte. Tests that need a unit and a code point that do not belong together
// build a DiagnosticChar by hand instead.
DiagnosticChar thai(uint8_t unit) { return diagnostic_char(unit); }

// A record at the stage's own position, with the file position derived as
// the stages derive it for a TIS-620 input.
// A dictionary report's word, as TIS-620 units.
Diagnostic with_word(Diagnostic d, const std::string& word) {
    // Units are copied one for one and word_length counts units, not UTF-8 bytes:
    // "\xB9\xE9\xCD\xA7" gives a length of 4, though the reporter prints the same word as 12 bytes
    // of UTF-8. The word has to fit in the record's array, as the loop copies all of it.
    for (size_t i = 0; i < word.size(); ++i) d.word[i] = static_cast<uint8_t>(word[i]);
    d.word_length = static_cast<int32_t>(word.size());
    return d;
}

// Both file columns start out equal to the stage's column, and a case that needs them to differ
// overwrites them afterwards. The record starts zeroed, so bytes, word and in_output stay empty
// unless the caller fills them in.
Diagnostic record(DiagnosticStage stage, DiagnosticRule rule, int64_t column, int64_t line,
                  std::vector<DiagnosticChar> chars) {
    Diagnostic d{};
    d.stage = stage;
    d.rule = rule;
    d.column = column;
    // The plain form shows a fix-stage line one lower than the record holds it. Passing 0 for
    // STAGE_FIX stores 1, which prints as "Error at 2,0" in the plain form and as "in:1:3" in the
    // GNU form. Other stages store the number unchanged, so 2 prints as 2 in both.
    d.line = stage == STAGE_FIX ? line + 1 : line;  // `line` as the plain form shows it
    d.file_line = d.line;
    d.file_column = column;
    d.file_byte_column = column;
    // Starting at 100 keeps the offset from being mistaken for a column: column 2 gives offset
    // 102, while the printed column is 3.
    d.offset = 100 + column;
    for (size_t i = 0; i < chars.size(); ++i) d.chars[i] = chars[i];
    d.char_count = static_cast<int32_t>(chars.size());
    return d;
}

std::string rendered(const Diagnostic& d, ReportStyle style, const char* file = "in") {
    char buffer[4096];
    // The returned length is that of the whole line even when the buffer is too small, so a line
    // passed through here must fit in 4096 bytes or the string would be built from beyond the
    // buffer. The test for overlong lines calls render_diagnostic directly for that reason.
    size_t length = render_diagnostic(d, style, file, buffer, sizeof buffer);
    return std::string(buffer, length);
}

// These are TIS-620 bytes, not code points. Adding 0x0D60 gives the Unicode value the reports
// print: 0xE8 becomes U+0E48, and 0xD2 becomes U+0E32.
const uint8_t MAI_EK = 0xE8, MAI_THO = 0xE9, SARA_E = 0xE0, SARA_AE = 0xE1, SARA_AA = 0xD2;

// One input record with the exact line expected from each form, trailing line feed included. The
// table fills it by position, so the order of the fields must match the order of the strings in
// every entry.
struct RuleCase {
    Diagnostic record;
    std::string plain;  // the stage's own line, byte for byte as the stages always wrote it
    std::string gnu;
    std::string jsonl;
    std::string github;
};

// The text a report prints for a named character: the code point, a space and the Unicode name.
// These are plain pointers, so they must be wrapped in std::string before they can be joined to a
// literal with +.
const char* const mai_ek = "U+0E48 THAI CHARACTER MAI EK";
const char* const mai_tho = "U+0E49 THAI CHARACTER MAI THO";
const char* const sara_e = "U+0E40 THAI CHARACTER SARA E";

// Every rule in every form. The file position is the stage's own turned to
// count from 1 (the fix stage counts lines from 0); the offset is 100 plus
// the column, to tell them apart.
std::vector<RuleCase> rule_cases() {
    // Bytes that do not decode have no character to name, so this record has an empty character
    // list and carries the raw bytes instead. 0xE0 0xB8 is a three-byte sequence cut after its
    // second byte, and the report prints it as hex. A decode-stage line is not shifted: 2 stays 2
    // in the plain form and in the GNU form.
    Diagnostic invalid = record(STAGE_DECODE, RULE_INVALID_UTF8, 3, 2, {});
    invalid.bytes[0] = 0xE0;
    invalid.bytes[1] = 0xB8;
    invalid.byte_count = 2;
    invalid.offset = 103;
    // String copies, so that the table below can concatenate them with literals on either side.
    const std::string ek(mai_ek), tho(mai_tho), e(sara_e);
    const std::string nikhahit_sara_aa = "U+0E4D THAI CHARACTER NIKHAHIT, U+0E32 THAI CHARACTER SARA AA";
    // The same four characters that the dictionary cases pass as the units B9 E9 CD A7, so these
    // cases also check the conversion from TIS-620 to UTF-8. The JSON form has to escape the
    // quotes around the word; the other forms leave them alone.
    const std::string nong = "\u0E19\u0E49\u0E2D\u0E07";  // the word in UTF-8
    // The meaning of chars depends on the rule. In pair-order the first is the offending character
    // and the second the one before it, in glyph-replaced the first is the new glyph, and in the
    // sara-am and lakkhangyao merges the first supplies the class, the last is the result and
    // those between went in. The JSON class key appears just where the message opens with a class
    // name. The order of entries matters too: other tests use the first one and the first three.
    return {
        {record(STAGE_CHECK, RULE_LINE_START, 0, 2, {thai(MAI_EK)}), "Error at 0,2: Line cannot start with Tone Marker\n",
         "in:2:1: error: Line cannot start with Tone Marker (" + ek + ") [line-start]\n",
         "{\"file\":\"in\",\"line\":2,\"column\":1,\"offset\":100,\"severity\":\"error\",\"rule\":\"line-start\","
         "\"message\":\"Line cannot start with Tone Marker (" + ek + ")\",\"class\":\"Tone Marker\"}\n",
         "::error file=in,line=2,col=1,title=glyphsort line-start::Line cannot start with Tone Marker (" + ek + ")\n"},
        {record(STAGE_CHECK, RULE_PAIR_ORDER, 2, 4, {thai(MAI_EK), thai(MAI_THO)}),
         "Error at 2,4: Tone Marker cannot be followed by Tone Marker\n",
         "in:4:3: error: Tone Marker cannot be followed by Tone Marker (" + ek + " after " + tho + ") [pair-order]\n",
         "{\"file\":\"in\",\"line\":4,\"column\":3,\"offset\":102,\"severity\":\"error\",\"rule\":\"pair-order\","
         "\"message\":\"Tone Marker cannot be followed by Tone Marker (" + ek + " after " + tho + ")\","
         "\"class\":\"Tone Marker\",\"previous_class\":\"Tone Marker\"}\n",
         "::error file=in,line=4,col=3,title=glyphsort pair-order::Tone Marker cannot be followed by Tone Marker (" + ek +
             " after " + tho + ")\n"},
        {record(STAGE_CHECK, RULE_PAIR_ORDER, 4, 3, {thai(0xD8), thai(' ')}),
         "Error at 4,3: Not Thai letter cannot be followed by Below Vowel 1\n",
         "in:3:5: error: Not Thai letter cannot be followed by Below Vowel 1 (U+0E38 THAI CHARACTER SARA U after U+0020 "
         "SPACE) [pair-order]\n",
         "{\"file\":\"in\",\"line\":3,\"column\":5,\"offset\":104,\"severity\":\"error\",\"rule\":\"pair-order\","
         "\"message\":\"Not Thai letter cannot be followed by Below Vowel 1 (U+0E38 THAI CHARACTER SARA U after U+0020 "
         "SPACE)\",\"class\":\"Below Vowel 1\",\"previous_class\":\"Not Thai letter\"}\n",
         "::error file=in,line=3,col=5,title=glyphsort pair-order::Not Thai letter cannot be followed by Below Vowel 1 "
         "(U+0E38 THAI CHARACTER SARA U after U+0020 SPACE)\n"},
        {record(STAGE_FIX, RULE_GLYPH_REPLACED, 2, 0, {thai(MAI_THO), thai(MAI_EK)}),
         "Error at 2,0: Tone Marker was composed by replacing a glyph\n",
         "in:1:3: warning: Tone Marker was composed by replacing a glyph (" + ek + " replaced by " + tho +
             ") [glyph-replaced]\n",
         "{\"file\":\"in\",\"line\":1,\"column\":3,\"offset\":102,\"severity\":\"warning\",\"rule\":\"glyph-replaced\","
         "\"message\":\"Tone Marker was composed by replacing a glyph (" + ek + " replaced by " + tho +
             ")\",\"class\":\"Tone Marker\"}\n",
         "::warning file=in,line=1,col=3,title=glyphsort glyph-replaced::Tone Marker was composed by replacing a glyph (" +
             ek + " replaced by " + tho + ")\n"},
        {record(STAGE_FIX, RULE_SARA_E_MERGED, 1, 0, {thai(SARA_E), thai(SARA_AE)}),
         "Error at 1,0: Leading Vowel was composed by replacing a glyph\n",
         "in:1:2: note: Leading Vowel was composed by replacing a glyph (" + e +
             " typed twice, written as U+0E41 THAI CHARACTER SARA AE) [sara-e-merged]\n",
         "{\"file\":\"in\",\"line\":1,\"column\":2,\"offset\":101,\"severity\":\"note\",\"rule\":\"sara-e-merged\","
         "\"message\":\"Leading Vowel was composed by replacing a glyph (" + e +
             " typed twice, written as U+0E41 THAI CHARACTER SARA AE)\",\"class\":\"Leading Vowel\"}\n",
         "::notice file=in,line=1,col=2,title=glyphsort sara-e-merged::Leading Vowel was composed by replacing a glyph (" +
             e + " typed twice, written as U+0E41 THAI CHARACTER SARA AE)\n"},
        {record(STAGE_FIX, RULE_GLYPH_IGNORED, 1, 0, {thai(SARA_AA)}),
         "Error at 1,0: Following Vowel 1 cannot be composed : glyph ignored\n",
         "in:1:2: warning: Following Vowel 1 cannot be composed : glyph ignored (U+0E32 THAI CHARACTER SARA AA dropped) "
         "[glyph-ignored]\n",
         "{\"file\":\"in\",\"line\":1,\"column\":2,\"offset\":101,\"severity\":\"warning\",\"rule\":\"glyph-ignored\","
         "\"message\":\"Following Vowel 1 cannot be composed : glyph ignored (U+0E32 THAI CHARACTER SARA AA dropped)\","
         "\"class\":\"Following Vowel 1\"}\n",
         "::warning file=in,line=1,col=2,title=glyphsort glyph-ignored::Following Vowel 1 cannot be composed : glyph "
         "ignored (U+0E32 THAI CHARACTER SARA AA dropped)\n"},
        {record(STAGE_FIX, RULE_PARTIAL_CELL, 1, 0, {thai(SARA_E)}), "Error at 1,0: Partially composed cell.\n",
         "in:1:2: warning: Partially composed cell. (" + e + " dropped) [partial-cell]\n",
         "{\"file\":\"in\",\"line\":1,\"column\":2,\"offset\":101,\"severity\":\"warning\",\"rule\":\"partial-cell\","
         "\"message\":\"Partially composed cell. (" + e + " dropped)\"}\n",
         "::warning file=in,line=1,col=2,title=glyphsort partial-cell::Partially composed cell. (" + e + " dropped)\n"},
        {record(STAGE_FIX, RULE_NO_CONSONANT, 1, 0, {thai(MAI_EK), thai(0xD4)}),
         "Error at 1,0: incomplete cell - no consonant\n",
         "in:1:2: warning: incomplete cell - no consonant (" + ek + ", U+0E34 THAI CHARACTER SARA I dropped) [no-consonant]\n",
         "{\"file\":\"in\",\"line\":1,\"column\":2,\"offset\":101,\"severity\":\"warning\",\"rule\":\"no-consonant\","
         "\"message\":\"incomplete cell - no consonant (" + ek + ", U+0E34 THAI CHARACTER SARA I dropped)\"}\n",
         "::warning file=in,line=1,col=2,title=glyphsort no-consonant::incomplete cell - no consonant (" + ek +
             ", U+0E34 THAI CHARACTER SARA I dropped)\n"},
        {record(STAGE_FIX, RULE_INCOMPLETE_CELL, 1, 1, {thai(MAI_EK)}), "Error at 1,1: incomplete cell\n",
         "in:2:2: warning: incomplete cell (" + ek + " dropped) [incomplete-cell]\n",
         "{\"file\":\"in\",\"line\":2,\"column\":2,\"offset\":101,\"severity\":\"warning\",\"rule\":\"incomplete-cell\","
         "\"message\":\"incomplete cell (" + ek + " dropped)\"}\n",
         "::warning file=in,line=2,col=2,title=glyphsort incomplete-cell::incomplete cell (" + ek + " dropped)\n"},
        {invalid, "Error at 3,2: Invalid UTF-8 sequence\n",
         "in:2:4: error: Invalid UTF-8 sequence (bytes 0xE0 0xB8) [invalid-utf8]\n",
         "{\"file\":\"in\",\"line\":2,\"column\":4,\"offset\":103,\"severity\":\"error\",\"rule\":\"invalid-utf8\","
         "\"message\":\"Invalid UTF-8 sequence (bytes 0xE0 0xB8)\"}\n",
         "::error file=in,line=2,col=4,title=glyphsort invalid-utf8::Invalid UTF-8 sequence (bytes 0xE0 0xB8)\n"},
        {record(STAGE_FIX, RULE_KEPT_AS_TYPED, 2, 0, {thai(MAI_THO)}),
         "Error at 2,0: Tone Marker cannot be composed : cell kept as typed\n",
         "in:1:3: warning: Tone Marker cannot be composed : cell kept as typed (" + tho + ") [kept-as-typed]\n",
         "{\"file\":\"in\",\"line\":1,\"column\":3,\"offset\":102,\"severity\":\"warning\",\"rule\":\"kept-as-typed\","
         "\"message\":\"Tone Marker cannot be composed : cell kept as typed (" + tho + ")\",\"class\":\"Tone Marker\"}\n",
         "::warning file=in,line=1,col=3,title=glyphsort kept-as-typed::Tone Marker cannot be composed : cell kept as "
         "typed (" + tho + ")\n"},
        {record(STAGE_FIX, RULE_DUPLICATE_REMOVED, 2, 0, {thai(MAI_EK)}),
         "Error at 2,0: Tone Marker typed twice : duplicate removed\n",
         "in:1:3: note: Tone Marker typed twice : duplicate removed (" + ek + " typed twice) [duplicate-removed]\n",
         "{\"file\":\"in\",\"line\":1,\"column\":3,\"offset\":102,\"severity\":\"note\",\"rule\":\"duplicate-removed\","
         "\"message\":\"Tone Marker typed twice : duplicate removed (" + ek + " typed twice)\",\"class\":\"Tone Marker\"}\n",
         "::notice file=in,line=1,col=3,title=glyphsort duplicate-removed::Tone Marker typed twice : duplicate removed (" +
             ek + " typed twice)\n"},
        {record(STAGE_FIX, RULE_SARA_AM_MERGED, 3, 0, {thai(SARA_AA), thai(0xED), thai(SARA_AA), thai(0xD3)}),
         "Error at 3,0: Following Vowel 1 was composed by replacing a glyph\n",
         "in:1:4: note: Following Vowel 1 was composed by replacing a glyph (" + nikhahit_sara_aa +
             " written as U+0E33 THAI CHARACTER SARA AM) [sara-am-merged]\n",
         "{\"file\":\"in\",\"line\":1,\"column\":4,\"offset\":103,\"severity\":\"note\",\"rule\":\"sara-am-merged\","
         "\"message\":\"Following Vowel 1 was composed by replacing a glyph (" + nikhahit_sara_aa +
             " written as U+0E33 THAI CHARACTER SARA AM)\",\"class\":\"Following Vowel 1\"}\n",
         "::notice file=in,line=1,col=4,title=glyphsort sara-am-merged::Following Vowel 1 was composed by replacing a "
         "glyph (" + nikhahit_sara_aa + " written as U+0E33 THAI CHARACTER SARA AM)\n"},
        {record(STAGE_FIX, RULE_LAKKHANGYAO_MERGED, 1, 0, {thai(SARA_AA), thai(SARA_AA), thai(0xE5)}),
         "Error at 1,0: Following Vowel 1 was composed by replacing a glyph\n",
         "in:1:2: note: Following Vowel 1 was composed by replacing a glyph (U+0E32 THAI CHARACTER SARA AA written as "
         "U+0E45 THAI CHARACTER LAKKHANGYAO) [lakkhangyao-merged]\n",
         "{\"file\":\"in\",\"line\":1,\"column\":2,\"offset\":101,\"severity\":\"note\",\"rule\":\"lakkhangyao-merged\","
         "\"message\":\"Following Vowel 1 was composed by replacing a glyph (U+0E32 THAI CHARACTER SARA AA written as "
         "U+0E45 THAI CHARACTER LAKKHANGYAO)\",\"class\":\"Following Vowel 1\"}\n",
         "::notice file=in,line=1,col=2,title=glyphsort lakkhangyao-merged::Following Vowel 1 was composed by replacing "
         "a glyph (U+0E32 THAI CHARACTER SARA AA written as U+0E45 THAI CHARACTER LAKKHANGYAO)\n"},
        {record(STAGE_FIX, RULE_ZERO_WIDTH_REMOVED, 1, 0, {DiagnosticChar{0xFC, 0x200B}}),
         "Error at 1,0: zero-width character removed\n",
         "in:1:2: note: zero-width character removed (U+200B dropped) [zero-width-removed]\n",
         "{\"file\":\"in\",\"line\":1,\"column\":2,\"offset\":101,\"severity\":\"note\",\"rule\":\"zero-width-removed\","
         "\"message\":\"zero-width character removed (U+200B dropped)\"}\n",
         "::notice file=in,line=1,col=2,title=glyphsort zero-width-removed::zero-width character removed (U+200B "
         "dropped)\n"},
        // The dictionary's reports name the word the mark now stands in, in UTF-8.
        {with_word(record(STAGE_FIX, RULE_DICTIONARY_MOVED, 3, 0, {thai(MAI_THO)}), "\xB9\xE9\xCD\xA7"),
         "Error at 3,0: Tone Marker moved to the next cell (dictionary)\n",
         "in:1:4: note: Tone Marker moved to the next cell (dictionary) (" + tho + ", in \"" + nong + "\") [dictionary-moved]\n",
         "{\"file\":\"in\",\"line\":1,\"column\":4,\"offset\":103,\"severity\":\"note\",\"rule\":\"dictionary-moved\","
         "\"message\":\"Tone Marker moved to the next cell (dictionary) (" + tho + ", in \\\"" + nong + "\\\")\","
         "\"class\":\"Tone Marker\"}\n",
         "::notice file=in,line=1,col=4,title=glyphsort dictionary-moved::Tone Marker moved to the next cell (dictionary) (" +
             tho + ", in \"" + nong + "\")\n"},
        {with_word(record(STAGE_FIX, RULE_DICTIONARY_SUGGESTS, 3, 0, {thai(MAI_THO)}), "\xB9\xE9\xCD\xA7"),
         "Error at 3,0: Tone Marker belongs to the next cell (dictionary)\n",
         "in:1:4: note: Tone Marker belongs to the next cell (dictionary) (" + tho + ", in \"" + nong + "\") [dictionary-suggests]\n",
         "{\"file\":\"in\",\"line\":1,\"column\":4,\"offset\":103,\"severity\":\"note\",\"rule\":\"dictionary-suggests\","
         "\"message\":\"Tone Marker belongs to the next cell (dictionary) (" + tho + ", in \\\"" + nong + "\\\")\","
         "\"class\":\"Tone Marker\"}\n",
         "::notice file=in,line=1,col=4,title=glyphsort dictionary-suggests::Tone Marker belongs to the next cell (dictionary) (" +
             tho + ", in \"" + nong + "\")\n"},
        {record(STAGE_FIX, RULE_DICTIONARY_SKIPPED, 0, 0, {thai(0xB9)}),
         "Error at 0,0: Thai text too long for the dictionary : left as it is\n",
         "in:1:1: note: Thai text too long for the dictionary : left as it is (U+0E19 THAI CHARACTER NO NU) [dictionary-skipped]\n",
         "{\"file\":\"in\",\"line\":1,\"column\":1,\"offset\":100,\"severity\":\"note\",\"rule\":\"dictionary-skipped\","
         "\"message\":\"Thai text too long for the dictionary : left as it is (U+0E19 THAI CHARACTER NO NU)\"}\n",
         "::notice file=in,line=1,col=1,title=glyphsort dictionary-skipped::Thai text too long for the dictionary : left as it "
         "is (U+0E19 THAI CHARACTER NO NU)\n"},
    };
}

// The letter-keeping stage's rules in the GNU form: the rule names, and the
// characters that went into a merge and what they became.
TEST(Report, KeepRulesNameTheirCharacters) {
    // The same records as in the table, but with the expected text spelled out in full rather than
    // assembled from shared strings, so a mistake in those strings cannot hide here.
    const ReportStyle gnu{FORMAT_GNU, COLUMNS_CHAR};
    // Four characters are passed and three are printed in the brackets. The leading SARA AA only
    // selects "Following Vowel 1"; the next two are listed as typed, and 0xD3 is printed after
    // "written as" as U+0E33.
    EXPECT_EQ(rendered(record(STAGE_FIX, RULE_SARA_AM_MERGED, 3, 0, {thai(SARA_AA), thai(0xED), thai(SARA_AA), thai(0xD3)}), gnu),
              "in:1:4: note: Following Vowel 1 was composed by replacing a glyph (U+0E4D THAI CHARACTER NIKHAHIT, "
              "U+0E32 THAI CHARACTER SARA AA written as U+0E33 THAI CHARACTER SARA AM) [sara-am-merged]\n");
    // One character fewer than the merge above: the first SARA AA gives the class, the second is
    // what was typed and 0xE5 is what it became.
    EXPECT_EQ(rendered(record(STAGE_FIX, RULE_LAKKHANGYAO_MERGED, 1, 0, {thai(SARA_AA), thai(SARA_AA), thai(0xE5)}), gnu),
              "in:1:2: note: Following Vowel 1 was composed by replacing a glyph (U+0E32 THAI CHARACTER SARA AA "
              "written as U+0E45 THAI CHARACTER LAKKHANGYAO) [lakkhangyao-merged]\n");
    // A duplicate needs just one character in the record, since both copies are the same; the
    // words "typed twice" come from the rule.
    EXPECT_EQ(rendered(record(STAGE_FIX, RULE_DUPLICATE_REMOVED, 2, 0, {thai(MAI_EK)}), gnu),
              "in:1:3: note: Tone Marker typed twice : duplicate removed (U+0E48 THAI CHARACTER MAI EK typed twice) "
              "[duplicate-removed]\n");
    // Nothing is lost under this rule, so the bracket holds the bare character without the word
    // "dropped" that the glyph-ignored rule adds.
    EXPECT_EQ(rendered(record(STAGE_FIX, RULE_KEPT_AS_TYPED, 2, 0, {thai(MAI_THO)}), gnu),
              "in:1:3: warning: Tone Marker cannot be composed : cell kept as typed (U+0E49 THAI CHARACTER MAI THO) "
              "[kept-as-typed]\n");
}


// Runs the whole table through all four forms and then checks that the table itself is complete,
// so a new rule cannot be added without a case here.
TEST(Report, EveryRuleInEveryForm) {
    // Indexed by the rule's own value, which relies on the rules being numbered from 0 up to
    // diagnostic_rule_count without gaps.
    int rules_seen[diagnostic_rule_count] = {};
    for (const RuleCase& c : rule_cases()) {
        const char* rule = rule_name(c.record.rule);
        rules_seen[c.record.rule] = 1;
        // same_bytes is given the expected text first. The rule name is added to the failure
        // message because the table entries have no other label.
        EXPECT_TRUE(same_bytes(c.plain, rendered(c.record, ReportStyle{FORMAT_PLAIN, COLUMNS_CHAR}))) << rule;
        // The file name plays no part in the plain line.
        EXPECT_EQ(rendered(c.record, ReportStyle{}, "other"), c.plain);
        EXPECT_TRUE(same_bytes(c.gnu, rendered(c.record, ReportStyle{FORMAT_GNU, COLUMNS_CHAR}))) << rule;
        EXPECT_TRUE(same_bytes(c.jsonl, rendered(c.record, ReportStyle{FORMAT_JSONL, COLUMNS_CHAR}))) << rule;
        EXPECT_TRUE(same_bytes(c.github, rendered(c.record, ReportStyle{FORMAT_GITHUB, COLUMNS_CHAR}))) << rule;
    }
    // A rule that appears twice, as pair-order does, still counts as 1, because the flag is set
    // rather than incremented.
    for (int rule = 0; rule < diagnostic_rule_count; ++rule) EXPECT_EQ(rules_seen[rule], 1) << rule;
}

// Gives the two file columns different values, so each form shows which one it read. The stage's
// own column stays 0, and the plain form prints that whichever column unit is asked for.
TEST(Report, ColumnsInBytesWhereAsked) {
    Diagnostic d = record(STAGE_CHECK, RULE_LINE_START, 0, 1, {thai(MAI_EK)});
    d.file_column = 4;        // after four Thai characters of UTF-8 ...
    // Four characters of three bytes make 12, and printed columns count from 1, so the same place
    // is column 5 in characters and column 13 in bytes. The JSON offset stays at 12, as offsets
    // count from 0.
    d.file_byte_column = 12;  // ... of three bytes each
    d.offset = 12;
    const struct {
        ReportStyle style;
        std::string line;
    } cases[] = {
        {{FORMAT_PLAIN, COLUMNS_BYTE}, "Error at 0,1: Line cannot start with Tone Marker\n"},
        {{FORMAT_GNU, COLUMNS_CHAR}, "in:1:5: error: Line cannot start with Tone Marker (" + std::string(mai_ek) + ") [line-start]\n"},
        {{FORMAT_GNU, COLUMNS_BYTE}, "in:1:13: error: Line cannot start with Tone Marker (" + std::string(mai_ek) + ") [line-start]\n"},
        {{FORMAT_GITHUB, COLUMNS_BYTE},
         "::error file=in,line=1,col=13,title=glyphsort line-start::Line cannot start with Tone Marker (" + std::string(mai_ek) + ")\n"},
        {{FORMAT_JSONL, COLUMNS_BYTE},
         "{\"file\":\"in\",\"line\":1,\"column\":13,\"offset\":12,\"severity\":\"error\",\"rule\":\"line-start\","
         "\"message\":\"Line cannot start with Tone Marker (" + std::string(mai_ek) + ")\",\"class\":\"Tone Marker\"}\n"},
    };
    for (const auto& c : cases) EXPECT_TRUE(same_bytes(c.line, rendered(d, c.style))) << c.style.format;
}

// A path may hold any byte. GNU takes it as it is; JSON escapes what a
// string cannot hold and writes a byte that is not UTF-8 as \u00XX; the
// Actions runner wants %, CR, LF, ':' and ',' escaped in a property.
TEST(Report, PathsWithAwkwardBytes) {
    const Diagnostic d = record(STAGE_CHECK, RULE_LINE_START, 0, 1, {thai(MAI_EK)});
    // The literal is split after \xFF because a hex escape takes in every hex digit that follows,
    // and the letter e is one. The 0xFF byte can never occur in UTF-8, while E0 B8 81 near the end
    // is a well-formed character, so the name holds both kinds.
    const std::string path = "a,b:c d\xFF" "e\"\\f%g\nh\xE0\xB8\x81.txt";
    // The message is the same in all three forms; only the path is treated differently.
    const std::string tail = "Line cannot start with Tone Marker (" + std::string(mai_ek) + ")";
    // The line feed in the name is escaped, so the backslash is doubled.
    EXPECT_TRUE(same_bytes("a,b:c d\xFF" "e\"\\\\f%g\\nh\xE0\xB8\x81.txt:1:1: error: " + tail + " [line-start]\n",
                           rendered(d, ReportStyle{FORMAT_GNU, COLUMNS_CHAR}, path.c_str())));
    EXPECT_TRUE(same_bytes("{\"file\":\"a,b:c d\\u00FFe\\\"\\\\f%g\\u000Ah\xE0\xB8\x81.txt\",\"line\":1,\"column\":1,"
                           "\"offset\":100,\"severity\":\"error\",\"rule\":\"line-start\",\"message\":\"" + tail +
                               "\",\"class\":\"Tone Marker\"}\n",
                           rendered(d, ReportStyle{FORMAT_JSONL, COLUMNS_CHAR}, path.c_str())));
    // The percent sign has to be escaped along with the others, or a name that already contained
    // "%0A" would decode to a line feed. Here "f%g" becomes "f%25g". Quotes, backslashes and the
    // 0xFF byte have no meaning in a property and stay as they are.
    EXPECT_TRUE(same_bytes("::error file=a%2Cb%3Ac d\xFF" "e\"\\f%25g%0Ah\xE0\xB8\x81.txt,line=1,col=1,title=glyphsort "
                           "line-start::" + tail + "\n",
                           rendered(d, ReportStyle{FORMAT_GITHUB, COLUMNS_CHAR}, path.c_str())));
}

std::string gnu_name(const std::string& name) {
    char buffer[1024];
    const size_t length = render_gnu_name(name.c_str(), buffer, sizeof buffer);
    // The length is capped at the buffer size, so a returned length larger than the buffer cannot
    // make the string read past its end.
    return std::string(buffer, length < sizeof buffer ? length : sizeof buffer);
}

// Reads the C escapes back: the inverse of render_gnu_name for a name that
// held a control byte.
std::string c_unescaped(const std::string& text) {
    // Only to be used on names written with escapes. A name without a control byte keeps its
    // single backslashes, so reading "a\b.txt" back through here would lose one and give "ab.txt".
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Ordinary characters are copied, and so is a backslash at the very end, which has nothing
        // after it to escape.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        // Steps past the backslash to the letter that says which escape this is.
        const char c = text[++i];
        if (c == 'n') out += '\n';
        else if (c == 't') out += '\t';
        else if (c == 'x' && i + 2 < text.size()) {
            // Exactly two digits are read, unlike a C compiler, which would go on through any
            // further hex digits. In "\x1Bc" this takes 1B and leaves the c as text. The index
            // then skips both digits, and the loop's own step moves past the last one.
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else out += c;
    }
    return out;
}

// Every byte value in every place of a name: no control byte survives, so a
// report stays one line; a name with one reads back exactly; a name without
// one is written as it is.
TEST(Report, GnuNamesAreOneLineAndReadBack) {
    // Starts at 1 because the name is passed as a C string, which a zero byte would end.
    for (int b = 1; b < 256; ++b) {
        // The byte stands alone, then after a backslash, then before a control byte followed by
        // the four literal characters \x41. The last name always needs escapes, so its own
        // backslash must be doubled; otherwise it would read back as the letter A.
        for (const std::string& name : {std::string(1, static_cast<char>(b)), "a\\" + std::string(1, static_cast<char>(b)) + "b",
                                        std::string(1, static_cast<char>(b)) + "\x01\\x41"}) {
            const std::string written = gnu_name(name);
            bool has_control = false;
            // The bytes are taken as unsigned because plain char may be signed, and then every
            // byte from 0x80 up would be negative and count as a control byte.
            for (unsigned char c : name) has_control |= c < 0x20 || c == 0x7F;
            for (unsigned char c : written) EXPECT_FALSE(c < 0x20 || c == 0x7F) << b;
            // The two kinds of name follow different rules: with a control byte, backslashes are
            // doubled and the result must be unescaped to compare; without one, the output must
            // equal the input, backslashes included.
            if (has_control)
                EXPECT_TRUE(same_bytes(name, c_unescaped(written))) << b;
            else
                EXPECT_TRUE(same_bytes(name, written)) << b;
        }
    }
    // Written raw, this name would put a second line into the output that looks like a report of
    // its own. With its line feeds turned into \n it stays part of one line.
    EXPECT_EQ(gnu_name("x\nREADME.md:1:1: error: forged [pair-order]\ny"),
              "x\\nREADME.md:1:1: error: forged [pair-order]\\ny");
    // Tab has a short escape, while 0x1B and 0x7F take the form of x and two upper-case hex
    // digits. The backslash before c is doubled because the name holds control bytes.
    EXPECT_EQ(gnu_name("a\tb\x1B\x7F\\c"), "a\\tb\\x1B\\x7F\\\\c");
    // With no control byte in the name there is nothing to tell apart, so the backslash stays
    // single.
    EXPECT_EQ(gnu_name("a\\b.txt"), "a\\b.txt");
}

// Valid sequences are copied, and every byte of an invalid one is escaped separately.
TEST(Report, JsonTakesOnlyWellFormedUtf8AsItIs) {
    const Diagnostic d = record(STAGE_CHECK, RULE_LINE_START, 0, 1, {thai(MAI_EK)});
    // After a broken sequence, reading resumes at the next byte: in E0 B8 followed by a slash, the
    // two bytes are escaped and the slash is kept. Overlong forms, surrogates and values above
    // U+10FFFF follow the usual byte pattern of UTF-8 but are still ill-formed. 0x7F is escaped
    // here although JSON would allow it raw.
    const struct {
        std::string path;
        std::string json;
    } cases[] = {
        {"\xC3\xA9", "\xC3\xA9"},                      // U+00E9
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},      // an emoji
        {"\xC0\xAF", "\\u00C0\\u00AF"},                // overlong
        {"\xED\xA0\x80", "\\u00ED\\u00A0\\u0080"},     // a surrogate
        {"\xE0\xB8", "\\u00E0\\u00B8"},                // cut short at the end
        {"\xE0\xB8/", "\\u00E0\\u00B8/"},              // cut short by ASCII
        {"\xF4\x90\x80\x80", "\\u00F4\\u0090\\u0080\\u0080"},  // above U+10FFFF
        {"\x7F\x01", "\\u007F\\u0001"},
    };
    for (const auto& c : cases) {
        std::string line = rendered(d, ReportStyle{FORMAT_JSONL, COLUMNS_CHAR}, c.path.c_str());
        // The opening {"file":" is 9 characters and the closing quote is one more, hence 10 plus
        // the escaped path. Including the closing quote proves that nothing was added after the
        // path.
        EXPECT_EQ(line.substr(0, 10 + c.json.size()), "{\"file\":\"" + c.json + "\"") << hex_dump(c.path);
    }
}

TEST(Report, CharactersWithoutANameHere) {
    // The class comes from the unit and the printed text from the code point, so the two can be
    // set apart: unit 0xA0 reads as "Not Thai letter" while the bracket shows U+200B, without a
    // name.
    Diagnostic d = record(STAGE_CHECK, RULE_PAIR_ORDER, 3, 1, {thai(MAI_EK), DiagnosticChar{0xA0, 0x200B}});
    EXPECT_EQ(rendered(d, ReportStyle{FORMAT_GNU, COLUMNS_CHAR}),
              "in:1:4: error: Not Thai letter cannot be followed by Tone Marker (" + std::string(mai_ek) +
                  " after U+200B) [pair-order]\n");
    // This value marks a place where no code point could be decoded, so words are printed instead
    // of a U+ number.
    d.chars[1] = DiagnosticChar{0xA0, ill_formed_code_point};
    EXPECT_EQ(rendered(d, ReportStyle{FORMAT_GNU, COLUMNS_CHAR}),
              "in:1:4: error: Not Thai letter cannot be followed by Tone Marker (" + std::string(mai_ek) +
                  " after ill-formed UTF-8) [pair-order]\n");
    d.chars[1] = thai(0xDB);  // unassigned in TIS-620
    EXPECT_EQ(rendered(d, ReportStyle{FORMAT_GNU, COLUMNS_CHAR}),
              "in:1:4: error: Not Thai letter cannot be followed by Tone Marker (" + std::string(mai_ek) +
                  " after byte 0xDB) [pair-order]\n");
    // 0x85 does have a code point, so it is printed as U+0085 rather than as a byte, but its class
    // is now "Control code".
    d.chars[1] = thai(0x85);
    EXPECT_EQ(rendered(d, ReportStyle{FORMAT_GNU, COLUMNS_CHAR}),
              "in:1:4: error: Control code cannot be followed by Tone Marker (" + std::string(mai_ek) +
                  " after U+0085) [pair-order]\n");
}

TEST(Report, ALineLongerThanTheBufferIsCountedWhole) {
    const Diagnostic d = record(STAGE_CHECK, RULE_LINE_START, 0, 1, {thai(MAI_EK)});
    const std::string path(5000, '\x01');  // each byte six in JSON
    char small[64];
    size_t length = render_diagnostic(d, ReportStyle{FORMAT_JSONL, COLUMNS_CHAR}, path.c_str(), small, sizeof small);
    // Rendering with an empty name gives the length of everything but the path, and six bytes for
    // each path byte are added to that. The length must come out the same although only 64 bytes
    // could be stored.
    EXPECT_EQ(length, rendered(d, ReportStyle{FORMAT_JSONL, COLUMNS_CHAR}, "").size() + 6 * path.size());
    // And the reporter writes it whole, in one piece.
    CapturedStream err;
    Reporter reporter = plain_reporter(err.stream);
    reporter.style = ReportStyle{FORMAT_JSONL, COLUMNS_CHAR};
    // The path string outlives the reporter's use of this pointer, as it is declared earlier in
    // the same scope.
    reporter.input_name = path.c_str();
    report(reporter, d);
    // Equal lengths show that the reporter did not stop at a fixed buffer size, and the clear
    // failure flag shows that the write was accepted.
    EXPECT_EQ(err.text().size(), length);
    EXPECT_EQ(reporter.write_failed, 0);
}

// The same record is reported twice with only in_output changed, so any difference between the two
// lines comes from the choice of file name.
TEST(Report, ReportsNameTheFileTheirPositionIsIn) {
    CapturedStream err;
    Reporter reporter = plain_reporter(err.stream);
    reporter.style.format = FORMAT_GNU;
    reporter.input_name = "typed.tis";
    reporter.output_name = "fixed.tis";
    Diagnostic d = record(STAGE_CHECK, RULE_LINE_START, 0, 1, {thai(MAI_EK)});
    report(reporter, d);
    // From here on the position belongs to the output, and the reporter takes output_name in place
    // of input_name.
    d.in_output = 1;
    report(reporter, d);
    const std::string tail = ":1:1: error: Line cannot start with Tone Marker (" + std::string(mai_ek) + ") [line-start]\n";
    EXPECT_TRUE(same_bytes("typed.tis" + tail + "fixed.tis" + tail, err.text()));
}

TEST(Report, PositionsOfEveryWidth) {
    Diagnostic d = record(STAGE_CHECK, RULE_LINE_START, 0, 1, {thai(MAI_EK)});
    // Covers one digit, the step from one digit to two, the first value beyond a signed 32-bit
    // integer, and the largest 64-bit value with its 19 digits. The record is from the check
    // stage, so the line is printed without the fix stage's shift by one and both numbers read the
    // same.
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
    // A single reporter takes every record in turn, so the expected text is the plain lines joined
    // in table order, with nothing between or around them.
    for (const RuleCase& c : rule_cases()) {
        report(reporter, c.record);
        want += c.plain;
    }
    EXPECT_TRUE(same_bytes(want, err.text()));
    // The counter follows calls to report, one for each record, so it must equal the size of the
    // table.
    EXPECT_EQ(reporter.reports, static_cast<int64_t>(rule_cases().size()));
    EXPECT_EQ(reporter.write_failed, 0);
}

TEST(Report, SinkKeepsTheRecordsThatFit) {
    Diagnostic kept[3];
    // The sink must work without a stream, for callers that want the records themselves and no
    // text.
    Reporter reporter;  // no stream: records only
    reporter.sink = kept;
    reporter.sink_capacity = 3;
    // Kept in a local variable, since both the size and the entries are compared again after the
    // reports are made.
    const std::vector<RuleCase> cases = rule_cases();
    for (const RuleCase& c : cases) report(reporter, c.record);
    EXPECT_EQ(reporter.sink_count, 3u);
    // When the sink is full, later records are counted and not stored, so the earliest ones
    // survive. With 18 cases and room for 3, the loss is 15.
    EXPECT_EQ(reporter.sink_lost, cases.size() - 3);
    // Rendering the stored records again shows that they were kept in order and with all the plain
    // line needs.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(rendered(kept[i], ReportStyle{}), cases[i].plain);
}

TEST(Report, AStreamThatRefusesTheLineIsNoted) {
    // On Linux this device accepts being opened but fails every write as if the disk were full.
    FILE* full = fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    // This has to come before any output on the stream. With buffering on, a short line would only
    // be stored in memory and the error would not show until a flush or fclose, after the checks
    // below.
    setvbuf(full, nullptr, _IONBF, 0);  // like standard error: every line written at once
    Reporter reporter = plain_reporter(full);
    report(reporter, rule_cases()[0].record);
    EXPECT_EQ(reporter.write_failed, 1);
    // A report is counted even when its line could not be written, so the count and the failure
    // flag must be read separately.
    EXPECT_EQ(reporter.reports, 1);
    fclose(full);
}

}  // namespace

// The plain line put straight into the reporter's block against the plain
// form of render_diagnostic, its twin: every rule at every stage, every
// pair of bytes the record can name (with none, one or both named), and
// numbers of every width and sign. The bytes after the line in the
// buffer are the fast copies' scratch and are not compared.
TEST(Report, PlainLineFastIsThePlainForm) {
    // The test fails rather than skips where the fast path cannot run, so a pass always means the
    // comparison took place.
    ASSERT_TRUE(render_plain_line_fast_usable());
    // The smallest 64-bit value is left out by one: the fix stage prints the line less one, and
    // INT64_MIN + 1 is the lowest line for which that still fits.
    const int64_t numbers[] = {0, 1, 9, 10, 99, 100, 12345, 2147483648, INT64_MAX, -1, -10, -2147483649, INT64_MIN + 1};
    // The fast renderer is not told a size, so the buffer must be at least plain_line_fast_room
    // bytes long. That includes the scratch space it may write after the line.
    char fast[plain_line_fast_room];
    char plain[plain_line_fast_room + 64];
    Diagnostic d{};
    size_t compared = 0;
    auto same = [&](const Diagnostic& r) {
        // The ordinary renderer supplies the expected line. Lengths are compared first, and then
        // just the bytes within them.
        const size_t want = render_diagnostic(r, ReportStyle{}, "in", plain, sizeof plain);
        const size_t got = render_plain_line_fast(r, fast);
        ++compared;
        return want == got && std::string(plain, want) == std::string(fast, got);
    };
    // The inner loop steps by 1 when two characters are named and by 256 otherwise, so it runs
    // once when the second character does not matter. That makes 256 + 256 + 65536 = 66048 records
    // for one stage and 198144 for one rule over the three stages.
    for (int rule = 0; rule < diagnostic_rule_count; ++rule)
        for (DiagnosticStage stage : {STAGE_CHECK, STAGE_FIX, STAGE_DECODE})
            for (int count = 0; count <= 2; ++count)
                for (int first = 0; first < 256; ++first)
                    for (int second = 0; second < 256; second += (count == 2 ? 1 : 256)) {
                        d = Diagnostic{};
                        d.rule = static_cast<DiagnosticRule>(rule);
                        d.stage = stage;
                        // The column and line step through the 13 numbers at different rates, so
                        // they do not move in pairs. With first 1, second 0 and rule 0, the column
                        // is numbers[1], which is 1, and the line is numbers[7], which is
                        // 2147483648.
                        d.column = numbers[(first + second) % std::size(numbers)];
                        d.line = numbers[(first * 7 + second + rule) % std::size(numbers)];
                        d.chars[0] = thai(static_cast<uint8_t>(first));
                        d.chars[1] = thai(static_cast<uint8_t>(second));
                        // Both characters are filled in whatever the count, so a renderer that
                        // ignored char_count and named an extra one would be caught.
                        d.char_count = count;
                        // An assertion that stops at the first mismatch, since an error in the
                        // fast path could otherwise print a failure for each of a very large
                        // number of records.
                        ASSERT_TRUE(same(d)) << rule << " " << stage << " " << first << " " << second;
                    }
    // Every width of both numbers, whatever the other.
    d = record(STAGE_CHECK, RULE_PAIR_ORDER, 0, 1, {thai(MAI_THO), thai(SARA_AA)});
    // The loops above tie both numbers to the characters, so not every pairing is certain to occur
    // there. This covers all 169 pairs with one fixed record.
    for (int64_t column : numbers)
        for (int64_t line : numbers) {
            d.column = column;
            d.line = line;
            ASSERT_TRUE(same(d)) << column << " " << line;
        }
    // And the rule cases of the tests above, with their characters.
    for (const RuleCase& c : rule_cases()) ASSERT_TRUE(same(c.record)) << rule_name(c.record.rule);
    // Guards against loops that run too few times, for example after a change to a bound or a
    // step. Six rules are enough to pass one million.
    EXPECT_GT(compared, 1000000u);
}
