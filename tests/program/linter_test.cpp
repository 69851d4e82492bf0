// Whole-program runs of the forms over files: many paths and folders, --,
// unknown options, --check, --diff, -j, the summary line, failures in the
// chosen form, and check mode's -w. Exact standard output, standard error,
// status and files; the report lines are those the README shows for the
// sample (gnu) and those worked out by hand from the pair rules (plain).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "program_runner.h"
#include "shell_runner.h"
#include "test_support.h"

namespace {

// EXAMPLES_DIR has to be a string literal macro, since the patch test below also joins it to
// neighbouring literals inside its shell script.
std::string example(const char* name) { return read_whole_file(std::string(EXAMPLES_DIR) + "/" + name); }

// The README's gnu lines for examples/sample.tis, under the name `name`.
std::string sample_gnu(const std::string& name) {
    // Positions are line:column, both counted from 1. The name is put in front unchanged, so a
    // test passes the path exactly as it was given on the command line, "./-x" included.
    return name + ":2:1: error: Line cannot start with Tone Marker (U+0E48 THAI CHARACTER MAI EK) [line-start]\n" +
           name + ":3:5: error: Not Thai letter cannot be followed by Below Vowel 1 (U+0E38 THAI CHARACTER SARA U after U+0020 SPACE) [pair-order]\n" +
           name + ":4:3: error: Tone Marker cannot be followed by Tone Marker (U+0E49 THAI CHARACTER MAI THO after U+0E48 THAI CHARACTER MAI EK) [pair-order]\n" +
           name + ":5:2: error: Leading Vowel cannot be followed by Leading Vowel (U+0E40 THAI CHARACTER SARA E after U+0E40 THAI CHARACTER SARA E) [pair-order]\n";
}

// The same four errors as sample_gnu, but here the position is column,line with the column counted
// from 0 and the line from 1: gnu's 3:5 is 4,3 here. The lines carry no file name, so one string
// serves whatever the file is called.
const std::string sample_plain =
    "Error at 0,2: Line cannot start with Tone Marker\n"
    "Error at 4,3: Not Thai letter cannot be followed by Below Vowel 1\n"
    "Error at 2,4: Tone Marker cannot be followed by Tone Marker\n"
    "Error at 1,5: Leading Vowel cannot be followed by Leading Vowel\n";

// The plain and gnu form of the summary line, for runs that give errors only: warnings and notes
// are fixed at 0, and a case that expects a note spells its line out. A count of 1 takes the
// singular for errors and files, so summary(4, 1, 0, 0, 0) says "4 errors" and "1 file checked",
// while 0 takes the plural.
std::string summary(int errors, int files, int changed, int skipped, int failed) {
    return "glyphsort: " + std::to_string(errors) + (errors == 1 ? " error" : " errors") + ", 0 warnings, 0 notes; " +
           std::to_string(files) + (files == 1 ? " file checked, " : " files checked, ") + std::to_string(changed) +
           " changed, " + std::to_string(skipped) + " skipped, " + std::to_string(failed) + " failed\n";
}

const std::string clean = "\xA1\xD2\xC3\x0A";  // a clean TIS-620 line

// One file of a case: its name relative to the scratch folder, and its exact bytes.
struct NamedFile {
    std::string name;
    std::string bytes;
};

// One run of the program: the files written first, the arguments, and what must come out. The out
// and err texts are compared whole, so an extra or missing line fails the case.
struct LinterCase {
    const char* name;
    std::vector<NamedFile> before;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
    // Files compared after the run. A file not listed here is not looked at, so an empty list
    // makes no claim about what the run left on disk.
    std::vector<NamedFile> after;
};

// The rows are built on each call because many of them hold the contents of the example files and
// expected texts joined from the helpers above.
std::vector<LinterCase> linter_cases() {
    const std::string sample = example("sample.tis");
    const std::string mistyped = example("mistyped.tis");
    const std::string utf8 = example("sample.utf8.txt");
    // File-list rows expect gnu lines and a summary unless --format says otherwise; -r rows expect
    // plain lines and no summary unless --summary is given. Status 1 stands for a refused command
    // line or a failed file, 2 for reports under -e or a change under --check, and 0 for the rest.
    // A failed file is not counted as checked: "missing" with a.tis gives 4 errors, 1 file checked
    // and 1 failed. Clean files are counted but add no lines, so a, b, c with b clean give 8
    // errors over 3 files.
    return {
        {"many files, gnu by default, each named", {{"a.tis", sample}, {"b.tis", clean}, {"c.tis", sample}},
         {"a.tis", "b.tis", "c.tis"}, "", sample_gnu("a.tis") + sample_gnu("c.tis") + summary(8, 3, 0, 0, 0), 0, {}},
        {"-e: status 2 when anything was reported", {{"a.tis", clean}, {"b.tis", sample}}, {"-e", "a.tis", "b.tis"}, "",
         sample_gnu("b.tis") + summary(4, 2, 0, 0, 0), 2, {}},
        {"-e with clean files", {{"a.tis", clean}}, {"-e", "a.tis"}, "", summary(0, 1, 0, 0, 0), 0, {}},
        {"plain: a header before each file's reports", {{"a.tis", sample}, {"b.tis", clean}},
         {"--format", "plain", "b.tis", "a.tis"}, "", "==> a.tis <==\n" + sample_plain + summary(4, 2, 0, 0, 0), 0, {}},
        {"an unknown option", {{"a.tis", sample}}, {"a.tis", "-x", "-y"}, "", "Unknown option `-x`\n", 1, {}},
        {"an -s error before an unknown option wins", {}, {"-x", "-s", "3"}, "",
         "Invalid parameter `-s`.\nValid strictness levels are 0, 1 or 2\n", 1, {}},
        {"after --, -x is a file", {{"-x", sample}}, {"--", "-x"}, "", sample_gnu("-x") + summary(4, 1, 0, 0, 0), 0, {}},
        {"./-x is a file", {{"-x", sample}}, {"./-x"}, "", sample_gnu("./-x") + summary(4, 1, 0, 0, 0), 0, {}},
        {"an option's value is no path", {{"a.tis", sample}}, {"--label", "a.tis", "-s", "1"}, "", "No input file specified.\n", 1, {}},
        {"-f alone", {}, {"-f"}, "", "No input file specified.\n", 1, {}},
        {"-i alone", {}, {"-i"}, "", "No input file specified.\n", 1, {}},
        {"a missing file: the others are done, status 1", {{"a.tis", sample}}, {"missing", "a.tis"}, "",
         "glyphsort: missing: No such file or directory\n" + sample_gnu("a.tis") + summary(4, 1, 0, 0, 1), 1, {}},
        {"a missing file, jsonl", {}, {"--format", "jsonl", "missing"}, "",
         "{\"file\":\"missing\",\"severity\":\"fatal\",\"message\":\"No such file or directory\"}\n"
         "{\"type\":\"summary\",\"errors\":0,\"warnings\":0,\"notes\":0,\"files\":0,\"changed\":0,\"skipped\":0,\"failed\":1}\n",
         1, {}},
        {"a missing file, github", {}, {"--format=github", "missing"}, "",
         "::error file=missing,title=glyphsort::No such file or directory\n"
         "::notice title=glyphsort summary::0 errors, 0 warnings, 0 notes; 0 files checked, 0 changed, 0 skipped, 1 failed\n",
         1, {}},
        {"a missing -r file, gnu", {}, {"--format", "gnu", "-r", "missing"}, "", "glyphsort: missing: No such file or directory\n", 1, {}},
        {"a missing -r file, plain as before", {}, {"-r", "missing"}, "", "Could not open 'missing'\n", 1, {}},
        {"--check on clean files", {{"b.tis", clean}}, {"--check", "b.tis"}, "", summary(0, 1, 0, 0, 0), 0, {}},
        {"--check -r: no summary", {{"a.tis", "\xE0\xE0\xA1\x0A"}}, {"--check", "-s", "0", "-r", "a.tis"},
         "would fix a.tis\n", "Error at 1,0: Leading Vowel was composed by replacing a glyph\n", 2, {}},
        {"UTF-8 noticed without -u", {{"u.txt", utf8}}, {"u.txt"}, "",
         "u.txt:1:3: error: Leading Vowel cannot be followed by Leading Vowel (U+0E40 THAI CHARACTER SARA E after U+0E40 THAI CHARACTER SARA E) [pair-order]\n"
         "u.txt:2:3: error: Tone Marker cannot be followed by Above Vowel 3 (U+0E35 THAI CHARACTER SARA II after U+0E48 THAI CHARACTER MAI EK) [pair-order]\n"
         "u.txt:2:9: error: Above Diacritic 1 cannot be followed by Following Vowel 1 (U+0E32 THAI CHARACTER SARA AA after U+0E4D THAI CHARACTER NIKHAHIT) [pair-order]\n" +
             summary(3, 1, 0, 0, 0),
         0, {}},
        {"-i fixes UTF-8 as UTF-8", {{"u.txt", utf8}}, {"-i", "-s", "0", "--format", "plain", "u.txt"}, "",
         "==> u.txt <==\nError at 2,0: Leading Vowel was composed by replacing a glyph\n"
         "glyphsort: 0 errors, 0 warnings, 1 note; 1 file checked, 1 changed, 0 skipped, 0 failed\n",
         0, {{"u.txt", example("sample.utf8.fixed.txt")}}},
        {"-r -i notices UTF-8", {{"u.txt", utf8}}, {"-i", "-r", "u.txt"}, "",
         "Error at 2,0: Leading Vowel was composed by replacing a glyph\n", 0, {{"u.txt", example("sample.utf8.fixed.txt")}}},
        {"--encoding tis-620 reads UTF-8 bytes as TIS-620", {{"u.txt", "\xE0\xB8\xA4\x0A"}}, {"--encoding", "tis-620", "-s", "1", "u.txt"}, "",
         summary(0, 1, 0, 0, 0), 0, {}},
        {"a bad --encoding", {}, {"--encoding", "latin1", "a"}, "", "Invalid parameter `--encoding`.\nValid encodings are tis-620, utf-8 or auto\n", 1, {}},
        {"a bad -j", {}, {"-j", "0", "a"}, "", "Invalid parameter `-j`.\nThe number of jobs must be a positive whole number\n", 1, {}},
        {"-j is no number", {}, {"-j", "x", "a"}, "", "Invalid parameter `-j`.\nThe number of jobs must be a positive whole number\n", 1, {}},
        {"many fixed texts to standard output are refused", {{"a.tis", sample}, {"b.tis", sample}}, {"-f", "a.tis", "b.tis"}, "",
         "Cannot write the fixed text of many files to one output: use -i, --check or --diff\n", 1, {}},
        {"-w with many files is refused", {{"a.tis", sample}, {"b.tis", sample}}, {"a.tis", "b.tis", "-w", "out"}, "",
         "Invalid parameter `-w`.\nCannot be combined with many files\n", 1, {}},
        {"check mode leaves an existing -w file as it was", {{"in", sample}, {"precious", "keep me"}},
         {"-r", "in", "-w", "precious"}, "", sample_plain, 0, {{"precious", "keep me"}}},
        {"check mode creates a missing -w file", {{"in", sample}}, {"-r", "in", "-w", "new"}, "", sample_plain, 0, {{"new", ""}}},
        {"--summary with -r", {{"in", sample}}, {"--summary", "-r", "in"}, "", sample_plain + summary(4, 1, 0, 0, 0), 0, {}},
    };
}

TEST(Linter, Table) {
    for (const LinterCase& c : linter_cases()) {
        // Each case gets its own folder, so a file one case creates, such as "new", cannot change
        // the result of the next.
        Scratch scratch;
        for (const NamedFile& f : c.before) write_whole_file(scratch.path(f.name), f.bytes);
        const ProgramResult r = run_program(scratch, c.args);
        // EXPECT rather than ASSERT lets the remaining checks and cases run after a mismatch; the
        // case name in the message tells which row failed.
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
        for (const NamedFile& f : c.after) EXPECT_EQ(read_whole_file(scratch.path(f.name)), f.bytes) << c.name << ": " << f.name;
    }
}

// --check writes no file, names each file that would change on standard
// output, and reports what fix mode reports: the same lines as -f -r.
TEST(Linter, CheckReportsWhatFixModeReports) {
    Scratch scratch;
    const std::string mistyped = example("mistyped.tis");
    write_whole_file(scratch.path("a.tis"), mistyped);
    write_whole_file(scratch.path("b.tis"), clean);
    // In plain the list form puts a "==> name <==" header before the reports, so the comparison
    // from byte 0 below fits just the forms without one.
    for (const char* format : {"gnu", "jsonl", "github"}) {
        // The -w keeps the fixed text away from a.tis, which the --check run must find with its
        // mistakes still in it.
        const ProgramResult fix = run_program(scratch, {"--format", format, "-f", "-r", "a.tis", "-w", "out"});
        // The order matters to the comparison below: b.tis is clean and adds nothing, so the
        // reports of a.tis start standard error, and the failure for "missing" comes after them.
        const ProgramResult check = run_program(scratch, {"--format", format, "--check", "b.tis", "a.tis", "missing"});
        // The notice has its own shape in each form. It names a.tis alone: neither the clean file
        // nor the one that cannot be opened may appear on standard output.
        const std::string out = std::string(format) == "jsonl" ? "{\"type\":\"would-fix\",\"file\":\"a.tis\"}\n"
                                : std::string(format) == "github" ? "::warning file=a.tis,title=glyphsort::would fix a.tis\n"
                                                                   : "would fix a.tis\n";
        EXPECT_EQ(check.out, out) << format;
        // The check pass's reports name the output in fix mode; --check's the file.
        std::string reports = fix.err;
        // The loop ends because "a.tis" does not itself contain "out". It replaces those three
        // letters wherever they stand, so it relies on the report texts having no such letters of
        // their own.
        for (size_t at; (at = reports.find("out")) != std::string::npos;) reports.replace(at, 3, "a.tis");
        // A prefix comparison, since the failure and the summary follow the reports. It stops the
        // test when it fails, as the later checks would say little then.
        ASSERT_EQ(check.err.compare(0, reports.size(), reports), 0) << format << "\n" << check.err;
        EXPECT_NE(check.err.find("missing"), std::string::npos) << format;
        EXPECT_EQ(check.status, 1) << format;  // a failure outranks a change
        EXPECT_EQ(read_whole_file(scratch.path("a.tis")), mistyped);
    }
    // The same two files without the failing one: now the pending change alone decides the status.
    const ProgramResult changed = run_program(scratch, {"--check", "b.tis", "a.tis"});
    EXPECT_EQ(changed.status, 2);
    // With a single file, -f needs neither -r nor -w and writes the fixed text to standard output.
    const ProgramResult one = run_program(scratch, {"-f", "a.tis"});
    EXPECT_EQ(one.out, example("mistyped.fixed.tis"));
}

// --check says "would fix" exactly when the fixed text of -f (or -k) is
// not the file's bytes, and --diff then gives a diff: on texts whose fix
// changes one byte anywhere, shortens the end only, or nothing, in both
// encodings, bigger than a block too.
TEST(Linter, CheckSaysWouldFixExactlyWhenTheFixedTextDiffers) {
    Scratch scratch;
    // 200000 letters before the Thai line put whatever is added after it far beyond the start of
    // the file, so a difference found there depends on comparing right to the end.
    const std::string clean_big = std::string(200000, 'a') + clean;
    // The order matters: the loop tells the encoding from the index, so the three UTF-8 texts must
    // stay last, at 10 to 12, and a new TIS-620 text goes before them with the bound raised. Among
    // the others are an empty file, a lone vowel after the last line feed, and one mistake between
    // two runs of 70000 letters.
    const std::vector<std::string> texts = {
        clean, "", "\xA1\xD2\x0A\xE0", "\xE0\xE0\xA1\x0A", clean_big, clean_big + "\xE8", clean_big + "\xE0\xE0\xA1",
        std::string(70000, 'b') + "\xA1\xE8\xD4" + std::string(70000, 'c'), example("sample.tis"), example("mistyped.fixed.tis"),
        example("sample.utf8.txt"), example("sample.utf8.fixed.txt"), example("thai_lines.txt")};
    for (const char* mode : {"-f", "-k"}) {
        for (size_t k = 0; k < texts.size(); ++k) {
            write_whole_file(scratch.path("t"), texts[k]);
            // Just the reference run is told the encoding. The --check and --diff runs below get
            // no -u and have to notice UTF-8 by themselves.
            const int utf8 = k >= 10;
            std::vector<std::string> fix_args = {mode, "-r", "t", "-w", "fixed"};
            if (utf8) fix_args.push_back("-u");
            run_program(scratch, fix_args);
            // The expected answer comes from comparing bytes, not from the reports, so a text that
            // is reported but not changed counts as no difference.
            const bool differs = read_whole_file(scratch.path("fixed")) != texts[k];
            // The -f run names no strictness level while --check is told -s 2, so the two agree as
            // long as the default level fixes these texts as level 2 does. For -k the option
            // itself is passed on.
            const std::string keep = std::string(mode) == "-k" ? "-k" : "-s";
            const std::vector<std::string> check_args = keep == "-k" ? std::vector<std::string>{"--check", "-k", "t"}
                                                                     : std::vector<std::string>{"--check", "-s", "2", "t"};
            const ProgramResult check = run_program(scratch, check_args);
            EXPECT_EQ(check.out, differs ? "would fix t\n" : "") << mode << " " << k;
            EXPECT_EQ(check.status, differs ? 2 : 0) << mode << " " << k;
            std::vector<std::string> diff_args = check_args;
            // Replaces the first argument, so --check must stay at the front of both lists above.
            diff_args[0] = "--diff";
            const ProgramResult diff = run_program(scratch, diff_args);
            // Whether there is a diff at all is tested here; that it applies and gives the right
            // text is tested with patch and git further down.
            EXPECT_EQ(diff.out.empty(), !differs) << mode << " " << k;
            // Neither --check nor --diff may write the file it reads.
            EXPECT_EQ(read_whole_file(scratch.path("t")), texts[k]);
        }
    }
}

// Each file of the list is read in the encoding it is in: its reports are
// those of the -r run told the encoding (-u or not), and UTF-8 with no Thai
// letter is checked and never rewritten.
TEST(Linter, EachFileIsReadInItsEncoding) {
    Scratch scratch;
    const std::string utf8 = example("sample.utf8.txt");
    // The flag says whether the reference run gets -u. In ascii-first.txt the first Thai byte
    // comes after 102401 bytes of ASCII, so the encoding cannot be told from the start alone. In
    // latin.txt the literal is split before "caf" because c, a and f are hex digits and would
    // otherwise be taken into the \x9C escape.
    const struct {
        const char* name;
        std::string bytes;
        bool utf8;
    } files[] = {
        {"bom.txt", "\xEF\xBB\xBF" + utf8, true},
        {"ascii-first.txt", std::string(100 * 1024, 'a') + "\n" + utf8, true},
        {"utf8.txt", utf8, true},
        {"thai.tis", example("thai_lines.tis"), false},
        {"sample.tis", example("sample.tis"), false},
        {"mistyped.tis", example("mistyped.tis"), false},
        {"latin.txt", "\xE2\x80\x9C" "caf\xC3\xA9\xE2\x80\x9D \xE2\x98\x95 na\xC3\xAFve\n", true},
    };
    std::string expected;
    std::vector<std::string> names;
    for (const auto& f : files) {
        write_whole_file(scratch.path(f.name), f.bytes);
        // The -r form reports in plain by default, so gnu is asked for here to match what the list
        // form gives by default.
        std::vector<std::string> args = {"--format", "gnu", "-r", f.name};
        if (f.utf8) args.push_back("-u");
        // Reports are joined in the order the names are collected, which is also the order the
        // list run must print them in.
        expected += run_program(scratch, args).err;
        names.push_back(f.name);
    }
    const ProgramResult list = run_program(scratch, names);
    // Guards against a comparison of two nearly empty outputs, which would pass without showing
    // anything.
    ASSERT_GT(expected.size(), 1000u);
    EXPECT_EQ(list.err.substr(0, expected.size()), expected);
    // rfind with position 0 tests for a prefix: right after the last report the program's own line
    // must begin, with no further report between.
    EXPECT_EQ(list.err.substr(expected.size()).rfind("glyphsort: ", 0), 0u);
    // The text has non-ASCII letters but no Thai, so there is nothing to fix: no "would fix" line
    // and status 0.
    const ProgramResult latin = run_program(scratch, {"--check", "latin.txt"});
    EXPECT_EQ(latin.out, "");
    EXPECT_EQ(latin.status, 0);
}

// An unknown option by itself gives status 1, as the table shows. A -h after it wins, with the
// same standard output as -h alone and status 0.
TEST(Linter, UnknownOptionThenHelpGivesTheHelp) {
    Scratch scratch;
    const ProgramResult help = run_program(scratch, {"-h"});
    const ProgramResult r = run_program(scratch, {"-x", "-h"});
    EXPECT_EQ(r.out, help.out);
    EXPECT_EQ(r.status, 0);
}

TEST(Linter, CheckModeKeepsTheInodeAndTimesOfTheWFile) {
    Scratch scratch;
    write_whole_file(scratch.path("in"), example("sample.tis"));
    write_whole_file(scratch.path("precious"), "keep me");
    struct stat before;
    ASSERT_EQ(stat(scratch.path("precious").c_str(), &before), 0);
    // The pair is access time and modification time. Setting both far in the past makes a write
    // show up, since it would move the modification time to the present; a file written moments
    // ago could keep the same second.
    const struct timespec old_time[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, scratch.path("precious").c_str(), old_time, 0), 0);
    run_program(scratch, {"-r", "in", "-w", "precious"});
    struct stat after;
    ASSERT_EQ(stat(scratch.path("precious").c_str(), &after), 0);
    // The three checks catch different ways of touching the file: a new file renamed over it
    // changes the inode, a write in place changes the time, and emptying it changes the size from
    // the 7 bytes of "keep me".
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(after.st_size, 7);
}

