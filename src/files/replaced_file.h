// Replacing a file whole: the one rule for everything that rewrites a file
// (the command's -i, the Python module's path destinations).
//
// The new text goes to a temporary file in the target's own folder, unnamed
// (O_TMPFILE) where the filesystem allows it and given a name only just
// before the rename, so that not even SIGKILL leaves it behind; a named one
// ("glyphsort.XXXXXX") elsewhere. Before anything is written it gets what
// the target has:
//   - the owner and group where the process may (root may; others may keep
//     a group they belong to);
//   - the mode, less set-user-ID and set-group-ID whenever the owner or the
//     group is not kept, and less the group's access when the group is not
//     kept (those bits would speak for another group);
//   - every extended attribute, the access ACL among them (set after the
//     mode, which would otherwise rewrite its mask; its owning group's entry
//     cleared when the group is not kept), but never security.capability,
//     which is dropped like set-user-ID. A default ACL that the temporary
//     file inherited from the folder is removed when the target had no ACL.
//     An attribute that cannot be read or set fails the replacement, the
//     target untouched, rather than leaving it with less protection or less
//     data than it had.
// The text is flushed to disk before the rename, so that a crash leaves the
// old text or the new one. Just before the rename the target is checked to
// be the file that was found, unchanged (device, inode, size, modification
// and change times, from the descriptor and from the path again); if another
// program changed or replaced it, nothing is renamed and the target stays as
// that program left it. What remains open is the moment between that check
// and the rename, and for SIGKILL the moment between naming the temporary
// file and the rename.
//
// Paths that reach a file through an open descriptor (/dev/stdin, /dev/fd/N,
// /proc/PID/fd/N, /proc/thread-self/fd/N, by any link) and deleted files are
// refused: renaming over the path that such a link shows would replace some
// other file, or create one.
//
// Plain procedures over one record; nothing is printed: each step yields a
// ReplaceOutcome (and the record keeps errno), which the caller words.
//
//     ReplacedFile file;
//     replaced_open_source(file, path) or replaced_open_destination(file, path)
//     replaced_begin(file)                  // file.temp takes the new text
//     ... write file.temp ...
//     replaced_commit(file)
//     replaced_end(file)                    // always; removes what is left
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

enum ReplaceOutcome : int32_t {
    REPLACE_DONE = 0,         // the step succeeded
    REPLACE_UNCHANGED,        // commit: the new text is the target's own; the target was left untouched
    REPLACE_MISSING,          // the file cannot be opened (no such file, no permission, a link loop, ...)
    REPLACE_NOT_REGULAR,      // a directory, device, FIFO or socket
    REPLACE_DESCRIPTOR,       // a path through an open descriptor, or a deleted file
    REPLACE_WRITE_FAILED,     // the temporary file cannot be made, written, flushed or renamed
    REPLACE_READ_FAILED,      // the target cannot be read again for the comparison
    REPLACE_ATTRIBUTES,       // an extended attribute or ACL cannot be kept
    REPLACE_CHANGED,          // another program changed or replaced the target meanwhile
    REPLACE_NO_MEMORY,
};

struct ReplacedFile {
    char* target = nullptr;     // the file itself, absolute, every link followed (malloc'ed)
    const char* name = nullptr; // its last component, inside `target`
    int dir_fd = -1;            // the folder that holds it
    int exists = 0;             // it existed when opened (a destination may be new)
    struct stat original = {};  // it, as opened
    int original_fd = -1;       // it, opened: for reading (a source) or writing (a destination)
    int readable = 0;           // original_fd reads the target: the unchanged-content check is made
    mode_t new_mode = 0666;     // a new destination's mode, before the umask
    int temp_fd = -1;
    FILE* temp = nullptr;       // the new text goes here
    int temp_unnamed = 0;       // O_TMPFILE that has no name yet
    int temp_named = 0;         // the temporary file has `temp_name` in the folder
    char temp_name[24] = {};
    int pending_slot = -1;      // its slot in the signal handler's table, while it has a name
    uint8_t* compare_blocks = nullptr;  // for holding the new text against the source
    int error = 0;              // errno of the step that failed
};

// Opens the file at `path` to be read and then replaced (-i): it must exist
// and be a regular file. A FIFO is refused without waiting for a writer.
// `original_fd` then reads it.
ReplaceOutcome replaced_open_source(ReplacedFile& file, const char* path);

// Opens the place at `path` that a new file is to replace: a regular file
// that must take writing (what opening it for writing would refuse is
// refused), or a name in an existing folder, also through a symbolic link
// that names a file not there yet. REPLACE_NOT_REGULAR leaves devices,
// FIFOs and folders to the caller.
ReplaceOutcome replaced_open_destination(ReplacedFile& file, const char* path);

// Makes the temporary file with the target's owner, mode and attributes
// (a new destination: `new_mode` less the umask and the folder's default
// ACL, as open() would give). `temp` then takes the new text.
ReplaceOutcome replaced_begin(ReplacedFile& file);

// Flushes the new text to disk and renames it over the target, after the
// check that the target is unchanged. A source whose new text is its own
// bytes is left untouched (REPLACE_UNCHANGED: same inode and times).
ReplaceOutcome replaced_commit(ReplacedFile& file);

// Removes the temporary file if it is still there and releases everything;
// safe after any step, and after a failed one.
void replaced_end(ReplacedFile& file);

// From now on every signal whose default action ends the process (those
// not ignored) first removes the named temporary files of this process. For
// the command, which owns its process; a library in someone else's process
// installs no handlers. Call before replaced_begin, and before starting the
// threads that replace files.
void replaced_catch_signals();

// With the handlers installed, at most this many files are replaced at
// once: the handler's table of temporary names is fixed, so that it needs
// no memory of its own. A file beyond it fails to begin.
constexpr int replaced_temp_slots = 64;

// Whether two paths or descriptors stand for the same regular file.
int same_regular_file(const struct stat& a, const struct stat& b);
