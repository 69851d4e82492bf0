// Whole-program runs with --format, --columns and --label: the usage
// errors, the file each report names, positions in both stages and with
// -u, and plain output unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_runner.h"
#include "test_support.h"

namespace {

std::string example(const char* name) { return read_whole_file(std::string(EXAMPLES_DIR) + "/" + name); }

const std::string bad_format = "Invalid parameter `--format`.\nValid formats are plain, gnu, jsonl or github\n";
const std::string bad_columns = "Invalid parameter `--columns`.\nValid column units are char or byte\n";
const std::string label_needs_name = "Invalid parameter `--label`.\nA name is required\n";

const std::string mai_ek = "U+0E48 THAI CHARACTER MAI EK";

struct Case {
    const char* name;
    std::string input;               // the file "in"
    std::vector<std::string> args;   // after the program's name
    std::string err;
    int status;
};

void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        Scratch scratch;
        write_whole_file(scratch.path("in"), c.input);
        ProgramResult r = run_program(scratch, c.args);
        EXPECT_TRUE(same_bytes(c.err, r.err)) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
    }
}

TEST(ReportOptions, UsageErrors) {
    const std::vector<std::vector<std::string>> refused = {
        {"-r", "in", "--format"},        {"--format", "xml", "-r", "in"}, {"--format=", "-r", "in"},
        {"--format=JSONL", "-r", "in"},  {"--format", "-h"},              {"--format", "-r", "in"},
        {"-r", "in", "--format", "gnu", "--format", "gcc"},
    };
    for (const auto& args : refused) {
        Scratch scratch;
        write_whole_file(scratch.path("in"), "\xE8");
        std::vector<std::string> with_output = args;
        with_output.insert(with_output.begin(), {"-f", "-w", "out"});
        ProgramResult r = run_program(scratch, with_output);
        EXPECT_TRUE(same_bytes(bad_format, r.err)) << args[1];
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(file_exists(scratch.path("out"))) << "nothing is opened";
    }
    run_cases({
        {"--columns last", "", {"-r", "in", "--columns"}, bad_columns, 1},
        {"--columns chars", "", {"--columns", "chars", "-r", "in"}, bad_columns, 1},
        {"--columns=", "", {"--columns=", "-r", "in"}, bad_columns, 1},
        {"--label last", "", {"-r", "in", "--label"}, label_needs_name, 1},
        {"--label empty", "", {"--label=", "-r", "in"}, label_needs_name, 1},
        {"an earlier -s error wins", "", {"-s", "7", "--format", "xml", "-r", "in"},
         "Invalid parameter `-s`.\nValid strictness levels are 0, 1 or 2\n", 1},
        {"an earlier --format error wins over -h", "", {"--format=x", "-h"}, bad_format, 1},
        {"--formats is no option", "\xE8", {"--formats", "gnu", "-r", "in"}, "Error at 0,1: Line cannot start with Tone Marker\n", 0},
        // -f is the label and also fix mode: MAI EK alone is an incomplete cell.
        {"the value is looked at as an option too", "\xE8", {"-r", "in", "--label", "-f", "--format", "plain"},
         "Error at 1,0: incomplete cell\n", 0},
    });
}

// Every form names the file and counts from 1; the last --format wins.
TEST(ReportOptions, FormsOfOneReport) {
    const std::string message = "Line cannot start with Tone Marker (" + mai_ek + ")";
    run_cases({
        {"plain", "a\n\xE8", {"-r", "in", "--format", "plain"}, "Error at 0,2: Line cannot start with Tone Marker\n", 0},
        {"gnu", "a\n\xE8", {"-r", "in", "--format", "gnu"}, "in:2:1: error: " + message + " [line-start]\n", 0},
        {"gnu after =", "a\n\xE8", {"--format=jsonl", "--format=gnu", "-r", "in"}, "in:2:1: error: " + message + " [line-start]\n", 0},
        {"jsonl", "a\n\xE8", {"-r", "in", "--format", "jsonl"},
         "{\"file\":\"in\",\"line\":2,\"column\":1,\"offset\":2,\"severity\":\"error\",\"rule\":\"line-start\",\"message\":\"" +
             message + "\",\"class\":\"Tone Marker\"}\n",
         0},
        {"github", "a\n\xE8", {"-r", "in", "--format", "github"},
         "::error file=in,line=2,col=1,title=glyphsort line-start::" + message + "\n", 0},
        {"-e sees the reports of every form", "a\n\xE8", {"-e", "-r", "in", "--format", "github"},
         "::error file=in,line=2,col=1,title=glyphsort line-start::" + message + "\n", 2},
    });
}

