// Runs the built glyphsort in a scratch folder and collects everything it
// produced: standard output, standard error, exit status and the files.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// status stays -1 when a pipe could not be made and nothing was started.
struct ProgramResult {
    std::string out;
    std::string err;
    int status = -1;
};

// A file that cannot be opened gives an empty string, the same as an empty file; file_exists tells
// the two apart.
inline std::string read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

inline void write_whole_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// lstat does not follow links, so a symbolic link counts as existing even when its target is gone.
inline bool file_exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A fresh folder per run; the program runs with it as working directory, so
// the paths in its messages are the short names the test gave.
struct Scratch {
    std::string dir;
    Scratch() {
        // A writable array, because mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/glyphsort-test-XXXXXX";
        dir = mkdtemp(pattern);
    }
    ~Scratch() { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string path(const std::string& name) const { return dir + "/" + name; }
};

struct RunOptions {
    bool close_stdout = false;
    // Null gives the program /dev/null, while an empty string gives it a pipe that ends at once.
    // The string is borrowed and must outlive the call.
    const std::string* stdin_bytes = nullptr;  // fed through a pipe when set
    bool stdout_to_pipe_reader = false;        // stdout is a pipe the test drains
};

inline ProgramResult run_program(const Scratch& scratch, const std::vector<std::string>& args,
                                 const RunOptions& options = {}) {
    std::string out_path = scratch.path(".stdout"), err_path = scratch.path(".stderr");
    int in_pipe[2] = {-1, -1};
    int out_pipe[2] = {-1, -1};
    if (options.stdin_bytes != nullptr && pipe(in_pipe) != 0) return {};
    if (options.stdout_to_pipe_reader && pipe(out_pipe) != 0) return {};
    pid_t child = fork();
    if (child == 0) {
        if (chdir(scratch.dir.c_str()) != 0) _exit(126);
        int in = options.stdin_bytes != nullptr ? in_pipe[0] : open("/dev/null", O_RDONLY);
        dup2(in, 0);
        // While the child held this write end open, its own standard input would never reach end
        // of file.
        if (options.stdin_bytes != nullptr) close(in_pipe[1]);
        dup2(open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        if (options.close_stdout) {
            close(1);
        } else if (options.stdout_to_pipe_reader) {
            dup2(out_pipe[1], 1);
            close(out_pipe[0]);
        } else {
            dup2(open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        }
        // The pointers refer to the strings in args, which stay alive in the child until execv
        // replaces it.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>("glyphsort"));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(GLYPHSORT_BINARY, argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied
        // from the test process.
        _exit(127);
    }
    ProgramResult result;
    if (options.stdin_bytes != nullptr) {
        close(in_pipe[0]);
        const std::string& bytes = *options.stdin_bytes;
        // A pipe may accept only part of the bytes, so the loop goes on from where the last write
        // stopped.
        for (size_t at = 0; at < bytes.size();) {
            ssize_t put = write(in_pipe[1], bytes.data() + at, bytes.size() - at);
            if (put <= 0) break;
            at += static_cast<size_t>(put);
        }
        close(in_pipe[1]);
    }
    if (options.stdout_to_pipe_reader) {
        // The read loop below ends only when no write end is left open, this one included.
        close(out_pipe[1]);
        char block[4096];
        ssize_t got;
        while ((got = read(out_pipe[0], block, sizeof block)) > 0) result.out.append(block, got);
        close(out_pipe[0]);
    }
    int wait_status = 0;
    // Waiting comes after the draining: a child blocked on a full pipe would never exit.
    waitpid(child, &wait_status, 0);
    // An exit code of 3 gives 3; death by signal 9 gives 137.
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    if (!options.stdout_to_pipe_reader && !options.close_stdout) result.out = read_whole_file(out_path);
    result.err = read_whole_file(err_path);
    return result;
}
