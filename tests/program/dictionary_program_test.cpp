// --dictionary whole: exact output, reports and status for -k, -f and check
// mode, the option's forms, word lists that add up, both encodings, a line
// past the bound, and the property that only marks move, each within its
// line to the next cell, every other byte as -k writes it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "program_runner.h"
#include "shell_runner.h"
#include "test_support.h"
#include "utf8_form.h"

namespace {

// TIS-620 bytes of the words used here.
const std::string kap = "\xA1\xD1\xBA";          // KO KAI, MAI HAN-AKAT, BO BAIMAI
const std::string nong = "\xB9\xE9\xCD\xA7";     // NO NU, MAI THO, O ANG, NGO NGU
const std::string nong_typed = "\xE9\xB9\xCD\xA7";  // the same, MAI THO typed before its consonant
const std::string kon = "\xA1\xE8\xCD\xB9";      // KO KAI, MAI EK, O ANG, NO NU
const std::string tham = "\xB7\xD3";             // THO THAHAN, SARA AM
const std::string nam = "\xB9\xE9\xD3";          // NO NU, MAI THO, SARA AM
const std::string nam_typed = "\xE9\xB9\xD3";

std::string words_file() { return read_whole_file(TEST_WORDS_PATH); }

struct Outcome {
    std::string out, err;
    int status;
};

Outcome run(const Scratch& scratch, const std::string& input, std::vector<std::string> args) {
    write_whole_file(scratch.path("in"), input);
    write_whole_file(scratch.path("words.txt"), words_file());
    args.push_back("-r");
    args.push_back("in");
    const ProgramResult r = run_program(scratch, args);
    return Outcome{r.out, r.err, r.status};
}

const std::string mistyped_line = kap + nong_typed + " " + kon + "\n";
const std::string restored_line = kap + nong + " " + kon + "\n";
const std::string moved_report = "Error at 3,0: Tone Marker moved to the next cell (dictionary)\n";

TEST(DictionaryProgram, KeepFixAndCheck) {
    Scratch scratch;
    const struct {
        std::vector<std::string> args;
        std::string out, err;
        int status;
    } cases[] = {
        // Without the dictionary two well-formed cells stay as they are.
        {{"-k"}, kap + "\xE9" + "\xB9\xCD\xA7 " + kon + "\n", "", 0},
        {{"-k", "--dictionary=words.txt"}, restored_line, moved_report, 0},
        {{"-f", "--dictionary=words.txt"}, restored_line, moved_report, 0},
        {{"--dictionary=words.txt", "-f"}, restored_line, moved_report, 0},
        // A note counts for -e like every report.
        {{"-e", "-k", "--dictionary=words.txt"}, restored_line, moved_report, 2},
        {{"--dictionary=words.txt"}, "", "Error at 3,0: Tone Marker belongs to the next cell (dictionary)\n", 0},
        {{"-e", "--dictionary=words.txt"}, "", "Error at 3,0: Tone Marker belongs to the next cell (dictionary)\n", 2},
        {{"-k", "--dictionary=words.txt", "--format", "gnu"}, restored_line,
         "in:1:4: note: Tone Marker moved to the next cell (dictionary) (U+0E49 THAI CHARACTER MAI THO, in "
         "\"\u0E19\u0E49\u0E2D\u0E07\") [dictionary-moved]\n",
         0},
        {{"--format", "gnu", "--dictionary=words.txt"}, "",
         "in:1:4: note: Tone Marker belongs to the next cell (dictionary) (U+0E49 THAI CHARACTER MAI THO, in "
         "\"\u0E19\u0E49\u0E2D\u0E07\") [dictionary-suggests]\n",
         0},
        // A list that cannot be read ends the run before anything is opened.
        {{"-k", "--dictionary=words.txt", "--dictionary=missing.txt"}, "", "Could not open 'missing.txt'\n", 1},
        {{"-k", "--dictionary="}, "", "Invalid parameter `--dictionary`.\nA word list is required after =, at most 16 lists\n", 1},
    };
    for (const auto& c : cases) {
        const Outcome r = run(scratch, mistyped_line, c.args);
        std::string name;
        for (const std::string& a : c.args) name += a + " ";
        EXPECT_TRUE(same_bytes(c.out, r.out)) << name;
        EXPECT_EQ(r.err, c.err) << name;
        EXPECT_EQ(r.status, c.status) << name;
    }
}

// -i writes the same text into the file.
TEST(DictionaryProgram, InPlace) {
    Scratch scratch;
    const Outcome r = run(scratch, mistyped_line, {"-i", "--dictionary=words.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, moved_report);
    EXPECT_TRUE(same_bytes(restored_line, read_whole_file(scratch.path("in"))));
}

// --dictionary takes its word list only after "=": the element after it is
// never its value, so "-r in" after it is still the input. Without a file
// it reads hunspell-th's list, or says which package is missing.
TEST(DictionaryProgram, DefaultListAndNoSeparateValue) {
    Scratch scratch;
    const Outcome r = run(scratch, mistyped_line, {"-k", "--dictionary"});
    if (file_exists("/usr/share/hunspell/th_TH.dic")) {
        EXPECT_TRUE(same_bytes(restored_line, r.out));
        EXPECT_EQ(r.err, moved_report);
        EXPECT_EQ(r.status, 0);
    } else {
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err,
                  "Could not open '/usr/share/hunspell/th_TH.dic': --dictionary needs the hunspell-th package (or "
                  "--dictionary=FILE)\n");
        EXPECT_EQ(r.status, 1);
    }
    // "--dictionary words.txt": words.txt is no input path and no word list.
    const Outcome separate = run(scratch, mistyped_line, {"-k", "--dictionary=words.txt", "words.txt"});
    EXPECT_TRUE(same_bytes(restored_line, separate.out));
}

// Several lists add up: each of two marks needs a word from another list.
TEST(DictionaryProgram, ListsAddUp) {
    Scratch scratch;
    write_whole_file(scratch.path("a.txt"), utf8_form(nong) + "\n");
    write_whole_file(scratch.path("b.txt"), utf8_form(nam) + "\n");
    const std::string input = kap + nong_typed + " " + tham + nam_typed + "\n";
    const std::string only_a = kap + nong + " " + tham.substr(0, 1) + "\xE9" + tham.substr(1) + "\xB9\xD3\n";
    const std::string both = kap + nong + " " + tham + nam + "\n";
    EXPECT_TRUE(same_bytes(only_a, run(scratch, input, {"-k", "--dictionary=a.txt"}).out));
    EXPECT_TRUE(same_bytes(both, run(scratch, input, {"-k", "--dictionary=a.txt", "--dictionary=b.txt"}).out));
    EXPECT_TRUE(same_bytes(both, run(scratch, input, {"--dictionary=b.txt", "-k", "--dictionary=a.txt"}).out));
}

// A stretch of Thai longer than the bound is written as -k writes it and
// reported once; the next line is decided again.
TEST(DictionaryProgram, StretchPastTheBound) {
    Scratch scratch;
    std::string long_line;
    while (long_line.size() <= 4096 + 100) long_line += kap + nong_typed;
    const std::string input = long_line + "\n" + mistyped_line;
    const Outcome keep = run(scratch, input, {"-k"});
    const Outcome r = run(scratch, input, {"-k", "--dictionary=words.txt"});
    const std::string keep_first = keep.out.substr(0, keep.out.find('\n') + 1);
    EXPECT_TRUE(same_bytes(keep_first + restored_line, r.out));
    EXPECT_EQ(r.err,
              "Error at 0,0: Thai text too long for the dictionary : left as it is\n"
              "Error at 3,1: Tone Marker moved to the next cell (dictionary)\n");
}

// Lines of words from the list, some typed with the mark before its
// consonant, and other characters between them.
std::string generated_text(std::mt19937& random) {
    const std::vector<std::string> pieces = {kap, nong, nong_typed, kon, tham, nam, nam_typed,
                                             "\xE8", " ", "ab", "\xA1", "\xE0\xA1\xE8"};
    std::string text;
    for (int line = 0; line < 1500; ++line) {
        const int n = static_cast<int>(random() % 12);
        for (int i = 0; i < n; ++i) text += pieces[random() % pieces.size()];
        text += "\n";
    }
    return text;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t feed; (feed = text.find('\n', at)) != std::string::npos; at = feed + 1) lines.push_back(text.substr(at, feed - at));
    lines.push_back(text.substr(at));
    return lines;
}

bool is_top_mark(unsigned char b) { return (b >= 0xE7 && b <= 0xEE); }

// The top marks of a line, each with the number of consonants before it,
// and the rest of the line.
void split_marks(const std::string& line, std::string& rest, std::vector<std::pair<int, char>>& marks) {
    int consonants = 0;
    for (char c : line) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (is_top_mark(u)) marks.emplace_back(consonants, c); else rest += c;
        consonants += (u >= 0xA1 && u <= 0xCE && u != 0xC4 && u != 0xC6);
    }
}