// Plain stays byte for byte what it was, whatever --columns and --label say.
TEST(ReportOptions, PlainIsUnchanged) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
        {example("sample.tis"), {}},
        {example("mistyped.tis"), {"-f"}},
        {example("sample.utf8.txt"), {"-u"}},
        {example("sample.utf8.txt"), {"-u", "-f"}},
        {"\xE0\xB8\x81\xFF\xE0\xB9\x88\n", {"-u", "-f"}},
    };
    for (const auto& [input, args] : runs) {
        Scratch scratch;
        write_whole_file(scratch.path("in"), input);
        std::vector<std::string> plain = args;
        plain.insert(plain.end(), {"-r", "in"});
        ProgramResult want = run_program(scratch, plain);
        ASSERT_NE(want.err, "");
        plain.insert(plain.end(), {"--format", "plain", "--columns", "byte", "--label", "x"});
        ProgramResult got = run_program(scratch, plain);
        EXPECT_TRUE(same_bytes(want.err, got.err));
        EXPECT_TRUE(same_bytes(want.out, got.out));
        EXPECT_EQ(want.status, got.status);
    }
}

// Lines and columns from 1 in both stages; in fix mode the check pass's
// reports are about the output, which lacks the characters it rejected.
TEST(ReportPositions, Tis620BothStages) {
    // KO KAI, MAI EK, MAI THO, space, SARA AA, line feed, KO KAI, LAKKHANGYAO twice.
    const std::string text = "\xA1\xE8\xE9 \xD2\n\xA1\xE5\xE5";
    run_cases({
        {"check", text, {"-r", "in", "--format", "jsonl"},
         "{\"file\":\"in\",\"line\":1,\"column\":3,\"offset\":2,\"severity\":\"error\",\"rule\":\"pair-order\",\"message\":"
         "\"Tone Marker cannot be followed by Tone Marker (U+0E49 THAI CHARACTER MAI THO after " + mai_ek + ")\","
         "\"class\":\"Tone Marker\",\"previous_class\":\"Tone Marker\"}\n"
         "{\"file\":\"in\",\"line\":1,\"column\":5,\"offset\":4,\"severity\":\"error\",\"rule\":\"pair-order\",\"message\":"
         "\"Not Thai letter cannot be followed by Following Vowel 1 (U+0E32 THAI CHARACTER SARA AA after U+0020 SPACE)\","
         "\"class\":\"Following Vowel 1\",\"previous_class\":\"Not Thai letter\"}\n"
         "{\"file\":\"in\",\"line\":2,\"column\":2,\"offset\":7,\"severity\":\"error\",\"rule\":\"pair-order\",\"message\":"
         "\"Consonant cannot be followed by Following Vowel 2 (U+0E45 THAI CHARACTER LAKKHANGYAO after U+0E01 THAI "
         "CHARACTER KO KAI)\",\"class\":\"Following Vowel 2\",\"previous_class\":\"Consonant\"}\n"
         "{\"file\":\"in\",\"line\":2,\"column\":3,\"offset\":8,\"severity\":\"error\",\"rule\":\"pair-order\",\"message\":"
         "\"Following Vowel 2 cannot be followed by Following Vowel 2 (U+0E45 THAI CHARACTER LAKKHANGYAO after U+0E45 "
         "THAI CHARACTER LAKKHANGYAO)\",\"class\":\"Following Vowel 2\",\"previous_class\":\"Following Vowel 2\"}\n",
         0},
        // The fix stage: MAI THO replaces MAI EK (input column 3), SARA AA
        // after the space is dropped (input column 5). The output is KO KAI,
        // MAI THO, space, line feed, KO KAI: both LAKKHANGYAO are rejected
        // there, the second one where the first one would have stood.
        {"fix", text, {"-f", "-r", "in", "-w", "out", "--format", "gnu"},
         "in:1:3: warning: Tone Marker was composed by replacing a glyph (" + mai_ek +
             " replaced by U+0E49 THAI CHARACTER MAI THO) [glyph-replaced]\n"
             "in:1:5: warning: Following Vowel 1 cannot be composed : glyph ignored (U+0E32 THAI CHARACTER SARA AA "
             "dropped) [glyph-ignored]\n"
             "out:2:2: error: Consonant cannot be followed by Following Vowel 2 (U+0E45 THAI CHARACTER LAKKHANGYAO after "
             "U+0E01 THAI CHARACTER KO KAI) [pair-order]\n"
             "out:2:2: error: Following Vowel 2 cannot be followed by Following Vowel 2 (U+0E45 THAI CHARACTER LAKKHANGYAO "
             "after U+0E45 THAI CHARACTER LAKKHANGYAO) [pair-order]\n",
         0},
    });
}

