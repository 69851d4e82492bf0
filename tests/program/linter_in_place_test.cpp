// Whole-program runs of -i over many files: its failures written in the
// chosen form after the file's reports, in the order of the paths; -j N
// giving byte for byte what -j 1 gives, files included; and the summary line
// of the file-list form whatever the mode. The report lines are those of the
// -r run of the same file (an independent path through the program), the
// failure lines those the README gives for each form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_runner.h"
#include "shell_runner.h"
#include "test_support.h"

namespace {

std::string example(const char* name) { return read_whole_file(std::string(EXAMPLES_DIR) + "/" + name); }

// Lines whose tone mark comes before the vowel: fixed without a report.
std::string tone_before_vowel(size_t at_least) {
    std::string text;
    while (text.size() < at_least) text += "\xA1\xE8\xD4\n";
    return text;
}

std::string summary(const char* format, int errors, int warnings, int notes, int files, int changed, int failed) {
    auto count = [](int n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); };
    const std::string counts = count(errors, "error", "errors") + ", " + count(warnings, "warning", "warnings") + ", " +
                               count(notes, "note", "notes") + "; " + count(files, "file checked", "files checked") + ", " +
                               std::to_string(changed) + " changed, 0 skipped, " + std::to_string(failed) + " failed\n";
    if (std::string(format) == "jsonl")
        return "{\"type\":\"summary\",\"errors\":" + std::to_string(errors) + ",\"warnings\":" + std::to_string(warnings) +
               ",\"notes\":" + std::to_string(notes) + ",\"files\":" + std::to_string(files) + ",\"changed\":" +
               std::to_string(changed) + ",\"skipped\":0,\"failed\":" + std::to_string(failed) + "}\n";
    if (std::string(format) == "github") return "::notice title=glyphsort summary::" + counts;
    return "glyphsort: " + counts;
}

// A failure about `file` in each form: the plain message, or the reason.
std::string failure(const char* format, const std::string& file, const std::string& plain, const std::string& reason) {
    const std::string f = format;
    if (f == "jsonl") return "{\"file\":\"" + file + "\",\"severity\":\"fatal\",\"message\":\"" + reason + "\"}\n";
    if (f == "github") return "::error file=" + file + ",title=glyphsort::" + reason + "\n";
    if (f == "gnu") return "glyphsort: " + file + ": " + reason + "\n";
    return plain;
}

// The fix mode reports of the -r run of `name`, in `format`.
std::string reports_of(const Scratch& scratch, const char* format, const std::string& name) {
    return run_program(scratch, {"--format", format, "-f", "-r", name, "-w", "/dev/null"}).err;
}

// Every way -i refuses or fails, for a file between two that are fixed: the
// failure comes after the reports of the files before it and before those
// of the files after it, in each form; plain keeps the -r run's messages.
TEST(LinterInPlace, FailuresInTheChosenFormInOrder) {
    const std::string mistyped = example("mistyped.tis");
    const std::string sample = example("sample.tis");
    const struct {
        const char* name;
        std::string path;  // the file that fails
        std::string plain;
        std::string reason;
    } failures[] = {
        {"missing", "missing", "Could not open 'missing'\n", "No such file or directory"},
        {"not a regular file", "/dev/null", "Cannot fix '/dev/null' in place: not a regular file\n",
         "cannot fix in place: not a regular file"},
        {"an open descriptor", "/dev/stdin", "Cannot fix '/dev/stdin' in place: it names an open descriptor, not a file\n",
         "cannot fix in place: it names an open descriptor, not a file"},
    };
    for (const char* format : {"plain", "gnu", "jsonl", "github"}) {
        for (const auto& c : failures) {
            Scratch scratch;
            write_whole_file(scratch.path("a.tis"), mistyped);
            write_whole_file(scratch.path("b.tis"), sample);
            const std::string a_reports = reports_of(scratch, format, "a.tis");
            const std::string b_reports = reports_of(scratch, format, "b.tis");
            const ProgramResult fixed_a = run_program(scratch, {"-f", "-r", "a.tis"});
            const ProgramResult fixed_b = run_program(scratch, {"-f", "-r", "b.tis"});
            for (const char* jobs : {"1", "3"}) {
                write_whole_file(scratch.path("a.tis"), mistyped);
                write_whole_file(scratch.path("b.tis"), sample);
                const ProgramResult r = run_program(scratch, {"--format", format, "-j", jobs, "-i", "a.tis", c.path, "b.tis"});
                const std::string header = std::string(format) == "plain" ? "==> " : "";
                std::string err;
                if (header.empty()) {
                    err = a_reports + failure(format, c.path, c.plain, c.reason) + b_reports;
                } else {
                    err = "==> a.tis <==\n" + a_reports + "==> " + c.path + " <==\n" + c.plain + "==> b.tis <==\n" + b_reports;
                }
                // mistyped.tis: two notes; sample.tis: one warning, one note.
                err += summary(format, 0, 1, 3, 2, 2, 1);
                EXPECT_EQ(r.out, "") << format << " " << c.name;
                EXPECT_EQ(r.err, err) << format << " " << c.name << " -j " << jobs;
                EXPECT_EQ(r.status, 1) << format << " " << c.name;
                EXPECT_EQ(read_whole_file(scratch.path("a.tis")), fixed_a.out) << format << " " << c.name;
                EXPECT_EQ(read_whole_file(scratch.path("b.tis")), fixed_b.out) << format << " " << c.name;
            }
        }
    }
}