TEST(Linter, FoldersSortedHiddenSkippedNotTextCountedLinksNotFollowedExcludeAndEachFileOnce) {
    Scratch scratch;
    const std::string sample = example("sample.tis");
    // Parents come before their subfolders, as mkdir makes one level at a time. The results are
    // not checked here; a folder that was not made shows up later as missing reports.
    for (const char* folder : {"d", "d/sub", "d/.git", "d/build", "elsewhere"}) mkdir(scratch.path(folder).c_str(), 0755);
    write_whole_file(scratch.path("d/b.tis"), sample);
    write_whole_file(scratch.path("d/a.tis"), sample);
    write_whole_file(scratch.path("d/B.tis"), sample);  // 'B' sorts before 'a' by bytes
    write_whole_file(scratch.path("d/sub/c.tis"), sample);
    write_whole_file(scratch.path("d/.git/hidden.tis"), sample);
    write_whole_file(scratch.path("d/build/out.tis"), sample);
    write_whole_file(scratch.path("d/.dotfile.tis"), sample);  // a hidden file, not a folder: done
    // The length is given because the zero byte in the middle would otherwise end the string after
    // one byte. That byte is what makes the file not text, and it is the one skipped file in the
    // summary.
    write_whole_file(scratch.path("d/image.bin"), std::string("\xE8\x00\xE8", 3));
    write_whole_file(scratch.path("elsewhere/linked.tis"), sample);
    // A relative link target is resolved from the folder that holds the link, so from d/ it leads
    // to elsewhere/linked.tis.
    ASSERT_EQ(symlink("../elsewhere/linked.tis", scratch.path("d/link.tis").c_str()), 0);
    // A second name for the same inode as d/a.tis, in a folder visited later; it must not be
    // reported again.
    ASSERT_EQ(link(scratch.path("d/a.tis").c_str(), scratch.path("d/sub/hard.tis").c_str()), 0);
    // d/a.tis is named once more after its folder, to show that a file reached twice is done once.
    const ProgramResult r = run_program(scratch, {"d", "--exclude", "build", "d/a.tis"});
    // Five files of four errors make 20. By bytes '.' sorts before 'B', 'B' before 'a', and "sub"
    // comes last. The symbolic link, the hard link, the repeated name and the files in .git and
    // build add to no count, not even to skipped.
    EXPECT_EQ(r.err, sample_gnu("d/.dotfile.tis") + sample_gnu("d/B.tis") + sample_gnu("d/a.tis") +
                         sample_gnu("d/b.tis") + sample_gnu("d/sub/c.tis") + summary(20, 5, 0, 1, 0));
    EXPECT_EQ(r.status, 0);
    // A link named is followed.
    const ProgramResult named = run_program(scratch, {"d/link.tis"});
    // The reports carry the name of the link as it was given, not that of its target.
    EXPECT_EQ(named.err, sample_gnu("d/link.tis") + summary(4, 1, 0, 0, 0));
}

