#include "dictionary_cache.h"

#include <cerrno>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An entry: a page of the header and the lists it was built from, then the
// region from its start to the end of the rows in use (the build's scratch
// after them is not kept), read back as it stands.
constexpr char entry_magic[8] = {'g', 'l', 'y', 'p', 'h', 't', 'r', 'i'};
// Changed whenever what an entry holds changes its meaning.
constexpr uint32_t entry_version = 1;

struct EntryHeader {
    char magic[8];
    uint32_t version;
    uint32_t list_count;
    // The layout it was built for.
    uint32_t node_bytes;
    uint32_t row_units;
    uint32_t wide_at;
    uint32_t gram_units;
    uint32_t longest_word;
    uint32_t node_count;
    uint32_t row_count;
    uint32_t gram_bits;
    uint32_t grams_full;
    uint32_t has_grams;
    uint64_t word_count;
    uint64_t grams_at;  // in the region
    uint64_t rows_at;
    uint64_t region_bytes;
    uint64_t digest_low;  // the digest of the page (these two words as 0) and the region
    uint64_t digest_high;
    uint32_t root_children[256];
};

struct EntryList {
    uint64_t size;
    uint64_t low;
    uint64_t high;
};

constexpr size_t entry_page = 4096;
constexpr int entry_lists_max = static_cast<int>((entry_page - sizeof(EntryHeader)) / sizeof(EntryList));

// The header of an entry of `count` lists, as far as the layout.
EntryHeader layout_header(int count) {
    EntryHeader h;
    memset(&h, 0, sizeof h);
    memcpy(h.magic, entry_magic, sizeof h.magic);
    h.version = entry_version;
    h.list_count = static_cast<uint32_t>(count);
    h.node_bytes = sizeof(TrieNode);
    h.row_units = trie_row;
    h.wide_at = wide_children;
    h.gram_units = gram_context;
    h.longest_word = word_length_limit;
    return h;
}

int same_layout(const EntryHeader& a, const EntryHeader& b) {
    return memcmp(a.magic, b.magic, sizeof a.magic) == 0 && a.version == b.version && a.list_count == b.list_count &&
           a.node_bytes == b.node_bytes && a.row_units == b.row_units && a.wide_at == b.wide_at &&
           a.gram_units == b.gram_units && a.longest_word == b.longest_word;
}

EntryHeader header_for(const Dictionary& d, int count) {
    EntryHeader h = layout_header(count);
    h.node_count = d.node_count;
    h.row_count = d.row_count;
    h.gram_bits = d.gram_bits;
    h.grams_full = static_cast<uint32_t>(d.grams_full);
    h.has_grams = d.grams != nullptr;
    h.word_count = d.word_count;
    const uint8_t* const region = static_cast<const uint8_t*>(d.region);
    h.grams_at = d.grams != nullptr ? static_cast<uint64_t>(reinterpret_cast<const uint8_t*>(d.grams) - region) : 0;
    h.rows_at = static_cast<uint64_t>(d.rows - region);
    h.region_bytes = h.rows_at + uint64_t{d.row_count} * trie_row;
    memcpy(h.root_children, d.root_children, sizeof h.root_children);
    return h;
}

// An entry's digest: of its page, its own digest left out, then of the
// region, so that no byte of an entry changes unseen.
ContentHash entry_digest(const uint8_t* page, const uint8_t* region, size_t region_bytes) {
    alignas(8) uint8_t header[entry_page];
    memcpy(header, page, entry_page);
    memset(header + offsetof(EntryHeader, digest_low), 0, 2 * sizeof(uint64_t));
    const ContentHash of_page = content_hash(header, entry_page);
    const ContentHash of_region = content_hash(region, region_bytes);
    const uint64_t both[4] = {of_page.low, of_page.high, of_region.low, of_region.high};
    return content_hash(reinterpret_cast<const uint8_t*>(both), sizeof both);
}

int write_all(int fd, const void* data, size_t size) {
    const uint8_t* at = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t wrote = write(fd, at, size);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return 0;
        at += wrote;
        size -= static_cast<size_t>(wrote);
    }
    return 1;
}