// Every byte but the top marks as -k writes it, line by line; -k's marks in
// the same order, each where -k put it or on the next cell; and no more
// marks besides than the copies -k removed as typed twice on that line
// (`given_back`), which the dictionary may give to the next cell.
void expect_only_marks_moved(const std::string& keep, const std::string& dictionary,
                             const std::vector<int>& given_back, size_t& moved) {
    const std::vector<std::string> a = lines_of(keep), b = lines_of(dictionary);
    ASSERT_EQ(a.size(), b.size());
    for (size_t l = 0; l < a.size(); ++l) {
        std::string rest_a, rest_b;
        std::vector<std::pair<int, char>> marks_a, marks_b;
        split_marks(a[l], rest_a, marks_a);
        split_marks(b[l], rest_b, marks_b);
        ASSERT_TRUE(same_bytes(rest_a, rest_b)) << "line " << l;
        ASSERT_GE(marks_b.size(), marks_a.size()) << "line " << l;
        ASSERT_LE(marks_b.size() - marks_a.size(), static_cast<size_t>(given_back[l])) << "line " << l;
        // -k's marks, in order, among the marks written.
        size_t m = 0;
        for (const auto& mark : marks_b) {
            if (m == marks_a.size()) break;
            const int step = mark.first - marks_a[m].first;
            if (mark.second != marks_a[m].second || (step != 0 && step != 1)) continue;
            moved += step;
            ++m;
        }
        ASSERT_EQ(m, marks_a.size()) << "line " << l;
    }
}

