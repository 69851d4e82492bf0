// The diagnostics written a block at a time: standard error receives
// exactly the bytes, in exactly the order, that writing each line at once
// gives. The program writes line by line when standard error is a
// terminal, so the same run with standard error on a terminal (a raw
// pseudo-terminal, which changes no byte) is the line-by-line twin that a
// run into a file is held against; both against the per-byte reference
// where the run completes. Each run is cut by a kind of failure or by a
// signal the program handles.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <thread>

#include "reference_run.h"
#include "shell_runner.h"
#include "test_support.h"
#include "utf8_form.h"

namespace {

// A report on every character but the line feeds: MAI EK after MAI EK,
// and at the start of each line.
std::string every_character_reported(size_t lines) {
    std::string text;
    for (size_t i = 0; i < lines; ++i) text += std::string(63, '\xE8') + "\n";
    return text;
}

enum ErrorGoesTo { ERR_TO_FILE, ERR_TO_TERMINAL };

// Runs `script` with /bin/sh in `scratch`, $G the program, $FAILING_READ
// the preloaded failing read; standard error into a file or onto a raw
// pseudo-terminal, standard output into a file or, with `broken_stdout`, a
// pipe whose reader is gone.
ProgramResult run_script(const Scratch& scratch, const std::string& script, ErrorGoesTo err_to,
                         bool broken_stdout = false) {
    const std::string out_path = scratch.path(".stdout"), err_path = scratch.path(".stderr");
    int master = -1, slave = -1;
    if (err_to == ERR_TO_TERMINAL) {
        struct termios raw;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return {};
        tcgetattr(slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
    }
    int out_pipe[2] = {-1, -1};
    if (broken_stdout && pipe(out_pipe) != 0) return {};
    if (broken_stdout) close(out_pipe[0]);
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(scratch.dir.c_str()) != 0) _exit(126);
        default_signals();
        setenv("G", GLYPHSORT_BINARY, 1);
        setenv("FAILING_READ", FAILING_READ, 1);
        dup2(open("/dev/null", O_RDONLY), 0);
        dup2(broken_stdout ? out_pipe[1] : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        dup2(err_to == ERR_TO_TERMINAL ? slave : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        if (master >= 0) close(master);
        execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (broken_stdout) close(out_pipe[1]);
    ProgramResult result;
    if (err_to == ERR_TO_TERMINAL) {
        close(slave);
        char block[4096];
        ssize_t got;
        // The terminal's reader ends once every writer has closed it (EIO).
        while ((got = read(master, block, sizeof block)) > 0) result.err.append(block, static_cast<size_t>(got));
        close(master);
    }
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    result.status = exit_status(wait_status);
    if (!broken_stdout) result.out = read_whole_file(out_path);
    if (err_to == ERR_TO_FILE) result.err = read_whole_file(err_path);
    return result;
}

TEST(ReportBlock, FileGetsTheTerminalsLinesCutByEveryFailure) {
    Scratch scratch;
    const std::string text = every_character_reported(1100);  // 70400 bytes: two blocks of input, many of reports
    write_whole_file(scratch.path("in"), text);
    write_whole_file(scratch.path("in.utf8"), utf8_form(text));
    const struct {
        const char* script;
        bool broken_stdout;
        int status;
    } cases[] = {
        {"exec \"$G\" -s 2 -r in", false, 0},
        {"exec \"$G\" -f -r in", false, 0},
        {"exec \"$G\" -k --format gnu -r in", false, 0},
        {"exec \"$G\" -u -f --format jsonl -r in.utf8", false, 0},
        // The output fails: the reports up to there, then the message.
        {"exec \"$G\" -f -r in -w /dev/full", false, 1},
        // The input fails half way: the reports of what was read, then the message.
        {"LD_PRELOAD=\"$FAILING_READ\" FAILING_READ_AFTER=40000 "
         "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" exec \"$G\" -f -r in",
         false, 1},
        // The reader of the output is gone: SIGPIPE at the first write.
        {"exec \"$G\" -f -r in", true, 128 + SIGPIPE},
        {"exec \"$G\" -u -k -r in.utf8", true, 128 + SIGPIPE},
    };
    for (const auto& c : cases) {
        const ProgramResult to_file = run_script(scratch, c.script, ERR_TO_FILE, c.broken_stdout);
        const ProgramResult to_terminal = run_script(scratch, c.script, ERR_TO_TERMINAL, c.broken_stdout);
        EXPECT_EQ(to_file.status, c.status) << c.script;
        EXPECT_EQ(to_terminal.status, c.status) << c.script;
        EXPECT_GT(to_terminal.err.size(), 1000u) << c.script;
        EXPECT_TRUE(same_bytes(to_terminal.err, to_file.err)) << c.script;
        EXPECT_TRUE(same_bytes(to_terminal.out, to_file.out)) << c.script;
    }
    // The runs that complete, against the per-byte reference.
    EXPECT_TRUE(same_bytes(reference_run(text, 0, 2).err, run_script(scratch, cases[0].script, ERR_TO_FILE).err));
    EXPECT_TRUE(same_bytes(reference_run(text, 1, 2).err, run_script(scratch, cases[1].script, ERR_TO_FILE).err));
}

// Standard error itself fails: at the file size limit, by SIGXFSZ, or with
// the signal ignored by a failed write and status 1. Either way the file
// holds exactly the first bytes of the whole report, up to the limit.
TEST(ReportBlock, FileSizeLimitCutsTheReportWhereTheLimitFalls) {
    Scratch scratch;
    const std::string text = every_character_reported(6000);
    write_whole_file(scratch.path("in"), text);
    const std::string whole = reference_run(text, 0, 2).err;
    const size_t limit = 20 * 512;  // the shell's ulimit -f counts blocks of 512 bytes
    ASSERT_GT(whole.size(), 4 * limit);
    const ProgramResult killed = run_script(scratch, "ulimit -f 20; exec \"$G\" -r in", ERR_TO_FILE);
    EXPECT_EQ(killed.status, 128 + SIGXFSZ);
    EXPECT_TRUE(same_bytes(whole.substr(0, limit), killed.err));
    const ProgramResult failed = run_script(scratch, "trap '' XFSZ; ulimit -f 20; exec \"$G\" -r in", ERR_TO_FILE);
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(same_bytes(whole.substr(0, limit), failed.err));
    // Standard error on a full device: nothing can be written, status 1.
    EXPECT_EQ(run_script(scratch, "exec \"$G\" -r in 2>/dev/full", ERR_TO_FILE).status, 1);
}

// Whether `pid` sleeps in read(2), waiting for more input.
bool waits_in_read(pid_t pid) {
    const std::string syscall = read_whole_file("/proc/" + std::to_string(pid) + "/syscall");
    return syscall.rfind("0 ", 0) == 0;
}

// A signal while the run waits for input: the reports of what it has taken
// wait in the block (less than a block of input has been read, so none was
// written), and the signal writes them out before the process dies of it.
// In check mode, input that ends at a multiple of 1024 bytes has been
// judged whole, so standard error is exactly the per-byte reference's for
// that input; in fix mode the last cell is still open, and standard error
// is the reference's whole lines up to somewhere before it.
TEST(ReportBlock, HandledSignalsWriteTheBlockOutAndEndTheRun) {
    const std::string text = every_character_reported(128);  // 8192 bytes
    for (int fix_mode = 0; fix_mode <= 1; ++fix_mode) {
        for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
            Scratch scratch;
            int in_pipe[2];
            ASSERT_EQ(pipe(in_pipe), 0);
            const std::string err_path = scratch.path(".stderr");
            const pid_t child = fork();
            if (child == 0) {
                default_signals();
                dup2(in_pipe[0], 0);
                close(in_pipe[1]);
                dup2(open("/dev/null", O_WRONLY), 1);
                dup2(open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
                execl(GLYPHSORT_BINARY, "glyphsort", "-r", "-", fix_mode ? "-f" : "-s", fix_mode ? "-s" : "2",
                      fix_mode ? "2" : nullptr, static_cast<char*>(nullptr));
                _exit(127);
            }
            close(in_pipe[0]);
            ASSERT_EQ(write(in_pipe[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
            // Until the program has taken all of it and waits for more.
            bool waiting = false;
            for (int tries = 0; tries < 4000 && !waiting; ++tries) {
                int left = -1;
                ioctl(in_pipe[1], FIONREAD, &left);
                waiting = left == 0 && waits_in_read(child);
                if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            ASSERT_TRUE(waiting);
            kill(child, signal_number);
            int wait_status = 0;
            waitpid(child, &wait_status, 0);
            close(in_pipe[1]);
            EXPECT_EQ(exit_status(wait_status), 128 + signal_number);
            const std::string err = read_whole_file(err_path);
            const std::string whole = reference_run(text, fix_mode, 2).err;
            const std::string where = std::string(fix_mode ? "-f " : "check ") + std::to_string(signal_number);
            if (!fix_mode) {
                EXPECT_TRUE(same_bytes(whole, err)) << where;
            } else {
                ASSERT_GT(err.size(), whole.size() / 2) << where;
                EXPECT_EQ(err.back(), '\n') << where;
                EXPECT_TRUE(same_bytes(whole.substr(0, err.size()), err)) << where;
            }
        }
    }
}

}  // namespace
