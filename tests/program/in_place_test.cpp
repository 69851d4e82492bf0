// Fixing a file in place (-i): the fixed text replaces the file only after a
// run that read, wrote and flushed everything; the file keeps its mode, its
// owner and its links; an unchanged text leaves the file untouched; any
// failure or signal leaves the original byte for byte and no temporary file.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <iostream>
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

// A run of -i held with its temporary file open: its standard error is a
// pipe that the test does not read until it lets go, and the input has far
// more reports than a pipe holds.
struct HeldRun {
    pid_t pid = -1;
    int err = -1;  // the read end of the run's standard error
};

// Whether the process has a file open in `dir` that has no name: how an
// unnamed temporary file (O_TMPFILE) shows in /proc, as "DIR/#INODE (deleted)".
bool has_unnamed_file_in(pid_t pid, const std::string& dir) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const std::string& fd : folder_names(fds)) {
        char target[4096];
        const ssize_t n = readlink((fds + "/" + fd).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        const std::string shown(target, static_cast<size_t>(n));
        if (shown.rfind(dir + "/#", 0) == 0 && shown.find(" (deleted)") != std::string::npos) return true;
    }
    return false;
}

// With `without_proc` the run has no /proc (a mount namespace of its own,
// where it is unmounted), so it cannot link an unnamed file and names its
// temporary file from the start, as on a filesystem without O_TMPFILE.
HeldRun hold_in_place_run(const Scratch& scratch, bool without_proc = false) {
    HeldRun run;
    int err_pipe[2];
    if (pipe(err_pipe) != 0) return run;
    run.pid = fork();
    if (run.pid == 0) {
        if (chdir(scratch.dir.c_str()) != 0) _exit(126);
        default_signals();
        const struct rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        dup2(err_pipe[1], 2);
        close(err_pipe[0]);
        if (without_proc) {
            // The leak checker needs /proc; the sanitizer builds run without it here.
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            execlp("unshare", "unshare", "-m", "sh", "-c", "umount -l /proc && exec \"$0\" -i -r in", GLYPHSORT_BINARY,
                   static_cast<char*>(nullptr));
        } else {
            execl(GLYPHSORT_BINARY, "glyphsort", "-i", "-r", "in", static_cast<char*>(nullptr));
        }
        _exit(127);
    }
    close(err_pipe[1]);
    run.err = err_pipe[0];
    for (int tries = 0; tries < 2000; ++tries) {
        const std::vector<std::string> names = folder_names(scratch.dir);
        const bool named = names.size() == 2 && names[0].rfind("glyphsort.", 0) == 0;
        if (named || (!without_proc && has_unnamed_file_in(run.pid, scratch.dir))) return run;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "the run never had its temporary file open";
    return run;
}

// What was left in the pipe, and the run's status.
std::string drain(int fd) {
    std::string text;
    char block[65536];
    ssize_t got;
    while ((got = read(fd, block, sizeof block)) > 0) text.append(block, static_cast<size_t>(got));
    close(fd);
    return text;
}

std::string many_reports() {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "\xE8\xA1\xE8\xD4\n";
    return text;
}

// Every signal whose default action ends the process, SIGKILL included: the
// temporary file has no name while the text is written, and the handled
// signals remove it when it has one. For SIGPIPE the test closes its end of
// the pipe instead.
TEST(InPlace, SignalWhileTheTemporaryFileExistsLeavesTheOriginal) {
    const std::string text = many_reports();
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU,
                              SIGVTALRM, SIGPROF, SIGRTMIN + 1, SIGKILL}) {
        Scratch scratch;
        write_whole_file(scratch.path("in"), text);
        HeldRun run = hold_in_place_run(scratch);
        if (signal_number == SIGPIPE)
            close(run.err);
        else
            kill(run.pid, signal_number);
        int wait_status = 0;
        waitpid(run.pid, &wait_status, 0);
        if (signal_number != SIGPIPE) close(run.err);
        EXPECT_EQ(exit_status(wait_status), 128 + signal_number);
        EXPECT_TRUE(same_bytes(text, read_whole_file(scratch.path("in")))) << signal_number;
        EXPECT_EQ(folder_names(scratch.dir), std::vector<std::string>{"in"}) << signal_number;
    }
}

