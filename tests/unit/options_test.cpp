/*
 * Holds the command-line scan to tables of argument vectors: a row's arguments go in, and the
 * outcome, the filled settings and, for file lists, the collected paths and patterns are compared.
 * The helper scan builds argv for the tables that need no lists; the file-list table calls
 * scan_options itself to hand them over. Much of what the rows fix is precedence: an option's
 * value is visited as an option too, so "-r -f" reads a file named -f and also turns fix mode on.
 * The level reader and the message texts are checked apart from the scan.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.h"

namespace {

// A row of the main table. The fields after the outcome are compared only when the scan ends in a
// run, help or the language server; for other outcomes they take no part in the test.
struct ScanCase {
    std::vector<std::string> args;  // argv, the program's name included
    ScanOutcome outcome;
    // 2 is the level when no -s has set one; a -s at the very end, with no value after it, leaves
    // the level as it was.
    int32_t strictness;
    int fix_mode;
    const char* input;   // nullptr: none taken
    const char* output;  // nullptr: none taken
};

// Scans `args` (argv, the program's name included) into `settings`.
ScanOutcome scan(const std::vector<std::string>& args, RunSettings& settings) {
    // These pointers lead into the caller's strings, not into copies. The vector goes when this
    // function returns, but args lives on, so a path kept in settings can still be read by the
    // checks that follow.
    std::vector<char*> argv;
    // The cast only meets the char** that main would pass. The strings are const here, so the scan
    // must not write through them.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // As in main, argv ends in a null pointer that argc does not count: {"glyphsort", "-r"} gives
    // an argc of 2 and three pointers.
    argv.push_back(nullptr);
    return scan_options(static_cast<int>(args.size()), argv.data(), settings);
}

// Three rules explain the odd rows. A value is visited again as an option: in "-s -r in" the level
// is read from "-r", a sign without digits, giving 0, and then -r takes "in". The first element is
// visited too once there is more than one, so {"-r", "in"} runs, while a name alone gives the
// hint. The last setting wins, "-r a -r b" reading b, but a bad level ends the scan at once,
// before a later -h or -r is seen.
const ScanCase scan_cases[] = {
    {{"glyphsort"}, SCAN_HINT, 2, 0, nullptr, nullptr},
    {{"glyphsort", "-r", "in"}, SCAN_RUN, 2, 0, "in", nullptr},
    {{"glyphsort", "-h"}, SCAN_HELP, 2, 0, nullptr, nullptr},
    {{"glyphsort", "-r", "in", "-h"}, SCAN_HELP, 2, 0, "in", nullptr},
    {{"glyphsort", "-r", "-h"}, SCAN_HELP, 2, 0, "-h", nullptr},
    {{"glyphsort", "-s", "3", "-h"}, SCAN_BAD_LEVEL, 2, 0, nullptr, nullptr},
    {{"glyphsort", "-hx", "-r", "in"}, SCAN_RUN, 2, 0, "in", nullptr},
    {{"glyphsort", "--h", "-H", "h", "-r", "in"}, SCAN_RUN, 2, 0, "in", nullptr},
    {{"glyphsort", "-r", "-f"}, SCAN_RUN, 2, 1, "-f", nullptr},
    {{"glyphsort", "-w", "-r", "in"}, SCAN_RUN, 2, 0, "in", "-r"},
    {{"glyphsort", "-r", "a", "-r", "b"}, SCAN_RUN, 2, 0, "b", nullptr},
    {{"glyphsort", "-s", "1", "-s", "2", "-r", "in"}, SCAN_RUN, 2, 0, "in", nullptr},
    {{"glyphsort", "-s", "1", "-s", "5", "-r", "in"}, SCAN_BAD_LEVEL, 1, 0, nullptr, nullptr},
    {{"glyphsort", "-r", "in", "-s"}, SCAN_RUN, 2, 0, "in", nullptr},
    {{"glyphsort", "-s", "1", "-r", "in", "-s"}, SCAN_RUN, 1, 0, "in", nullptr},
    {{"glyphsort", "-r"}, SCAN_INPUT_NEEDS_PATH, 2, 0, nullptr, nullptr},
    {{"glyphsort", "-r", "in", "-w"}, SCAN_OUTPUT_NEEDS_PATH, 2, 0, "in", nullptr},
    {{"glyphsort", "-f", "-w", "out"}, SCAN_NO_INPUT, 2, 1, nullptr, "out"},
    {{"glyphsort", "-s", "-r", "in"}, SCAN_RUN, 0, 0, "in", nullptr},
    {{"-r", "in"}, SCAN_RUN, 2, 0, "in", nullptr},
    {{"-h", "-r", "in"}, SCAN_HELP, 2, 0, nullptr, nullptr},
    {{"glyphsort", "-r", "-", "-w", "-"}, SCAN_RUN, 2, 0, "-", "-"},
    {{"glyphsort", "--lsp"}, SCAN_LANGUAGE_SERVER, 2, 0, nullptr, nullptr},
    {{"glyphsort", "--lsp", "-s", "1", "-u"}, SCAN_LANGUAGE_SERVER, 1, 0, nullptr, nullptr},
    {{"glyphsort", "--lsp", "-r", "in"}, SCAN_LSP_WITH_FILES, 2, 0, "in", nullptr},
    {{"glyphsort", "-w", "out", "--lsp"}, SCAN_LSP_WITH_FILES, 2, 0, nullptr, "out"},
    {{"glyphsort", "--lsp", "-i"}, SCAN_LSP_WITH_FILES, 2, 1, nullptr, nullptr},
    {{"glyphsort", "--lsp", "-h"}, SCAN_HELP, 2, 0, nullptr, nullptr},
    {{"glyphsort", "-r", "--lsp"}, SCAN_LSP_WITH_FILES, 2, 0, "--lsp", nullptr},
    {{"glyphsort", "--lsp", "doc.txt"}, SCAN_LSP_WITH_FILES, 2, 0, nullptr, nullptr},
    {{"glyphsort", "--lsp", "--", "-x"}, SCAN_LSP_WITH_FILES, 2, 0, nullptr, nullptr},
    {{"glyphsort", "--lsp", "--bogus"}, SCAN_UNKNOWN_OPTION, 2, 0, nullptr, nullptr},
};

TEST(ScanOptions, Table) {
    for (const ScanCase& c : scan_cases) {
        // A new object for each row, so that a flag set by one command line cannot leak into the
        // next. Nothing is filled in here: the defaults the rows expect have to come from the type
        // or from the scan.
        RunSettings settings;
        // The row with the name alone has no second element, hence the test of the size before
        // indexing.
        std::string where = c.args.size() > 1 ? c.args[1] + " ..." : c.args[0];
        EXPECT_EQ(scan(c.args, settings), c.outcome) << where;
        if (c.outcome != SCAN_RUN && c.outcome != SCAN_HELP && c.outcome != SCAN_LANGUAGE_SERVER) continue;
        EXPECT_EQ(settings.strictness, c.strictness) << where;
        EXPECT_EQ(settings.fix_mode, c.fix_mode) << where;
        // The flag is compared apart from the path, and the path only when one is expected, so the
        // test asks nothing of the pointer when no -r took a value.
        EXPECT_EQ(settings.input_given, c.input != nullptr) << where;
        if (c.input) {
            EXPECT_STREQ(settings.input_path, c.input) << where;
        }
        EXPECT_EQ(settings.output_given, c.output != nullptr) << where;
        if (c.output) {
            EXPECT_STREQ(settings.output_path, c.output) << where;
        }
    }
}

// With no elements at all, not even a name, the answer is the missing input and not the hint that
// a name alone gets. A negative count must be treated alike.
TEST(ScanOptions, EmptyArgumentVector) {
    RunSettings settings;
    char* argv[] = {nullptr};
    EXPECT_EQ(scan_options(0, argv, settings), SCAN_NO_INPUT);
    EXPECT_EQ(scan_options(-1, argv, settings), SCAN_NO_INPUT);
}

TEST(ReadLevel, Table) {
    // Reading skips leading white space, takes one sign at most and stops at the first character
    // that is no digit: "2abc" is 2, "0x2" is 0, and "+-1" is 0 because the second sign already
    // ends it. No digits at all count as 0, which is valid. The huge numbers guard against
    // wrapping: cut to 32 bits, 4294967298 would pass as 2 and -4294967295 as 1.
    const struct {
        const char* text;
        int valid;
        int32_t level;
    } cases[] = {
        {"0", 1, 0},  {"1", 1, 1},  {"2", 1, 2},   {"3", 0, 0},         {"-1", 0, 0},
        {"", 1, 0},   {"abc", 1, 0}, {"+", 1, 0},  {"-", 1, 0},         {"2abc", 1, 2},
        {"+1", 1, 1}, {" \t\n\v\f\r1", 1, 1},      {"-0", 1, 0},        {"002", 1, 2},
        {"4294967298", 0, 0},       {"4294967296", 0, 0},                {"-4294967295", 0, 0},
        {"99999999999999999999999999", 0, 0},    {"1 2", 1, 1},        {"+-1", 1, 0},
        {"12", 0, 0}, {"20", 0, 0}, {" 2 ", 1, 2}, {"0x2", 1, 0},
    };
    for (const auto& c : cases) {
        // 7 is no valid level, so it shows whether read_level wrote anything: a refused text must
        // leave the variable untouched. The level column of the refused rows is therefore not
        // used.
        Strictness level = static_cast<Strictness>(7);
        EXPECT_EQ(read_level(c.text, level), c.valid) << '"' << c.text << '"';
        EXPECT_EQ(level, c.valid ? c.level : 7) << '"' << c.text << '"';
    }
}

// Sizes count the line feeds, so a lost or added one fails here. For the bad level, the first line
// is 24 bytes and the second 38, together 62.
TEST(ScanMessages, ExactBytes) {
    EXPECT_EQ(std::string(scan_message(SCAN_HINT)).size(), 36u);
    EXPECT_EQ(std::string(scan_message(SCAN_NO_INPUT)).size(), 25u);
    // \x60 is the backtick. A hex escape runs on over as many hex digits as follow, so it works
    // here because "-" or "." comes next; a letter from a to f right after it would be swallowed.
    EXPECT_STREQ(scan_message(SCAN_BAD_LEVEL), "Invalid parameter \x60-s\x60.\nValid strictness levels are 0, 1 or 2\n");
    EXPECT_EQ(std::string(scan_message(SCAN_BAD_LEVEL)).size(), 62u);
    EXPECT_EQ(std::string(scan_message(SCAN_INPUT_NEEDS_PATH)).size(), 47u);
    EXPECT_STREQ(scan_message(SCAN_OUTPUT_NEEDS_PATH), "Invalid parameter \x60-w\x60.\nA filename is required\n");
}


// -e and -u, matched exactly like the first five option texts.
TEST(ScanOptions, DashEAndDashUAreMatchedExactly) {
    // The near misses (other case, doubled letter, second dash) still end in a run: with -r
    // present, an element that matches no option is passed over rather than refused.
    const struct {
        std::vector<std::string> args;
        int status_on_reports;
        int utf8;
    } cases[] = {
        {{"glyphsort", "-r", "in", "-e"}, 1, 0},
        {{"glyphsort", "-r", "-e"}, 1, 0},  // the value is visited as an option too
        {{"glyphsort", "-r", "in", "-E"}, 0, 0},
        {{"glyphsort", "-r", "in", "-ee"}, 0, 0},
        {{"glyphsort", "-r", "in", "--e"}, 0, 0},
        {{"glyphsort", "-u", "-r", "in"}, 0, 1},
        {{"glyphsort", "-w", "-u", "-r", "in"}, 0, 1},
        {{"glyphsort", "-U", "-r", "in"}, 0, 0},
        {{"glyphsort", "-utf8", "-r", "in"}, 0, 0},
        {{"glyphsort", "-e", "-u", "-r", "in"}, 1, 1},
        {{"glyphsort", "-r", "in"}, 0, 0},
    };
    for (const auto& c : cases) {
        RunSettings settings;
        // Indexes up to the third element, so a row added to this table needs at least three
        // arguments.
        std::string where = c.args[1] + " " + c.args[2] + " " + c.args.back();
        EXPECT_EQ(scan(c.args, settings), SCAN_RUN) << where;
        EXPECT_EQ(settings.status_on_reports, c.status_on_reports) << where;
        EXPECT_EQ(settings.utf8, c.utf8) << where;
    }
}

// -k, matched exactly, is fix mode that keeps every letter: it sets fix
// mode too, and -f beside it changes nothing.
TEST(ScanOptions, DashKImpliesFixMode) {
    // "-kf" sets neither flag: single-letter options cannot be bundled behind one dash.
    const struct {
        std::vector<std::string> args;
        int keep_letters;
        int fix_mode;
    } cases[] = {
        {{"glyphsort", "-k", "-r", "in"}, 1, 1},
        {{"glyphsort", "-r", "in", "-f", "-k"}, 1, 1},
        {{"glyphsort", "-r", "-k"}, 1, 1},  // the value is visited as an option too
        {{"glyphsort", "-K", "-r", "in"}, 0, 0},
        {{"glyphsort", "-kf", "-r", "in"}, 0, 0},
        {{"glyphsort", "--k", "-r", "in"}, 0, 0},
        {{"glyphsort", "-f", "-r", "in"}, 0, 1},
    };
    for (const auto& c : cases) {
        RunSettings settings;
        std::string where = c.args[1] + " " + c.args[2] + " " + c.args.back();
        EXPECT_EQ(scan(c.args, settings), SCAN_RUN) << where;
        // Both flags are compared because the implication goes one way: -k sets fix mode, while -f
        // alone must leave keep_letters at 0.
        EXPECT_EQ(settings.keep_letters, c.keep_letters) << where;
        EXPECT_EQ(settings.fix_mode, c.fix_mode) << where;
    }
}

// --help and --version are visited in order like -h: the first of -h,
// --help and --version met ends the scan, an error in an earlier element
// wins, and only the exact texts match.
TEST(ScanOptions, LongHelpAndVersion) {
    // Order decides here. "-s 3 --version" fails on the level, but "--version -s 3" never gets
    // that far. The rows with "=all", a trailing blank or a shortened word rule out matching by
    // prefix.
    const struct {
        std::vector<std::string> args;
        ScanOutcome outcome;
    } cases[] = {
        {{"glyphsort", "--help"}, SCAN_HELP},
        {{"glyphsort", "--version"}, SCAN_VERSION},
        {{"glyphsort", "-r", "in", "--version"}, SCAN_VERSION},
        {{"glyphsort", "-r", "--version"}, SCAN_VERSION},  // the value is visited as an option too
        {{"glyphsort", "-r", "--help"}, SCAN_HELP},
        {{"glyphsort", "-s", "3", "--version"}, SCAN_BAD_LEVEL},
        {{"glyphsort", "-s", "3", "--help"}, SCAN_BAD_LEVEL},
        {{"glyphsort", "--version", "-s", "3"}, SCAN_VERSION},
        {{"glyphsort", "--version", "-r"}, SCAN_VERSION},
        {{"glyphsort", "-h", "--version"}, SCAN_HELP},
        {{"glyphsort", "--version", "-h"}, SCAN_VERSION},
        {{"glyphsort", "--version", "--help"}, SCAN_VERSION},
        {{"--version", "-r", "in"}, SCAN_VERSION},  // the name is visited too
        {{"--version"}, SCAN_HINT},                 // the name alone
        {{"glyphsort", "--versions", "-r", "in"}, SCAN_RUN},
        {{"glyphsort", "--Version", "-r", "in"}, SCAN_RUN},
        {{"glyphsort", "-version", "-r", "in"}, SCAN_RUN},
        {{"glyphsort", "--vers", "-r", "in"}, SCAN_RUN},
        {{"glyphsort", "-v", "-V", "-r", "in"}, SCAN_RUN},
        {{"glyphsort", "--Help", "-r", "in"}, SCAN_RUN},
        {{"glyphsort", "--HELP", "-help", "-r", "in"}, SCAN_RUN},
        {{"glyphsort", "--help=all", "--version=1", "-r", "in"}, SCAN_RUN},
        {{"glyphsort", "--help ", "--", "-r", "in"}, SCAN_RUN},
    };
    for (const auto& c : cases) {
        RunSettings settings;
        std::string where;
        // Joins the whole command line, since some rows have only one or two elements and fixed
        // indexes would run past them.
        for (const std::string& a : c.args) where += a + " ";
        EXPECT_EQ(scan(c.args, settings), c.outcome) << where;
    }
    EXPECT_STREQ(scan_message(SCAN_VERSION), "");
}

// -i: matched exactly, implies fix mode, and has no -w beside it (found
// once the whole command line is read, after a missing -r).
TEST(ScanOptions, DashIFixesInPlaceWithoutDashW) {
    // The clash with -w is reported last: "-i -w out" complains of the missing input, and "-i -r
    // in -w" of the missing path. In "-w -i -r in" the -i is both the output path and the option,
    // so it clashes with itself.
    const struct {
        std::vector<std::string> args;
        ScanOutcome outcome;
        int in_place;
    } cases[] = {
        {{"glyphsort", "-i", "-r", "in"}, SCAN_RUN, 1},
        {{"glyphsort", "-r", "-i"}, SCAN_RUN, 1},  // reads the file named -i, in place
        {{"glyphsort", "-I", "-r", "in"}, SCAN_RUN, 0},
        {{"glyphsort", "-ii", "-r", "in"}, SCAN_RUN, 0},
        {{"glyphsort", "--i", "-r", "in"}, SCAN_RUN, 0},
        {{"glyphsort", "-i", "-r", "in", "-w", "out"}, SCAN_IN_PLACE_WITH_OUTPUT, 1},
        {{"glyphsort", "-w", "-", "-i", "-r", "in"}, SCAN_IN_PLACE_WITH_OUTPUT, 1},
        {{"glyphsort", "-w", "-i", "-r", "in"}, SCAN_IN_PLACE_WITH_OUTPUT, 1},
        {{"glyphsort", "-i", "-w", "out"}, SCAN_NO_INPUT, 1},
        {{"glyphsort", "-i", "-r", "in", "-w"}, SCAN_OUTPUT_NEEDS_PATH, 1},
        {{"glyphsort", "-i", "-s", "5", "-r", "in"}, SCAN_BAD_LEVEL, 1},
    };
    for (const auto& c : cases) {
        RunSettings settings;
        std::string where = c.args[1] + " " + c.args[2] + " " + c.args.back();
        EXPECT_EQ(scan(c.args, settings), c.outcome) << where;
        // Compared on failures too: -i takes effect when it is visited, so it is already set when
        // a later "-s 5" ends the scan.
        EXPECT_EQ(settings.in_place, c.in_place) << where;
        if (c.outcome == SCAN_RUN) {
            // Comparing with in_place works only while no row here has -f or -k, which would set
            // fix mode without -i.
            EXPECT_EQ(settings.fix_mode, c.in_place) << where;
        }
    }
    EXPECT_STREQ(scan_message(SCAN_IN_PLACE_WITH_OUTPUT), "Invalid parameter \x60-i\x60.\nCannot be combined with -w\n");
}

// Without -r, the elements that are neither options nor an option's value
// are paths, in order; "--" ends the options; an element that looks like
// an option and is none is the first unknown one.
TEST(ScanOptions, FileList) {
    // An unknown option does not stop the scan; it is remembered, and a later -h or bad level
    // still decides the outcome. Of "-x" and "-y" the first is kept. A -r anywhere switches to the
    // one-file form, even after "--": then no paths are collected and no unknown option is
    // recorded.
    const struct {
        std::vector<std::string> args;
        ScanOutcome outcome;
        std::vector<std::string> paths;
        std::vector<std::string> excludes;
        const char* unknown;
    } cases[] = {
        {{"glyphsort", "a", "b"}, SCAN_RUN, {"a", "b"}, {}, nullptr},
        {{"glyphsort", "-s", "1", "a", "-w", "out", "b"}, SCAN_RUN, {"a", "b"}, {}, nullptr},
        {{"glyphsort", "--format", "gnu", "--label", "x", "--columns=byte", "a"}, SCAN_RUN, {"a"}, {}, nullptr},
        {{"glyphsort", "-j", "4", "--encoding", "auto", "--exclude", "*.bak", "a"}, SCAN_RUN, {"a"}, {"*.bak"}, nullptr},
        {{"glyphsort", "--exclude=b*", "--exclude", "c", "a"}, SCAN_RUN, {"a"}, {"b*", "c"}, nullptr},
        {{"glyphsort", "-w", "-f", "a"}, SCAN_RUN, {"a"}, {}, nullptr},  // -f is -w's value and an option too
        {{"glyphsort", "--", "-x", "-h", "--"}, SCAN_RUN, {"-x", "-h", "--"}, {}, nullptr},
        {{"glyphsort", "a", "-", "./-x"}, SCAN_RUN, {"a", "-", "./-x"}, {}, nullptr},
        {{"glyphsort", "--label", "--", "a"}, SCAN_RUN, {"a"}, {}, nullptr},  // a value is never the end of options
        {{"glyphsort", "a", "-x", "-y"}, SCAN_UNKNOWN_OPTION, {"a"}, {}, "-x"},
        {{"glyphsort", "-x"}, SCAN_UNKNOWN_OPTION, {}, {}, "-x"},
        {{"glyphsort", "-x", "-h"}, SCAN_HELP, {}, {}, "-x"},
        {{"glyphsort", "-x", "-s", "3"}, SCAN_BAD_LEVEL, {}, {}, "-x"},
        {{"glyphsort", "-f"}, SCAN_NO_INPUT, {}, {}, nullptr},
        {{"glyphsort", "-s", "1"}, SCAN_NO_INPUT, {}, {}, nullptr},
        {{"glyphsort", "-j", "0", "a"}, SCAN_BAD_JOBS, {}, {}, nullptr},
        {{"glyphsort", "-j", "2x", "a"}, SCAN_BAD_JOBS, {}, {}, nullptr},
        {{"glyphsort", "--encoding", "latin1", "a"}, SCAN_BAD_ENCODING, {}, {}, nullptr},
        {{"glyphsort", "a", "--exclude"}, SCAN_EXCLUDE_NEEDS_GLOB, {"a"}, {}, nullptr},
        // With -r anywhere the form is the one-file form, exactly as before.
        {{"glyphsort", "a", "-x", "-r", "in"}, SCAN_RUN, {}, {}, nullptr},
        {{"glyphsort", "--", "-r", "in"}, SCAN_RUN, {}, {}, nullptr},
    };
    for (const auto& c : cases) {
        RunSettings settings;
        std::vector<char*> argv;
        for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // Room for as many entries as there are arguments is enough, as an argument adds at most
        // one path or one pattern. The arrays belong to the test and must outlive the reads of
        // lists below.
        std::vector<const char*> paths(c.args.size()), excludes(c.args.size());
        ScanLists lists;
        lists.paths = paths.data();
        lists.excludes = excludes.data();
        std::string where;
        for (const std::string& a : c.args) where += a + " ";
        EXPECT_EQ(scan_options(static_cast<int>(c.args.size()), argv.data(), settings, &lists), c.outcome) << where;
        // Checked before failed scans are skipped, because the rows ending in help or a bad level
        // also state which unknown option was seen.
        if (c.unknown == nullptr)
            EXPECT_EQ(settings.unknown_option, nullptr) << where;
        else
            EXPECT_STREQ(settings.unknown_option, c.unknown) << where;
        if (c.outcome != SCAN_RUN) continue;
        // Turned into strings so that the texts are compared and not the pointers; order and
        // number of entries count as well.
        EXPECT_EQ(std::vector<std::string>(lists.paths, lists.paths + lists.path_count), c.paths) << where;
        EXPECT_EQ(std::vector<std::string>(lists.excludes, lists.excludes + lists.exclude_count), c.excludes) << where;
        // Tells the two forms apart: a run with paths sets it, and the rows with -r, which collect
        // none, must leave it unset.
        EXPECT_EQ(settings.file_list, !c.paths.empty()) << where;
    }
}

}  // namespace