// A write that fails half way (the file size limit): the failure comes
// after the file's reports, the file as it was, in each form; with -r too.
TEST(LinterInPlace, AWriteFailureComesAfterTheFilesReports) {
    const std::string text = example("mistyped.tis") + tone_before_vowel(300000);
    for (const char* format : {"plain", "gnu", "jsonl", "github"}) {
        Scratch scratch;
        write_whole_file(scratch.path("big.tis"), text);
        const std::string reports = reports_of(scratch, format, "big.tis");
        const std::string fail = failure(format, "big.tis", "Could not write to 'big.tis'\n", "write error");
        const std::string f = format;
        const ProgramResult list = run_shell(scratch, "trap '' XFSZ && ulimit -f 200 && exec \"$G\" --format " + f + " -i big.tis");
        EXPECT_EQ(list.err, (f == "plain" ? "==> big.tis <==\n" : "") + reports + fail + summary(format, 0, 0, 2, 1, 0, 1)) << f;
        EXPECT_EQ(list.status, 1) << f;
        EXPECT_EQ(read_whole_file(scratch.path("big.tis")), text) << f;
        const ProgramResult single = run_shell(scratch, "trap '' XFSZ && ulimit -f 200 && exec \"$G\" --format " + f + " -i -r big.tis");
        EXPECT_EQ(single.err, reports + fail) << f;
        EXPECT_EQ(single.status, 1) << f;
        EXPECT_EQ(read_whole_file(scratch.path("big.tis")), text) << f;
        EXPECT_EQ(folder_names(scratch.dir), std::vector<std::string>{"big.tis"}) << f;
    }
}

// Many files fixed in place by 8 workers: standard output, standard error,
// the status and every file are those of one worker, and each file is what
// the -r run makes of it.
TEST(LinterInPlace, ManyWorkersGiveWhatOneGives) {
    const std::vector<std::string> texts = {
        example("sample.tis"), example("mistyped.tis"), example("mistyped.fixed.tis"), example("thai_lines.tis"),
        example("sample.utf8.txt"), tone_before_vowel(200000), "\xA1\xD2\xC3\x0A", "", example("sample.tis") + tone_before_vowel(90000)};
    auto fill = [&](const Scratch& scratch) {
        ASSERT_EQ(mkdir(scratch.path("d").c_str(), 0755), 0);
        for (int k = 0; k < 48; ++k) {
            const std::string name = (k % 3 == 0 ? "d/f" : "f") + std::to_string(100 + k) + ".txt";
            write_whole_file(scratch.path(name), texts[static_cast<size_t>(k) % texts.size()]);
        }
    };
    for (const char* format : {"gnu", "plain", "jsonl", "github"}) {
        Scratch one, many;
        fill(one);
        fill(many);
        std::vector<std::string> args = {"--format", format, "-i", "-s", "1", "d", "missing"};
        for (int k = 0; k < 48; ++k)
            if (k % 3 != 0) args.push_back("f" + std::to_string(100 + k) + ".txt");
        args.push_back("/dev/null");
        std::vector<std::string> one_args = args, many_args = args;
        one_args.insert(one_args.begin(), {"-j", "1"});
        many_args.insert(many_args.begin(), {"-j", "8"});
        const ProgramResult r1 = run_program(one, one_args);
        const ProgramResult r8 = run_program(many, many_args);
        EXPECT_EQ(r1.status, 1) << format;
        EXPECT_EQ(r8.status, r1.status) << format;
        EXPECT_EQ(r8.out, r1.out) << format;
        EXPECT_TRUE(same_bytes(r1.err, r8.err)) << format;
        Scratch reference;
        for (int k = 0; k < 48; ++k) {
            const std::string name = (k % 3 == 0 ? "d/f" : "f") + std::to_string(100 + k) + ".txt";
            const std::string& text = texts[static_cast<size_t>(k) % texts.size()];
            write_whole_file(reference.path("t"), text);
            const bool utf8 = text == example("sample.utf8.txt");
            std::vector<std::string> fix = {"-f", "-s", "1", "-r", "t"};
            if (utf8) fix.push_back("-u");
            const std::string fixed = run_program(reference, fix).out;
            EXPECT_EQ(read_whole_file(one.path(name)), fixed) << format << " " << name;
            EXPECT_EQ(read_whole_file(many.path(name)), fixed) << format << " " << name;
        }
        EXPECT_EQ(folder_names(many.path("d")), folder_names(one.path("d"))) << format;
        EXPECT_EQ(folder_names(many.dir), folder_names(one.dir)) << format;
    }
}

