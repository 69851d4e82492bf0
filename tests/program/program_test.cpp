// Whole-program runs of the built binary: exact standard output, standard
// error, exit status and files, for the command line, the file errors and
// real inputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_runner.h"
#include "test_support.h"

namespace {

// Rows that expect help compare standard output with this byte for byte, tabs and the last line
// feed included, so a change to the program's wording must be made here too. -h and --help must
// print the same text.
const std::string help_text =
    "glyphsort v1.3\n"
    "Fix Thai letter order. More: glyphsort FILE|FOLDER..., --check, --diff, -j N, -u, -e, -r - (see man glyphsort)\n"
    "Usage: glyphsort -r input-file [-w output-file] [-s strict (0,1,2)] [-f]\n"
    "\t-w write to given filename, default = stdout\n"
    "\t-s strictness level, 0 = passthrough, 1 = basic check, 2 = strict\n"
    "\t-f invoke fix mode\n";

// The version is project(VERSION) in CMakeLists.txt, the one that the help
// text's first line names too.
const std::string version_text = "glyphsort 1.3\n";

// Expected on standard error with status 1 for a level that reads as a number outside 0 to 2, such
// as 3, 5 or -1. A value with no digit at all does not end here: the table expects it to act as
// level 0.
const std::string bad_level = "Invalid parameter `-s`.\nValid strictness levels are 0, 1 or 2\n";

// Reads the sample afresh at each call, so the expected bytes follow the files in the examples
// folder. Changing a sample there also changes what the tests here demand.
std::string example(const char* name) { return read_whole_file(std::string(EXAMPLES_DIR) + "/" + name); }

// Used both for files to make before a run and for files to find after it. The name is relative to
// the scratch folder, and may look like an option, as "-f" and "--version" do in some rows.
struct NamedFile {
    std::string name;
    std::string bytes;
};

// The rows fill this by position, so the order of the fields matters: out and err are both
// strings, and swapping them would still compile. A file that a row lists in neither after nor
// absent is not looked at.
struct ProgramCase {
    const char* name;
    std::vector<NamedFile> before;  // files made in the scratch folder first
    std::vector<std::string> args;  // after the program's name
    std::string out;
    std::string err;
    // Reports alone leave this at 0. It is 1 when the run fails, for instance on a bad option or a
    // file that cannot be opened, and 2 when -e is given and something was reported.
    int status;
    // Empty bytes here mean that the file was made and nothing was written to it, which is a
    // different result from a name in absent. Check mode with -w gives such an empty file.
    std::vector<NamedFile> after;     // files that must exist with these bytes
    std::vector<std::string> absent;  // files that must not exist
};

// Errors the sample makes, worked out by hand from the pair rules: a tone
// mark opening line 2, SARA U after a space, two tone marks, SARA E twice.
const std::string sample_errors_strict =
    "Error at 0,2: Line cannot start with Tone Marker\n"
    "Error at 4,3: Not Thai letter cannot be followed by Below Vowel 1\n"
    "Error at 2,4: Tone Marker cannot be followed by Tone Marker\n"
    "Error at 1,5: Leading Vowel cannot be followed by Leading Vowel\n";
// What level 1 reports for the same sample: the first three lines of the strict list. The doubled
// leading vowel is an error at level 2 only, and a run without -s is held to the strict list, so 2
// is the default.
const std::string sample_errors_basic =
    "Error at 0,2: Line cannot start with Tone Marker\n"
    "Error at 4,3: Not Thai letter cannot be followed by Below Vowel 1\n"
    "Error at 2,4: Tone Marker cannot be followed by Tone Marker\n";

// Columns count from 0 and the check pass counts lines from 1, so the two tones are at 0,1 and
// 2,1. Levels 1 and 2 report the same here, so these bytes tell passthrough from checking but not
// level 1 from level 2; the rows with two E0 bytes do that.
const std::string marks = "\xE8\x20\xE8";  // a tone at the start and after a space
const std::string marks_errors =
    "Error at 0,1: Line cannot start with Tone Marker\n"
    "Error at 2,1: Not Thai letter cannot be followed by Tone Marker\n";

// Several rows pin one parsing rule: the element after -r or -w is taken as its value and is then
// still read as an option itself. So "-r -f" opens a file named -f and also turns fix mode on, and
// "-w -r in" writes to a file named -r while reading in. The level 4294967298 is 2 to the 32nd
// plus 2, which would pass as a valid 2 if it were cut to 32 bits.
std::vector<ProgramCase> program_cases() {
    const std::string sample = example("sample.tis");
    // Paired with the fixed text below, which both -f and -k must produce from it. The reports
    // differ: -f gives two lines, while -k gives five, because it also names the three places
    // where SARA AM was merged.
    const std::string mistyped = example("mistyped.tis");
    const std::string fixed = example("mistyped.fixed.tis");
    // Reports of the fix stage count lines from 0 and those of the check pass from 1, so "1,0" and
    // "0,1" can both mean the first line. In the ring row near the end, the letters a fill columns
    // 0 to 99, A1 is at 100, E5 at 101, 48 more letters at 102 to 149, the space at 150 and D2 at
    // 151. That gives 151,0 from the fix stage, printed before 101,1 from the check pass.
    return {
        {"name alone", {}, {}, "", "glyphsort: invoke with -h for help.\n", 1, {}, {}},
        {"help", {}, {"-h"}, help_text, "", 0, {}, {}},
        {"help after -r", {}, {"-r", "in", "-h"}, help_text, "", 0, {}, {}},
        {"-r takes -h and both act", {}, {"-r", "-h"}, help_text, "", 0, {}, {}},
        {"an earlier -s error wins over -h", {}, {"-s", "3", "-h"}, "", bad_level, 1, {}, {}},
        {"--help", {}, {"--help"}, help_text, "", 0, {}, {}},
        {"--version", {}, {"--version"}, version_text, "", 0, {}, {}},
        {"--version opens nothing", {{"out", "keep"}}, {"-w", "out", "--version", "-r", "missing"}, version_text, "", 0,
         {{"out", "keep"}}, {}},
        {"-r takes --version and both act", {}, {"-r", "--version"}, version_text, "", 0, {}, {}},
        {"an earlier -s error wins over --version", {}, {"-s", "3", "--version"}, "", bad_level, 1, {}, {}},
        {"an earlier -s error wins over --help", {}, {"-s", "-1", "--help"}, "", bad_level, 1, {}, {}},
        {"--version before a usage error", {}, {"--version", "-r"}, version_text, "", 0, {}, {}},
        {"the first of --help and --version wins", {}, {"--help", "--version"}, help_text, "", 0, {}, {}},
        {"./--version is a file", {{"--version", marks}}, {"-r", "./--version"}, "", marks_errors, 0, {}, {}},
        {"near misses of --version and --help are passed over", {{"in", marks}},
         {"--versions", "-version", "-V", "--Help", "--help=x", "-r", "in"}, "", marks_errors, 0, {}, {}},
        {"-r last", {}, {"-r"}, "", "Invalid parameter `-r`.\nA filename is required\n", 1, {}, {}},
        {"-w last", {{"in", "a"}}, {"-r", "in", "-w"}, "", "Invalid parameter `-w`.\nA filename is required\n", 1, {}, {}},
        {"no -r", {}, {"-f", "-w", "out"}, "", "No input file specified.\n", 1, {}, {"out"}},
        {"-s does not wrap around", {{"in", "a"}}, {"-s", "4294967298", "-r", "in"}, "", bad_level, 1, {}, {}},
        {"-s negative", {{"in", "a"}}, {"-r", "in", "-s", "-1"}, "", bad_level, 1, {}, {}},
        {"-s 1 then -s 5", {{"in", "a"}}, {"-s", "1", "-s", "5", "-r", "in"}, "", bad_level, 1, {}, {}},
        {"missing input creates no output", {}, {"-r", "missing.tis", "-w", "out"}, "", "Could not open 'missing.tis'\n", 1, {},
         {"out"}},
        {"missing input leaves the output alone", {{"out", "keep"}}, {"-r", "missing.tis", "-w", "out"}, "",
         "Could not open 'missing.tis'\n", 1, {{"out", "keep"}}, {}},
        {"output cannot be opened", {{"in", "a"}}, {"-r", "in", "-w", "no/such/dir"}, "",
         "Could not write to 'no/such/dir'\n", 1, {}, {}},
        {"check the sample", {{"in", sample}}, {"-r", "in"}, "", sample_errors_strict, 0, {}, {}},
        {"check mode writes nothing to -w", {{"in", sample}}, {"-r", "in", "-w", "out", "-s", "1"}, "",
         sample_errors_basic, 0, {{"out", ""}}, {}},
        {"passthrough", {{"in", sample}}, {"-s", "0", "-r", "in"}, "", "", 0, {}, {}},
        {"-s without a digit is passthrough", {{"in", marks}}, {"-r", "in", "-s", "x"}, "", "", 0, {}, {}},
        {"-s empty is passthrough", {{"in", marks}}, {"-r", "in", "-s", ""}, "", "", 0, {}, {}},
        {"-s with sign and space", {{"in", marks}}, {"-r", "in", "-s", " +1"}, "", marks_errors, 0, {}, {}},
        {"-s 2 with letters", {{"in", "\xE0\xE0"}}, {"-r", "in", "-s", "2abc"}, "",
         "Error at 1,1: Leading Vowel cannot be followed by Leading Vowel\n", 0, {}, {}},
        {"-s last keeps the level", {{"in", "\xE0\xE0"}}, {"-s", "1", "-r", "in", "-s"}, "", "", 0, {}, {}},
        {"an unknown element is passed over", {{"in", marks}}, {"-hx", "--r", "-R", "-r", "in"}, "", marks_errors, 0, {}, {}},
        {"-r -f reads the file -f in fix mode", {{"-f", "\xA1\xE8\xD4"}}, {"-r", "-f"}, "\xA1\xD4\xE8", "", 0, {}, {}},
        {"-w -r in: output named -r", {{"in", marks}}, {"-w", "-r", "in"}, "", marks_errors, 0, {{"-r", ""}}, {}},
        {"-r twice reads the second", {{"a", "\xE8"}, {"b", "\x41"}}, {"-r", "a", "-r", "b"}, "", "", 0, {}, {}},
        {"empty input, check", {{"in", ""}}, {"-r", "in"}, "", "", 0, {}, {}},
        {"empty input, fix", {{"in", ""}}, {"-f", "-r", "in", "-w", "out"}, "", "", 0, {{"out", ""}}, {}},
        {"fix the mistyped sample", {{"in", mistyped}}, {"-f", "-r", "in"}, fixed,
         "Error at 1,0: Leading Vowel was composed by replacing a glyph\n"
         "Error at 7,1: Leading Vowel was composed by replacing a glyph\n",
         0, {}, {}},
        {"fix to a file", {{"in", mistyped}}, {"-r", "in", "-f", "-w", "out"}, "",
         "Error at 1,0: Leading Vowel was composed by replacing a glyph\n"
         "Error at 7,1: Leading Vowel was composed by replacing a glyph\n",
         0, {{"out", fixed}}, {}},
        {"no line feed at the end", {{"in", "\xE8\xA1\xD2"}}, {"-f", "-r", "in"}, "\xA1\xE8\xD2", "", 0, {}, {}},
        // -k: the same letters back, SARA AM merged from NIKHAHIT + SARA AA
        // (reported, unlike -f), and nothing dropped: a cell that cannot be
        // put in order is written as typed, and so are the bytes the check
        // pass rejects, which it still reports.
        {"keep the mistyped sample", {{"in", mistyped}}, {"-k", "-r", "in"}, fixed,
         "Error at 1,0: Leading Vowel was composed by replacing a glyph\n"
         "Error at 2,1: Following Vowel 1 was composed by replacing a glyph\n"
         "Error at 7,1: Leading Vowel was composed by replacing a glyph\n"
         "Error at 12,1: Following Vowel 1 was composed by replacing a glyph\n"
         "Error at 2,2: Following Vowel 1 was composed by replacing a glyph\n",
         0, {}, {}},
        {"keep what the check pass rejects", {{"in", std::string("\xA1\x0A\xE8\x20\xA1\xE8\xE9", 7)}},
         {"-k", "-s", "1", "-r", "in", "-w", "out"}, "",
         "Error at 0,1: Tone Marker cannot be composed : cell kept as typed\n"
         "Error at 4,1: Tone Marker cannot be composed : cell kept as typed\n"
         "Error at 0,2: Line cannot start with Tone Marker\n"
         "Error at 4,2: Tone Marker cannot be followed by Tone Marker\n",
         0, {{"out", std::string("\xA1\x0A\xE8\x20\xA1\xE8\xE9", 7)}}, {}},
        {"keep with -e", {{"in", "\xC4\xD2"}}, {"-e", "-k", "-r", "in"}, "\xC4\xE5",
         "Error at 1,0: Following Vowel 1 was composed by replacing a glyph\n", 2, {}, {}},
        {"keep correct text with -e", {{"in", "\xC4\xE5"}}, {"-e", "-k", "-r", "in"}, "\xC4\xE5", "", 0, {}, {}},
        // -k -u: a zero-width character between a letter and its mark is
        // removed, one elsewhere stays, and the foreign characters around
        // them are written where they stood.
        {"keep UTF-8: U+200B before MAI EK", {{"in", "\xE0\xB8\x81\xE2\x80\x8B\xE0\xB9\x88\xE0\xB8\xB2\n"}},
         {"-u", "-k", "-r", "in"}, "\xE0\xB8\x81\xE0\xB9\x88\xE0\xB8\xB2\n",
         "Error at 1,0: zero-width character removed\n", 0, {}, {}},
        {"keep UTF-8: foreign characters around a removed one",
         {{"in", "\xE2\x80\x9C\xE0\xB8\x81\xE2\x80\x8B\xE0\xB9\x88\xE2\x80\x9D \xE2\x98\x95\xE2\x80\x8B"
                 "\xE0\xB8\x81\xE2\x80\x8B\n"}},
         {"-u", "-k", "-r", "in"},
         "\xE2\x80\x9C\xE0\xB8\x81\xE0\xB9\x88\xE2\x80\x9D \xE2\x98\x95\xE2\x80\x8B\xE0\xB8\x81\xE2\x80\x8B\n",
         "Error at 2,0: zero-width character removed\n", 0, {}, {}},
        {"keep UTF-8: WORD JOINER and ZERO WIDTH NO-BREAK SPACE",
         {{"in", "\xE0\xB8\x81\xE2\x81\xA0\xE0\xB9\x88 \xE0\xB8\x81\xEF\xBB\xBF\xE0\xB9\x89"}}, {"-u", "-k", "-r", "in"},
         "\xE0\xB8\x81\xE0\xB9\x88 \xE0\xB8\x81\xE0\xB9\x89",
         "Error at 1,0: zero-width character removed\nError at 5,0: zero-width character removed\n", 0, {}, {}},
        // Offsets and byte columns in the input, worked out by hand: every
        // character here is three bytes.
        {"keep UTF-8 reported as JSON Lines and GNU in bytes",
         {{"in", "\xE0\xB8\x81\xE2\x80\x8B\xE0\xB9\x88\xE0\xB8\xB2\n\xE0\xB8\x99\xE0\xB9\x89\xE0\xB9\x8D\xE0\xB8\xB2\n"}},
         {"-u", "-k", "-r", "in", "-w", "out", "--format", "jsonl"}, "",
         "{\"file\":\"in\",\"line\":1,\"column\":2,\"offset\":3,\"severity\":\"note\",\"rule\":\"zero-width-removed\","
         "\"message\":\"zero-width character removed\"}\n"
         "{\"file\":\"in\",\"line\":2,\"column\":4,\"offset\":22,\"severity\":\"note\",\"rule\":\"sara-am-merged\","
         "\"message\":\"Following Vowel 1 was composed by replacing a glyph (U+0E4D THAI CHARACTER NIKHAHIT, U+0E32 THAI "
         "CHARACTER SARA AA written as U+0E33 THAI CHARACTER SARA AM)\",\"class\":\"Following Vowel 1\"}\n",
         0, {{"out", "\xE0\xB8\x81\xE0\xB9\x88\xE0\xB8\xB2\n\xE0\xB8\x99\xE0\xB9\x89\xE0\xB8\xB3\n"}}, {}},
        {"keep UTF-8 reported in GNU form with byte columns",
         {{"in", "\xE0\xB8\x81\xE2\x80\x8B\xE0\xB9\x88\xE0\xB8\xB2\n\xE0\xB8\x99\xE0\xB9\x89\xE0\xB9\x8D\xE0\xB8\xB2\n"}},
         {"-u", "-k", "-r", "in", "-w", "out", "--format", "gnu", "--columns", "byte"}, "",
         "in:1:4: note: zero-width character removed [zero-width-removed]\n"
         "in:2:10: note: Following Vowel 1 was composed by replacing a glyph (U+0E4D THAI CHARACTER NIKHAHIT, U+0E32 THAI "
         "CHARACTER SARA AA written as U+0E33 THAI CHARACTER SARA AM) [sara-am-merged]\n",
         0, {}, {}},
        {"keep UTF-8", {{"in", example("sample.utf8.txt")}}, {"-u", "-k", "-r", "in"}, example("sample.utf8.fixed.txt"),
         "Error at 2,0: Leading Vowel was composed by replacing a glyph\n"
         "Error at 8,1: Following Vowel 1 was composed by replacing a glyph\n",
         0, {}, {}},
        // The fix stage reports at once; the check pass only when the ring is
        // drained after 200 bytes, so the later input position prints first.
        {"fix-stage report before an earlier check error",
         {{"in", std::string(100, 'a') + "\xA1\xE5" + std::string(48, 'a') + " \xD2" + std::string(200, 'a') + "\n"}},
         {"-f", "-r", "in"},
         std::string(100, 'a') + "\xA1" + std::string(48, 'a') + " " + std::string(200, 'a') + "\n",
         "Error at 151,0: Following Vowel 1 cannot be composed : glyph ignored\n"
         "Error at 101,1: Consonant cannot be followed by Following Vowel 2\n",
         0, {}, {}},
        {"the same input in check mode",
         {{"in", std::string(100, 'a') + "\xA1\xE5" + std::string(48, 'a') + " \xD2" + std::string(200, 'a') + "\n"}},
         {"-r", "in"}, "",
         "Error at 101,1: Consonant cannot be followed by Following Vowel 2\n"
         "Error at 151,1: Not Thai letter cannot be followed by Following Vowel 1\n",
         0, {}, {}},
    };
}

// Goes through the rows with EXPECT and not ASSERT, so one failing row does not hide the rows
// after it. The messages carry the row's name, since all rows share this one test.
TEST(Program, Table) {
    for (const ProgramCase& c : program_cases()) {
        // A new folder for each row: an "out" left by an earlier row would otherwise break the
        // rows that expect it to be absent, or hide that a run did not create it.
        Scratch scratch;
        // Must come before the run, also for files that are expected to survive it: the rows with
        // "keep" in "out" show that a run which fails early, or stops at --version, does not
        // truncate the output.
        for (const NamedFile& f : c.before) write_whole_file(scratch.path(f.name), f.bytes);
        ProgramResult r = run_program(scratch, c.args);
        EXPECT_TRUE(same_bytes(c.out, r.out)) << c.name << ": standard output";
        EXPECT_TRUE(same_bytes(c.err, r.err)) << c.name << ": standard error";
        EXPECT_EQ(r.status, c.status) << c.name;
        for (const NamedFile& f : c.after) {
            // Existence is asked for separately, so that a row expecting an empty file does not
            // depend on what reading a missing file gives.
            EXPECT_TRUE(file_exists(scratch.path(f.name))) << c.name << ": " << f.name;
            EXPECT_TRUE(same_bytes(f.bytes, read_whole_file(scratch.path(f.name)))) << c.name << ": " << f.name;
        }
        // Catches an output that was created too early, for example when the input turns out to be
        // missing.
        for (const std::string& name : c.absent) EXPECT_FALSE(file_exists(scratch.path(name))) << c.name << ": " << name;
    }
}


// /dev/full opens normally and refuses the bytes only when they are written, so this reaches the
// write failure and not the failed open that the table covers. Both give the same message.
TEST(ProgramFailures, WriteFailureIsReported) {
    Scratch scratch;
    write_whole_file(scratch.path("in"), example("mistyped.tis"));
    ProgramResult r = run_program(scratch, {"-f", "-r", "in", "-w", "/dev/full"});
    EXPECT_EQ(r.status, 1);
    // The fix stage reports before the output is first written.
    EXPECT_TRUE(same_bytes("Error at 1,0: Leading Vowel was composed by replacing a glyph\n"
                           "Error at 7,1: Leading Vowel was composed by replacing a glyph\n"
                           "Could not write to '/dev/full'\n",
                           r.err));
}

// Guards against a run that notices the failed write but goes on reading and reporting until the
// input ends.
TEST(ProgramFailures, WriteFailureStopsAtTheFirstFailingBatch) {
    Scratch scratch;
    // Every batch would report; the run stops at the first one that cannot
    // be written, also when the input is many read blocks long.
    std::string text;
    // Makes 400000 bytes in which each pair is a consonant followed by a vowel that the check pass
    // rejects. A report takes just under 70 bytes, so the limit of 1000000 bytes below leaves room
    // for roughly 15000 of the 200000 reports.
    for (int i = 0; i < 200000; ++i) text += "\xA1\xE5";
    write_whole_file(scratch.path("in"), text);
    ProgramResult r = run_program(scratch, {"-f", "-r", "in", "-w", "/dev/full"});
    EXPECT_EQ(r.status, 1);
    // The failure message has to be the last thing on standard error: a report after it would mean
    // that the run had not stopped.
    std::string tail = "Could not write to '/dev/full'\n";
    // Has to be an ASSERT: with a shorter text the subtraction below would wrap around to a huge
    // position and substr would throw.
    ASSERT_GE(r.err.size(), tail.size());
    EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
    // Going on to the end would report 200000 pairs, about 13 MB.
    EXPECT_LT(r.err.size(), 1000000u) << "the run went on past the failure";
}

// The input is already in correct order, so nothing is reported and standard error can hold the
// failure message alone.
TEST(ProgramFailures, ClosedStandardOutput) {
    Scratch scratch;
    write_whole_file(scratch.path("in"), "\xA1\xD2\n");
    RunOptions options;
    // The same options serve both runs below, so fix mode and check mode differ in their arguments
    // only.
    options.close_stdout = true;
    ProgramResult r = run_program(scratch, {"-f", "-r", "in"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(same_bytes("Could not write to standard output\n", r.err));
    // Check mode writes nothing, so a closed standard output is no failure there.
    r = run_program(scratch, {"-r", "in"}, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

// A folder can be opened for reading, and only the read itself fails. That is why the message says
// "Could not read" and not "Could not open".
TEST(ProgramFailures, DirectoryAsInput) {
    Scratch scratch;
    mkdir(scratch.path("folder").c_str(), 0755);
    // The "2" after the mode is the level for -s. After -f it is a stray element that the program
    // passes over, so one argument list serves fix mode and check mode.
    for (const char* mode : {"-f", "-s"}) {
        ProgramResult r = run_program(scratch, {mode, "2", "-r", "folder", "-w", "out"});
        EXPECT_EQ(r.status, 1) << mode;
        EXPECT_TRUE(same_bytes("Could not read 'folder'\n", r.err)) << mode;
        // No bytes may reach the output when the input could not be read.
        EXPECT_EQ(read_whole_file(scratch.path("out")), "") << mode;
    }
}

// Opening the output for writing would empty the input before it was read, so the program has to
// refuse first. A comparison of names would not be enough: "./in", a hard link and a symbolic link
// all reach the same file under another name.
TEST(ProgramFailures, OutputIsTheInput) {
    const std::string text = example("mistyped.tis");
    const struct {
        const char* output;
        const char* link;  // how the output path reaches the input
    } cases[] = {{"in", ""}, {"./in", ""}, {"hard", "hard"}, {"soft", "soft"}};
    for (const auto& c : cases) {
        // Check mode is refused as well, although it writes no text, because opening the output
        // would already destroy the input. The "1" is the level for -s and is passed over after
        // -f.
        for (const char* mode : {"-f", "-s"}) {
            Scratch scratch;
            write_whole_file(scratch.path("in"), text);
            if (std::string(c.link) == "hard") {
                ASSERT_EQ(link(scratch.path("in").c_str(), scratch.path("hard").c_str()), 0);
            } else if (std::string(c.link) == "soft") {
                // The target is the bare name "in", which is looked up in the folder that holds
                // the link, so it reaches the input in the scratch folder.
                ASSERT_EQ(symlink("in", scratch.path("soft").c_str()), 0);
            }
            ProgramResult r = run_program(scratch, {mode, "1", "-r", "in", "-w", c.output});
            EXPECT_EQ(r.status, 1) << c.output << " " << mode;
            // The message quotes the path as it was given to -w, for example 'hard', and not the
            // name of the input.
            EXPECT_TRUE(same_bytes("Input file '" + std::string(c.output) + "' is also the output file\n", r.err))
                << c.output;
            // The status and the message could be right after the damage was done, so the input's
            // bytes are compared too.
            EXPECT_TRUE(same_bytes(text, read_whole_file(scratch.path("in")))) << c.output << ": input kept";
        }
    }
}

// The refusal of an output that is also the input must not spread to devices, which people name as
// output on purpose.
TEST(ProgramFailures, CharacterDevicesStayAllowedAsOutput) {
    Scratch scratch;
    // A tone typed before its consonant. Fix mode swaps the two without a report, which is why
    // standard error is expected to be empty.
    write_whole_file(scratch.path("in"), "\xE8\xA1\n");
    ProgramResult r = run_program(scratch, {"-f", "-r", "in", "-w", "/dev/null"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    r = run_program(scratch, {"-f", "-r", "in", "-w", "/dev/stdout"});
    EXPECT_EQ(r.status, 0);
    // The bytes have to arrive where standard output is captured, just as they would without -w.
    EXPECT_TRUE(same_bytes("\xA1\xE8\n", r.out));
}

TEST(ProgramFailures, ReadErrorIsReported) {
    // /proc/self/mem opens, and its first read fails: the run finishes with
    // nothing read and says so.
    Scratch scratch;
    // The path names the memory of the program that opens it, so it is the tested program's own
    // memory that is read, not the test's.
    ProgramResult r = run_program(scratch, {"-f", "-r", "/proc/self/mem"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(same_bytes("Could not read '/proc/self/mem'\n", r.err));
    // The failure must not leave partial text on standard output.
    EXPECT_EQ(r.out, "");
}


// A pipe in and a pipe out, through /dev/stdin and through "-".
TEST(StandardStreams, PipeInPipeOut) {
    // The first way leaves out -w and names the level, while the second gives "-" for both streams
    // and relies on the default level 2. Both must give the same text and the same reports.
    const std::vector<std::string> ways[] = {{"-f", "-r", "/dev/stdin", "-s", "2"}, {"-f", "-r", "-", "-w", "-"}};
    for (const std::vector<std::string>& args : ways) {
        Scratch scratch;
        std::string input = example("mistyped.tis");
        RunOptions options;
        // The options hold a pointer to the text and not a copy, so input has to stay alive and
        // unchanged until the run is over.
        options.stdin_bytes = &input;
        options.stdout_to_pipe_reader = true;
        ProgramResult r = run_program(scratch, args, options);
        // The third element is the input's name in both lists, which makes it a fitting label for
        // a failure.
        EXPECT_TRUE(same_bytes(example("mistyped.fixed.tis"), r.out)) << args[2];
        EXPECT_TRUE(same_bytes("Error at 1,0: Leading Vowel was composed by replacing a glyph\n"
                               "Error at 7,1: Leading Vowel was composed by replacing a glyph\n",
                               r.err))
            << args[2];
        EXPECT_EQ(r.status, 0) << args[2];
        // A "-" after -w means standard output, so no file of that name may appear.
        EXPECT_FALSE(file_exists(scratch.path("-")));
    }
}

// Only a bare "-" stands for a stream. With a folder in front, the same character is an ordinary
// file name, for the input and for the output.
TEST(StandardStreams, DotSlashDashIsAFile) {
    Scratch scratch;
    write_whole_file(scratch.path("-"), "\xE8\xA1");
    ProgramResult r = run_program(scratch, {"-f", "-r", "./-", "-w", "./-out"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(same_bytes("\xA1\xE8", read_whole_file(scratch.path("-out"))));
}

// Two runs: a report on text from standard input, which carries a position and no file name, and
// then a read failure, whose message names the input as "-".
TEST(StandardStreams, MessagesNameTheDash) {
    Scratch scratch;
    std::string input = "\xE8";
    RunOptions options;
    options.stdin_bytes = &input;
    ProgramResult r = run_program(scratch, {"-r", "-", "-w", "-", "-s", "1"}, options);
    EXPECT_TRUE(same_bytes("Error at 0,1: Line cannot start with Tone Marker\n", r.err));
    EXPECT_EQ(r.status, 0);
    mkdir(scratch.path("folder").c_str(), 0755);
    // A directory as standard input opens and then fails to read.
    pid_t child = fork();
    // This run is started by hand because its standard input has to be a folder, and stdin_bytes
    // can supply only text.
    if (child == 0) {
        int fd = open(scratch.path("folder").c_str(), O_RDONLY);
        dup2(fd, 0);
        // Standard error goes to a file in the scratch folder, so the parent can read the message
        // once the child has ended.
        int err = open(scratch.path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        execl(GLYPHSORT_BINARY, "glyphsort", "-r", "-", static_cast<char*>(nullptr));
        // Reached only when the program could not be started. _exit leaves without running the
        // test program's own exit handlers in the child, and 127 fails the expected status of 1.
        _exit(127);
    }
    // Starts at 0 so that a failed waitpid would read as a normal end with status 0 and fail the
    // check below, instead of using an undefined value.
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(same_bytes("Could not read '-'\n", read_whole_file(scratch.path("err"))));
}

// Here the input has no name that could be compared with "in", so the program has to recognise the
// file behind the open standard input. Without that, opening the output would empty the text still
// to be read.
TEST(StandardStreams, StandardInputThatIsTheOutputFile) {
    Scratch scratch;
    const std::string text = example("mistyped.tis");
    write_whole_file(scratch.path("in"), text);
    pid_t child = fork();
    if (child == 0) {
        // Comes first because "in", "err" and the output are bare names that must be found in the
        // scratch folder. The status 126 tells a failure here from the 127 of a program that did
        // not start.
        if (chdir(scratch.dir.c_str()) != 0) _exit(126);
        dup2(open("in", O_RDONLY), 0);
        dup2(open("err", O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        execl(GLYPHSORT_BINARY, "glyphsort", "-f", "-r", "-", "-w", "in", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // With the input given as "-", the message names the output path instead, which tells the user
    // which file is meant.
    EXPECT_TRUE(same_bytes("Input file 'in' is also the output file\n", read_whole_file(scratch.path("err"))));
    EXPECT_TRUE(same_bytes(text, read_whole_file(scratch.path("in"))));
}

// Without -e, reports leave the status at 0. With it they give 2, whether they come from the fix
// stage or from the check pass, but a failure still gives 1: the /dev/full row reports first and
// must not end as 2.
TEST(ReportStatus, DashEGivesTwoWhenAnythingWasReported) {
    const struct {
        const char* name;
        // Written to "in" for each row, even where the arguments name another file. The row with
        // the missing input therefore fails because of its arguments and not because of an empty
        // folder.
        std::string input;
        // In the last row -w takes "-e" as its file name and the element still acts as an option,
        // so the status is 2, by the same parsing rule as in the table above.
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {"check, reports", example("sample.tis"), {"-e", "-r", "in"}, 2},
        {"check, clean", example("mistyped.fixed.tis"), {"-r", "in", "-e"}, 0},
        {"check, reports, no -e", example("sample.tis"), {"-r", "in"}, 0},
        {"check, passthrough", example("sample.tis"), {"-e", "-r", "in", "-s", "0"}, 0},
        {"fix, fix-stage reports only", example("mistyped.tis"), {"-e", "-f", "-r", "in", "-w", "out"}, 2},
        {"fix, check-pass reports only", "\xA1\xE5", {"-e", "-f", "-r", "in", "-w", "out"}, 2},
        {"fix, clean", example("mistyped.fixed.tis"), {"-e", "-f", "-r", "in", "-w", "out"}, 0},
        {"fix, failure", example("mistyped.tis"), {"-e", "-f", "-r", "in", "-w", "/dev/full"}, 1},
        {"missing input", "", {"-e", "-r", "missing"}, 1},
        {"-e only reached as a value", example("sample.tis"), {"-w", "-e", "-r", "in"}, 2},
    };
    for (const auto& c : cases) {
        Scratch scratch;
        write_whole_file(scratch.path("in"), c.input);
        ProgramResult r = run_program(scratch, c.args);
        // Standard error is added to the failure text because an unexpected status is mostly
        // explained by what the run reported.
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
    }
}

}  // namespace