// The lines (from 0) of -k's "typed twice" reports, counted per line.
std::vector<int> duplicates_per_line(const std::string& err, size_t lines) {
    std::vector<int> counts(lines, 0);
    for (const std::string& report : lines_of(err)) {
        if (report.find("typed twice : duplicate removed") == std::string::npos) continue;
        const size_t comma = report.find(',');
        counts.at(std::stoul(report.substr(comma + 1))) += 1;
    }
    return counts;
}

TEST(DictionaryProgram, OnlyMarksMoveWithinTheirLineInBothEncodings) {
    Scratch scratch;
    std::mt19937 random(25);
    size_t moved = 0;
    for (int round = 0; round < 3; ++round) {
        const std::string text = generated_text(random);
        const Outcome keep = run(scratch, text, {"-k"});
        const Outcome dictionary = run(scratch, text, {"-k", "--dictionary=words.txt"});
        expect_only_marks_moved(keep.out, dictionary.out, duplicates_per_line(keep.err, lines_of(keep.out).size()), moved);
        // The UTF-8 form: the same text, the same reports.
        const Outcome utf8 = run(scratch, utf8_form(text), {"-u", "-k", "--dictionary=words.txt"});
        EXPECT_TRUE(same_bytes(utf8_form(dictionary.out), utf8.out));
        EXPECT_EQ(utf8.err, dictionary.err);
        // Check mode suggests each move the fix makes, at the same place.
        const Outcome check = run(scratch, text, {"-s", "0", "--dictionary=words.txt"});
        std::string moves_fixed, moves_suggested;
        for (const std::string& line : lines_of(dictionary.err))
            if (line.find("moved to the next cell") != std::string::npos) moves_fixed += line.substr(0, line.find(':')) + "\n";
        for (const std::string& line : lines_of(check.err))
            if (line.find("belongs to the next cell") != std::string::npos) moves_suggested += line.substr(0, line.find(':')) + "\n";
        EXPECT_EQ(moves_fixed, moves_suggested);
    }
    EXPECT_GT(moved, 50u);  // moves were made, and held to the property
}

