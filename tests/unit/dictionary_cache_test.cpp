// Built dictionaries kept between runs: an entry read back is the trie the
// build made, byte for byte; an entry changed anywhere, truncated, not the
// user's, open to others or a link is passed over; the check never lets a
// damaged trie it accepts be walked outside itself; the folder is chosen
// and made as documented, and keeps the entries written last.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "content_hash.h"
#include "dictionary.h"
#include "dictionary_cache.h"
#include "test_support.h"
#include "word_list.h"

namespace {

std::string read_file(const std::string& path) {
    std::string bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, got);
    fclose(f);
    return bytes;
}

void write_file(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    fclose(f);
}

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* e = readdir(dir))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(dir);
    return names;
}

// A folder of its own for each test, and its descriptor.
struct Folder {
    std::string path;
    int fd = -1;
    Folder() {
        char pattern[] = "/tmp/glyphsort-cache-XXXXXX";
        path = mkdtemp(pattern);
        fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    ~Folder() {
        close(fd);
        std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string at(const std::string& name) const { return path + "/" + name; }
};

// Everything of a dictionary that a walk reads.
void expect_same_trie(const Dictionary& a, const Dictionary& b) {
    ASSERT_EQ(a.node_count, b.node_count);
    ASSERT_EQ(a.row_count, b.row_count);
    ASSERT_EQ(a.word_count, b.word_count);
    ASSERT_EQ(a.gram_bits, b.gram_bits);
    ASSERT_EQ(a.grams_full, b.grams_full);
    EXPECT_EQ(memcmp(a.root_children, b.root_children, sizeof a.root_children), 0);
    EXPECT_EQ(memcmp(a.nodes, b.nodes, size_t{a.node_count} * sizeof(TrieNode)), 0);
    EXPECT_EQ(memcmp(a.rows, b.rows, size_t{a.row_count} * trie_row), 0);
    ASSERT_EQ(a.grams == nullptr, b.grams == nullptr);
    if (a.grams != nullptr) {
        EXPECT_EQ(memcmp(a.grams, b.grams, (size_t{8} << a.gram_bits)), 0);
    }
}

// A list with wide nodes at several depths, so that rows are kept too.
std::string wide_list() {
    std::mt19937 random(6);
    std::string text;
    for (int k = 0; k < 3000; ++k) {
        const int n = 1 + static_cast<int>(random() % 7);
        for (int i = 0; i < n; ++i) text += static_cast<char>(0xA1 + random() % (i < 3 ? 12 : 45));
        text += k % 5 == 0 ? "\xE8\n" : "\n";  // some grams, far fewer than their slots
    }
    return text;
}

CachedList list_key(const std::string& bytes) {
    return CachedList{bytes.size(), content_hash(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())};
}

std::string only_entry(const Folder& folder) {
    std::vector<std::string> names = names_in(folder.path);
    EXPECT_EQ(names.size(), 1u);
    return names.empty() ? std::string() : names[0];
}

TEST(DictionaryCache, KeptThenTakenAsBuilt) {
    for (const std::string& path : {std::string(TEST_WORDS_PATH), std::string()}) {
        Folder folder;
        const std::string list = path.empty() ? folder.at("wide.txt") : path;
        if (path.empty()) write_file(list, wide_list());
        Folder cache;
        const char* paths[] = {list.c_str()};
        const char* failed = nullptr;
        Dictionary built, plain, taken;
        ASSERT_EQ(dictionary_load(plain, paths, 1, -1, failed), WORDS_OK);
        EXPECT_TRUE(names_in(cache.path).empty());
        // The first load builds and keeps; the entry is named after the list.
        ASSERT_EQ(dictionary_load(built, paths, 1, cache.fd, failed), WORDS_OK);
        const CachedList key = list_key(read_file(list));
        char name[40];
        dictionary_cache_name(&key, 1, name);
        EXPECT_EQ(only_entry(cache), name);
        struct stat about;
        ASSERT_EQ(stat(cache.at(name).c_str(), &about), 0);
        EXPECT_EQ(about.st_mode & 07777, 0600u);
        // Read back, it is what the build made, and what a load with no cache makes.
        ASSERT_TRUE(dictionary_cache_take(taken, cache.fd, &key, 1));
        expect_same_trie(taken, built);
        expect_same_trie(taken, plain);
        if (path.empty()) {
            EXPECT_GT(taken.row_count, 20u);
        }
        EXPECT_TRUE(dictionary_check(built));
        dictionary_release(taken);
        // A second load takes it and writes nothing more.
        ASSERT_EQ(dictionary_load(taken, paths, 1, cache.fd, failed), WORDS_OK);
        expect_same_trie(taken, plain);
        EXPECT_EQ(names_in(cache.path).size(), 1u);
        dictionary_release(taken);
        dictionary_release(built);
        dictionary_release(plain);
    }
}

// The lists' order and their bytes name the entry: the same words in
// another order, or one list more, are other entries.
TEST(DictionaryCache, ListsNameTheirEntry) {
    Folder folder;
    write_file(folder.at("a"), "\xA1\xD2\n");
    write_file(folder.at("b"), "\xA2\xD2\n");
    write_file(folder.at("b2"), "\xA2\xD2\n\n");
    std::set<std::string> names;
    for (const std::vector<std::string>& lists : std::vector<std::vector<std::string>>{
             {"a"}, {"b"}, {"b2"}, {"a", "b"}, {"b", "a"}, {"a", "a"}}) {
        std::vector<CachedList> keys;
        for (const std::string& l : lists) keys.push_back(list_key(read_file(folder.at(l))));
        char name[40];
        dictionary_cache_name(keys.data(), static_cast<int>(keys.size()), name);
        EXPECT_EQ(strlen(name), 37u);
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 6u);
}

// A list changed after its entry was kept is built again, and has its
// new words.
TEST(DictionaryCache, ChangedListIsBuiltAgain) {
    Folder folder, cache;
    const std::string list = folder.at("words.txt");
    const uint8_t new_word[] = {0xA2, 0xD2};
    write_file(list, "\xA1\xD2\n");
    const char* paths[] = {list.c_str()};
    const char* failed = nullptr;
    Dictionary d;
    ASSERT_EQ(dictionary_load(d, paths, 1, cache.fd, failed), WORDS_OK);
    EXPECT_FALSE(dictionary_contains(d, new_word, 2));
    dictionary_release(d);
    write_file(list, "\xA2\xD2\n");  // the same length
    ASSERT_EQ(dictionary_load(d, paths, 1, cache.fd, failed), WORDS_OK);
    EXPECT_TRUE(dictionary_contains(d, new_word, 2));
    dictionary_release(d);
    EXPECT_EQ(names_in(cache.path).size(), 2u);
}

// Any byte of an entry changed, and an entry cut short, made longer or
// zeroed, is passed over; the load then builds the list and writes the
// entry anew.
TEST(DictionaryCache, DamagedEntryIsPassedOver) {
    Folder folder, cache;
    write_file(folder.at("wide.txt"), wide_list());
    const std::string list = folder.at("wide.txt");
    const char* paths[] = {list.c_str()};
    const char* failed = nullptr;
    Dictionary plain;
    ASSERT_EQ(dictionary_load(plain, paths, 1, cache.fd, failed), WORDS_OK);
    const CachedList key = list_key(read_file(list));
    const std::string entry = cache.at(only_entry(cache));
    const std::string whole = read_file(entry);
    ASSERT_GT(whole.size(), 4096u + 10000u);
    std::mt19937 random(41);
    std::vector<size_t> places;
    for (size_t i = 0; i < 1200; ++i) places.push_back(i);  // the header and the lists
    for (int k = 0; k < 400; ++k) places.push_back(4096 + random() % (whole.size() - 4096));
    for (size_t at : places) {
        std::string changed = whole;
        changed[at] = static_cast<char>(changed[at] ^ (1 + random() % 255));
        write_file(entry, changed);
        Dictionary taken;
        ASSERT_FALSE(dictionary_cache_take(taken, cache.fd, &key, 1)) << "byte " << at;
    }
    // Cut short, made longer, only its header, and all zeros (what a crash
    // can leave of a file written but not flushed).
    for (const std::string& changed :
         {whole.substr(0, whole.size() - 1), whole + "x", whole.substr(0, 4096), std::string(whole.size(), '\0')}) {
        write_file(entry, changed);
        Dictionary taken;
        ASSERT_FALSE(dictionary_cache_take(taken, cache.fd, &key, 1)) << changed.size();
    }
    Dictionary again;
    ASSERT_EQ(dictionary_load(again, paths, 1, cache.fd, failed), WORDS_OK);
    expect_same_trie(again, plain);
    EXPECT_EQ(read_file(entry), whole);
    dictionary_release(again);
    dictionary_release(plain);
}

// An entry that others may write, a link in its place, or one in a folder
// of the wrong kind is not read.
TEST(DictionaryCache, OnlyTheUsersOwnClosedEntry) {
    Folder folder, cache;
    write_file(folder.at("w.txt"), "\xA1\xD2\n\xA1\xD2\xA7\n");
    const std::string list = folder.at("w.txt");
    const char* paths[] = {list.c_str()};
    const char* failed = nullptr;
    Dictionary d;
    ASSERT_EQ(dictionary_load(d, paths, 1, cache.fd, failed), WORDS_OK);
    dictionary_release(d);
    const CachedList key = list_key(read_file(list));
    const std::string name = only_entry(cache);
    ASSERT_TRUE(dictionary_cache_take(d, cache.fd, &key, 1));
    dictionary_release(d);
    ASSERT_EQ(chmod(cache.at(name).c_str(), 0620), 0);
    EXPECT_FALSE(dictionary_cache_take(d, cache.fd, &key, 1));
    ASSERT_EQ(chmod(cache.at(name).c_str(), 0602), 0);
    EXPECT_FALSE(dictionary_cache_take(d, cache.fd, &key, 1));
    ASSERT_EQ(chmod(cache.at(name).c_str(), 0600), 0);
    ASSERT_EQ(rename(cache.at(name).c_str(), folder.at("elsewhere").c_str()), 0);
    ASSERT_EQ(symlink(folder.at("elsewhere").c_str(), cache.at(name).c_str()), 0);
    EXPECT_FALSE(dictionary_cache_take(d, cache.fd, &key, 1));
}

// Keeping a ninth entry removes the one written longest ago; a temporary
// file is removed once it is an hour old, not before.
TEST(DictionaryCache, KeepsTheEntriesWrittenLast) {
    Folder folder, cache;
    Dictionary d;
    write_file(folder.at("w.txt"), "\xA1\xD2\n");
    const std::string list = folder.at("w.txt");
    const char* paths[] = {list.c_str()};
    const char* failed = nullptr;
    ASSERT_EQ(dictionary_load(d, paths, 1, -1, failed), WORDS_OK);
    write_file(cache.at("tmp-1-old"), "x");
    write_file(cache.at("tmp-2-new"), "x");
    const struct timespec hours_ago[2] = {{time(nullptr) - 7200, 0}, {time(nullptr) - 7200, 0}};
    ASSERT_EQ(utimensat(cache.fd, "tmp-1-old", hours_ago, 0), 0);
    std::vector<std::string> kept;
    for (int k = 0; k < cache_entries_kept + 2; ++k) {
        const CachedList key{static_cast<uint64_t>(k), ContentHash{static_cast<uint64_t>(k), 7}};
        dictionary_cache_keep(d, cache.fd, &key, 1);
        char name[40];
        dictionary_cache_name(&key, 1, name);
        kept.push_back(name);
        // Written in this order, a second apart as the folder sees them.
        const struct timespec when[2] = {{1000000 + k, 0}, {1000000 + k, 0}};
        ASSERT_EQ(utimensat(cache.fd, name, when, 0), 0);
    }
    std::set<std::string> left;
    for (const std::string& n : names_in(cache.path)) left.insert(n);
    // Each keep prunes with its own entry the newest: the first two are gone.
    std::set<std::string> want(kept.begin() + 2, kept.end());
    want.insert("tmp-2-new");
    EXPECT_EQ(left, want);
    dictionary_release(d);
}

// The folder: XDG_CACHE_HOME when it is an absolute path, else ~/.cache,
// each made with mode 0700; none with GLYPHSORT_NO_CACHE, when the folder
// is open to others, or where it would be made in someone else's.
TEST(DictionaryCache, FolderAsDocumented) {
    Folder home;
    const char* saved_home = getenv("HOME");
    const char* saved_xdg = getenv("XDG_CACHE_HOME");
    const std::string old_home = saved_home ? saved_home : "", old_xdg = saved_xdg ? saved_xdg : "";
    setenv("HOME", home.path.c_str(), 1);
    struct stat about;
    for (const char* xdg : {"relative/cache", ""}) {
        setenv("XDG_CACHE_HOME", xdg, 1);
        const int fd = dictionary_cache_open();
        EXPECT_GE(fd, 0);
        close(fd);
        ASSERT_EQ(stat(home.at(".cache/glyphsort").c_str(), &about), 0) << xdg;
        EXPECT_EQ(about.st_mode & 0777, 0700u);
    }
    setenv("XDG_CACHE_HOME", home.at("xdg").c_str(), 1);
    int fd = dictionary_cache_open();
    EXPECT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(stat(home.at("xdg/glyphsort").c_str(), &about), 0);
    EXPECT_EQ(about.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(home.at("xdg").c_str(), &about), 0);
    EXPECT_EQ(about.st_mode & 0777, 0700u);
    ASSERT_EQ(chmod(home.at("xdg/glyphsort").c_str(), 0770), 0);
    EXPECT_EQ(dictionary_cache_open(), -1);
    ASSERT_EQ(chmod(home.at("xdg/glyphsort").c_str(), 0700), 0);
    setenv("GLYPHSORT_NO_CACHE", "1", 1);
    EXPECT_EQ(dictionary_cache_open(), -1);
    unsetenv("GLYPHSORT_NO_CACHE");
    // A file where the folder should be: no folder, and no failure.
    write_file(home.at("file"), "x");
    setenv("XDG_CACHE_HOME", home.at("file").c_str(), 1);
    EXPECT_EQ(dictionary_cache_open(), -1);
    // Nothing made in a folder of someone else's (as root with a user's
    // HOME): neither the cache home under their folder, nor our folder in
    // their cache home.
    if (geteuid() == 0) {
        ASSERT_EQ(mkdir(home.at("theirs").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(home.at("theirs/cache").c_str(), 0700), 0);
        ASSERT_EQ(chown(home.at("theirs").c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown(home.at("theirs/cache").c_str(), 65534, 65534), 0);
        setenv("XDG_CACHE_HOME", home.at("theirs/new").c_str(), 1);
        EXPECT_EQ(dictionary_cache_open(), -1);
        EXPECT_NE(stat(home.at("theirs/new").c_str(), &about), 0);
        setenv("XDG_CACHE_HOME", home.at("theirs/cache").c_str(), 1);
        EXPECT_EQ(dictionary_cache_open(), -1);
        EXPECT_NE(stat(home.at("theirs/cache/glyphsort").c_str(), &about), 0);
    }
    unsetenv("XDG_CACHE_HOME");
    unsetenv("HOME");
    EXPECT_EQ(dictionary_cache_open(), -1);
    if (saved_home) setenv("HOME", old_home.c_str(), 1);
    if (saved_xdg) setenv("XDG_CACHE_HOME", old_xdg.c_str(), 1);
}

// A list that cannot be read fails the load as without a cache: it is
// named, errno says why, and no entry is written.
TEST(DictionaryCache, UnreadableListKeepsNothing) {
    Folder cache;
    const std::string missing = cache.path + "-missing.txt";
    const char* paths[] = {TEST_WORDS_PATH, missing.c_str()};
    const char* failed = nullptr;
    Dictionary d;
    errno = 0;
    EXPECT_EQ(dictionary_load(d, paths, 2, cache.fd, failed), WORDS_CANNOT_OPEN);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_STREQ(failed, missing.c_str());
    EXPECT_TRUE(names_in(cache.path).empty());
}

// The check, given damaged tries directly (as a digest that matched by
// chance would give them): each fault it exists for is refused, and any
// damaged trie it accepts is walked, for every word and prefix of the list
// and random strings, within itself (which the sanitizers' build holds).
TEST(DictionaryCache, CheckRefusesWhatAWalkCouldLeaveBy) {
    Folder folder;
    write_file(folder.at("wide.txt"), wide_list());
    const std::string list = folder.at("wide.txt");
    const char* paths[] = {list.c_str()};
    const char* failed = nullptr;
    Dictionary built;
    ASSERT_EQ(dictionary_load(built, paths, 1, -1, failed), WORDS_OK);
    ASSERT_TRUE(dictionary_check(built));
    ASSERT_EQ(built.grams_full, 0);
    const size_t node_bytes = size_t{built.node_count} * sizeof(TrieNode);
    const size_t row_bytes = size_t{built.row_count} * trie_row;
    std::vector<TrieNode> nodes(built.nodes, built.nodes + built.node_count);
    std::vector<uint8_t> rows(built.rows, built.rows + row_bytes);
    std::vector<uint64_t> grams(built.grams, built.grams + (size_t{1} << built.gram_bits));
    auto copy = [&](Dictionary& d) {
        d = built;
        d.region = nullptr;
        d.nodes = nodes.data();
        d.rows = rows.data();
        d.grams = grams.data();
    };
    auto restore = [&] {
        memcpy(nodes.data(), built.nodes, node_bytes);
        memcpy(rows.data(), built.rows, row_bytes);
        memcpy(grams.data(), built.grams, grams.size() * 8);
    };
    Dictionary d;
    uint32_t parent = 1;
    while (nodes[parent].children == 0) ++parent;
    uint32_t wide = 1;
    while (nodes[wide].wide == 0) ++wide;
    struct Fault {
        const char* what;
        void (*apply)(Dictionary&, uint32_t, uint32_t);
    };
    const Fault faults[] = {
        {"children past the last node", [](Dictionary& x, uint32_t p, uint32_t) { x.nodes[p].first_child = x.node_count; }},
        {"a row there is not", [](Dictionary& x, uint32_t p, uint32_t) { x.nodes[p].wide = static_cast<uint16_t>(x.row_count + 1); }},
        {"a row past the children", [](Dictionary& x, uint32_t, uint32_t w) {
             uint8_t* row = x.rows + (x.nodes[w].wide - 1u) * trie_row;
             for (uint32_t c = 0; c < trie_row; ++c)
                 if (row[c] == row_none) {
                     row[c] = static_cast<uint8_t>(x.nodes[w].children);
                     return;
                 }
         }},
        {"children that run on past the last node", [](Dictionary& x, uint32_t, uint32_t) {
             uint32_t n = 1;
             while (x.nodes[n].children < 2) ++n;
             x.nodes[n].first_child = x.node_count - 1;
         }},
        {"the last node's row past its children", [](Dictionary& x, uint32_t, uint32_t w) {
             x.nodes[x.node_count - 1] = x.nodes[w];
             x.nodes[x.node_count - 1].children = 1;
         }},
        {"the root's child past the last node", [](Dictionary& x, uint32_t, uint32_t) { x.root_children[0xA1] = x.node_count; }},
        {"grams with no free slot", [](Dictionary& x, uint32_t, uint32_t) {
             for (size_t s = 0; s < (size_t{1} << x.gram_bits); ++s) x.grams[s] = 1;
         }},
    };
    for (const Fault& f : faults) {
        restore();
        copy(d);
        f.apply(d, parent, wide);
        EXPECT_FALSE(dictionary_check(d)) << f.what;
        EXPECT_EQ(dictionary_check_nodes(d), dictionary_check_nodes_plain(d)) << f.what;
    }
    // Random damage: what passes is walked.
    WordList words;
    ASSERT_EQ(word_list_add_file(words, list.c_str()), WORDS_OK);
    ASSERT_EQ(word_list_finish(words), WORDS_OK);
    std::mt19937 random(12);
    int accepted = 0;
    for (int round = 0; round < 300; ++round) {
        restore();
        copy(d);
        for (int k = 1 + random() % 4; k > 0; --k) {
            const size_t which = random() % 3;
            if (which == 0) reinterpret_cast<uint8_t*>(d.nodes)[random() % node_bytes] ^= static_cast<uint8_t>(1 << random() % 8);
            if (which == 1 && row_bytes > 0) d.rows[random() % row_bytes] ^= static_cast<uint8_t>(1 << random() % 8);
            if (which == 2) d.root_children[0xA1 + random() % trie_row] ^= 1u << random() % 32;
        }
        // The nodes' check four at a time as node by node.
        ASSERT_EQ(dictionary_check_nodes(d), dictionary_check_nodes_plain(d)) << "round " << round;
        if (!dictionary_check(d)) continue;
        accepted += 1;
        for (size_t i = 0; i < words.count; ++i)
            for (size_t n = 1; n <= words.lengths[i]; ++n) (void)dictionary_contains(d, word_at(words, i), n);
        for (int k = 0; k < 200; ++k) {
            uint8_t s[12];
            for (uint8_t& u : s) u = static_cast<uint8_t>(0xA1 + random() % trie_row);
            (void)dictionary_contains(d, s, 1 + random() % sizeof s);
        }
    }
    EXPECT_GT(accepted, 0);  // some damage is harmless to a walk, and is walked
    EXPECT_LT(accepted, 300);  // and some is refused
    restore();
    word_list_release(words);
    dictionary_release(built);
}

}  // namespace