TEST(ReportPositions, OffsetsInTheOutput) {
    Scratch scratch;
    write_whole_file(scratch.path("in"), "\xA1\xE5\xE5" "a\n\xA1\xE5");
    ProgramResult r = run_program(scratch, {"-f", "-r", "in", "-w", "out", "--format", "jsonl"});
    // The output is KO KAI, 'a', line feed, KO KAI.
    EXPECT_TRUE(same_bytes("\xA1" "a\n\xA1", read_whole_file(scratch.path("out"))));
    const std::string rejected = "\"severity\":\"error\",\"rule\":\"pair-order\",\"message\":";
    EXPECT_NE(r.err.find("{\"file\":\"out\",\"line\":1,\"column\":2,\"offset\":1," + rejected), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("{\"file\":\"out\",\"line\":2,\"column\":2,\"offset\":4," + rejected), std::string::npos) << r.err;
}

// With -u columns count characters (or bytes, with --columns byte) and the
// offset counts bytes, in every stage.
TEST(ReportPositions, Utf8CharactersAndBytes) {
    const std::string ko_kai = "\xE0\xB8\x81", kho_khai = "\xE0\xB8\x82", mai_ek_utf8 = "\xE0\xB9\x88";
    const std::string sara_e = "\xE0\xB9\x80", emoji = "\xF0\x9F\x98\x80";
    // A line of Thai characters, then a tone mark typed twice after a
    // four-byte emoji on the second line.
    const std::string text = ko_kai + kho_khai + mai_ek_utf8 + "\n" + emoji + ko_kai + mai_ek_utf8 + mai_ek_utf8 + "\n";
    const std::string twice = "Tone Marker cannot be followed by Tone Marker (" + mai_ek + " after " + mai_ek + ")";
    run_cases({
        {"characters", text, {"-u", "-r", "in", "--format", "gnu"}, "in:2:4: error: " + twice + " [pair-order]\n", 0},
        {"bytes", text, {"-u", "-r", "in", "--format", "gnu", "--columns", "byte"},
         "in:2:11: error: " + twice + " [pair-order]\n", 0},
        {"offset", text, {"-u", "-r", "in", "--format", "jsonl"},
         "{\"file\":\"in\",\"line\":2,\"column\":4,\"offset\":20,\"severity\":\"error\",\"rule\":\"pair-order\",\"message\":\"" +
             twice + "\",\"class\":\"Tone Marker\",\"previous_class\":\"Tone Marker\"}\n",
         0},
        // The fix stage drops the second MAI EK (input character 4 of line 2,
        // byte 11); the output has no rejected pair left.
        {"fix stage", text, {"-u", "-f", "-r", "in", "-w", "out", "--format", "jsonl", "--columns", "byte"},
         "{\"file\":\"in\",\"line\":2,\"column\":11,\"offset\":20,\"severity\":\"warning\",\"rule\":\"glyph-replaced\","
         "\"message\":\"Tone Marker was composed by replacing a glyph (" + mai_ek + " replaced by " + mai_ek +
             ")\",\"class\":\"Tone Marker\"}\n",
         0},
        {"SARA E twice after an emoji", emoji + sara_e + sara_e + ko_kai, {"-u", "-f", "-r", "in", "-w", "out", "--format", "gnu"},
         "in:1:3: note: Leading Vowel was composed by replacing a glyph (U+0E40 THAI CHARACTER SARA E typed twice, written as "
         "U+0E41 THAI CHARACTER SARA AE) [sara-e-merged]\n",
         0},
        {"an ill-formed byte", ko_kai + "\xFF" + mai_ek_utf8, {"-u", "-r", "in", "--format", "jsonl", "--columns", "byte"},
         "{\"file\":\"in\",\"line\":1,\"column\":4,\"offset\":3,\"severity\":\"error\",\"rule\":\"invalid-utf8\",\"message\":"
         "\"Invalid UTF-8 sequence (byte 0xFF)\"}\n"
         "{\"file\":\"in\",\"line\":1,\"column\":5,\"offset\":4,\"severity\":\"error\",\"rule\":\"pair-order\",\"message\":"
         "\"Not Thai letter cannot be followed by Tone Marker (" + mai_ek + " after ill-formed UTF-8)\",\"class\":"
         "\"Tone Marker\",\"previous_class\":\"Not Thai letter\"}\n",
         0},
        // The byte that cuts the sequence short begins the next character.
        {"cut short by a lead byte", "a\xE0" + ko_kai, {"-u", "-r", "in", "--format", "jsonl", "--columns", "byte"},
         "{\"file\":\"in\",\"line\":1,\"column\":2,\"offset\":1,\"severity\":\"error\",\"rule\":\"invalid-utf8\","
         "\"message\":\"Invalid UTF-8 sequence (byte 0xE0)\"}\n",
         0},
        {"a zero-width space", ko_kai + "\xE2\x80\x8B" + mai_ek_utf8, {"-u", "-r", "in", "--format", "gnu", "--columns", "byte"},
         "in:1:7: error: Not Thai letter cannot be followed by Tone Marker (" + mai_ek + " after U+200B) [pair-order]\n", 0},
    });
}