// The built dictionary kept between runs changes nothing a run writes: a
// run that builds the list and keeps it, one that takes it, one told not
// to use the cache and one whose cache folder cannot be made write the
// same output, reports and status, the hunspell-th list and a list of the
// test's own alike; the first leaves one entry, the user's alone, and no
// other file.
TEST(DictionaryProgram, KeptDictionaryChangesNothing) {
    Scratch scratch;
    const char* const saved = getenv("XDG_CACHE_HOME");
    const std::string old_value = saved != nullptr ? saved : "";
    std::mt19937 random(8);
    const std::string text = mistyped_line + generated_text(random);
    std::vector<std::vector<std::string>> runs = {{"-k", "--dictionary=words.txt"},
                                                  {"-f", "--dictionary=words.txt", "--format", "gnu"},
                                                  {"-s", "0", "--dictionary=words.txt"}};
    if (file_exists("/usr/share/hunspell/th_TH.dic")) runs.push_back({"-k", "--dictionary", "--dictionary=words.txt"});
    for (const std::vector<std::string>& args : runs) {
        std::string name;
        for (const std::string& a : args) name += a + " ";
        std::system(("rm -rf '" + scratch.path("cache") + "'").c_str());
        setenv("XDG_CACHE_HOME", scratch.path("cache").c_str(), 1);
        const Outcome built = run(scratch, text, args);
        const std::string folder = scratch.path("cache/glyphsort");
        std::vector<std::string> entries;
        if (DIR* dir = opendir(folder.c_str())) {
            while (const dirent* e = readdir(dir))
                if (e->d_name[0] != '.') entries.push_back(e->d_name);
            closedir(dir);
        }
        ASSERT_EQ(entries.size(), 1u) << name;
        EXPECT_EQ(entries[0].size(), 37u) << name;
        struct stat about;
        ASSERT_EQ(stat(folder.c_str(), &about), 0);
        EXPECT_EQ(about.st_mode & 0777, 0700u) << name;
        ASSERT_EQ(stat((folder + "/" + entries[0]).c_str(), &about), 0);
        EXPECT_EQ(about.st_mode & 0777, 0600u) << name;
        const Outcome taken = run(scratch, text, args);
        setenv("GLYPHSORT_NO_CACHE", "1", 1);
        const Outcome bypassed = run(scratch, text, args);
        unsetenv("GLYPHSORT_NO_CACHE");
        write_whole_file(scratch.path("not-a-folder"), "x");
        setenv("XDG_CACHE_HOME", scratch.path("not-a-folder").c_str(), 1);
        const Outcome no_folder = run(scratch, text, args);
        for (const Outcome* other : {&taken, &bypassed, &no_folder}) {
            EXPECT_TRUE(same_bytes(built.out, other->out)) << name;
            EXPECT_EQ(built.err, other->err) << name;
            EXPECT_EQ(built.status, other->status) << name;
        }
        EXPECT_EQ(built.status, 0) << name;
        EXPECT_NE(built.err, "") << name;
    }
    if (saved != nullptr) setenv("XDG_CACHE_HOME", old_value.c_str(), 1);
    else unsetenv("XDG_CACHE_HOME");
}

