// Whole-program runs through the shell's redirections: standard output onto
// the input, closed standard streams, diagnostics that cannot be written, a
// directory as input, a small stack and a filesystem that fills up. Each
// case checks the exact status and messages and every file afterwards.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <string>
#include <vector>

#include "shell_runner.h"
#include "test_support.h"

namespace {

std::string example(const char* name) { return read_whole_file(std::string(EXAMPLES_DIR) + "/" + name); }

// What fixing examples/mistyped.tis reports: SARA E typed twice, twice.
const std::string mistyped_reports =
    "Error at 1,0: Leading Vowel was composed by replacing a glyph\n"
    "Error at 7,1: Leading Vowel was composed by replacing a glyph\n";
// What checking examples/sample.tis reports, worked out by hand from the pair rules.
const std::string sample_reports =
    "Error at 0,2: Line cannot start with Tone Marker\n"
    "Error at 4,3: Not Thai letter cannot be followed by Below Vowel 1\n"
    "Error at 2,4: Tone Marker cannot be followed by Tone Marker\n"
    "Error at 1,5: Leading Vowel cannot be followed by Leading Vowel\n";

struct NamedFile {
    std::string name;
    std::string bytes;
};

struct ShellCase {
    const char* script;
    std::string out;
    std::string err;
    int status;
    std::vector<NamedFile> after;     // files that must hold exactly these bytes
    std::vector<std::string> absent;  // files that must not exist
};

// Every script runs in a fresh folder holding `in` (examples/mistyped.tis),
// `sample` (examples/sample.tis), `keep` ("keep\n") and the folder `adir`.
void run_cases(const std::vector<ShellCase>& cases) {
    const std::string in = example("mistyped.tis");
    for (const ShellCase& c : cases) {
        Scratch scratch;
        write_whole_file(scratch.path("in"), in);
        write_whole_file(scratch.path("sample"), example("sample.tis"));
        write_whole_file(scratch.path("keep"), "keep\n");
        mkdir(scratch.path("adir").c_str(), 0755);
        ProgramResult r = run_shell(scratch, c.script);
        EXPECT_EQ(r.status, c.status) << c.script;
        EXPECT_TRUE(same_bytes(c.out, r.out)) << c.script << ": standard output";
        EXPECT_TRUE(same_bytes(c.err, r.err)) << c.script << ": standard error";
        EXPECT_TRUE(same_bytes(in, read_whole_file(scratch.path("in")))) << c.script << ": the input";
        bool keep_changes = false;
        for (const NamedFile& f : c.after) keep_changes |= f.name == "keep";
        if (!keep_changes) {
            EXPECT_TRUE(same_bytes("keep\n", read_whole_file(scratch.path("keep")))) << c.script << ": keep";
        }
        for (const NamedFile& f : c.after) {
            EXPECT_TRUE(file_exists(scratch.path(f.name))) << c.script << ": " << f.name;
            EXPECT_TRUE(same_bytes(f.bytes, read_whole_file(scratch.path(f.name)))) << c.script << ": " << f.name;
        }
        for (const std::string& name : c.absent) EXPECT_FALSE(file_exists(scratch.path(name))) << c.script << ": " << name;
    }
}

TEST(StandardOutputOntoTheInput, IsRefusedBeforeAnythingIsWritten) {
    const std::string refused = "Input file 'in' is also the output file\n";
    run_cases({
        {"exec \"$G\" -f -r in >> in", "", refused, 1, {}, {}},
        {"exec \"$G\" -f -r in 1<> in", "", refused, 1, {}, {}},
        {"exec \"$G\" -f -r in -w - 1<> in", "", refused, 1, {}, {}},
        {"exec \"$G\" -r in >> in", "", refused, 1, {}, {}},
        {"ln in hard && exec \"$G\" -f -r in >> hard", "", refused, 1, {}, {}},
        {"ln -s in soft && exec \"$G\" -f -r soft >> in", "", "Input file 'soft' is also the output file\n", 1, {}, {}},
        {"exec \"$G\" -f -r - < in >> in", "", "Input file '-' is also the output file\n", 1, {}, {}},
        {"exec \"$G\" -f -r - -w - < in 1<> in", "", "Input file '-' is also the output file\n", 1, {}, {}},
    });
}

TEST(StandardOutputOntoTheInput, OtherFilesPipesAndDevicesStayFine) {
    const std::string fixed = example("mistyped.fixed.tis");
    run_cases({
        {"exec \"$G\" -f -r in >> keep", "", mistyped_reports, 0, {{"keep", "keep\n" + fixed}}, {}},
        {"exec \"$G\" -f -r in 1<> keep", "", mistyped_reports, 0, {{"keep", fixed}}, {}},
        {"\"$G\" -f -r in | cat", fixed, mistyped_reports, 0, {}, {}},
        {"exec \"$G\" -f -r in > /dev/null", "", mistyped_reports, 0, {}, {}},
        {"exec \"$G\" -f -r - < in", fixed, mistyped_reports, 0, {}, {}},
    });
}

TEST(ClosedStandardStreams, NoFileTakesTheirPlace) {
    const std::string fixed = example("mistyped.fixed.tis");
    run_cases({
        // A closed standard error is like 2>/dev/null: the output holds the
        // fixed text alone.
        {"exec \"$G\" -f -r in -w out 2>&-", "", "", 0, {{"out", fixed}}, {}},
        {"exec \"$G\" -f -r - -w out < in 2>&-", "", "", 0, {{"out", fixed}}, {}},
        {"exec \"$G\" -r sample -w out 2>&-", "", "", 0, {{"out", ""}}, {}},
        {"exec \"$G\" -r missing -w out 2>&-", "", "", 1, {}, {"out"}},
        // A closed standard output takes no fixed text, not even an empty
        // one; check mode writes none.
        {"exec \"$G\" -f -r in >&-", "", mistyped_reports + "Could not write to standard output\n", 1, {}, {}},
        {": > empty && exec \"$G\" -f -r empty >&-", "", "Could not write to standard output\n", 1, {}, {}},
        {"exec \"$G\" -r sample >&-", "", sample_reports, 0, {}, {}},
        {"exec \"$G\" -f -r in -w out >&-", "", mistyped_reports, 0, {{"out", fixed}}, {}},
        // A closed standard input is refused when it is opened.
        {"exec \"$G\" -f -r - -w keep <&-", "", "Could not read '-'\n", 1, {{"keep", "keep\n"}}, {}},
        {"exec \"$G\" -f -r - -w out <&- 2>&-", "", "", 1, {}, {"out"}},
        // A path to a closed standard stream names that stream, not the
        // placeholder that stands in its place: nothing checked is no
        // success, and fixed text written nowhere is no success either.
        {"exec \"$G\" -f -r /dev/stdin -w keep <&-", "", "Could not read '/dev/stdin'\n", 1, {{"keep", "keep\n"}}, {}},
        {"exec \"$G\" -r /dev/fd/0 <&-", "", "Could not read '/dev/fd/0'\n", 1, {}, {}},
        {"exec \"$G\" -f -r in -w /dev/stdout >&-", "", mistyped_reports + "Could not write to '/dev/stdout'\n", 1, {}, {}},
        {": > empty && exec \"$G\" -f -r empty -w /dev/fd/1 >&-", "", "Could not write to '/dev/fd/1'\n", 1, {}, {}},
        {"exec \"$G\" -r sample -w /dev/stdout >&-", "", sample_reports, 0, {}, {}},
        // /dev/null named for itself stays fine.
        {"exec \"$G\" -f -r in -w /dev/null >&-", "", mistyped_reports, 0, {}, {}},
        {"exec \"$G\" -r /dev/null <&-", "", "", 0, {}, {}},
    });
}

TEST(DiagnosticsThatCannotBeWritten, FailTheRunAfterItsEnd) {
    const std::string fixed = example("mistyped.fixed.tis");
    run_cases({
        {"exec \"$G\" -r sample 2>/dev/full", "", "", 1, {}, {}},
        {"exec \"$G\" -e -r sample 2>/dev/full", "", "", 1, {}, {}},
        // The text output is not at fault: it is written to the end.
        {"exec \"$G\" -f -r in -w out 2>/dev/full", "", "", 1, {{"out", fixed}}, {}},
        {"exec \"$G\" -f -r in 2>/dev/full", fixed, "", 1, {}, {}},
        {"printf 'a\\377b' > bad && exec \"$G\" -u -r bad 2>/dev/full", "", "", 1, {}, {}},
        {"exec \"$G\" -r sample 2>/dev/null", "", "", 0, {}, {}},
        {"exec \"$G\" -e -r sample 2>/dev/null", "", "", 2, {}, {}},
    });
}

// -w is opened (made when missing) at setup, but emptied only once the
// input's first read has succeeded: an input that cannot be read at all
// leaves the file as it was. An empty input reads successfully.
TEST(OutputFile, IsEmptiedOnlyAfterTheFirstRead) {
    const std::string fixed = example("mistyped.fixed.tis");
    run_cases({
        {"exec \"$G\" -f -r /proc/self/mem -w keep", "", "Could not read '/proc/self/mem'\n", 1, {{"keep", "keep\n"}}, {}},
        {"exec \"$G\" -r /proc/self/mem -w keep", "", "Could not read '/proc/self/mem'\n", 1, {{"keep", "keep\n"}}, {}},
        {"exec \"$G\" -u -f -r /proc/self/mem -w keep", "", "Could not read '/proc/self/mem'\n", 1, {{"keep", "keep\n"}}, {}},
        {"exec \"$G\" -f -r /proc/self/mem -w out", "", "Could not read '/proc/self/mem'\n", 1, {{"out", ""}}, {}},
        {": > empty && exec \"$G\" -f -r empty -w keep", "", "", 0, {{"keep", ""}}, {}},
        // Check mode writes nothing: an existing -w file is left as it was.
        {"exec \"$G\" -r sample -w keep", "", sample_reports, 0, {{"keep", "keep\n"}}, {}},
        {"exec \"$G\" -f -r in -w keep", "", mistyped_reports, 0, {{"keep", fixed}}, {}},
        {"exec \"$G\" -f -r - -w keep < in", "", mistyped_reports, 0, {{"keep", fixed}}, {}},
        // A device that reads as empty empties the file, as an empty file does.
        {"exec \"$G\" -f -r /dev/null -w keep", "", "", 0, {{"keep", ""}}, {}},
    });
}

// As a user who is not root, what -w cannot open for writing is refused
// before anything is read or written; the Python module's path
// destinations refuse the same.
TEST(OutputFile, WhatCannotBeWrittenIsRefusedForAUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, for setpriv";
    // The scratch folder is opened to the user; the setup runs as root.
    run_cases({
        {"chmod 755 . && chmod 444 keep && setpriv --reuid=nobody --regid=nogroup --clear-groups \"$G\" -f -r in -w keep",
         "", "Could not write to 'keep'\n", 1, {{"keep", "keep\n"}}, {}},
        {"chmod 755 . && chmod 444 keep && setpriv --reuid=nobody --regid=nogroup --clear-groups \"$G\" -r sample -w keep",
         "", "Could not write to 'keep'\n", 1, {{"keep", "keep\n"}}, {}},
        {"chmod 755 . && setpriv --reuid=nobody --regid=nogroup --clear-groups \"$G\" -f -r in -w out", "",
         "Could not write to 'out'\n", 1, {}, {"out"}},
    });
}

// A file name or --label with a line feed cannot forge a record in the gnu
// form: a name with a byte below 0x20 or 0x7F is written with C escapes, its
// backslashes doubled; every report stays one line. The lines are the
// README's for examples/sample.tis, under the escaped name.
TEST(GnuForm, NamesCannotForgeRecords) {
    const std::string lines[] = {
        ":2:1: error: Line cannot start with Tone Marker (U+0E48 THAI CHARACTER MAI EK) [line-start]\n",
        ":3:5: error: Not Thai letter cannot be followed by Below Vowel 1 (U+0E38 THAI CHARACTER SARA U after U+0020 SPACE) [pair-order]\n",
        ":4:3: error: Tone Marker cannot be followed by Tone Marker (U+0E49 THAI CHARACTER MAI THO after U+0E48 THAI CHARACTER MAI EK) [pair-order]\n",
        ":5:2: error: Leading Vowel cannot be followed by Leading Vowel (U+0E40 THAI CHARACTER SARA E after U+0E40 THAI CHARACTER SARA E) [pair-order]\n",
    };
    const auto reports_of = [&](const std::string& name) {
        std::string text;
        for (const std::string& line : lines) text += name + line;
        return text;
    };
    run_cases({
        {"n=$(printf 'x\\nREADME.md:1:1: error: forged [pair-order]\\ny') && cp sample \"$n\" && exec \"$G\" --format gnu -r \"$n\"",
         "", reports_of("x\\nREADME.md:1:1: error: forged [pair-order]\\ny"), 0, {}, {}},
        {"exec \"$G\" --format gnu -r - --label \"$(printf 'a\\tb\\033c\\177d\\\\e')\" < sample", "",
         reports_of("a\\tb\\x1Bc\\x7Fd\\\\e"), 0, {}, {}},
        {"cp sample 'a\\b.txt' && exec \"$G\" --format gnu -r 'a\\b.txt'", "", reports_of("a\\b.txt"), 0, {}, {}},
        {"exec \"$G\" --format gnu -r - --label 'x\\ny' < sample", "", reports_of("x\\ny"), 0, {}, {}},
    });
}

TEST(DirectoryAsInput, IsRefusedBeforeTheOutputIsMade) {
    run_cases({
        {"exec \"$G\" -r adir -w keep", "", "Could not read 'adir'\n", 1, {{"keep", "keep\n"}}, {}},
        {"exec \"$G\" -f -r adir -w keep", "", "Could not read 'adir'\n", 1, {{"keep", "keep\n"}}, {}},
        {"exec \"$G\" -f -r adir -w out", "", "Could not read 'adir'\n", 1, {}, {"out"}},
        {"exec \"$G\" -f -r - -w keep < adir", "", "Could not read '-'\n", 1, {{"keep", "keep\n"}}, {}},
    });
}

// The limit leaves room for the C library's start-up and little else: a
// large buffer on the stack ends the run with SIGSEGV. Each mode gives
// exactly what it gives without the limit. The environment is emptied,
// since it lies on the same stack.
TEST(SmallStack, EveryModeRunsIn64KiB) {
    const std::string modes[] = {
        "-r sample", "-f -r in", "-f -r - -w out < in", "-u -f -r utf8", "-u -r utf8", "-s 1 -u -f -r in",
        "-i -r copy",
    };
    for (const std::string& mode : modes) {
        std::string results[2];
        for (int limited = 0; limited <= 1; ++limited) {
            Scratch scratch;
            write_whole_file(scratch.path("in"), example("mistyped.tis"));
            write_whole_file(scratch.path("copy"), example("mistyped.tis"));
            write_whole_file(scratch.path("sample"), example("sample.tis"));
            write_whole_file(scratch.path("utf8"), example("sample.utf8.txt"));
            std::string script = std::string(limited ? "ulimit -s 64 && " : "") + "exec env -i \"$G\" " + mode;
            ProgramResult r = run_shell(scratch, script);
            EXPECT_EQ(r.status, 0) << script << "\n" << r.err;
            results[limited] = r.out + "|" + r.err + "|" + read_whole_file(scratch.path("out")) + "|" +
                               read_whole_file(scratch.path("copy"));
        }
        EXPECT_TRUE(same_bytes(results[0], results[1])) << mode;
    }
}

// A real filesystem that fills up: a tmpfs of 64 KiB. Mounting needs root;
// elsewhere the test is skipped.
struct SmallFilesystem {
    std::string dir;
    bool mounted = false;
    explicit SmallFilesystem(const std::string& where) : dir(where) {
        mkdir(dir.c_str(), 0755);
        mounted = mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    ~SmallFilesystem() {
        if (mounted) umount(dir.c_str());
    }
};

TEST(FullFilesystem, AReportCutShortFailsAndHasNoGaps) {
    Scratch scratch;
    SmallFilesystem small(scratch.path("small"));
    if (!small.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
    // 5000 lines that each open with a tone mark: about 250 KB of report.
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "\xE8\xA1\n";
    write_whole_file(scratch.path("in"), text);
    ProgramResult whole = run_shell(scratch, "exec \"$G\" -r in");
    ASSERT_EQ(whole.status, 0);
    ASSERT_GT(whole.err.size(), 200000u);
    ProgramResult cut = run_shell(scratch, "exec \"$G\" -r in 2> small/report");
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.err, "");
    const std::string report = read_whole_file(scratch.path("small/report"));
    EXPECT_GT(report.size(), 0u);
    EXPECT_LT(report.size(), whole.err.size());
    // What reached the disk is the report up to the failure, nothing after.
    EXPECT_TRUE(same_bytes(whole.err.substr(0, report.size()), report));
}

TEST(FullFilesystem, InPlaceFixThatDoesNotFitLeavesTheFile) {
    Scratch scratch;
    SmallFilesystem small(scratch.path("small"));
    if (!small.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
    // 40 KiB that need fixing: the fixed copy does not fit beside the file.
    std::string text;
    while (text.size() < 40 * 1024) text += "\xA1\xE8\xD4\n";
    write_whole_file(scratch.path("small/in"), text);
    ProgramResult r = run_shell(scratch, "exec \"$G\" -i -r small/in");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(same_bytes("Could not write to 'small/in'\n", r.err));
    EXPECT_TRUE(same_bytes(text, read_whole_file(scratch.path("small/in"))));
    EXPECT_EQ(folder_names(scratch.path("small")), std::vector<std::string>{"in"});
}

}  // namespace
