// Runs a /bin/sh script in a scratch folder, with $G naming the built
// glyphsort, for the cases that are about the shell's redirections (>>, 1<>,
// 2>&-, ulimit). The script's own standard output and error are collected;
// a script that ends in `exec "$G" ...` yields the program's exit status, or
// 128 plus the signal that ended it.
#pragma once

#include <dirent.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "program_runner.h"

// Puts back the default action of the signals a test runner may have set
// to be ignored, so that the program sees what a shell would give it.
inline void default_signals() {
    for (int s = 1; s < NSIG; ++s)
        if (s != SIGKILL && s != SIGSTOP) signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

inline int exit_status(int wait_status) {
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

inline ProgramResult run_shell(const Scratch& scratch, const std::string& script) {
    std::string out_path = scratch.path(".stdout"), err_path = scratch.path(".stderr");
    pid_t child = fork();
    if (child == 0) {
        if (chdir(scratch.dir.c_str()) != 0) _exit(126);
        default_signals();
        setenv("G", GLYPHSORT_BINARY, 1);
        dup2(open("/dev/null", O_RDONLY), 0);
        dup2(open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        dup2(open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    ProgramResult result;
    result.status = exit_status(wait_status);
    result.out = read_whole_file(out_path);
    result.err = read_whole_file(err_path);
    return result;
}

// The names in a folder, sorted, without ".", ".." and the runners' own
// .stdout and .stderr.
inline std::vector<std::string> folder_names(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != ".." && name != ".stdout" && name != ".stderr") names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}
