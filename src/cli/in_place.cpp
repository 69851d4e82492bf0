#include "in_place.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "options.h"

namespace {

constexpr size_t compare_block_size = 1 << 16;

// The signals whose default action ends the process and that a user or the
// system sends to a run: a terminal's ^C and hang-up, kill and timeout(1),
// a reader of standard error gone away, the file size limit.
const int caught_signals[] = {SIGHUP, SIGINT, SIGTERM, SIGPIPE, SIGXFSZ};

// The temporary file the signal handler removes, null while there is none.
// Changed only with the caught signals blocked, so the handler never sees a
// file that is not there yet or already renamed.
const char* volatile pending_temp_path = nullptr;

void remove_temp_and_die(int signal_number) {
    const char* const path = pending_temp_path;
    if (path != nullptr) unlink(path);
    // SA_RESETHAND has put back the default action; the signal raised here
    // is delivered, and ends the process, once the handler returns.
    raise(signal_number);
}

sigset_t caught_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : caught_signals) sigaddset(&set, s);
    return set;
}

void catch_signals() {
    for (int s : caught_signals) {
        struct sigaction old;
        // An ignored signal stays ignored, as nohup or a background job asked.
        if (sigaction(s, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction action = {};
        action.sa_handler = remove_temp_and_die;
        action.sa_mask = caught_set();
        action.sa_flags = SA_RESETHAND;
        sigaction(s, &action, nullptr);
    }
}

void block_signals(sigset_t& previous) {
    const sigset_t set = caught_set();
    sigprocmask(SIG_BLOCK, &set, &previous);
}

void restore_signals(const sigset_t& previous) { sigprocmask(SIG_SETMASK, &previous, nullptr); }

// A message about the file itself (not a report about its text, which goes
// to the reporter), naming it by `path`.
void print_file_error(const char* format, const char* path) { fprintf(stderr, format, path); }

// The owner and group where the process may (root may; others may keep a
// group of their own). Bits that would give more than the file gave are
// dropped: set-user-ID with another owner, set-group-ID and the group's
// access with another group.
int keep_owner_and_mode(int fd, const struct stat& original) {
    mode_t mode = original.st_mode & 07777;
    if (fchown(fd, original.st_uid, original.st_gid) != 0) {
        mode &= ~S_ISUID;
        if (fchown(fd, static_cast<uid_t>(-1), original.st_gid) != 0) mode &= ~(S_ISGID | S_IRWXG);
    }
    return fchmod(fd, mode) == 0;
}

// Reads up to `count` bytes at `offset`, fewer only at the end of the file.
ssize_t read_at(int fd, uint8_t* bytes, size_t count, off_t offset) {
    size_t got = 0;
    while (got < count) {
        ssize_t n = pread(fd, bytes + got, count - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// 1 when the two files hold the same bytes, 0 when not, -1 when a read fails.
int same_content(int a, int b, uint8_t* blocks) {
    struct stat a_stat, b_stat;
    if (fstat(a, &a_stat) != 0 || fstat(b, &b_stat) != 0) return -1;
    if (a_stat.st_size != b_stat.st_size) return 0;
    for (off_t at = 0;;) {
        ssize_t got_a = read_at(a, blocks, compare_block_size, at);
        ssize_t got_b = read_at(b, blocks + compare_block_size, compare_block_size, at);
        if (got_a < 0 || got_b < 0) return -1;
        if (got_a != got_b || memcmp(blocks, blocks + compare_block_size, static_cast<size_t>(got_a)) != 0) return 0;
        if (got_a == 0) return 1;
        at += got_a;
    }
}

}  // namespace

FILE* in_place_open(InPlaceFile& place, const char* path) {
    place.path = path;
    if (is_standard_stream(path)) {
        print_file_error("Cannot fix '%s' in place: not a regular file\n", path);
        return nullptr;
    }
    place.target = realpath(path, nullptr);
    // Non-blocking, so that a FIFO is refused instead of waiting for a writer.
    int fd = place.target == nullptr ? -1 : open(place.target, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        print_file_error("Could not open '%s'\n", path);
        return nullptr;
    }
    if (fstat(fd, &place.original) != 0 || !S_ISREG(place.original.st_mode)) {
        print_file_error("Cannot fix '%s' in place: not a regular file\n", path);
        close(fd);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* input = fdopen(fd, "r");
    place.input_fd = fd;
    if (input == nullptr) {
        print_file_error("Could not open '%s'\n", path);
        close(fd);
    }
    return input;
}

FILE* in_place_begin(InPlaceFile& place) {
    // In the target's own directory, so that the rename stays on one
    // filesystem; realpath's result is absolute, so it has a slash.
    static const char temp_name[] = "glyphsort.XXXXXX";
    const size_t dir_length = static_cast<size_t>(strrchr(place.target, '/') - place.target) + 1;
    place.temp_path = static_cast<char*>(malloc(dir_length + sizeof temp_name));
    place.compare_blocks = static_cast<uint8_t*>(malloc(2 * compare_block_size));
    if (place.temp_path == nullptr || place.compare_blocks == nullptr) {
        fputs("Could not allocate memory.\n", stderr);
        return nullptr;
    }
    memcpy(place.temp_path, place.target, dir_length);
    memcpy(place.temp_path + dir_length, temp_name, sizeof temp_name);

    sigset_t previous;
    block_signals(previous);
    catch_signals();
    place.temp_fd = mkostemp(place.temp_path, O_CLOEXEC);
    if (place.temp_fd >= 0) {
        place.temp_made = 1;
        pending_temp_path = place.temp_path;
    }
    restore_signals(previous);

    if (place.temp_fd >= 0 && keep_owner_and_mode(place.temp_fd, place.original))
        place.temp = fdopen(place.temp_fd, "wb");
    if (place.temp == nullptr) print_file_error("Could not write to '%s'\n", place.path);
    return place.temp;
}

int in_place_commit(InPlaceFile& place) {
    if (fflush(place.temp) != 0 || ferror(place.temp)) {
        print_file_error("Could not write to '%s'\n", place.path);
        return 0;
    }
    const int same = same_content(place.input_fd, place.temp_fd, place.compare_blocks);
    if (same < 0) {
        print_file_error("Could not read '%s'\n", place.path);
        return 0;
    }
    if (same) return 1;  // in_place_end removes the temporary file; the file keeps its inode and times
    // The data is on disk before the name points at it, so that a crash
    // leaves the old text or the new one, never an empty file.
    FILE* const temp = place.temp;
    place.temp = nullptr;
    place.temp_fd = -1;
    const int synced = fsync(fileno(temp)) == 0;
    if (fclose(temp) != 0 || !synced) {
        print_file_error("Could not write to '%s'\n", place.path);
        return 0;
    }
    sigset_t previous;
    block_signals(previous);
    const int renamed = rename(place.temp_path, place.target) == 0;
    if (renamed) {
        place.temp_made = 0;
        pending_temp_path = nullptr;
    }
    restore_signals(previous);
    if (!renamed) print_file_error("Could not write to '%s'\n", place.path);
    return renamed;
}

void in_place_end(InPlaceFile& place) {
    if (place.temp != nullptr)
        fclose(place.temp);
    else if (place.temp_fd >= 0)
        close(place.temp_fd);
    place.temp = nullptr;
    place.temp_fd = -1;
    if (place.temp_made) {
        sigset_t previous;
        block_signals(previous);
        unlink(place.temp_path);
        pending_temp_path = nullptr;
        place.temp_made = 0;
        restore_signals(previous);
    }
    free(place.target);
    free(place.temp_path);
    free(place.compare_blocks);
    place.target = nullptr;
    place.temp_path = nullptr;
    place.compare_blocks = nullptr;
}
