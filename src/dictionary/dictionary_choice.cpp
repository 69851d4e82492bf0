#include "dictionary_choice.h"

#include <cstdlib>
#include <cstring>

#include "canonical_run.h"
#include "char_class.h"
#include "tis_unicode.h"

// clang-format off
const uint8_t stretch_unit_bits[256] = {
    /* 0x00 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* 0x10 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* 0x20 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* 0x30 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* 0x40 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* 0x50 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* 0x60 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* 0x70 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* 0x80 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* 0x90 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* 0xA0 */ 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    /* 0xB0 */ 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    /* 0xC0 */ 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0,
    /* 0xD0 */ 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0,
    /* 0xE0 */ 1, 1, 1, 1, 1, 1, 0, 1, 3, 3, 3, 3, 3, 1, 1, 0,
    /* 0xF0 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};
// clang-format on

namespace {

constexpr size_t cell_bound = stretch_bound;   // a cell has at least one unit
constexpr size_t variant_bound = 32;           // the units of one cell, with a mark moved in
constexpr int no_site = -1;
// A stretch of this many cells or more is scanned for its live sites
// (scan_sites) and the programme run over the pieces that hold them; a
// shorter one (most: words and phrases between spaces) has the programme
// run over all of it once the cheap test (sites_may_move) passes.
// Callgrind, the catalogue lines of the bench with hunspell-th's list:
// 0.9 million instructions a run fewer clean and 2.2 million fewer
// mistyped than with every stretch scanned. On the same lines run
// together, thirty to a stretch, the scan saves 5.3 million of the
// programme over whole stretches.
constexpr uint32_t scan_cells = 32;

// The reading of a site: as written, the mark moved to the next cell, or
// the spare given to the next cell.
enum SiteOption : uint8_t { AS_WRITTEN = 0, MOVED = 1, SPARE_GIVEN = 2 };

struct Site {
    uint32_t x;          // the cell the mark stands on; the next cell is x + 1
    uint8_t unit;        // the mark
    int32_t mark_index;  // its index in the stretch (MOVED), or -1
    int32_t spare;       // the spare (SPARE_GIVEN), or -1
};

// A best way to a cell boundary: how it was reached. Its key, the
// lexicographic (units outside words, words, changes from the text as typed)
// packed high to low into one word, stands apart (ChoiceWork::best_key), so
// that the keys are set to unreached in one sweep of a plain array and a
// step is compared before anything else of it is made.
struct Best {
    uint32_t from;     // the boundary before
    uint8_t from_option;
    uint8_t is_word;   // the step was a dictionary word (else one cell outside)
    uint64_t options;  // the options of the sites whose first cell the step took, two bits each, in order
};

constexpr uint64_t unreached = ~uint64_t{0};
constexpr uint8_t cell_x = 1;    // the first cell of a site
constexpr uint8_t cell_y = 2;    // the second cell of a site
constexpr uint8_t cell_end = 4;  // past the last cell
constexpr int word_shift = 13;
constexpr int outside_shift = 26;

}  // namespace

struct ChoiceWork {
    uint32_t cell_start[cell_bound + 1];
    uint32_t cell_count;
    int32_t site_of_x[cell_bound];  // the site whose first cell this is
    int32_t site_of_y[cell_bound];  // the site whose second cell this is
    Site sites[cell_bound / 2];
    uint32_t site_count;
    uint8_t allowed[cell_bound / 2];  // bit per SiteOption
    uint8_t chosen[cell_bound / 2];
    uint8_t live[cell_bound / 2];  // the site can read other than as written (scan_sites)
    uint32_t pending[cell_bound / 2];  // scan_sites: the sites a walk read with the mark, their second cells walked
    uint32_t reach[cell_bound];        // scan_sites: the furthest end of a step from each boundary
    uint64_t best_key[(cell_bound + 1) * 3];
    Best best[(cell_bound + 1) * 3];
    // What each cell is to the walks (cell_x, cell_y), and cell_end after the last.
    uint8_t cell_kind[cell_bound + 1];
    int32_t cell_top[cell_bound];  // the index of the cell's last top mark, or -1
    // The chosen path: the first cell and the end of the step that took
    // each cell, and where each cell begins in the chosen text.
    uint32_t step_first[cell_bound];
    uint32_t step_end[cell_bound];
    uint32_t written_start[cell_bound + 1];
    // Tests: cut the cells as cut_cells_plain, walk the site cells' readings
    // as step_variant_plain, run the programme over the whole stretch with no scan.
    int plain_walks;
};

namespace {

int is_top_mark(CharClass cls) { return cls == TONE || cls == AD1 || cls == AD2 || cls == AD3; }

// The marks that may move: the tone marks and THANTHAKHAT. MAITAIKHU is
// left where it is: on real text nearly every move of it was into the word
// ก็, out of loanwords that the list lacks (แบ็กเอนด์ read as แบ ก็ ...),
// and NIKHAHIT and YAMAKKAN are not typed that way.
int may_move(uint8_t unit) { return char_class(unit) == TONE || unit == tis::THANTHAKHAT; }
int is_following(CharClass cls) { return cls == FV1 || cls == FV2 || cls == AM; }

// Cuts the stretch into cells as the fix stages write them: [leading
// vowels] consonant [marks] [following vowel]. The plain twin of cut_cells.
void cut_cells_plain(const uint8_t* units, size_t count, ChoiceWork& work) {
    uint32_t cells = 0;
    int has_consonant = 0, has_following = 0, has_other = 0, alone = 0;
    size_t begun = 0;
    for (size_t i = 0; i < count; ++i) {
        const CharClass cls = char_class(units[i]);
        // A run of marks longer than any cell (a cell kept as typed) is cut
        // into pieces that the readings can hold.
        int begins = i == 0 || i - begun == variant_bound - 1;
        if (cls == LV) begins |= has_other;
        else if (cls == CONS) begins |= has_consonant || has_following || alone;
        else if (cls == FV3) begins = 1;
        else if (is_following(cls)) begins |= has_following;
        if (begins) {
            work.cell_top[cells] = -1;
            work.cell_start[cells++] = static_cast<uint32_t>(i);
            begun = i;
            has_consonant = has_following = has_other = alone = 0;
        }
        if (is_top_mark(cls)) work.cell_top[cells - 1] = static_cast<int32_t>(i);
        if (cls == CONS) has_consonant = 1;
        if (is_following(cls)) has_following = 1;
        if (cls == FV3) alone = 1;
        if (cls != LV) has_other = 1;
    }
    work.cell_start[cells] = static_cast<uint32_t>(count);
    work.cell_count = cells;
}

// What the cell cut so far holds, as cut_cells_plain's flags, and whether
// a unit begins a cell.
constexpr uint8_t holds_consonant = 1, holds_following = 2, holds_other = 4, holds_alone = 8, cut_begins = 16;
constexpr uint8_t cut_top = 32;  // the unit is a top mark

struct CutTable {
    uint8_t next[16][char_class_count];  // by what the cell holds and the next unit's class
};

// cut_cells_plain's rules as a table: whether the unit begins a cell, and
// what the cell holds after it.
constexpr CutTable make_cut_table() {
    CutTable table{};
    for (int state = 0; state < 16; ++state)
        for (int c = 0; c < char_class_count; ++c) {
            const CharClass cls = static_cast<CharClass>(c);
            const int following = cls == FV1 || cls == FV2 || cls == AM;
            int begins = 0;
            if (cls == LV) begins = (state & holds_other) != 0;
            else if (cls == CONS) begins = (state & (holds_consonant | holds_following | holds_alone)) != 0;
            else if (cls == FV3) begins = 1;
            else if (following) begins = (state & holds_following) != 0;
            int next = begins ? 0 : state;
            if (cls == CONS) next |= holds_consonant;
            if (following) next |= holds_following;
            if (cls == FV3) next |= holds_alone;
            if (cls != LV) next |= holds_other;
            const int top = cls == TONE || cls == AD1 || cls == AD2 || cls == AD3;
            table.next[state][c] = static_cast<uint8_t>(next | (begins ? cut_begins : 0) | (top ? cut_top : 0));
        }
    return table;
}

constexpr CutTable cut_table = make_cut_table();

// The same cut, a table step a unit, with no branch on whether a unit
// begins a cell (every second unit or so, as the text has it, so a branch
// on it is mispredicted often): each unit writes its place as the start of
// the cell after the last, which stands until a unit begins that cell
// (or the end is written there), and the top mark so far as its own
// cell's. Callgrind, the catalogue lines of the bench: the cut's
// mispredicted branches from 56,000 to 5,000 a run.
void cut_cells(const uint8_t* units, size_t count, ChoiceWork& work) {
    uint32_t* const cell_start = work.cell_start;
    int32_t* const cell_top = work.cell_top;
    uint32_t cells = 0;
    uint8_t holds = 0;
    int32_t top = -1;
    size_t piece_end = 0;  // the first unit begins a cell, and so does one variant_bound - 1 after a cell's first
    for (size_t i = 0; i < count; ++i) {
        const CharClass cls = char_class(units[i]);
        uint8_t next = cut_table.next[holds][cls];
        // A run of marks longer than any cell is cut into pieces, as in cut_cells_plain.
        if (i == piece_end) next = cut_table.next[0][cls] | cut_begins;
        // As masks, all ones or none, so that the compiler makes no branch of them.
        const uint32_t begins = (next & cut_begins) != 0;
        const size_t begins_mask = size_t{0} - begins;
        const int32_t top_mask = -static_cast<int32_t>((next & cut_top) != 0);
        cell_start[cells] = static_cast<uint32_t>(i);
        cells += begins;
        piece_end += (i + variant_bound - 1 - piece_end) & begins_mask;
        top |= static_cast<int32_t>(begins_mask);  // -1: a new cell has no top mark yet
        top = (top & ~top_mask) | (static_cast<int32_t>(i) & top_mask);
        cell_top[cells - 1] = top;
        holds = next & 15;
    }
    work.cell_start[cells] = static_cast<uint32_t>(count);
    work.cell_count = cells;
}

int cell_is_canonical(const uint8_t* units, size_t count) {
    size_t stop = 0;
    return canonical_cell_complete(units, count, stop);
}

// The cell with `mark` put in as its top mark: after the consonant and the
// vowel above or below it, before the following vowel.
size_t with_mark(const uint8_t* units, uint32_t begin, uint32_t end, uint8_t mark, uint8_t* out) {
    size_t n = 0;
    uint32_t i = begin;
    for (; i < end && !is_following(char_class(units[i])); ++i) out[n++] = units[i];
    out[n++] = mark;
    for (; i < end; ++i) out[n++] = units[i];
    return n;
}

size_t without(const uint8_t* units, uint32_t begin, uint32_t end, int32_t left_out, uint8_t* out) {
    size_t n = 0;
    for (uint32_t i = begin; i < end; ++i)
        if (static_cast<int32_t>(i) != left_out) out[n++] = units[i];
    return n;
}

// Finds the sites: a cell with a top mark, or with a spare at its end,
// followed by a well-formed cell that begins with its consonant and has no
// top mark. The mark that may move is the cell's last top mark, when the
// cell is well-formed without it: so a cell the fix stage kept as typed
// for a mark too many (a second tone, THANTHAKHAT over a following vowel)
// can give that mark on.
void find_sites(const uint8_t* units, const SpareMark* spares, size_t spare_count, ChoiceWork& work) {
    work.site_count = 0;
    size_t next_spare = 0;
    uint8_t variant[variant_bound];
    for (uint32_t c = 0; c < work.cell_count; ++c) {
        work.site_of_x[c] = work.site_of_y[c] = no_site;
        work.cell_kind[c] = 0;
    }
    work.cell_kind[work.cell_count] = cell_end;
    for (uint32_t c = 0; c + 1 < work.cell_count; ++c) {
        const uint32_t xb = work.cell_start[c], xe = work.cell_start[c + 1], ye = work.cell_start[c + 2];
        while (next_spare < spare_count && spares[next_spare].after < xe) ++next_spare;
        const int32_t spare = next_spare < spare_count && spares[next_spare].after == xe ? static_cast<int32_t>(next_spare) : -1;
        if (work.site_of_y[c] != no_site) continue;  // a cell is in one site at most
        // The cheap tests first: most cells have no mark that may move.
        const int top = work.cell_top[c];
        if (!(top >= 0 && may_move(units[top])) && !(spare >= 0 && may_move(spares[spare].unit))) continue;
        if (char_class(units[xe]) != CONS || work.cell_top[c + 1] != -1) continue;
        if (ye - xe + 1 > variant_bound || !cell_is_canonical(units + xe, ye - xe)) continue;
        uint8_t allowed = 0;
        Site site{c, 0, -1, -1};
        // The mark stands over the cell's consonant: after it, with no
        // consonant after the mark.
        int movable = top >= 0 && may_move(units[top]);
        for (uint32_t i = xb; movable && i < xe; ++i)
            if (char_class(units[i]) == CONS) movable = static_cast<int>(i) < top;
        if (movable) {
            movable = cell_is_canonical(variant, with_mark(units, xe, ye, units[top], variant));
            if (movable) movable = cell_is_canonical(variant, without(units, xb, xe, top, variant));
        }
        if (movable) {
            allowed |= 1 << MOVED;
            site.unit = units[top];
            site.mark_index = top;
        }
        if (spare >= 0 && may_move(spares[spare].unit) && cell_is_canonical(units + xb, xe - xb)) {
            if (cell_is_canonical(variant, with_mark(units, xe, ye, spares[spare].unit, variant))) {
                allowed |= 1 << SPARE_GIVEN;
                site.unit = spares[spare].unit;
                site.spare = spare;
            }
        }
        if (allowed == 0) continue;
        work.sites[work.site_count] = site;
        work.allowed[work.site_count] = static_cast<uint8_t>(allowed | 1 << AS_WRITTEN);
        work.site_of_x[c] = static_cast<int32_t>(work.site_count);
        work.site_of_y[c + 1] = static_cast<int32_t>(work.site_count);
        work.cell_kind[c] |= cell_x;
        work.cell_kind[c + 1] |= cell_y;
        work.site_count += 1;
    }
}

// The units of cell `c` when its site (as first or second cell) reads `option`.
size_t cell_variant(const uint8_t* units, const ChoiceWork& work, uint32_t c, uint8_t option, uint8_t* out) {
    const uint32_t begin = work.cell_start[c], end = work.cell_start[c + 1];
    if (work.site_of_x[c] != no_site && option == MOVED)
        return without(units, begin, end, work.sites[work.site_of_x[c]].mark_index, out);
    if (work.site_of_y[c] != no_site && option != AS_WRITTEN)
        return with_mark(units, begin, end, work.sites[work.site_of_y[c]].unit, out);
    return without(units, begin, end, -1, out);
}

// How far a site's reading is from the text as typed: a mark moved is one
// change, and so is a copy typed twice that is not given to the next cell
// (it was typed, and the fix stage removed it).
uint64_t changes(const ChoiceWork& work, int32_t site, uint8_t option) {
    const int has_spare = work.allowed[site] >> SPARE_GIVEN & 1;
    return (option == MOVED) + (has_spare && option != SPARE_GIVEN);
}

// The length of cell_variant's reading, without making it.
size_t variant_length(const ChoiceWork& work, uint32_t c, uint8_t option) {
    const size_t length = work.cell_start[c + 1] - work.cell_start[c];
    if (work.site_of_x[c] != no_site && option == MOVED) return length - 1;
    if (work.site_of_y[c] != no_site && option != AS_WRITTEN) return length + 1;
    return length;
}

// The trie node after the units of cell_variant's reading from `node`, or
// trie_none: made into a buffer and walked.
uint32_t step_variant_plain(const Dictionary& dictionary, uint32_t node, const uint8_t* units, const ChoiceWork& work,
                            uint32_t c, uint8_t option) {
    uint8_t variant[variant_bound];
    const size_t n = cell_variant(units, work, c, option, variant);
    for (size_t k = 0; k < n && node != trie_none; ++k) node = dictionary_step(dictionary, node, variant[k]);
    return node;
}

// The same, walked straight from the stretch: the mark left out, or put in
// before the following vowel, as cell_variant makes the reading.
uint32_t step_variant_trie(const TrieView& trie, uint32_t node, const uint8_t* units, const ChoiceWork& work, uint32_t c,
                           uint8_t option) {
    const uint32_t begin = work.cell_start[c], end = work.cell_start[c + 1];
    int32_t left_out = -1;
    int put_in = 0;
    if (work.site_of_x[c] != no_site && option == MOVED) left_out = work.sites[work.site_of_x[c]].mark_index;
    else if (work.site_of_y[c] != no_site && option != AS_WRITTEN) put_in = 1;
    uint32_t i = begin;
    if (put_in) {
        for (; i < end && !is_following(char_class(units[i])); ++i) {
            node = trie_step(trie, node, units[i]);
            if (node == trie_none) return node;
        }
        node = trie_step(trie, node, work.sites[work.site_of_y[c]].unit);
        if (node == trie_none) return node;
    }
    for (; i < end; ++i) {
        if (static_cast<int32_t>(i) == left_out) continue;
        node = trie_step(trie, node, units[i]);
        if (node == trie_none) return node;
    }
    return node;
}

uint32_t step_variant(const Dictionary& dictionary, uint32_t node, const uint8_t* units, const ChoiceWork& work,
                      uint32_t c, uint8_t option) {
    return step_variant_trie(dictionary_view(dictionary), node, units, work, c, option);
}

struct Walk {
    const Dictionary& dictionary;
    const uint8_t* units;
    ChoiceWork& work;
    uint32_t from;
    uint8_t from_option;
    uint64_t base;  // the key at `from`
    int plain;      // the readings of site cells made into a buffer and walked (step_variant's plain twin)
};

void relax(ChoiceWork& work, uint32_t to, uint8_t option, uint64_t key, const Best& step) {
    const uint32_t at = to * 3 + option;
    if (key < work.best_key[at]) {
        work.best_key[at] = key;
        work.best[at] = step;
    }
}

// Goes on with a word from walk.from through the cells from `c` that have
// one reading (walked straight from the stretch), having reached trie node
// `node`; `y_option` is the option of the site whose second cell `c` is
// (the cells after it are read as written). Yields 1, with `c` and `node`
// where it stopped, at a cell whose reading a
// site chooses; 0 when the walk is over. Inlined where each walk begins:
// most walks never reach a site.
__attribute__((always_inline)) inline int walk_plain(const Walk& walk, uint32_t& c, uint32_t& node, uint8_t y_option,
                                                     uint64_t options, uint64_t moves) {
    ChoiceWork& work = walk.work;
    const TrieView trie = dictionary_view(walk.dictionary);
    const uint8_t* const units = walk.units;
    // The cell after the last stops the loop too.
    uint8_t stop = y_option != AS_WRITTEN ? cell_x | cell_y | cell_end : cell_x | cell_end;
    uint32_t i = work.cell_start[c];
    for (;; ++c, stop = cell_x | cell_end) {
        if (work.cell_kind[c] & stop) return c != work.cell_count;
        const uint32_t end = work.cell_start[c + 1];
        for (; i < end; ++i) {
            node = trie_step(trie, node, units[i]);
            if (node == trie_none) return 0;
        }
        const TrieNode& reached = trie.nodes[node];
        if (reached.is_word) {
            const Best step{walk.from, walk.from_option, 1, options};
            relax(work, c + 1, AS_WRITTEN, walk.base + (uint64_t{1} << word_shift) + moves, step);
        }
        // A word no longer word begins with: the walk has nothing more to find.
        if (reached.children == 0) return 0;
    }
}

void walk_word(const Walk& walk, uint32_t c, uint32_t node, uint8_t y_option, uint64_t options, int sites_taken,
               uint64_t moves);

// The walk at cell `c`, whose reading a site chooses: each reading in turn,
// and the word goes on from each; `sites_taken` is how many first cells of
// sites the word has taken.
void walk_site(const Walk& walk, uint32_t c, uint32_t node, uint8_t y_option, uint64_t options, int sites_taken,
               uint64_t moves) {
    ChoiceWork& work = walk.work;
    const int32_t x_site = work.site_of_x[c];
    for (uint8_t option = 0; option < 3; ++option) {
        uint8_t cell_option = y_option;
        if (x_site != no_site) {
            if (!(work.allowed[x_site] >> option & 1)) continue;
            cell_option = option;
        } else if (option > 0) {
            break;
        }
        const uint32_t reached = walk.plain ? step_variant_plain(walk.dictionary, node, walk.units, work, c, cell_option)
                                            : step_variant(walk.dictionary, node, walk.units, work, c, cell_option);
        if (reached == trie_none) continue;
        const uint64_t step_options = x_site != no_site ? options | uint64_t{option} << (2 * sites_taken) : options;
        const int step_sites = sites_taken + (x_site != no_site);
        const uint64_t step_moves = moves + (x_site != no_site ? changes(work, x_site, option) : 0);
        const uint8_t next_option = x_site != no_site ? option : 0;
        if (dictionary_is_word_node(walk.dictionary, reached) && step_sites <= 32) {
            const Best step{walk.from, walk.from_option, 1, step_options};
            relax(work, c + 1, next_option, walk.base + (uint64_t{1} << word_shift) + step_moves, step);
        }
        if (step_sites < 32 && dictionary_node_goes_on(walk.dictionary, reached))
            walk_word(walk, c + 1, reached, next_option, step_options, step_sites, step_moves);
    }
}

// Goes on with a word from walk.from through cell `c`, having reached trie
// node `node`.
void walk_word(const Walk& walk, uint32_t c, uint32_t node, uint8_t y_option, uint64_t options, int sites_taken,
               uint64_t moves) {
    const uint32_t first = c;
    if (walk_plain(walk, c, node, y_option, options, moves))
        walk_site(walk, c, node, c == first ? y_option : uint8_t{AS_WRITTEN}, options, sites_taken, moves);
}

// The options taken by the step into boundary `to` with `option`, given
// back to the sites whose first cells it took.
void take_step_options(ChoiceWork& work, const Best& step, uint32_t to) {
    int taken = 0;
    for (uint32_t c = step.from; c < to; ++c) {
        const int32_t site = work.site_of_x[c];
        if (site == no_site) continue;
        work.chosen[site] = static_cast<uint8_t>(step.options >> (2 * taken) & 3);
        ++taken;
    }
}

// Which sites can read other than as written on some path of the
// programme. A path that reads site s other than as written has a word of
// the list that takes its second cell with the mark put in: the step that
// takes the first cell either is a word that goes on through the second
// cell, or ends with the first cell (a word or a cell outside words), and
// then the step from the second cell may not be a cell outside words (a
// mark moves only into a word), so it is a word that begins there. Such a
// word is a walk of the trie from a cell boundary, each cell read as the
// programme may read it, that has walked the second cell of s read with the
// mark and reaches a word at the end of a cell. The scan walks from every
// boundary every reading the programme could (the first cell of a site each
// of its options, the second as its first chose, a walk beginning at a
// second cell both ways) and marks live each site whose second cell, read
// with the mark, lies in a word it finds. It asks no more than the
// programme's walks do (it keeps no keys, and walks from boundaries the
// programme may never reach), so a site it leaves unmarked reads as written
// on every path, and so in the choice: when it marks none, the choice is
// the stretch as written, nothing moved, and the programme need not run.
struct SiteScan {
    TrieView trie;
    const uint8_t* units;
    ChoiceWork& work;
    uint32_t from;  // the boundary the walk began at
    int live_seen;
};

// A word found that ends before cell `end`.
void found_word(SiteScan& scan, uint32_t end, int pending) {
    if (end > scan.work.reach[scan.from]) scan.work.reach[scan.from] = end;
    for (int k = 0; k < pending; ++k) {
        scan.work.live[scan.work.pending[k]] = 1;
        scan.live_seen = 1;
    }
}

// The trie node after units [i, end) from `node`, leaving out unit
// `left_out`, or trie_none.
__attribute__((always_inline)) inline uint32_t walk_units(const TrieView& trie, uint32_t node, const uint8_t* units,
                                                          uint32_t i, uint32_t end, uint32_t left_out) {
    for (; i < end; ++i) {
        if (i == left_out) continue;
        node = trie_step(trie, node, units[i]);
        if (node == trie_none) break;
    }
    return node;
}

// The walk from trie node `node` on through cell `c` and the cells after
// it; `y_option` is the reading of cell c when it is a site's second cell.
// The readings as written go on in the loop; a site's other readings,
// which the trie seldom has, each in a walk of their own.
void scan_walk(SiteScan& scan, uint32_t c, uint32_t node, uint8_t y_option, int pending) {
    ChoiceWork& work = scan.work;
    const uint8_t* const units = scan.units;
    const TrieView trie = scan.trie;
    const uint32_t cells = work.cell_count;
    constexpr uint32_t none = 0xFFFFFFFF;
    for (;;) {
        const uint8_t kind = work.cell_kind[c];
        const uint32_t begin = work.cell_start[c], end = work.cell_start[c + 1];
        if (kind & cell_x) {
            // The first cell of a site: as written here; the mark left out
            // (MOVED), or the cell as written and the spare for the next
            // (SPARE_GIVEN), on their own.
            const int32_t site = work.site_of_x[c];
            const uint8_t allowed = work.allowed[site];
            const uint32_t written = walk_units(trie, node, units, begin, end, none);
            for (uint8_t option = MOVED; option <= SPARE_GIVEN; ++option) {
                if (!(allowed >> option & 1)) continue;
                const uint32_t reached =
                    option == MOVED ? walk_units(trie, node, units, begin, end, static_cast<uint32_t>(work.sites[site].mark_index)) : written;
                if (reached == trie_none) continue;
                const TrieNode& at = trie.nodes[reached];
                if (at.is_word) found_word(scan, c + 1, pending);
                if (at.children != 0 && c + 1 < cells) scan_walk(scan, c + 1, reached, option, pending);
            }
            node = written;
        } else if ((kind & cell_y) && y_option != AS_WRITTEN) {
            // The mark put in after the consonant and the vowel above or below it.
            uint32_t i = begin;
            for (; i < end && !is_following(char_class(units[i])) && node != trie_none; ++i) node = trie_step(trie, node, units[i]);
            if (node != trie_none) node = trie_step(trie, node, work.sites[work.site_of_y[c]].unit);
            if (node != trie_none) node = walk_units(trie, node, units, i, end, none);
            if (node != trie_none) work.pending[pending++] = static_cast<uint32_t>(work.site_of_y[c]);
        } else {
            node = walk_units(trie, node, units, begin, end, none);
        }
        if (node == trie_none) return;
        const TrieNode& at = trie.nodes[node];
        if (at.is_word) found_word(scan, c + 1, pending);
        if (at.children == 0 || ++c == cells) return;
        y_option = AS_WRITTEN;
    }
}

// Marks the live sites (ChoiceWork::live), and notes how far a step
// from each boundary can reach (ChoiceWork::reach); yields whether any site is live.
int scan_sites(const Dictionary& dictionary, const uint8_t* units, ChoiceWork& work) {
    SiteScan scan{dictionary_view(dictionary), units, work, 0, 0};
    for (uint32_t s = 0; s < work.site_count; ++s) work.live[s] = 0;
    for (uint32_t b = 0; b < work.cell_count; ++b) {
        work.reach[b] = b + 1;  // a cell outside words
        scan.from = b;
        if (work.cell_kind[b] & cell_x) {
            scan_walk(scan, b, trie_root, AS_WRITTEN, 0);
        } else {
            // The first cell as written here: most walks end in it or the next.
            const uint32_t begin = work.cell_start[b], end = work.cell_start[b + 1];
            uint32_t node = scan.trie.root_children[units[begin]];
            if (node != trie_none) node = walk_units(scan.trie, node, units, begin + 1, end, 0xFFFFFFFF);
            if (node != trie_none) {
                const TrieNode& at = scan.trie.nodes[node];
                if (at.is_word) found_word(scan, b + 1, 0);
                if (at.children != 0 && b + 1 < work.cell_count) scan_walk(scan, b + 1, node, AS_WRITTEN, 0);
            }
        }
        // A walk from a second cell read with the mark: MOVED and
        // SPARE_GIVEN put the same mark in.
        if (work.site_of_y[b] != no_site) scan_walk(scan, b, trie_root, MOVED, 0);
    }
    return scan.live_seen;
}

// Whether a word of the list goes on from trie node `node` through cell
// `c` and the cells after it and ends at the end of the second cell of site
// `s` or later, the cells of s read as `option` and every other cell as
// any of its readings.
int word_through(const TrieView& trie, const uint8_t* units, const ChoiceWork& work, uint32_t c, uint32_t node,
                 uint32_t s, uint8_t option) {
    const uint32_t x = work.sites[s].x;
    for (;;) {
        if (!(work.cell_kind[c] & (cell_x | cell_y))) {
            // A cell of one reading, most of them.
            node = walk_units(trie, node, units, work.cell_start[c], work.cell_start[c + 1], 0xFFFFFFFF);
            if (node == trie_none) return 0;
            if (c > x && trie.nodes[node].is_word) return 1;
            if (trie.nodes[node].children == 0 || ++c == work.cell_count) return 0;
            continue;
        }
        if (c == x || c == x + 1) {
            // The site's own cells, read as `option`: the mark left out of
            // the first (MOVED), put in the second after its consonant and
            // the vowel above or below it.
            const Site& site = work.sites[s];
            const uint32_t begin = work.cell_start[c], end = work.cell_start[c + 1];
            if (c == x) {
                node = walk_units(trie, node, units, begin, end,
                                  option == MOVED ? static_cast<uint32_t>(site.mark_index) : 0xFFFFFFFF);
            } else {
                uint32_t i = begin;
                for (; i < end && !is_following(char_class(units[i])) && node != trie_none; ++i) node = trie_step(trie, node, units[i]);
                if (node != trie_none) node = trie_step(trie, node, site.unit);
                if (node != trie_none) node = walk_units(trie, node, units, i, end, 0xFFFFFFFF);
            }
            if (node == trie_none) return 0;
            if (c > x && trie.nodes[node].is_word) return 1;
            if (trie.nodes[node].children == 0 || ++c == work.cell_count) return 0;
            continue;
        }
        uint8_t readings[3];
        int n = 0;
        if (work.cell_kind[c] & cell_x) {
            for (uint8_t o = 0; o < 3; ++o)
                if (work.allowed[work.site_of_x[c]] >> o & 1) readings[n++] = o;
        } else if (work.cell_kind[c] & cell_y) {
            readings[n++] = AS_WRITTEN;
            readings[n++] = MOVED;
        } else {
            readings[n++] = AS_WRITTEN;
        }
        // All but the last reading each in a walk of its own; the last in the loop.
        for (int k = 0; k + 1 < n; ++k) {
            const uint32_t reached = step_variant_trie(trie, node, units, work, c, readings[k]);
            if (reached == trie_none) continue;
            if (c > x && trie.nodes[reached].is_word) return 1;
            if (trie.nodes[reached].children != 0 && c + 1 < work.cell_count &&
                word_through(trie, units, work, c + 1, reached, s, option))
                return 1;
        }
        node = step_variant_trie(trie, node, units, work, c, readings[n - 1]);
        if (node == trie_none) return 0;
        if (c > x && trie.nodes[node].is_word) return 1;
        if (trie.nodes[node].children == 0 || ++c == work.cell_count) return 0;
    }
}

// Whether the gram_context units before the mark of site s read `option`
// (the second cell up to the mark, the first as the option reads it, the
// cells before in any of their readings, from cell `c` back, `filled` of
// them in `context` already from its end) are a gram of the list. No
// when the stretch begins first.
int gram_before(const Dictionary& dictionary, const uint8_t* units, const ChoiceWork& work, int32_t c, uint8_t* context,
                uint32_t filled) {
    // The cells of one reading, as they stand.
    for (; filled < gram_context && c >= 0 && !(work.cell_kind[c] & (cell_x | cell_y)); --c)
        for (uint32_t i = work.cell_start[c + 1]; i-- > work.cell_start[c] && filled < gram_context;)
            context[gram_context - 1 - filled++] = units[i];
    if (filled == gram_context) return dictionary_may_hold_gram(dictionary, context);
    if (c < 0) return 0;
    uint8_t readings[2] = {AS_WRITTEN, AS_WRITTEN};
    int n = 1;
    if ((work.cell_kind[c] & cell_x) && (work.allowed[work.site_of_x[c]] >> MOVED & 1)) readings[n++] = MOVED;
    if (work.cell_kind[c] & cell_y) readings[n++] = MOVED;
    for (int k = 0; k < n; ++k) {
        uint8_t cell[variant_bound];
        const size_t length = cell_variant(units, work, static_cast<uint32_t>(c), readings[k], cell);
        uint32_t f = filled;
        for (size_t i = length; i-- > 0 && f < gram_context;) context[gram_context - 1 - f++] = cell[i];
        if (gram_before(dictionary, units, work, c - 1, context, f)) return 1;
    }
    return 0;
}

// Whether any site may read other than as written, by a test much
// cheaper than scan_sites and never no where it would find a live site. A
// word that takes the second cell of site s with the mark put in begins at
// a boundary at or before it. Begun near the mark, with fewer than
// gram_context units before it in some reading, it is walked
// (word_through); begun further back, it holds the gram_context units
// before the mark, in the reading of those cells it has, and the mark: a
// gram of the list (dictionary_may_hold_gram), asked for every reading.
int sites_may_move(const Dictionary& dictionary, const uint8_t* units, const ChoiceWork& work) {
    const TrieView trie = dictionary_view(dictionary);
    for (uint32_t s = 0; s < work.site_count; ++s) {
        const Site& site = work.sites[s];
        const uint32_t x = site.x, y = x + 1;
        const uint32_t yb = work.cell_start[y], ye = work.cell_start[y + 1];
        uint32_t put_at = yb;  // where the mark goes in the second cell
        while (put_at < ye && !is_following(char_class(units[put_at]))) ++put_at;
        for (uint8_t option = MOVED; option <= SPARE_GIVEN; ++option) {
            if (!(work.allowed[s] >> option & 1)) continue;
            // The boundaries near the mark: as written, less a unit for each
            // first cell of a site between (its mark may be read out).
            uint32_t firsts = 0;
            for (uint32_t b = y + 1; b-- > 0;) {
                if (work.cell_kind[b] & cell_x) firsts += 1;
                if (put_at - work.cell_start[b] >= gram_context + firsts) break;
                if (word_through(trie, units, work, b, trie_root, s, option)) return 1;
            }
            uint8_t context[gram_context + 1];
            context[gram_context] = site.unit;
            uint32_t filled = 0;
            for (uint32_t i = put_at; i-- > yb && filled < gram_context;) context[gram_context - 1 - filled++] = units[i];
            uint8_t first[variant_bound];
            const size_t length = cell_variant(units, work, x, option, first);
            for (size_t i = length; i-- > 0 && filled < gram_context;) context[gram_context - 1 - filled++] = first[i];
            if (gram_before(dictionary, units, work, static_cast<int32_t>(x) - 1, context, filled)) return 1;
        }
    }
    return 0;
}

// The dynamic programme over cells [first, last): each boundary's best
// ways on from it, in order; then back from `last`, the options of the
// sites and the step that took each cell.
void run_programme(const Dictionary& dictionary, const uint8_t* units, ChoiceWork& work, uint32_t first, uint32_t last) {
    for (uint32_t i = first * 3; i < (last + 1) * 3; ++i) work.best_key[i] = unreached;
    work.best_key[first * 3] = 0;
    work.best[first * 3] = Best{first, 0, 0, 0};
    Walk walk{dictionary, units, work, 0, 0, 0, work.plain_walks};
    for (uint32_t b = first; b < last; ++b) {
        const int32_t y_site = work.site_of_y[b];
        const int32_t x_site = work.site_of_x[b];
        for (uint8_t option = 0; option < 3; ++option) {
            if (option > 0 && y_site == no_site) break;
            const uint64_t here_key = work.best_key[b * 3 + option];
            if (here_key == unreached) continue;
            // One cell outside any word; but a mark moves only into a word
            // of the list, never from one cell outside words to another.
            for (uint8_t own = 0; own < 3 && !(y_site != no_site && option != AS_WRITTEN); ++own) {
                uint8_t cell_option = option;
                if (x_site != no_site) {
                    if (!(work.allowed[x_site] >> own & 1)) continue;
                    cell_option = own;
                } else if (own > 0) {
                    break;
                }
                const size_t n = variant_length(work, b, cell_option);
                const uint64_t moved = x_site != no_site ? changes(work, x_site, own) : 0;
                const Best step{b, option, 0, x_site != no_site ? uint64_t{own} : 0};
                relax(work, b + 1, x_site != no_site ? own : 0, here_key + (uint64_t{n} << outside_shift) + moved, step);
            }
            walk.from = b;
            walk.from_option = option;
            walk.base = here_key;
            uint32_t c = b, node = trie_root;
            if (walk_plain(walk, c, node, option, 0, 0)) walk_site(walk, c, node, c == b ? option : uint8_t{AS_WRITTEN}, 0, 0, 0);
        }
    }
    uint32_t at = last;
    uint8_t option = 0;
    while (at > first) {
        const Best& step = work.best[at * 3 + option];
        take_step_options(work, step, at);
        for (uint32_t c = step.from; c < at; ++c) {
            work.step_first[c] = step.from;
            work.step_end[c] = at;
        }
        at = step.from;
        option = step.from_option;
    }
}

}  // namespace

ChoiceWork* choice_work_new() {
    ChoiceWork* const work = static_cast<ChoiceWork*>(malloc(sizeof(ChoiceWork)));
    if (work != nullptr) work->plain_walks = 0;
    return work;
}

void choice_work_walk_plainly(ChoiceWork& work, int plain) { work.plain_walks = plain; }

void choice_work_release(ChoiceWork* work) { free(work); }

void dictionary_choose(const Dictionary& dictionary, const uint8_t* units, size_t count, const SpareMark* spares,
                       size_t spare_count, ChoiceWork& work, StretchChoice& choice) {
    choice.count = 0;
    choice.move_count = 0;
    if (work.plain_walks) cut_cells_plain(units, count, work);
    else cut_cells(units, count, work);
    find_sites(units, spares, spare_count, work);
    // A short stretch has the programme run over all of it: the scan
    // walks from every boundary as the programme does, so it pays only
    // where it can leave most of a long stretch out.
    const int scanned = !work.plain_walks && work.cell_count >= scan_cells;
    // No site that can read other than as written: the stretch as written
    // (the plain twin runs the programme whatever the tests say).
    if (work.site_count == 0 ||
        (!work.plain_walks && (!sites_may_move(dictionary, units, work) || (scanned && !scan_sites(dictionary, units, work))))) {
        memcpy(choice.units, units, count);
        choice.count = count;
        return;
    }
    const uint32_t cells = work.cell_count;
    for (uint32_t site = 0; site < work.site_count; ++site) work.chosen[site] = AS_WRITTEN;
    if (!scanned) {
        run_programme(dictionary, units, work, 0, cells);
    } else {
        // The programme over each piece between cuts that holds a live
        // site (scan_sites: a cut is a boundary no word steps over and no
        // site's cells stand either side of). Every path of the whole
        // programme passes each cut in the state "as written", and the
        // steps within a piece go from and to boundaries of the piece:
        // so its programme makes the same comparisons in the same order
        // as the whole one, each key less by the key at the piece's start,
        // and keeps the same steps. A piece with no live site reads as
        // written on every path, and its steps name no word of a move.
        uint32_t piece = 0, far = 0;
        int live = 0;
        for (uint32_t k = 0; k <= cells; ++k) {
            if (k == cells || (k > piece && far <= k && work.site_of_y[k] == no_site)) {
                if (live) run_programme(dictionary, units, work, piece, k);
                piece = k;
                live = 0;
            }
            if (k == cells) break;
            if (work.site_of_x[k] != no_site && work.live[work.site_of_x[k]]) live = 1;
            if (work.reach[k] > far) far = work.reach[k];
        }
    }
    // The chosen text, cell by cell: the cells outside sites copied as
    // they stand, a stretch of them at a time.
    uint32_t copied_to = 0;  // the units before this are in the chosen text
    for (uint32_t c = 0; c < cells; ++c) {
        const int32_t site = work.site_of_x[c] != no_site ? work.site_of_x[c] : work.site_of_y[c];
        const uint32_t begin = work.cell_start[c];
        work.written_start[c] = static_cast<uint32_t>(choice.count + (begin - copied_to));
        if (site == no_site || work.chosen[site] == AS_WRITTEN) continue;
        memcpy(choice.units + choice.count, units + copied_to, begin - copied_to);
        choice.count += begin - copied_to;
        choice.count += cell_variant(units, work, c, work.chosen[site], choice.units + choice.count);
        copied_to = work.cell_start[c + 1];
    }
    memcpy(choice.units + choice.count, units + copied_to, count - copied_to);
    choice.count += count - copied_to;
    work.written_start[cells] = static_cast<uint32_t>(choice.count);
    // Each mark moved, with the word (or the cell outside words) it now stands in.
    for (uint32_t s = 0; s < work.site_count; ++s) {
        const uint8_t chosen = work.chosen[s];
        if (chosen == AS_WRITTEN) continue;
        const Site& site = work.sites[s];
        const uint32_t y = site.x + 1;
        DictionaryMove move{};
        move.unit = site.unit;
        move.from = chosen == MOVED ? site.mark_index : -1;
        move.spare = chosen == SPARE_GIVEN ? site.spare : -1;
        uint32_t to = work.written_start[y];
        while (choice.units[to] != site.unit) ++to;  // the cell has no other top mark
        move.to = to;
        move.word_start = work.written_start[work.step_first[y]];
        move.word_length = work.written_start[work.step_end[y]] - move.word_start;
        choice.moves[choice.move_count++] = move;
    }
}