// Where the temporary file has a name from the start, every signal whose
// default action ends the process removes it before the process ends.
TEST(InPlace, SignalWhileANamedTemporaryFileExistsLeavesNoFile) {
    if (geteuid() != 0 || system("unshare -m true 2>/dev/null") != 0) GTEST_SKIP() << "needs a mount namespace";
    const std::string text = many_reports();
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF,
                              SIGIO, SIGPWR, SIGSYS, SIGRTMIN, SIGRTMAX}) {
        Scratch scratch;
        write_whole_file(scratch.path("in"), text);
        HeldRun run = hold_in_place_run(scratch, true);
        kill(run.pid, signal_number);
        int wait_status = 0;
        waitpid(run.pid, &wait_status, 0);
        close(run.err);
        EXPECT_EQ(exit_status(wait_status), 128 + signal_number);
        EXPECT_TRUE(same_bytes(text, read_whole_file(scratch.path("in")))) << signal_number;
        EXPECT_EQ(folder_names(scratch.dir), std::vector<std::string>{"in"}) << signal_number;
    }
}

// How many files the process has open in `dir` that have no name.
int unnamed_files_in(pid_t pid, const std::string& dir) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    int count = 0;
    for (const std::string& fd : folder_names(fds)) {
        char target[4096];
        const ssize_t n = readlink((fds + "/" + fd).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        const std::string shown(target, static_cast<size_t>(n));
        if (shown.rfind(dir + "/#", 0) == 0 && shown.find(" (deleted)") != std::string::npos) ++count;
    }
    return count;
}

// Eight files fixed at once (-j 8 over a folder): a signal while several of
// them have their temporary file removes every one, and each file is as it
// was or wholly fixed; with temporary files named from the start (no /proc)
// and without.
TEST(InPlace, SignalWhileManyFilesAreFixedAtOnceLeavesNoTemporaryFile) {
    const bool can_hide_proc = geteuid() == 0 && system("unshare -m true 2>/dev/null") == 0;
    const std::string text = tone_before_vowel(4 << 20);
    Scratch reference;
    write_whole_file(reference.path("in"), text);
    const std::string fixed = run_program(reference, {"-f", "-r", "in"}).out;
    ASSERT_NE(fixed, text);
    std::vector<std::string> names;
    for (int k = 10; k < 42; ++k) names.push_back("f" + std::to_string(k));
    for (const bool without_proc : {false, true}) {
        if (without_proc && !can_hide_proc) {
            std::cout << "skipped: temporary files named from the start need a mount namespace\n";
            continue;
        }
        for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGRTMIN}) {
            Scratch scratch;
            const std::string dir = scratch.path("d");
            ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
            for (const std::string& name : names) write_whole_file(dir + "/" + name, text);
            const pid_t pid = fork();
            if (pid == 0) {
                if (chdir(scratch.dir.c_str()) != 0) _exit(126);
                default_signals();
                const struct rlimit no_core = {0, 0};
                setrlimit(RLIMIT_CORE, &no_core);
                if (without_proc) {
                    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
                    execlp("unshare", "unshare", "-m", "sh", "-c", "umount -l /proc && exec \"$0\" -j 8 -i d",
                           GLYPHSORT_BINARY, static_cast<char*>(nullptr));
                } else {
                    execl(GLYPHSORT_BINARY, "glyphsort", "-j", "8", "-i", "d", static_cast<char*>(nullptr));
                }
                _exit(127);
            }
            // Until at least two temporary files exist at once.
            int seen = 0;
            for (int tries = 0; tries < 20000 && seen < 2; ++tries) {
                if (without_proc) {
                    seen = 0;
                    for (const std::string& name : folder_names(dir)) seen += name.rfind("glyphsort.", 0) == 0;
                } else {
                    seen = unnamed_files_in(pid, dir);
                }
                if (seen < 2) std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            EXPECT_GE(seen, 2) << "the run never had two temporary files at once";
            kill(pid, signal_number);
            int wait_status = 0;
            waitpid(pid, &wait_status, 0);
            EXPECT_EQ(exit_status(wait_status), 128 + signal_number) << signal_number;
            EXPECT_EQ(folder_names(dir), names) << signal_number << (without_proc ? " named" : "");
            int done = 0;
            for (const std::string& name : names) {
                const std::string now = read_whole_file(dir + "/" + name);
                EXPECT_TRUE(now == text || now == fixed) << name;
                done += now == fixed;
            }
            EXPECT_LT(done, static_cast<int>(names.size())) << "the signal came after the run";
        }
    }
}