// A report about letters the fix stage dropped points, in the forms that
// give file positions, at the first of them as typed; the plain form keeps
// the position of the character that forced the drop.
TEST(ReportPositions, DroppedLettersPointAtTheFirstOfThem) {
    const std::string no_consonant = "warning: incomplete cell - no consonant (";
    run_cases({
        // MAI EK at column 5 (from 1), dropped when x comes at column 6.
        {"no consonant", "abc \xE8x\n", {"-f", "-r", "in", "-w", "/dev/null", "--format", "gnu"},
         "in:1:5: " + no_consonant + mai_ek + " dropped) [no-consonant]\n", 0},
        {"no consonant, plain", "abc \xE8x\n", {"-f", "-r", "in", "-w", "/dev/null"},
         "Error at 5,0: incomplete cell - no consonant\n", 0},
        {"the letter-keeping stage agrees", "abc \xE8x\n", {"-k", "-r", "in", "-w", "/dev/null", "--format", "gnu"},
         "in:1:5: warning: Tone Marker cannot be composed : cell kept as typed (" + mai_ek + ") [kept-as-typed]\n"
         "/dev/null:1:5: error: Not Thai letter cannot be followed by Tone Marker (" + mai_ek +
             " after U+0020 SPACE) [pair-order]\n",
         0},
        // MAI EK typed at column 4, SARA I after it: the report lists them
        // in the cell's order and points at MAI EK.
        {"two letters", "ab \xE8\xD4x\n", {"-f", "-r", "in", "-w", "/dev/null", "--format", "gnu"},
         "in:1:4: " + no_consonant + "U+0E34 THAI CHARACTER SARA I, " + mai_ek + " dropped) [no-consonant]\n", 0},
        // The second MAI EK replaced the first and is the one dropped.
        {"a letter that replaced its double", "a\n\xE8\xE8x", {"-f", "-r", "in", "-w", "/dev/null", "--format", "gnu"},
         "in:2:2: warning: Tone Marker was composed by replacing a glyph (" + mai_ek + " replaced by " + mai_ek +
             ") [glyph-replaced]\n"
             "in:2:2: " + no_consonant + mai_ek + " dropped) [no-consonant]\n",
         0},
        // SARA E ends a run of text in order; the space drops it.
        {"partial cell", "ab\xE0 \n", {"-f", "-r", "in", "-w", "/dev/null", "--format", "gnu"},
         "in:1:3: warning: Partially composed cell. (U+0E40 THAI CHARACTER SARA E dropped) [partial-cell]\n", 0},
        {"at the end of the input", "ab \xE8", {"-f", "-r", "in", "-w", "/dev/null", "--format", "gnu"},
         "in:1:4: warning: incomplete cell (" + mai_ek + " dropped) [incomplete-cell]\n", 0},
        {"offset and bytes with -u", "ab \xE0\xB9\x88x\n",
         {"-u", "-f", "-r", "in", "-w", "/dev/null", "--format", "jsonl", "--columns", "byte"},
         "{\"file\":\"in\",\"line\":1,\"column\":4,\"offset\":3,\"severity\":\"warning\",\"rule\":\"no-consonant\","
         "\"message\":\"incomplete cell - no consonant (" + mai_ek + " dropped)\"}\n",
         0},
    });
}

