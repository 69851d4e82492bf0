/*
 * Turns the paths given into one flat list, in command-line order, with each folder expanded where
 * it stands. collect_inputs tells standard input, folders and files apart, walk recurses through
 * folders, and both hand files to add_file. They share one Collector, so a regular file met again
 * by another path or hard link is dropped and keeps the first path that reached it.
 */
#include "file_list.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

namespace {

struct Collector {
    const char* const* excludes;
    int exclude_count;
    std::set<std::pair<dev_t, ino_t>> seen;
    std::vector<InputEntry> entries;
};

// A pattern leaves out what it matches as a whole path or as a last name.
int excluded(const Collector& c, const std::string& path, const char* name) {
    for (int k = 0; k < c.exclude_count; ++k) {
        if (fnmatch(c.excludes[k], path.c_str(), 0) == 0 || fnmatch(c.excludes[k], name, 0) == 0) return 1;
    }
    return 0;
}

void add_file(Collector& c, const std::string& path, const struct stat* st) {
    // A null `st` skips the duplicate test, so such a path is kept each time it is named.
    if (st != nullptr && !c.seen.insert({st->st_dev, st->st_ino}).second) return;
    InputEntry entry;
    entry.path = path;
    c.entries.push_back(entry);
}

std::string joined(const std::string& folder, const char* name) {
    if (folder == ".") return name;
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

void walk(Collector& c, const std::string& folder) {
    DIR* const d = opendir(folder.c_str());
    if (d == nullptr) {
        InputEntry entry;
        entry.path = folder;
        entry.walk_failed = 1;
        c.entries.push_back(entry);
        return;
    }
    // The names are gathered and the folder closed before any recursion, so a deep tree holds one
    // folder open at a time.
    std::vector<std::string> names;
    while (const dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return strcmp(a.c_str(), b.c_str()) < 0; });
    for (const std::string& name : names) {
        const std::string path = joined(folder, name.c_str());
        struct stat st;
        // lstat sees a link as itself, neither folder nor regular file, so links cannot lead the
        // walk into a loop. An excluded folder goes with everything under it.
        if (lstat(path.c_str(), &st) != 0 || excluded(c, path, name.c_str())) continue;
        if (S_ISDIR(st.st_mode)) {
            if (name[0] != '.') walk(c, path);
        } else if (S_ISREG(st.st_mode)) {
            add_file(c, path, &st);
        }
    }
}

const char* last_name(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash != nullptr && slash[1] != '\0' ? slash + 1 : path;
}

}  // namespace

std::vector<InputEntry> collect_inputs(const char* const* paths, int path_count, const char* const* excludes,
                                       int exclude_count) {
    Collector c{excludes, exclude_count, {}, {}};
    for (int k = 0; k < path_count; ++k) {
        const char* const path = paths[k];
        if (path[0] == '-' && path[1] == '\0') {
            InputEntry entry;
            entry.path = path;
            entry.is_stdin = 1;
            c.entries.push_back(entry);
            continue;
        }
        struct stat st;
        // A path named is followed when it is a link; what cannot be
        // looked at is kept, and fails when it is opened.
        if (stat(path, &st) != 0) {
            add_file(c, path, nullptr);
        } else if (S_ISDIR(st.st_mode)) {
            // A folder named outright is walked even when it is hidden or matches a pattern; those
            // tests apply to what is found inside.
            walk(c, path);
        } else if (!excluded(c, path, last_name(path))) {
            add_file(c, path, S_ISREG(st.st_mode) ? &st : nullptr);
        }
    }
    return c.entries;
}
