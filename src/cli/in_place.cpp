#include "in_place.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "failure.h"

#include "options.h"

namespace {

// The message of each way replacing the file can fail, naming the file by
// the path given.
const char* outcome_message(ReplaceOutcome outcome) {
    switch (outcome) {
        case REPLACE_DONE:
        case REPLACE_UNCHANGED: return nullptr;
        case REPLACE_MISSING: return "Could not open '%s'\n";
        case REPLACE_NOT_REGULAR: return "Cannot fix '%s' in place: not a regular file\n";
        case REPLACE_DESCRIPTOR: return "Cannot fix '%s' in place: it names an open descriptor, not a file\n";
        case REPLACE_READ_FAILED: return "Could not read '%s'\n";
        case REPLACE_ATTRIBUTES: return "Cannot fix '%s' in place: its extended attributes cannot be kept\n";
        case REPLACE_CHANGED: return "'%s' changed while it was being fixed\n";
        case REPLACE_NO_MEMORY: return "Could not allocate memory.\n";
        case REPLACE_WRITE_FAILED:
        default: return "Could not write to '%s'\n";
    }
}

// What the forms other than plain say after the file's name.
const char* outcome_reason(const InPlaceFile& place, ReplaceOutcome outcome) {
    switch (outcome) {
        case REPLACE_MISSING: return strerror(place.file.error);
        case REPLACE_NOT_REGULAR: return "cannot fix in place: not a regular file";
        case REPLACE_DESCRIPTOR: return "cannot fix in place: it names an open descriptor, not a file";
        case REPLACE_READ_FAILED: return "read error";
        case REPLACE_ATTRIBUTES: return "cannot fix in place: its extended attributes cannot be kept";
        case REPLACE_CHANGED: return "changed while it was being fixed";
        case REPLACE_NO_MEMORY: return "out of memory";
        case REPLACE_WRITE_FAILED:
        default: return place.file.error != 0 ? strerror(place.file.error) : "write error";
    }
}

// Yields 1 when `outcome` is no failure, else writes its message.
int succeeded(const InPlaceFile& place, ReplaceOutcome outcome) {
    const char* const message = outcome_message(outcome);
    if (message == nullptr) return 1;
    print_failure(place.style, place.messages, place.path, message, outcome_reason(place, outcome));
    return 0;
}

}  // namespace

int in_place_open(InPlaceFile& place, const char* path) {
    place.path = path;
    if (is_standard_stream(path)) {
        succeeded(place, REPLACE_NOT_REGULAR);
        return -1;
    }
    if (!succeeded(place, replaced_open_source(place.file, path))) return -1;
    // The run reads a descriptor of its own; the file's stays with the
    // record for the comparison and the checks before the rename.
    const int fd = fcntl(place.file.original_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) succeeded(place, REPLACE_NO_MEMORY);
    return fd;
}

FILE* in_place_begin(InPlaceFile& place) {
    replaced_catch_signals();
    if (!succeeded(place, replaced_begin(place.file))) return nullptr;
    return place.file.temp;
}

int in_place_commit(InPlaceFile& place) { return succeeded(place, replaced_commit(place.file)); }

void in_place_end(InPlaceFile& place) { replaced_end(place.file); }