// A UTF-8 byte order mark at the start is not counted in line 1's columns
// (editors drop it); the offset still counts it, the pair judgement still
// sees a character that is not Thai, and the fixed text keeps it.
TEST(ReportPositions, ByteOrderMarkIsNotAColumn) {
    const std::string bom = "\xEF\xBB\xBF", mai_ek_utf8 = "\xE0\xB9\x88";
    const std::string text = bom + mai_ek_utf8 + "x\n" + mai_ek_utf8 + "\n";
    const std::string after_bom =
        "error: Not Thai letter cannot be followed by Tone Marker (" + mai_ek + " after U+FEFF) [pair-order]\n";
    const std::string line_two = "error: Line cannot start with Tone Marker (" + mai_ek + ") [line-start]\n";
    run_cases({
        {"characters", text, {"-u", "-r", "in", "--format", "gnu"}, "in:1:1: " + after_bom + "in:2:1: " + line_two, 0},
        {"bytes", text, {"-u", "-r", "in", "--format", "gnu", "--columns", "byte"},
         "in:1:1: " + after_bom + "in:2:1: " + line_two, 0},
        {"offset", text, {"-u", "-r", "in", "--format", "jsonl"},
         "{\"file\":\"in\",\"line\":1,\"column\":1,\"offset\":3,\"severity\":\"error\",\"rule\":\"pair-order\","
         "\"message\":\"Not Thai letter cannot be followed by Tone Marker (" + mai_ek + " after U+FEFF)\",\"class\":"
         "\"Tone Marker\",\"previous_class\":\"Not Thai letter\"}\n"
         "{\"file\":\"in\",\"line\":2,\"column\":1,\"offset\":8,\"severity\":\"error\",\"rule\":\"line-start\","
         "\"message\":\"Line cannot start with Tone Marker (" + mai_ek + ")\",\"class\":\"Tone Marker\"}\n",
         0},
        {"github", bom + "x" + mai_ek_utf8, {"-u", "-r", "in", "--format", "github"},
         "::error file=in,line=1,col=2,title=glyphsort pair-order::Not Thai letter cannot be followed by Tone Marker (" +
             mai_ek + " after U+0078 LATIN SMALL LETTER X)\n",
         0},
        {"plain is unchanged", text, {"-u", "-r", "in"},
         "Error at 1,1: Not Thai letter cannot be followed by Tone Marker\nError at 0,2: Line cannot start with Tone Marker\n",
         0},
        // There EF BB BF are three Thai characters.
        {"TIS-620 has no byte order mark", "\xEF\xBB\xBF \xE8", {"-r", "in", "--format", "gnu"},
         "in:1:5: error: Not Thai letter cannot be followed by Tone Marker (" + mai_ek + " after U+0020 SPACE) [pair-order]\n",
         0},
        {"only at the start", "x" + bom + mai_ek_utf8, {"-u", "-r", "in", "--format", "gnu"},
         "in:1:3: " + after_bom, 0},
    });
    // Fixed, the text keeps the mark, and the reports about the output do
    // not count it either.
    Scratch scratch;
    write_whole_file(scratch.path("in"), bom + "\xE0\xB8\x81\xE0\xB9\x85\n");
    ProgramResult r = run_program(scratch, {"-u", "-f", "-r", "in", "-w", "out", "--format", "gnu"});
    EXPECT_TRUE(same_bytes(bom + "\xE0\xB8\x81\n", read_whole_file(scratch.path("out"))));
    EXPECT_TRUE(same_bytes("out:1:2: error: Consonant cannot be followed by Following Vowel 2 (U+0E45 THAI CHARACTER "
                           "LAKKHANGYAO after U+0E01 THAI CHARACTER KO KAI) [pair-order]\n",
                           r.err));
}