TEST(Linter, ManyJobsGiveWhatOneGivesByteForByte) {
    Scratch scratch;
    mkdir(scratch.path("many").c_str(), 0755);
    const std::string sample = example("sample.tis");
    const std::string mistyped = example("mistyped.tis");
    std::vector<std::string> args = {"--check"};
    for (int k = 0; k < 60; ++k) {
        std::string bytes;
        // File k holds k % 7 + 1 copies of one example, mistyped.tis when k divides by 3 and
        // sample.tis otherwise: k = 4 gives five copies of sample.tis. Unequal sizes let workers
        // finish in another order than the list, which the output must not show.
        for (int r = 0; r <= k % 7; ++r) bytes += (k % 3 ? sample : mistyped);
        // Every fifth file is replaced by a long one: k = 5 gives 140000 letters before the
        // mistakes, k = 10 gives 70000.
        if (k % 5 == 0) bytes = std::string(70000 * (k % 2 + 1), 'a') + mistyped;  // bigger than a block
        const std::string name = "many/f" + std::to_string(k) + ".tis";
        write_whole_file(scratch.path(name), bytes);
        args.push_back(name);
    }
    for (const char* format : {"gnu", "plain", "jsonl"}) {
        std::vector<std::string> one = args, eight = args;
        one.insert(one.end(), {"--format", format, "-j", "1"});
        eight.insert(eight.end(), {"--format", format, "-j", "8"});
        const ProgramResult a = run_program(scratch, one);
        const ProgramResult b = run_program(scratch, eight);
        // Makes sure there is enough output for a mix-up between workers to be visible.
        EXPECT_GT(a.err.size(), 10000u);
        EXPECT_EQ(a.out, b.out) << format;
        EXPECT_EQ(a.err, b.err) << format;
        EXPECT_EQ(a.status, 2);
        EXPECT_EQ(b.status, 2);
    }
}

