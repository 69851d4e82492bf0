// Fixing a file in place (-i): the fixed text replaces the file only after a
// run that read, wrote and flushed everything; the file keeps its mode, its
// owner and its links; an unchanged text leaves the file untouched; any
// failure or signal leaves the original byte for byte and no temporary file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "shell_runner.h"
#include "test_support.h"

namespace {

std::string example(const char* name) { return read_whole_file(std::string(EXAMPLES_DIR) + "/" + name); }

const std::string mistyped_reports =
    "Error at 1,0: Leading Vowel was composed by replacing a glyph\n"
    "Error at 7,1: Leading Vowel was composed by replacing a glyph\n";
const std::string with_output = "Invalid parameter `-i`.\nCannot be combined with -w\n";

struct stat stat_of(const std::string& path) {
    struct stat st = {};
    lstat(path.c_str(), &st);
    return st;
}

// Lines of a consonant with its tone mark typed before its vowel: each is
// fixed (the vowel goes first) without a report, so the fixed text differs
// from the input in every line and standard error stays empty.
std::string tone_before_vowel(size_t at_least) {
    std::string text;
    while (text.size() < at_least) text += "\xA1\xE8\xD4\n";
    return text;
}

TEST(InPlace, ReplacesTheFileKeepingModeAndOwner) {
    Scratch scratch;
    write_whole_file(scratch.path("in"), example("mistyped.tis"));
    chmod(scratch.path("in").c_str(), 0640);
    // Only root can give a file away; as root the file belongs to someone
    // else first, so that keeping the owner is seen.
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(scratch.path("in").c_str(), 4321, 4322), 0);
    }
    const struct stat before = stat_of(scratch.path("in"));
    ProgramResult r = run_program(scratch, {"-i", "-r", "in"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(same_bytes(mistyped_reports, r.err));
    EXPECT_TRUE(same_bytes(example("mistyped.fixed.tis"), read_whole_file(scratch.path("in"))));
    const struct stat after = stat_of(scratch.path("in"));
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    if (root) {
        EXPECT_EQ(after.st_uid, 4321u);
    }
    EXPECT_NE(after.st_ino, before.st_ino) << "a new file took the name";
    EXPECT_EQ(folder_names(scratch.dir), std::vector<std::string>{"in"});
}

TEST(InPlace, FollowsASymbolicLinkAndKeepsIt) {
    Scratch scratch;
    mkdir(scratch.path("texts").c_str(), 0755);
    write_whole_file(scratch.path("texts/real"), example("mistyped.tis"));
    ASSERT_EQ(symlink("texts/real", scratch.path("link").c_str()), 0);
    ProgramResult r = run_program(scratch, {"-i", "-r", "link"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(same_bytes(mistyped_reports, r.err));
    EXPECT_TRUE(S_ISLNK(stat_of(scratch.path("link")).st_mode));
    char target[64] = {};
    ASSERT_GT(readlink(scratch.path("link").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "texts/real");
    EXPECT_TRUE(same_bytes(example("mistyped.fixed.tis"), read_whole_file(scratch.path("texts/real"))));
    EXPECT_EQ(folder_names(scratch.dir), (std::vector<std::string>{"link", "texts"}));
    EXPECT_EQ(folder_names(scratch.path("texts")), std::vector<std::string>{"real"});
}

TEST(InPlace, OtherHardLinksKeepTheOldText) {
    Scratch scratch;
    write_whole_file(scratch.path("in"), example("mistyped.tis"));
    ASSERT_EQ(link(scratch.path("in").c_str(), scratch.path("other").c_str()), 0);
    ProgramResult r = run_program(scratch, {"-i", "-r", "in"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(same_bytes(example("mistyped.fixed.tis"), read_whole_file(scratch.path("in"))));
    EXPECT_TRUE(same_bytes(example("mistyped.tis"), read_whole_file(scratch.path("other"))));
}

TEST(InPlace, UnchangedTextLeavesTheFileUntouched) {
    Scratch scratch;
    const std::string text = example("mistyped.fixed.tis");
    write_whole_file(scratch.path("in"), text);
    // A time in the past, to the nanosecond, that any write would replace.
    const struct timespec times[2] = {{1000000000, 123456789}, {1000000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, scratch.path("in").c_str(), times, 0), 0);
    const struct stat before = stat_of(scratch.path("in"));
    ProgramResult r = run_program(scratch, {"-i", "-r", "in"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const struct stat after = stat_of(scratch.path("in"));
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(after.st_mtim.tv_nsec, 123456789);
    EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
    EXPECT_TRUE(same_bytes(text, read_whole_file(scratch.path("in"))));
    EXPECT_EQ(folder_names(scratch.dir), std::vector<std::string>{"in"});
}

// The limit of `ulimit -f` counts 512-byte blocks in sh; with SIGXFSZ
// ignored a write past it fails with EFBIG, with the default action the
// signal ends the run. Either way the file stays as it was.
TEST(InPlace, WriteFailureHalfWayLeavesTheOriginal) {
    const std::string text = tone_before_vowel(1 << 20);
    const struct {
        const char* script;
        std::string err;
        int status;
    } cases[] = {
        {"trap '' XFSZ && ulimit -f 200 && exec \"$G\" -i -r in", "Could not write to 'in'\n", 1},
        {"ulimit -f 200 && exec \"$G\" -i -r in", "", 128 + SIGXFSZ},
    };
    for (const auto& c : cases) {
        Scratch scratch;
        write_whole_file(scratch.path("in"), text);
        ProgramResult r = run_shell(scratch, c.script);
        EXPECT_EQ(r.status, c.status) << c.script;
        EXPECT_TRUE(same_bytes(c.err, r.err)) << c.script;
        EXPECT_TRUE(same_bytes(text, read_whole_file(scratch.path("in")))) << c.script;
        EXPECT_EQ(folder_names(scratch.dir), std::vector<std::string>{"in"}) << c.script;
    }
}

TEST(InPlace, ReadFailureHalfWayLeavesTheOriginal) {
    Scratch scratch;
    const std::string text = tone_before_vowel(1 << 20);
    write_whole_file(scratch.path("in"), text);
    // The preloaded read fails once 200000 bytes of the file have been read.
    std::string script = "LD_PRELOAD='" FAILING_READ "' FAILING_READ_AFTER=200000 "
                         "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" "
                         "exec \"$G\" -i -r in";
    ProgramResult r = run_shell(scratch, script);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(same_bytes("Could not read 'in'\n", r.err));
    EXPECT_TRUE(same_bytes(text, read_whole_file(scratch.path("in"))));
    EXPECT_EQ(folder_names(scratch.dir), std::vector<std::string>{"in"});
}

// The run is held with its temporary file open: its standard error is a
// pipe that the test does not read, and the input has far more reports than
// a pipe holds. Once the temporary file is there, the signal is sent; for
// SIGPIPE the test closes its end of the pipe instead.
TEST(InPlace, SignalWhileTheTemporaryFileExistsLeavesTheOriginal) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "\xE8\xA1\xE8\xD4\n";
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        Scratch scratch;
        write_whole_file(scratch.path("in"), text);
        int err_pipe[2];
        ASSERT_EQ(pipe(err_pipe), 0);
        pid_t child = fork();
        if (child == 0) {
            if (chdir(scratch.dir.c_str()) != 0) _exit(126);
            default_signals();
            dup2(err_pipe[1], 2);
            close(err_pipe[0]);
            execl(GLYPHSORT_BINARY, "glyphsort", "-i", "-r", "in", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(err_pipe[1]);
        bool temporary_seen = false;
        for (int tries = 0; tries < 2000 && !temporary_seen; ++tries) {
            temporary_seen = folder_names(scratch.dir).size() == 2;
            if (!temporary_seen) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(temporary_seen) << signal_number;
        if (signal_number == SIGPIPE)
            close(err_pipe[0]);
        else
            kill(child, signal_number);
        int wait_status = 0;
        waitpid(child, &wait_status, 0);
        if (signal_number != SIGPIPE) close(err_pipe[0]);
        EXPECT_EQ(exit_status(wait_status), 128 + signal_number);
        EXPECT_TRUE(same_bytes(text, read_whole_file(scratch.path("in")))) << signal_number;
        EXPECT_EQ(folder_names(scratch.dir), std::vector<std::string>{"in"}) << signal_number;
    }
}

TEST(InPlace, RefusesWhatIsNotARegularFile) {
    const std::string refused_stdin = "Cannot fix '-' in place: not a regular file\n";
    const struct {
        const char* script;
        std::string err;
    } cases[] = {
        {"exec \"$G\" -i -r - < in", refused_stdin},
        {"exec \"$G\" -r - -i < in", refused_stdin},
        // A FIFO without a writer: refused at once, not waited on.
        {"mkfifo fifo && exec timeout 10 \"$G\" -i -r fifo", "Cannot fix 'fifo' in place: not a regular file\n"},
        {"mkdir adir && exec \"$G\" -i -r adir", "Cannot fix 'adir' in place: not a regular file\n"},
        {"exec \"$G\" -i -r /dev/null", "Cannot fix '/dev/null' in place: not a regular file\n"},
        {"exec \"$G\" -i -r missing", "Could not open 'missing'\n"},
        {"ln -s missing dangling && exec \"$G\" -i -r dangling", "Could not open 'dangling'\n"},
    };
    for (const auto& c : cases) {
        Scratch scratch;
        write_whole_file(scratch.path("in"), example("mistyped.tis"));
        ProgramResult r = run_shell(scratch, c.script);
        EXPECT_EQ(r.status, 1) << c.script;
        EXPECT_TRUE(same_bytes(c.err, r.err)) << c.script;
        EXPECT_EQ(r.out, "") << c.script;
        EXPECT_TRUE(same_bytes(example("mistyped.tis"), read_whole_file(scratch.path("in")))) << c.script;
        for (const std::string& name : folder_names(scratch.dir))
            EXPECT_EQ(name.find("glyphsort"), std::string::npos) << c.script << ": " << name;
    }
}

// -i has one place for the fixed text, the file itself: any -w, "-w -"
// included, is a usage error, found after the whole command line is read
// (like a missing -r), so the earlier errors of the scan come first.
TEST(InPlace, CommandLine) {
    const std::string fixed = example("mistyped.fixed.tis");
    const std::string original = example("mistyped.tis");
    const struct {
        std::vector<std::string> args;
        std::string err;
        int status;
        std::string in_after;
    } cases[] = {
        {{"-i", "-r", "in", "-w", "out"}, with_output, 1, original},
        {{"-w", "out", "-r", "in", "-i"}, with_output, 1, original},
        {{"-i", "-r", "in", "-w", "-"}, with_output, 1, original},
        {{"-i", "-r", "in", "-w", "in"}, with_output, 1, original},
        // The value after -w is also visited as an option.
        {{"-w", "-i", "-r", "in"}, with_output, 1, original},
        {{"-i"}, "No input file specified.\n", 1, original},
        {{"-i", "-w", "out"}, "No input file specified.\n", 1, original},
        {{"-i", "-r"}, "Invalid parameter `-r`.\nA filename is required\n", 1, original},
        {{"-i", "-r", "in", "-w"}, "Invalid parameter `-w`.\nA filename is required\n", 1, original},
        {{"-i", "-s", "3", "-r", "in"}, "Invalid parameter `-s`.\nValid strictness levels are 0, 1 or 2\n", 1, original},
        {{"-i", "-h", "-r", "in"}, "", 0, original},
        // -i implies fix mode, with the other options as they are.
        {{"-r", "in", "-i", "-f"}, mistyped_reports, 0, fixed},
        {{"-e", "-i", "-r", "in"}, mistyped_reports, 2, fixed},
        {{"-s", "0", "-i", "-r", "in"}, mistyped_reports, 0, fixed},
    };
    for (const auto& c : cases) {
        Scratch scratch;
        write_whole_file(scratch.path("in"), original);
        ProgramResult r = run_program(scratch, c.args);
        std::string where = c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "") + " ...";
        EXPECT_EQ(r.status, c.status) << where;
        EXPECT_TRUE(same_bytes(c.err, r.err)) << where;
        EXPECT_TRUE(same_bytes(c.in_after, read_whole_file(scratch.path("in")))) << where;
        EXPECT_FALSE(file_exists(scratch.path("out"))) << where;
    }
    // An element that only begins with -i is passed over: a check run.
    Scratch scratch;
    write_whole_file(scratch.path("in"), original);
    ProgramResult plain = run_program(scratch, {"-r", "in"});
    ProgramResult longer = run_program(scratch, {"-iw", "-r", "in"});
    EXPECT_EQ(longer.status, 0);
    EXPECT_TRUE(same_bytes(plain.err, longer.err));
    EXPECT_TRUE(same_bytes(original, read_whole_file(scratch.path("in"))));
    // "-r -i" reads the file named -i, and fixes it in place.
    write_whole_file(scratch.path("-i"), original);
    ProgramResult r = run_program(scratch, {"-r", "-i"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(same_bytes(fixed, read_whole_file(scratch.path("-i"))));
    EXPECT_EQ(folder_names(scratch.dir), (std::vector<std::string>{"-i", "in"}));
}

TEST(InPlace, ReportsThatCannotBeWrittenFailTheRunButNotTheText) {
    Scratch scratch;
    write_whole_file(scratch.path("in"), example("mistyped.tis"));
    ProgramResult r = run_shell(scratch, "exec \"$G\" -i -r in 2>/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(same_bytes(example("mistyped.fixed.tis"), read_whole_file(scratch.path("in"))));
    EXPECT_EQ(folder_names(scratch.dir), std::vector<std::string>{"in"});
}

}  // namespace