int read_all_at(int fd, void* data, size_t size, off_t offset) {
    uint8_t* at = static_cast<uint8_t*>(data);
    while (size > 0) {
        const ssize_t got = pread(fd, at, size, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return 0;
        at += got;
        size -= static_cast<size_t>(got);
        offset += got;
    }
    return 1;
}

// The user's own, and no one else may write to it.
int owned_closed(const struct stat& about) {
    return about.st_uid == geteuid() && (about.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

int is_entry_name(const char* name) {
    const size_t length = strlen(name);
    return length == 37 && strcmp(name + 32, ".trie") == 0;
}

int is_temporary_name(const char* name) { return strncmp(name, "tmp-", 4) == 0; }

// Keeps at most cache_entries_kept entries, the ones written last; a
// temporary file an interrupted run left is removed once it is an hour old.
void prune(int folder) {
    const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* const dir = fdopendir(listing);
    if (dir == nullptr) {
        close(listing);
        return;
    }
    struct Entry {
        char name[40];
        struct timespec written;
    };
    Entry entries[64];
    int count = 0;
    const time_t now = time(nullptr);
    while (const struct dirent* e = readdir(dir)) {
        struct stat about;
        if (fstatat(folder, e->d_name, &about, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(about.st_mode)) continue;
        if (is_temporary_name(e->d_name)) {
            if (about.st_mtime + 3600 < now) unlinkat(folder, e->d_name, 0);
            continue;
        }
        if (!is_entry_name(e->d_name) || count == 64) continue;
        snprintf(entries[count].name, sizeof entries[count].name, "%s", e->d_name);
        entries[count].written = about.st_mtim;
        count += 1;
    }
    closedir(dir);
    while (count > cache_entries_kept) {
        int oldest = 0;
        for (int i = 1; i < count; ++i) {
            const struct timespec& a = entries[i].written;
            const struct timespec& b = entries[oldest].written;
            if (a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec)) oldest = i;
        }
        unlinkat(folder, entries[oldest].name, 0);
        entries[oldest] = entries[--count];
    }
}

}  // namespace

int dictionary_cache_open() {
    if (getuid() != geteuid() || getgid() != getegid()) return -1;
    if (secure_getenv("GLYPHSORT_NO_CACHE") != nullptr) return -1;
    const char* const xdg = secure_getenv("XDG_CACHE_HOME");
    const char* const home = secure_getenv("HOME");
    char base[4096];
    if (xdg != nullptr && xdg[0] == '/') {
        if (snprintf(base, sizeof base, "%s", xdg) >= static_cast<int>(sizeof base)) return -1;
    } else if (home != nullptr && home[0] == '/') {
        if (snprintf(base, sizeof base, "%s/.cache", home) >= static_cast<int>(sizeof base)) return -1;
    } else {
        return -1;
    }
    // Nothing is made in a folder of someone else's (root run with a
    // user's HOME would leave the user a folder of root's there): the
    // cache folder's parent must be the user's own, and so must the
    // parent of that parent where it is still to be made.
    struct stat about;
    if (stat(base, &about) != 0) {
        char parent[4096];
        snprintf(parent, sizeof parent, "%s", base);
        char* const slash = strrchr(parent, '/');
        if (slash == parent) slash[1] = '\0';
        else *slash = '\0';
        if (stat(parent, &about) != 0 || about.st_uid != geteuid()) return -1;
        if (mkdir(base, 0700) != 0 && errno != EEXIST) return -1;
    }
    const int above = open(base, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (above < 0) return -1;
    if (fstat(above, &about) != 0 || about.st_uid != geteuid()) {
        close(above);
        return -1;
    }
    if (mkdirat(above, "glyphsort", 0700) != 0 && errno != EEXIST) {
        close(above);
        return -1;
    }
    const int folder = openat(above, "glyphsort", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(above);
    if (folder < 0) return -1;
    if (fstat(folder, &about) != 0 || !owned_closed(about)) {
        close(folder);
        return -1;
    }
    return folder;
}

void dictionary_cache_name(const CachedList* lists, int count, char name[40]) {
    // The digest of the version, the layout and each list's length and
    // digest in turn: builds of two layouts keep entries of their own,
    // rather than each passing over and writing again the other's.
    const uint64_t layout[4] = {entry_version, sizeof(TrieNode) | uint64_t{trie_row} << 16 | uint64_t{gram_context} << 32,
                                uint64_t{wide_children} | uint64_t{word_length_limit} << 32, static_cast<uint64_t>(count)};
    ContentHash whole = content_hash(reinterpret_cast<const uint8_t*>(layout), sizeof layout);
    for (int i = 0; i < count; ++i) {
        const uint64_t chain[5] = {whole.low, whole.high, lists[i].size, lists[i].digest.low, lists[i].digest.high};
        whole = content_hash(reinterpret_cast<const uint8_t*>(chain), sizeof chain);
    }
    snprintf(name, 40, "%016" PRIx64 "%016" PRIx64 ".trie", whole.high, whole.low);
}

int dictionary_cache_take(Dictionary& dictionary, int folder, const CachedList* lists, int count) {
    dictionary = Dictionary{};
    if (count > entry_lists_max) return 0;
    char name[40];
    dictionary_cache_name(lists, count, name);
    const int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat about;
    alignas(8) uint8_t page[entry_page];
    EntryHeader h;
    int sound = fstat(fd, &about) == 0 && S_ISREG(about.st_mode) && owned_closed(about) &&
                static_cast<uint64_t>(about.st_size) > entry_page && read_all_at(fd, page, entry_page, 0);
    if (sound) memcpy(&h, page, sizeof h);
    sound = sound && same_layout(h, layout_header(count));
    for (int i = 0; i < count && sound; ++i) {
        EntryList l;
        memcpy(&l, page + sizeof h + sizeof l * static_cast<size_t>(i), sizeof l);
        sound = l.size == lists[i].size && l.low == lists[i].digest.low && l.high == lists[i].digest.high;
    }
    // The sizes agree with one another and with the file's.
    sound = sound && h.node_count > 0 && h.node_count < trie_none && h.gram_bits <= 24 && h.has_grams <= 1 &&
            h.grams_at >= uint64_t{h.node_count} * sizeof(TrieNode) && h.grams_at % 8 == 0 &&
            h.rows_at >= h.grams_at + (h.has_grams ? uint64_t{8} << h.gram_bits : 0) &&
            h.region_bytes == h.rows_at + uint64_t{h.row_count} * trie_row &&
            static_cast<uint64_t>(about.st_size) == entry_page + h.region_bytes;
    // Read, not mapped: an entry mapped and then cut short by someone
    // while the run walks it would end the run with SIGBUS. Into the kind
    // of region the build makes (huge pages where the kernel gives them):
    // one fault and one clearing, then one copy from the page cache.
    const size_t huge = size_t{2} << 20;
    const size_t taken = sound ? (h.region_bytes + huge - 1) / huge * huge : 0;
    uint8_t* region = nullptr;
    if (sound) {
        region = static_cast<uint8_t*>(dictionary_take_region(taken));
        sound = region != nullptr && read_all_at(fd, region, h.region_bytes, entry_page);
        if (region != nullptr) {
            dictionary.region = region;
            dictionary.region_size = taken;
        }
    }
    close(fd);
    if (!sound) {
        dictionary_release(dictionary);
        dictionary = Dictionary{};
        return 0;
    }
    dictionary.nodes = reinterpret_cast<TrieNode*>(region);
    dictionary.node_count = h.node_count;
    memcpy(dictionary.root_children, h.root_children, sizeof dictionary.root_children);
    dictionary.rows = region + h.rows_at;
    dictionary.row_count = h.row_count;
    dictionary.word_count = h.word_count;
    dictionary.grams = h.has_grams ? reinterpret_cast<uint64_t*>(region + h.grams_at) : nullptr;
    dictionary.gram_bits = h.gram_bits;
    dictionary.grams_full = static_cast<int>(h.grams_full);
    if (!(entry_digest(page, region, h.region_bytes) == ContentHash{h.digest_low, h.digest_high}) ||
        !dictionary_check(dictionary)) {
        dictionary_release(dictionary);
        dictionary = Dictionary{};
        return 0;
    }
    return 1;
}

// Not the replaced-file module of -i: nothing of the user's is replaced,
// only the program's own entry, which keeps no attributes, and a reader
// that finds half of one would only build the list itself.
void dictionary_cache_keep(const Dictionary& dictionary, int folder, const CachedList* lists, int count) {
    if (dictionary.region == nullptr || count > entry_lists_max) return;
    // Under a limit on the size of files (ulimit -f) too small for the
    // entry, writing it would raise SIGXFSZ and end the run, which has
    // nothing to do with the cache: no entry is written.
    const EntryHeader h = header_for(dictionary, count);
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < entry_page + h.region_bytes)
        return;
    const int saved = errno;
    char name[40];
    dictionary_cache_name(lists, count, name);
    char temporary[64];
    snprintf(temporary, sizeof temporary, "tmp-%ld-%s", static_cast<long>(getpid()), name);
    // Unnamed until whole where the filesystem can; else under a name of
    // its own, removed if anything fails.
    int unnamed = 1;
    int fd = faccessat(AT_FDCWD, "/proc/self/fd", X_OK, 0) == 0
                 ? openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)
                 : -1;
    if (fd < 0) {
        unnamed = 0;
        fd = openat(folder, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    if (fd < 0) {
        errno = saved;
        return;
    }
    alignas(8) uint8_t page[entry_page] = {};
    memcpy(page, &h, sizeof h);
    for (int i = 0; i < count; ++i) {
        const EntryList l{lists[i].size, lists[i].digest.low, lists[i].digest.high};
        memcpy(page + sizeof h + sizeof l * static_cast<size_t>(i), &l, sizeof l);
    }
    const ContentHash digest = entry_digest(page, static_cast<const uint8_t*>(dictionary.region), h.region_bytes);
    memcpy(page + offsetof(EntryHeader, digest_low), &digest.low, sizeof digest.low);
    memcpy(page + offsetof(EntryHeader, digest_high), &digest.high, sizeof digest.high);
    int done = write_all(fd, page, sizeof page) && write_all(fd, dictionary.region, h.region_bytes);
    if (done && unnamed) {
        char proc_path[64];
        snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
        done = linkat(AT_FDCWD, proc_path, folder, temporary, AT_SYMLINK_FOLLOW) == 0;
        unnamed = !done;
    }
    close(fd);
    if (done) done = renameat(folder, temporary, folder, name) == 0;
    if (!done && !unnamed) unlinkat(folder, temporary, 0);
    if (done) prune(folder);
    errno = saved;
}