// A real race: the run is stopped with its temporary file open, another
// program rewrites the file or puts a new one in its place, and the run
// goes on. The other program's text stays, the run fails, and no temporary
// file is left.
TEST(InPlace, AFileChangedWhileItIsFixedIsNotOverwritten) {
    const std::string text = many_reports();
    const std::string changed = "'in' changed while it was being fixed\n";
    Scratch reference;
    write_whole_file(reference.path("in"), text);
    const ProgramResult fixed = run_program(reference, {"-f", "-r", "in"});
    const struct {
        const char* how;
        std::string new_text;
    } cases[] = {
        {"rewritten", "new text\n"},
        {"rewritten, same size", std::string(text.size(), 'x')},
        {"replaced with mv", "new text\n"},
        {"removed", ""},
    };
    for (const auto& c : cases) {
        Scratch scratch;
        write_whole_file(scratch.path("in"), text);
        HeldRun run = hold_in_place_run(scratch);
        // The temporary file may be open before the first read: the run is
        // stopped only once its first reports show that it has read the text.
        struct pollfd reported = {run.err, POLLIN, 0};
        ASSERT_EQ(poll(&reported, 1, 10000), 1) << c.how;
        kill(run.pid, SIGSTOP);
        const std::string how = c.how;
        if (how == "replaced with mv") {
            write_whole_file(scratch.path("other"), c.new_text);
            ASSERT_EQ(rename(scratch.path("other").c_str(), scratch.path("in").c_str()), 0);
        } else if (how == "removed") {
            ASSERT_EQ(unlink(scratch.path("in").c_str()), 0);
        } else {
            write_whole_file(scratch.path("in"), c.new_text);
        }
        kill(run.pid, SIGCONT);
        const std::string err = drain(run.err);
        int wait_status = 0;
        waitpid(run.pid, &wait_status, 0);
        EXPECT_EQ(exit_status(wait_status), 1) << how;
        EXPECT_TRUE(same_bytes(fixed.err + changed, err)) << how;
        if (how == "removed") {
            EXPECT_EQ(folder_names(scratch.dir), std::vector<std::string>{}) << how;
        } else {
            EXPECT_TRUE(same_bytes(c.new_text, read_whole_file(scratch.path("in")))) << how;
            EXPECT_EQ(folder_names(scratch.dir), std::vector<std::string>{"in"}) << how;
        }
    }
}

