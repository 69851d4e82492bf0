// The inputs of the file-list form: the paths as given, with each folder
// replaced by the regular files under it (sorted by the bytes of their
// names, hidden folders such as .git left out, symbolic links inside a
// folder not followed), less what an --exclude pattern matches, and each
// file (by device and inode) once.
#pragma once

#include <string>
#include <vector>

struct InputEntry {
    std::string path;       // as reported: the path given, or folder/name
    int is_stdin = 0;       // "-"
    int walk_failed = 0;    // a folder that could not be read: reported in its place
};

std::vector<InputEntry> collect_inputs(const char* const* paths, int path_count, const char* const* excludes,
                                       int exclude_count);