// The name of each report's file: the input as given (its label for
// standard input) for the check pass in check mode, the fix stage and the
// decoder; in fix mode the output for the check pass.
TEST(ReportFiles, EachReportNamesItsFile) {
    const std::string text = "\xE8\x20\xA1\xE5\n";  // dropped in the fix stage; rejected in the output
    // The dropped MAI EK stands at column 1; the space after it forced the drop.
    const std::string dropped = ":1:1: warning: incomplete cell - no consonant (" + mai_ek + " dropped) [no-consonant]\n";
    const std::string rejected =
        ":1:3: error: Consonant cannot be followed by Following Vowel 2 (U+0E45 THAI CHARACTER LAKKHANGYAO after U+0E01 "
        "THAI CHARACTER KO KAI) [pair-order]\n";
    const std::string rejected_in_input =
        ":1:4: error: Consonant cannot be followed by Following Vowel 2 (U+0E45 THAI CHARACTER LAKKHANGYAO after U+0E01 "
        "THAI CHARACTER KO KAI) [pair-order]\n";
    const std::string start = ":1:1: error: Line cannot start with Tone Marker (" + mai_ek + ") [line-start]\n";
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool from_stdin;
        std::string err;
    } cases[] = {
        {"check mode", {"-r", "in"}, false, "in" + start + "in" + rejected_in_input},
        {"fix mode to a file", {"-f", "-r", "in", "-w", "fixed"}, false, "in" + dropped + "fixed" + rejected},
        {"fix mode to standard output", {"-f", "-r", "in"}, false, "in" + dropped + "-" + rejected},
        {"fix mode to -w -", {"-f", "-r", "in", "-w", "-"}, false, "in" + dropped + "-" + rejected},
        {"fix in place", {"-i", "-r", "in"}, false, "in" + dropped + "in" + rejected},
        {"standard input", {"-r", "-"}, true, "-" + start + "-" + rejected_in_input},
        {"standard input with a label", {"-r", "-", "--label", "typed.tis"}, true,
         "typed.tis" + start + "typed.tis" + rejected_in_input},
        {"fix standard input with a label", {"-f", "-r", "-", "--label=typed.tis", "-w", "fixed"}, true,
         "typed.tis" + dropped + "fixed" + rejected},
        {"a label is for standard input only", {"-r", "in", "--label", "typed.tis"}, false, "in" + start + "in" + rejected_in_input},
    };
    for (const auto& c : cases) {
        Scratch scratch;
        write_whole_file(scratch.path("in"), text);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--format", "gnu"});
        RunOptions options;
        options.stdin_bytes = c.from_stdin ? &text : nullptr;
        ProgramResult r = run_program(scratch, args, options);
        EXPECT_TRUE(same_bytes(c.err, r.err)) << c.name;
        EXPECT_EQ(r.status, 0) << c.name;
    }
}

// A path with a comma, a colon, a space and a byte that is not UTF-8, in
// every form: as it is in gnu, escaped in jsonl and github.
TEST(ReportFiles, AwkwardPath) {
    const std::string path = "a,b:c d\xFF.tis";
    const std::string message = "Line cannot start with Tone Marker (" + mai_ek + ")";
    const struct {
        const char* format;
        std::string err;
    } cases[] = {
        {"plain", "Error at 0,1: Line cannot start with Tone Marker\n"},
        {"gnu", path + ":1:1: error: " + message + " [line-start]\n"},
        {"jsonl", "{\"file\":\"a,b:c d\\u00FF.tis\",\"line\":1,\"column\":1,\"offset\":0,\"severity\":\"error\",\"rule\":"
                  "\"line-start\",\"message\":\"" + message + "\",\"class\":\"Tone Marker\"}\n"},
        {"github", "::error file=a%2Cb%3Ac d\xFF.tis,line=1,col=1,title=glyphsort line-start::" + message + "\n"},
    };
    for (const auto& c : cases) {
        Scratch scratch;
        write_whole_file(scratch.path(path), "\xE8");
        ProgramResult r = run_program(scratch, {"--format", c.format, "-r", path});
        EXPECT_TRUE(same_bytes(c.err, r.err)) << c.format;
    }
}

}  // namespace