// --diff applied by the real patch and git apply gives what -i gives.
TEST(Linter, DiffAppliedByPatchAndGitGivesWhatInPlaceGives) {
    Scratch scratch;
    // The copies are made before any run, so patch, git and -i start from the same bytes. --diff
    // ends with status 2 when there are changes, and the "||" keeps set -e from stopping the
    // script there. It runs inside src so the names in the diff are relative to it, and -p1 strips
    // the a/ and b/ in front. The .git folder is removed before the comparison because diff -r
    // would report it as a difference.
    const ProgramResult r = run_shell(scratch,
        "set -e\n"
        "mkdir src\n"
        "cp '" EXAMPLES_DIR "/mistyped.tis' src/a.tis\n"
        "cp '" EXAMPLES_DIR "/sample.tis' src/b.tis\n"
        "cp '" EXAMPLES_DIR "/sample.utf8.txt' src/u.txt\n"
        "printf 'clean\\n' > src/clean.txt\n"
        "printf '\\340\\340\\241' > src/no-line-feed.tis\n"
        "printf '\\340\\340\\241\\n' > 'src/tab\there.tis'\n"
        "printf '\\340\\340\\241\\n' > \"src/$(printf '\\340\\270\\201')\\\"q\\\"\\\\x.tis\"\n"
        "for k in 1 2 3 4 5 6 7 8 9; do printf 'ascii line\\n'; done > src/long.tis\n"
        "cat '" EXAMPLES_DIR "/mistyped.tis' >> src/long.tis\n"
        "for k in 1 2 3 4 5 6 7 8 9; do printf 'ascii line\\n'; done >> src/long.tis\n"
        "cat '" EXAMPLES_DIR "/mistyped.tis' >> src/long.tis\n"
        "cp -r src by-patch; cp -r src by-git; cp -r src in-place\n"
        "(cd src && status=0 && \"$G\" --diff . > ../changes.diff 2>/dev/null || status=$?; echo diff status $status)\n"
        "(cd by-patch && patch -s -p1 < ../changes.diff)\n"
        "(cd by-git && git init -q . && git apply ../changes.diff)\n"
        "(cd in-place && \"$G\" -i . 2>/dev/null)\n"
        "rm -rf by-git/.git\n"
        "diff -r by-patch in-place && diff -r by-git in-place && echo same\n"
        "grep -c '^--- ' changes.diff\n"
        "grep -c 'No newline at end of file' changes.diff\n"
        "grep '^+++ ' changes.diff | grep tab\n"
        "cmp -s src/clean.txt in-place/clean.txt && echo clean kept\n");
    // Eight files go in and seven change, all but clean.txt, hence 7 "---" lines. The file without
    // a final line feed gives the marker twice, once for the old text and once for the new. The
    // real tab in a file name comes out as \t inside quotes, the form in which patch and git read
    // such names.
    EXPECT_EQ(r.out, "diff status 2\nsame\n7\n2\n+++ \"b/tab\\there.tis\"\nclean kept\n") << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(Linter, GithubStepSummaryIsAppended) {
    Scratch scratch;
    write_whole_file(scratch.path("a.tis"), example("sample.tis"));
    write_whole_file(scratch.path("table.md"), "before\n");
    // The ";" lets cat run whatever status the program ends with. The "before" line must still be
    // there, which tells appending from overwriting.
    const ProgramResult r = run_shell(scratch, "GITHUB_STEP_SUMMARY=table.md \"$G\" --format github a.tis 2>/dev/null; cat table.md");
    EXPECT_EQ(r.out,
              "before\n### glyphsort\n\n| | count |\n|---|---|\n| errors | 4 |\n| warnings | 0 |\n| notes | 0 |\n"
              "| files checked | 1 |\n| changed | 0 |\n| skipped | 0 |\n| failed | 0 |\n\n");
}

TEST(Linter, StandardInputInTheList) {
    Scratch scratch;
    const std::string sample = example("sample.tis");
    RunOptions options;
    // The options hold a pointer to the text, so the string must outlive the run; the same options
    // are pointed at another text for the second run.
    options.stdin_bytes = &sample;
    // "-" stands for standard input, and --label supplies the name its reports carry.
    const ProgramResult r = run_program(scratch, {"--label", "piped.tis", "-"}, options);
    EXPECT_EQ(r.err, sample_gnu("piped.tis") + summary(4, 1, 0, 0, 0));
    const std::string mistyped = "\xE0\xE0\xA1\x0A";
    options.stdin_bytes = &mistyped;
    const ProgramResult check = run_program(scratch, {"--check", "-s", "0", "--format", "jsonl", "-"}, options);
    // Without a label the input goes by the name "-", also in the notice of a pending change.
    EXPECT_EQ(check.out, "{\"type\":\"would-fix\",\"file\":\"-\"}\n");
    EXPECT_EQ(check.status, 2);
}

}  // namespace