// Owner, mode, ACLs and extended attributes, with the real tools: setfacl,
// setfattr, and setpriv for a user who is not root. Each script makes
// f.tis (SARA E typed twice before KO KAI, which the fix merges) and fixes
// it; then the file's ACL (numeric ids), its user and security attributes,
// its mode, owner and group, and the folder's names are printed and
// compared whole. What the file must look like follows from what it had:
// everything kept where the process may keep it, and where it may not
// (another user's file), nothing that gives more than the file gave.
TEST(InPlace, KeepsAclsAndAttributesAndNeverWidensAccess) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, for chgrp, setpriv and setfattr security.*";
    const std::string make = "printf '\\340\\340\\241\\n' > f.tis && ";
    const std::string as_nobody = "setpriv --reuid=nobody --regid=nogroup --clear-groups ";
    const std::string state =
        "getfacl -cpn f.tis; getfattr -d -m '^(user|security)\\.' f.tis; stat -c '%a %u %g' f.tis; ls -A | grep -v '^\\.std'";
    const std::string fixed_report = "Error at 1,0: Leading Vowel was composed by replacing a glyph\n";
    const std::string nobody = "65534";
    const struct {
        const char* what;
        std::string script;
        int status;
        std::string err;
        std::string state;  // what `state` prints afterwards
    } cases[] = {
        {"an ACL that gives the group nothing",
         make + "chgrp nogroup f.tis && chmod 600 f.tis && setfacl -m u:daemon:rw f.tis && \"$G\" -i -r f.tis", 0,
         fixed_report, "user::rw-\nuser:1:rw-\ngroup::---\nmask::rw-\nother::---\n\n660 0 " + nobody + "\nf.tis\n"},
        {"extended attributes; file capabilities are dropped, set-user-ID kept with the owner",
         make + "chmod 4755 f.tis && setfattr -n user.note -v hi f.tis && setfattr -n user.empty f.tis && "
                "setfattr -n security.capability -v 0sAQAAAgAgAAAAAAAAAAAAAAAAAAA= f.tis && \"$G\" -i -r f.tis",
         0, fixed_report,
         "user::rwx\ngroup::r-x\nother::r-x\n\n# file: f.tis\nuser.empty=\"\"\nuser.note=\"hi\"\n\n4755 0 0\nf.tis\n"},
        {"a default ACL of the folder does not reach a file that had no ACL",
         "mkdir d && cd d && " + make + "chmod 640 f.tis && cd .. && setfacl -d -m u:daemon:rwx d && cd d && "
             "\"$G\" -i -r f.tis && cd .. && mv d/f.tis . && rmdir d",
         0, fixed_report, "user::rw-\ngroup::r--\nother::---\n\n640 0 0\nf.tis\n"},
        {"root keeps another owner, and so set-user-ID",
         make + "chown nobody:nogroup f.tis && chmod 4755 f.tis && \"$G\" -i -r f.tis", 0, fixed_report,
         "user::rwx\ngroup::r-x\nother::r-x\n\n4755 " + nobody + " " + nobody + "\n"
         "f.tis\n"},
        {"a user fixing a file of their own keeps its ACL and attributes",
         "chmod 755 . && chown nobody:nogroup . && " + make +
             "chown nobody:nogroup f.tis && chmod 640 f.tis && setfacl -m u:daemon:r f.tis && "
             "setfattr -n user.note -v hi f.tis && " + as_nobody + "\"$G\" -i -r f.tis",
         0, fixed_report,
         "user::rw-\nuser:1:r--\ngroup::r--\nmask::r--\nother::---\n\n# file: f.tis\nuser.note=\"hi\"\n\n640 " +
             nobody + " " + nobody + "\nf.tis\n"},
        // The new file is the user's own, in the user's group: the bits and
        // the ACL entry that spoke for the old group, and set-group-ID, go.
        {"a user fixing another's file cannot keep owner and group",
         "chmod 755 . && chown nobody:nogroup . && " + make +
             "chmod 2664 f.tis && setfacl -m u:daemon:rw f.tis && " + as_nobody + "\"$G\" -i -r f.tis",
         0, fixed_report,
         "user::rw-\nuser:1:rw-\ngroup::---\nmask::rw-\nother::r--\n\n664 " + nobody + " " + nobody + "\nf.tis\n"},
        {"without an ACL, another's group loses its bits",
         "chmod 755 . && chown nobody:nogroup . && " + make + "chmod 2775 f.tis && " + as_nobody +
             "\"$G\" -i -r f.tis",
         0, fixed_report, "user::rwx\ngroup::---\nother::r-x\n\n705 " + nobody + " " + nobody + "\nf.tis\n"},
        {"a user who cannot read the file changes nothing",
         "chmod 755 . && chown nobody:nogroup . && " + make + "chmod 600 f.tis && " + as_nobody +
             "\"$G\" -i -r f.tis",
         1, "Could not open 'f.tis'\n", "user::rw-\ngroup::---\nother::---\n\n600 0 0\nf.tis\n"},
    };
    for (const auto& c : cases) {
        Scratch scratch;
        ProgramResult r = run_shell(scratch, c.script);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_TRUE(same_bytes(c.err, r.err)) << c.what;
        ProgramResult after = run_shell(scratch, state);
        EXPECT_TRUE(same_bytes(c.state, after.out)) << c.what << "\n" << after.err;
        if (c.status == 0) {
            EXPECT_TRUE(same_bytes("\xE1\xA1\n", read_whole_file(scratch.path("f.tis")))) << c.what;
        }
    }
}