// The file-list form ends with its summary line whatever the mode, also
// when its one file runs as the -r run does (its fixed text to standard
// output or to -w): the lines before it are that run's, and no file is
// rewritten in place, so none changed.
TEST(LinterInPlace, TheSummaryLineInEveryMode) {
    Scratch scratch;
    write_whole_file(scratch.path("a.tis"), example("sample.tis"));
    const std::string fixed = run_program(scratch, {"-f", "-r", "a.tis"}).out;
    for (const char* format : {"gnu", "plain", "jsonl", "github"}) {
        const std::string f = format;
        const ProgramResult fix_ref = run_program(scratch, {"--format", format, "-f", "-r", "a.tis"});
        const ProgramResult check_ref = run_program(scratch, {"--format", format, "-r", "a.tis"});
        const struct {
            std::vector<std::string> args;
            std::string out;
            std::string err;
            int status;
        } cases[] = {
            {{"--format", f, "-f", "a.tis"}, fixed, fix_ref.err + summary(format, 0, 1, 1, 1, 0, 0), 0},
            {{"--format", f, "-e", "-f", "a.tis"}, fixed, fix_ref.err + summary(format, 0, 1, 1, 1, 0, 0), 2},
            {{"--format", f, "-f", "a.tis", "-w", "out"}, "", fix_ref.err + summary(format, 0, 1, 1, 1, 0, 0), 0},
            {{"--format", f, "a.tis", "-w", "out2"}, "", check_ref.err + summary(format, 4, 0, 0, 1, 0, 0), 0},
            {{"--format", f, "--summary", "-f", "-r", "a.tis"}, fixed, fix_ref.err + summary(format, 0, 1, 1, 1, 0, 0), 0},
            {{"--format", f, "-f", "missing"}, "",
             failure(format, "missing", "Could not open 'missing'\n", "No such file or directory") + summary(format, 0, 0, 0, 0, 0, 1), 1},
        };
        for (const auto& c : cases) {
            const ProgramResult r = run_program(scratch, c.args);
            EXPECT_EQ(r.out, c.out) << f << " " << c.args[2];
            EXPECT_EQ(r.err, c.err) << f << " " << c.args[2];
            EXPECT_EQ(r.status, c.status) << f << " " << c.args[2];
        }
        EXPECT_EQ(read_whole_file(scratch.path("out")), fixed);
        EXPECT_EQ(read_whole_file(scratch.path("out2")), "");
        EXPECT_EQ(read_whole_file(scratch.path("a.tis")), example("sample.tis"));
    }
    // Without the file list or --summary, the -r run as it always was.
    const ProgramResult plain = run_program(scratch, {"-f", "-r", "a.tis"});
    EXPECT_EQ(plain.err, "Error at 2,3: Tone Marker was composed by replacing a glyph\n"
                         "Error at 1,4: Leading Vowel was composed by replacing a glyph\n");
}

}  // namespace