// Under a limit on the size of files (ulimit -f) smaller than the trie's
// entry, the run does as without a cache: the entry is not written, and
// the limit's SIGXFSZ, which would end the run, is never raised for it.
TEST(DictionaryProgram, CacheThatCannotBeWrittenChangesNothing) {
    Scratch scratch;
    write_whole_file(scratch.path("in"), mistyped_line);
    write_whole_file(scratch.path("words.txt"), words_file());
    const std::string cache = scratch.path("cache");
    const std::string run = "XDG_CACHE_HOME='" + cache + "' exec \"$G\" -k --dictionary=words.txt -r in";
    for (const std::string& limit : {std::string("ulimit -f 8 && "), std::string()}) {
        std::system(("rm -rf '" + cache + "'").c_str());
        const ProgramResult r = run_shell(scratch, limit + run);
        EXPECT_TRUE(same_bytes(restored_line, r.out)) << limit;
        EXPECT_EQ(r.err, moved_report) << limit;
        EXPECT_EQ(r.status, 0) << limit;
        // Within the limit nothing is left; without it, the entry.
        EXPECT_EQ(folder_names(cache + "/glyphsort").size(), limit.empty() ? 1u : 0u) << limit;
    }
    // A cache folder on a filesystem that fills up as the entry is written:
    // the entry unnamed, and (with no /proc to name an unnamed file through)
    // under a temporary name; neither is left.
    if (geteuid() != 0 || std::system("unshare -m true 2>/dev/null") != 0) GTEST_SKIP() << "needs a mount namespace";
    for (const std::string& proc : {std::string(), std::string("umount -l /proc && ")}) {
        std::system(("rm -rf '" + cache + "' && mkdir -p '" + cache + "/glyphsort' && chmod 700 '" + cache + "/glyphsort'").c_str());
        const ProgramResult r = run_shell(
            scratch, "exec unshare -m sh -c '" + proc + "mount -t tmpfs -o size=8k,mode=700 tmpfs \"$0\"/glyphsort && " +
                         "XDG_CACHE_HOME=\"$0\" \"$1\" -k --dictionary=words.txt -r in; s=$?; " +
                         "ls -A \"$0\"/glyphsort > \"$0\"/left; exit $s' '" + cache + "' \"$G\"");
        // Built with the sanitizers and run with no /proc, the program has
        // their lines too ("==pid==..."), and their leak checker, which
        // needs /proc (and reads its options there), fails the run at its
        // end: those are theirs, not the program's.
        std::string err;
        for (const std::string& line : lines_of(r.err))
            if (!line.empty() && line.rfind("==", 0) != 0) err += line + "\n";
        const bool leak_checker_failed = r.err.find("LeakSanitizer has encountered a fatal error") != std::string::npos;
        EXPECT_TRUE(same_bytes(restored_line, r.out)) << proc;
        EXPECT_EQ(err, moved_report) << proc;
        if (!leak_checker_failed) {
            EXPECT_EQ(r.status, 0) << proc;
        }
        EXPECT_EQ(read_whole_file(cache + "/left"), "") << proc;
        EXPECT_TRUE(file_exists(cache + "/left")) << proc;
    }
}

// A word list read from a pipe, which cannot be read twice, is built from
// its one reading, whether the cache has its trie or not.
TEST(DictionaryProgram, ListFromAPipe) {
    Scratch scratch;
    const char* const saved = getenv("XDG_CACHE_HOME");
    const std::string old_value = saved != nullptr ? saved : "";
    setenv("XDG_CACHE_HOME", scratch.path("cache").c_str(), 1);
    write_whole_file(scratch.path("in"), mistyped_line);
    const std::string words = words_file();
    for (int round = 0; round < 2; ++round) {  // the trie built and kept, then taken
        RunOptions options;
        options.stdin_bytes = &words;
        const ProgramResult r = run_program(scratch, {"-k", "--dictionary=/dev/stdin", "-r", "in"}, options);
        EXPECT_TRUE(same_bytes(restored_line, r.out)) << round;
        EXPECT_EQ(r.err, moved_report) << round;
        EXPECT_EQ(r.status, 0) << round;
    }
    if (saved != nullptr) setenv("XDG_CACHE_HOME", old_value.c_str(), 1);
    else unsetenv("XDG_CACHE_HOME");
}

}  // namespace

namespace {

// The forms over files: --check says a file would change only with the
// dictionary, and the workers of -j share it.
TEST(DictionaryProgram, CheckOverFiles) {
    Scratch scratch;
    const Outcome without = run(scratch, mistyped_line, {"-k", "--check"});
    EXPECT_EQ(without.out, "");
    EXPECT_EQ(without.status, 0);
    const Outcome with = run(scratch, mistyped_line, {"-k", "--check", "--dictionary=words.txt"});
    EXPECT_EQ(with.out, "would fix in\n");
    EXPECT_EQ(with.status, 2);
    write_whole_file(scratch.path("a"), mistyped_line);
    write_whole_file(scratch.path("b"), mistyped_line + mistyped_line);
    const ProgramResult both = run_program(scratch, {"-k", "-i", "-j", "2", "--dictionary=words.txt", "a", "b"});
    EXPECT_EQ(both.status, 0);
    EXPECT_TRUE(same_bytes(restored_line, read_whole_file(scratch.path("a"))));
    EXPECT_TRUE(same_bytes(restored_line + restored_line, read_whole_file(scratch.path("b"))));
}

}  // namespace