// Paths that reach the file through an open descriptor: what such a link
// shows is no path to replace ("pipe:[12]", a name since deleted, or
// reused by another file). Refused before anything is made, every file as
// it was.
TEST(InPlace, RefusesAPathThroughAnOpenDescriptor) {
    const struct {
        const char* script;
        const char* path;
    } cases[] = {
        {"exec \"$G\" -i -r /dev/stdin < in", "/dev/stdin"},
        {"exec \"$G\" -i -r /dev/fd/0 < in", "/dev/fd/0"},
        {"exec \"$G\" -i -r /proc/self/fd/0 < in", "/proc/self/fd/0"},
        {"exec \"$G\" -i -r /proc/thread-self/fd/0 < in", "/proc/thread-self/fd/0"},
        {"exec \"$G\" -i -r /dev/fd/3 3< in", "/dev/fd/3"},
        {"exec \"$G\" -i -r /proc/$$/fd/3 3< in", nullptr},
        {"ln -s /dev/stdin link && exec \"$G\" -i -r link < in", "link"},
        {"ln -s /proc/self/fd link && exec \"$G\" -i -r link/0 < in", "link/0"},
        // The file behind descriptor 3 is deleted: its link shows
        // "d.tis (deleted)", a name that another file has.
        {"cp in d.tis && exec 3< d.tis && rm d.tis && exec \"$G\" -i -r /proc/self/fd/3", "/proc/self/fd/3"},
        {"exec \"$G\" -i -r /dev/stdin < other", "/dev/stdin"},
    };
    for (const auto& c : cases) {
        Scratch scratch;
        write_whole_file(scratch.path("in"), example("mistyped.tis"));
        write_whole_file(scratch.path("d.tis (deleted)"), "another file\n");
        write_whole_file(scratch.path("other"), "another file\n");
        ProgramResult r = run_shell(scratch, c.script);
        EXPECT_EQ(r.status, 1) << c.script;
        if (c.path != nullptr) {
            EXPECT_TRUE(same_bytes(std::string("Cannot fix '") + c.path +
                                       "' in place: it names an open descriptor, not a file\n",
                                   r.err))
                << c.script;
        } else {
            EXPECT_NE(r.err.find("' in place: it names an open descriptor, not a file\n"), std::string::npos) << r.err;
        }
        EXPECT_EQ(r.out, "") << c.script;
        EXPECT_TRUE(same_bytes(example("mistyped.tis"), read_whole_file(scratch.path("in")))) << c.script;
        EXPECT_TRUE(same_bytes("another file\n", read_whole_file(scratch.path("d.tis (deleted)")))) << c.script;
        EXPECT_TRUE(same_bytes("another file\n", read_whole_file(scratch.path("other")))) << c.script;
        for (const std::string& name : folder_names(scratch.dir))
            EXPECT_EQ(name.find("glyphsort"), std::string::npos) << c.script << ": " << name;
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
