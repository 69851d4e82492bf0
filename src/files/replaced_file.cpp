#include "replaced_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t compare_block_size = 1 << 16;
// As the kernel: a path that takes more hops than this is a loop.
constexpr int max_link_hops = 40;
constexpr char access_acl_name[] = "system.posix_acl_access";
// File capabilities give whoever runs the file more than the file's owner
// asked for; like set-user-ID they are not carried to a new file.
constexpr char capability_name[] = "security.capability";
constexpr char temp_prefix[] = "glyphsort.";
constexpr int temp_random_letters = 6;
constexpr int temp_name_tries = 100;

// ---------------------------------------------------------------------------
// Paths

// Whether the symbolic link at `resolved` is one of a process's descriptors:
// an entry of a folder named "fd" on procfs (/proc/PID/fd/N, and through
// /proc/self, /proc/thread-self, /dev/fd and /dev/stdin, which lead there).
// What such a link shows is no path to the file: "pipe:[12]", a file since
// deleted ("/d/f (deleted)"), a name since reused by another file.
int is_descriptor_link(const char* resolved, size_t length) {
    size_t slash = length;
    while (slash > 0 && resolved[slash - 1] != '/') --slash;
    if (slash < 4 || memcmp(resolved + slash - 4, "/fd/", 4) != 0) return 0;
    char folder[PATH_MAX];
    memcpy(folder, resolved, slash - 1);
    folder[slash - 1] = '\0';
    struct statfs fs;
    return statfs(folder, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// Walks `path` as the kernel would, one component at a time, following
// every symbolic link, into the absolute path of the file it names (in
// `resolved`, PATH_MAX bytes). Refuses a hop through a descriptor. With
// `allow_missing` a last component that does not exist is fine (`exists`
// 0): a destination to be made, also behind a dangling link.
ReplaceOutcome resolve_path(const char* path, int allow_missing, char* resolved, int& exists, int& error) {
    char rest[2 * PATH_MAX];  // what is still to be walked, from `at`
    const size_t path_length = strlen(path);
    if (path_length == 0) {
        error = ENOENT;
        return REPLACE_MISSING;
    }
    if (path_length >= PATH_MAX) {
        error = ENAMETOOLONG;
        return REPLACE_MISSING;
    }
    memcpy(rest, path, path_length + 1);
    const int wants_folder = path[path_length - 1] == '/';
    size_t length = 0;  // resolved[0, length) never ends in '/'; empty is the root
    if (path[0] != '/') {
        if (getcwd(resolved, PATH_MAX) == nullptr) {
            error = errno;
            return REPLACE_MISSING;
        }
        length = strlen(resolved);
        if (length == 1) length = 0;
    }
    size_t at = 0;
    int hops = 0;
    exists = 1;
    for (;;) {
        while (rest[at] == '/') ++at;
        if (rest[at] == '\0') break;
        size_t end = at;
        while (rest[end] != '/' && rest[end] != '\0') ++end;
        const size_t n = end - at;
        if (n == 1 && rest[at] == '.') {
            at = end;
            continue;
        }
        if (n == 2 && rest[at] == '.' && rest[at + 1] == '.') {
            while (length > 0 && resolved[length - 1] != '/') --length;
            if (length > 0) --length;
            at = end;
            continue;
        }
        if (length + 1 + n >= PATH_MAX) {
            error = ENAMETOOLONG;
            return REPLACE_MISSING;
        }
        const size_t before = length;
        resolved[length] = '/';
        memcpy(resolved + length + 1, rest + at, n);
        length += 1 + n;
        resolved[length] = '\0';
        at = end;
        size_t next = at;
        while (rest[next] == '/') ++next;
        const int last = rest[next] == '\0';
        struct stat st;
        if (lstat(resolved, &st) != 0) {
            error = errno;
            if (error == ENOENT && last && allow_missing && !wants_folder) {
                exists = 0;
                return REPLACE_DONE;
            }
            return REPLACE_MISSING;
        }
        if (S_ISLNK(st.st_mode)) {
            if (is_descriptor_link(resolved, length)) return REPLACE_DESCRIPTOR;
            if (++hops > max_link_hops) {
                error = ELOOP;
                return REPLACE_MISSING;
            }
            char target[PATH_MAX];
            const ssize_t got = readlink(resolved, target, sizeof target);
            if (got < 0) {
                error = errno;
                return REPLACE_MISSING;
            }
            const size_t remaining = strlen(rest + at);
            if (got == 0 || static_cast<size_t>(got) >= PATH_MAX || static_cast<size_t>(got) + 1 + remaining >= sizeof rest) {
                error = got == 0 ? ENOENT : ENAMETOOLONG;
                return REPLACE_MISSING;
            }
            // The link's text takes the link's place in what is still to be walked.
            memmove(rest + got + 1, rest + at, remaining + 1);
            memcpy(rest, target, static_cast<size_t>(got));
            rest[got] = '/';
            at = 0;
            length = target[0] == '/' ? 0 : before;
            continue;
        }
        if ((!last || wants_folder) && !S_ISDIR(st.st_mode)) {
            error = ENOTDIR;
            return REPLACE_MISSING;
        }
    }
    if (length == 0) {
        resolved[0] = '/';
        resolved[1] = '\0';
    }
    return REPLACE_DONE;
}

// Resolves `path` into `file.target` and opens the folder that holds it.
ReplaceOutcome locate(ReplacedFile& file, const char* path, int allow_missing) {
    file.target = static_cast<char*>(malloc(PATH_MAX));
    if (file.target == nullptr) return REPLACE_NO_MEMORY;
    int exists = 1;
    const ReplaceOutcome found = resolve_path(path, allow_missing, file.target, exists, file.error);
    if (found != REPLACE_DONE) return found;
    file.exists = exists;
    char* const slash = strrchr(file.target, '/');
    file.name = slash + 1;
    if (*file.name == '\0') return REPLACE_NOT_REGULAR;  // the root
    *slash = '\0';
    file.dir_fd = open(slash == file.target ? "/" : file.target, O_PATH | O_DIRECTORY | O_CLOEXEC);
    *slash = '/';
    if (file.dir_fd < 0) {
        file.error = errno;
        return REPLACE_MISSING;
    }
    return REPLACE_DONE;
}

// Device, inode, size, modification and change times: any write, truncation,
// chmod, rename over it or replacement moves one of them.
int same_state(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Whether the target is still the file that was opened, as it was: through
// the descriptor (written meanwhile?) and through the path (replaced?). A
// destination that was not there must still not be there.
int target_unchanged(const ReplacedFile& file) {
    struct stat now;
    if (!file.exists) return fstatat(file.dir_fd, file.name, &now, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
    return fstat(file.original_fd, &now) == 0 && same_state(now, file.original) && stat(file.target, &now) == 0 &&
           same_state(now, file.original);
}

// ---------------------------------------------------------------------------
// Signals

// The signals whose default action ends the process; SIGKILL and SIGSTOP
// cannot be caught.
const int terminating_signals[] = {
    SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS, SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,
    SIGPIPE, SIGALRM,   SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS,
};

std::atomic<int> catching{0};

// The named temporary files the handler removes, one slot for each file
// being replaced at once (a command fixing files in parallel has several).
// A slot is BUSY while its owner makes, names, renames or removes the file,
// always with the signals blocked in its own thread, so that a handler
// never runs on a thread that holds a slot BUSY; a handler on another
// thread waits for the slot to settle. The handler takes every slot for
// good (GONE), removing the file of those that are NAMED: no temporary file
// can be named after it has passed, and a second handler on another thread
// waits while the first is REMOVING.
enum PendingState : int {
    SLOT_FREE = 0,
    SLOT_BUSY,
    SLOT_NAMED,     // the file `name` in `dir_fd` exists
    SLOT_REMOVING,  // a handler is removing it
    SLOT_GONE,      // a handler has passed: the process is ending
};

struct PendingTemp {
    std::atomic<int> state{SLOT_FREE};
    int dir_fd = -1;
    char name[sizeof ReplacedFile::temp_name] = {};
};

static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free state");
PendingTemp pending[replaced_temp_slots];

void remove_temps_and_die(int signal_number) {
    for (PendingTemp& slot : pending) {
        for (;;) {
            int state = slot.state.load(std::memory_order_acquire);
            if (state == SLOT_GONE) break;
            if (state == SLOT_BUSY || state == SLOT_REMOVING) continue;
            const int next = state == SLOT_NAMED ? SLOT_REMOVING : SLOT_GONE;
            if (!slot.state.compare_exchange_weak(state, next, std::memory_order_acquire)) continue;
            if (state == SLOT_NAMED) {
                unlinkat(slot.dir_fd, slot.name, 0);
                slot.state.store(SLOT_GONE, std::memory_order_release);
            }
            break;
        }
    }
    // Back to the default action: the signal raised here is delivered, and
    // ends the process, once the handler returns.
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigaction(signal_number, &default_action, nullptr);
    raise(signal_number);
}

sigset_t caught_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : terminating_signals) sigaddset(&set, s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
    return set;
}

// In the calling thread only: other threads may still take the signals.
void block_signals(sigset_t& previous) {
    if (!catching.load()) return;
    const sigset_t set = caught_set();
    pthread_sigmask(SIG_BLOCK, &set, &previous);
}

void restore_signals(const sigset_t& previous) {
    if (catching.load()) pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// The slot steps, with the signals blocked; nothing to do when no handler
// is installed (the file then has no slot).

// Takes a free slot, BUSY. Yields 0 when none is left.
int take_slot(ReplacedFile& file) {
    if (!catching.load()) return 1;
    for (int k = 0; k < replaced_temp_slots; ++k) {
        int expected = SLOT_FREE;
        if (pending[k].state.compare_exchange_strong(expected, SLOT_BUSY, std::memory_order_acquire)) {
            file.pending_slot = k;
            return 1;
        }
    }
    errno = EAGAIN;
    return 0;
}

// The name the BUSY slot stands for, once the file may have it.
void slot_set_name(const ReplacedFile& file) {
    if (file.pending_slot < 0) return;
    PendingTemp& slot = pending[file.pending_slot];
    slot.dir_fd = file.dir_fd;
    memcpy(slot.name, file.temp_name, sizeof slot.name);
}

// Leaves the BUSY slot NAMED (the file has its name) or FREE.
void slot_release(ReplacedFile& file, int named) {
    if (file.pending_slot < 0) return;
    pending[file.pending_slot].state.store(named ? SLOT_NAMED : SLOT_FREE, std::memory_order_release);
    if (!named) file.pending_slot = -1;
}

// Makes the NAMED slot BUSY again, to rename or remove the file. Yields 0
// when a handler has taken it: the file is the handler's to remove.
int slot_hold(ReplacedFile& file) {
    if (file.pending_slot < 0) return 1;
    int expected = SLOT_NAMED;
    if (pending[file.pending_slot].state.compare_exchange_strong(expected, SLOT_BUSY, std::memory_order_acquire))
        return 1;
    file.pending_slot = -1;
    return 0;
}

// ---------------------------------------------------------------------------
// The temporary file

// "glyphsort." and six random letters.
void make_temp_name(char* name) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random_bytes[temp_random_letters];
    if (getrandom(random_bytes, sizeof random_bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random_bytes)) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        unsigned long mix = static_cast<unsigned long>(now.tv_nsec) ^ (static_cast<unsigned long>(getpid()) << 20);
        for (unsigned char& b : random_bytes) {
            b = static_cast<unsigned char>(mix);
            mix = mix * 6364136223846793005ul + 1442695040888963407ul;
            b ^= static_cast<unsigned char>(mix >> 33);
        }
    }
    memcpy(name, temp_prefix, sizeof temp_prefix - 1);
    for (int i = 0; i < temp_random_letters; ++i)
        name[sizeof temp_prefix - 1 + i] = letters[random_bytes[i] % (sizeof letters - 1)];
    name[sizeof temp_prefix - 1 + temp_random_letters] = '\0';
}

// An unnamed temporary file in the target's folder, or -1 where the
// filesystem (or a missing /proc, through which it is linked) does not allow one.
int open_unnamed(const ReplacedFile& file, mode_t mode) {
    if (faccessat(AT_FDCWD, "/proc/self/fd", X_OK, 0) != 0) return -1;
    return openat(file.dir_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
}

// Gives the temporary file a name, with the signals blocked.
int open_named(ReplacedFile& file, mode_t mode) {
    if (!take_slot(file)) return -1;
    for (int tries = 0; tries < temp_name_tries; ++tries) {
        make_temp_name(file.temp_name);
        slot_set_name(file);
        const int fd = openat(file.dir_fd, file.temp_name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            file.temp_named = 1;
            slot_release(file, 1);
            return fd;
        }
        if (errno != EEXIST) break;
    }
    const int error = errno;
    slot_release(file, 0);
    errno = error;
    return -1;
}

// With the signals blocked; on success the slot stays BUSY for the rename.
int link_unnamed(ReplacedFile& file) {
    char proc_path[40];
    snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", file.temp_fd);
    if (!take_slot(file)) return 0;
    for (int tries = 0; tries < temp_name_tries; ++tries) {
        make_temp_name(file.temp_name);
        slot_set_name(file);
        if (linkat(AT_FDCWD, proc_path, file.dir_fd, file.temp_name, AT_SYMLINK_FOLLOW) == 0) {
            file.temp_named = 1;
            file.temp_unnamed = 0;
            return 1;
        }
        if (errno != EEXIST) break;
    }
    const int error = errno;
    slot_release(file, 0);
    errno = error;
    return 0;
}

// An attribute's value, read from `fd` into a buffer from the heap.
// Yields its size, or -1 with errno set.
ssize_t read_attribute(int fd, const char* name, char*& value) {
    value = nullptr;
    for (int tries = 0; tries < 3; ++tries) {
        ssize_t size = fgetxattr(fd, name, nullptr, 0);
        if (size < 0) return -1;
        free(value);
        value = static_cast<char*>(malloc(static_cast<size_t>(size) + 1));
        if (value == nullptr) {
            errno = ENOMEM;
            return -1;
        }
        ssize_t got = fgetxattr(fd, name, value, static_cast<size_t>(size));
        if (got >= 0) return got;
        if (errno != ERANGE) return -1;  // grew meanwhile: again
    }
    errno = ERANGE;
    return -1;
}

// The names of `fd`'s attributes, NUL-separated, in a buffer from the heap.
ssize_t read_attribute_names(int fd, char*& names) {
    names = nullptr;
    for (int tries = 0; tries < 3; ++tries) {
        ssize_t size = flistxattr(fd, nullptr, 0);
        if (size < 0 && (errno == ENOTSUP || errno == EOPNOTSUPP)) return 0;  // no attributes here
        if (size <= 0) return size;
        free(names);
        names = static_cast<char*>(malloc(static_cast<size_t>(size)));
        if (names == nullptr) {
            errno = ENOMEM;
            return -1;
        }
        ssize_t got = flistxattr(fd, names, static_cast<size_t>(size));
        if (got >= 0) return got;
        if (errno != ERANGE) return -1;
    }
    errno = ERANGE;
    return -1;
}

// The access ACL as stored: a 4-byte version, then entries of a 2-byte tag,
// 2-byte permissions and 4-byte id. The owning group's entry (tag 4) speaks
// for the file's group; when that group could not be kept, it gets nothing.
void clear_group_entry(char* acl, size_t size) {
    constexpr uint16_t group_obj_tag = 0x04;
    for (size_t at = 4; at + 8 <= size; at += 8) {
        uint16_t tag;
        memcpy(&tag, acl + at, 2);
        if (tag == group_obj_tag) memset(acl + at + 2, 0, 2);
    }
}

// Owner, group, mode and attributes of the target onto the temporary file.
ReplaceOutcome keep_attributes(ReplacedFile& file) {
    const int fd = file.temp_fd;
    const struct stat& original = file.original;
    if (fchown(fd, original.st_uid, original.st_gid) != 0) fchown(fd, static_cast<uid_t>(-1), original.st_gid);
    struct stat now;
    if (fstat(fd, &now) != 0) {
        file.error = errno;
        return REPLACE_WRITE_FAILED;
    }
    const int owner_kept = now.st_uid == original.st_uid;
    const int group_kept = now.st_gid == original.st_gid;
    mode_t mode = original.st_mode & 07777;
    if (!owner_kept || !group_kept) mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    if (!group_kept) mode &= ~static_cast<mode_t>(S_IRWXG);

    char* names = nullptr;
    const ssize_t names_size = read_attribute_names(file.original_fd, names);
    if (names_size < 0) {
        file.error = errno;
        free(names);
        return REPLACE_ATTRIBUTES;
    }
    // Every attribute but the ACL first: while the temporary file still has
    // its own mode, which lets its owner write them.
    char* acl = nullptr;
    ssize_t acl_size = -1;
    ReplaceOutcome outcome = REPLACE_DONE;
    for (ssize_t at = 0; at < names_size && outcome == REPLACE_DONE; at += static_cast<ssize_t>(strlen(names + at)) + 1) {
        const char* const name = names + at;
        if (strcmp(name, capability_name) == 0) continue;
        char* value = nullptr;
        const ssize_t size = read_attribute(file.original_fd, name, value);
        if (size < 0 && errno == ENODATA) {  // removed meanwhile
            free(value);
            continue;
        }
        if (size < 0) {
            file.error = errno;
            outcome = REPLACE_ATTRIBUTES;
        } else if (strcmp(name, access_acl_name) == 0) {
            acl = value;
            acl_size = size;
            value = nullptr;
        } else if (fsetxattr(fd, name, value, static_cast<size_t>(size), 0) != 0) {
            file.error = errno;
            outcome = REPLACE_ATTRIBUTES;
        }
        free(value);
    }
    free(names);
    // An ACL inherited from the folder's default ACL would give access that
    // the target did not give.
    if (outcome == REPLACE_DONE && acl == nullptr && fremovexattr(fd, access_acl_name) != 0 && errno != ENODATA &&
        errno != ENOTSUP && errno != EOPNOTSUPP) {
        file.error = errno;
        outcome = REPLACE_ATTRIBUTES;
    }
    if (outcome == REPLACE_DONE && fchmod(fd, mode) != 0) {
        file.error = errno;
        outcome = REPLACE_WRITE_FAILED;
    }
    // The ACL after the mode: a later chmod would rewrite its mask.
    if (outcome == REPLACE_DONE && acl != nullptr) {
        if (!group_kept) clear_group_entry(acl, static_cast<size_t>(acl_size));
        if (fsetxattr(fd, access_acl_name, acl, static_cast<size_t>(acl_size), 0) != 0) {
            file.error = errno;
            outcome = REPLACE_ATTRIBUTES;
        }
    }
    free(acl);
    return outcome;
}

// Reads up to `count` bytes at `offset`, fewer only at the end of the file.
ssize_t read_at(int fd, uint8_t* bytes, size_t count, off_t offset) {
    size_t got = 0;
    while (got < count) {
        const ssize_t n = pread(fd, bytes + got, count - got, offset + static_cast<off_t>(got));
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
        const ssize_t got_a = read_at(a, blocks, compare_block_size, at);
        const ssize_t got_b = read_at(b, blocks + compare_block_size, compare_block_size, at);
        if (got_a < 0 || got_b < 0) return -1;
        if (got_a != got_b || memcmp(blocks, blocks + compare_block_size, static_cast<size_t>(got_a)) != 0) return 0;
        if (got_a == 0) return 1;
        at += got_a;
    }
}

}  // namespace

int same_regular_file(const struct stat& a, const struct stat& b) {
    return S_ISREG(a.st_mode) && S_ISREG(b.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

ReplaceOutcome replaced_open_source(ReplacedFile& file, const char* path) {
    const ReplaceOutcome found = locate(file, path, 0);
    if (found != REPLACE_DONE) return found;
    // Non-blocking, so that a FIFO is refused instead of waiting for a writer.
    file.original_fd = open(file.target, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file.original_fd < 0) {
        file.error = errno;
        return REPLACE_MISSING;
    }
    if (fstat(file.original_fd, &file.original) != 0) {
        file.error = errno;
        return REPLACE_READ_FAILED;
    }
    if (!S_ISREG(file.original.st_mode)) return REPLACE_NOT_REGULAR;
    if (file.original.st_nlink == 0) return REPLACE_DESCRIPTOR;
    fcntl(file.original_fd, F_SETFL, fcntl(file.original_fd, F_GETFL) & ~O_NONBLOCK);
    file.readable = 1;
    return REPLACE_DONE;
}

ReplaceOutcome replaced_open_destination(ReplacedFile& file, const char* path) {
    const ReplaceOutcome found = locate(file, path, 1);
    if (found != REPLACE_DONE || !file.exists) return found;
    struct stat st;
    if (stat(file.target, &st) != 0) {
        file.error = errno;
        return REPLACE_MISSING;
    }
    if (!S_ISREG(st.st_mode)) return REPLACE_NOT_REGULAR;
    // Opened for writing, though never written: what -w could not write
    // (a file without write permission, a running program) is refused.
    file.original_fd = open(file.target, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file.original_fd < 0) {
        file.error = errno;
        return REPLACE_MISSING;
    }
    if (fstat(file.original_fd, &file.original) != 0) {
        file.error = errno;
        return REPLACE_MISSING;
    }
    if (!S_ISREG(file.original.st_mode)) return REPLACE_NOT_REGULAR;
    if (file.original.st_nlink == 0) return REPLACE_DESCRIPTOR;
    return REPLACE_DONE;
}

ReplaceOutcome replaced_begin(ReplacedFile& file) {
    if (file.readable) {
        file.compare_blocks = static_cast<uint8_t*>(malloc(2 * compare_block_size));
        if (file.compare_blocks == nullptr) return REPLACE_NO_MEMORY;
    }
    // A new destination is made as open() makes it (the umask, or the
    // folder's default ACL); a replacement starts private and takes the
    // target's mode below.
    const mode_t mode = file.exists ? 0600 : file.new_mode;
    int fd = open_unnamed(file, mode);
    if (fd >= 0) {
        file.temp_unnamed = 1;
    } else {
        sigset_t previous;
        block_signals(previous);
        fd = open_named(file, mode);
        restore_signals(previous);
    }
    if (fd < 0) {
        file.error = errno;
        return REPLACE_WRITE_FAILED;
    }
    file.temp_fd = fd;
    if (file.exists) {
        const ReplaceOutcome kept = keep_attributes(file);
        if (kept != REPLACE_DONE) return kept;
    }
    file.temp = fdopen(fd, "wb");
    if (file.temp == nullptr) {
        file.error = errno;
        return REPLACE_WRITE_FAILED;
    }
    return REPLACE_DONE;
}

ReplaceOutcome replaced_commit(ReplacedFile& file) {
    if (fflush(file.temp) != 0 || ferror(file.temp)) {
        file.error = errno;
        return REPLACE_WRITE_FAILED;
    }
    if (file.readable) {
        // Compared only with the text that was read.
        if (!target_unchanged(file)) return REPLACE_CHANGED;
        const int same = same_content(file.original_fd, file.temp_fd, file.compare_blocks);
        if (same < 0) {
            file.error = errno;
            return REPLACE_READ_FAILED;
        }
        if (same) return REPLACE_UNCHANGED;  // replaced_end removes the temporary file
    }
    if (fsync(file.temp_fd) != 0) {
        file.error = errno;
        return REPLACE_WRITE_FAILED;
    }
    sigset_t previous;
    block_signals(previous);
    ReplaceOutcome outcome = REPLACE_DONE;
    if (file.temp_unnamed ? !link_unnamed(file) : !slot_hold(file)) {
        file.error = file.temp_unnamed ? errno : EINTR;
        outcome = REPLACE_WRITE_FAILED;
    } else {
        if (!target_unchanged(file)) outcome = REPLACE_CHANGED;
        if (outcome == REPLACE_DONE) {
            if (renameat(file.dir_fd, file.temp_name, file.dir_fd, file.name) == 0) {
                file.temp_named = 0;
            } else {
                file.error = errno;
                outcome = REPLACE_WRITE_FAILED;
            }
        }
        slot_release(file, file.temp_named);
    }
    restore_signals(previous);
    return outcome;
}

void replaced_end(ReplacedFile& file) {
    if (file.temp != nullptr)
        fclose(file.temp);
    else if (file.temp_fd >= 0)
        close(file.temp_fd);
    if (file.temp_named) {
        sigset_t previous;
        block_signals(previous);
        if (slot_hold(file)) {
            unlinkat(file.dir_fd, file.temp_name, 0);
            slot_release(file, 0);
        }
        restore_signals(previous);
    }
    if (file.original_fd >= 0) close(file.original_fd);
    if (file.dir_fd >= 0) close(file.dir_fd);
    free(file.target);
    free(file.compare_blocks);
    file = ReplacedFile{};
}

void replaced_catch_signals() {
    if (catching.load()) return;
    sigset_t previous;
    const sigset_t set = caught_set();
    pthread_sigmask(SIG_BLOCK, &set, &previous);
    catching.store(1);
    struct sigaction action = {};
    action.sa_handler = remove_temps_and_die;
    // No other caught signal runs on this thread meanwhile; one taken on
    // another thread runs the handler there, which waits for this one.
    action.sa_mask = set;
    for (int s = 1; s < NSIG; ++s) {
        if (!sigismember(&set, s)) continue;
        struct sigaction old;
        // An ignored signal stays ignored, as nohup or a background job asked.
        if (sigaction(s, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}
