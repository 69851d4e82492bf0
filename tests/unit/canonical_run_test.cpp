// The canonical-run automaton against the composer it stands in for: over
// every sequence of up to four bytes from one byte of each kind (merge
// partners included), and many longer random ones, whatever the scan takes
// must be what fix_input_byte does, byte for byte: the same pushes, no
// report, and the same stage afterwards. And the scan against its plain
// twin, the automaton a byte at a time, on mistyped real text from every
// offset and at every level, a call at a time as a run makes them between
// drains: the same stop, boundaries, state and verdict on the pairs passed.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "canonical_run.h"
#include "keep_stage.h"
#include "mistyped_text.h"
#include "test_support.h"

namespace {

const std::string alphabet("\x20\x0A\xC4\xE0\xE2\xA1\xD4\xD1\xD5\xD8\xD9\xDA\xE8\xED\xEC\xE7\xEE\xD2\xD0\xE5\xD3", 21);

struct Pushed {
    std::vector<uint8_t> storage = std::vector<uint8_t>(1024, 0);
    ByteRing ring{0, 0, 1024, storage.data()};
    std::string bytes() {
        std::string out;
        while (!ring_is_empty(ring)) out += static_cast<char>(ring_pop(ring));
        return out;
    }
};

bool same_stage(const FixState& a, const FixState& b) {
    const Cell& x = a.fix_cell;
    const Cell& y = b.fix_cell;
    return x.leading_vowel == y.leading_vowel && x.consonant == y.consonant && x.above_vowel == y.above_vowel &&
           x.top_mark == y.top_mark && x.below_mark == y.below_mark && x.following_vowel == y.following_vowel &&
           x.above_before_consonant == y.above_before_consonant && a.fix_prev_byte == b.fix_prev_byte &&
           a.fix_at.column == b.fix_at.column && a.fix_at.line == b.fix_at.line;
}

// Where the stage stands and where the units its cell holds were read.
bool same_places(const FixState& a, const FixState& b) {
    auto same = [](const UnitPlace& x, const UnitPlace& y) {
        return x.column == y.column && x.line == y.line && x.offset == y.offset && x.byte_column == y.byte_column;
    };
    if (!same(a.fix_at, b.fix_at)) return false;
    const uint8_t* slots_a = reinterpret_cast<const uint8_t*>(&a.fix_cell);
    const uint8_t* slots_b = reinterpret_cast<const uint8_t*>(&b.fix_cell);
    for (int k = 0; k < cell_slot_count; ++k)
        if (slots_a[k] != slots_b[k] || (slots_a[k] != 0 && !same(a.slot_place[k], b.slot_place[k]))) return false;
    return true;
}

// Scans `text` from where `stage` stands and holds the result against the
// composer fed the same bytes.
void hold_against_composer(const std::string& text, int first_taken, FILE* sink, size_t push_limit = SIZE_MAX) {
    Reporter reporter = plain_reporter(sink);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
    FixState composer;
    Pushed by_composer;
    if (first_taken) fix_input_byte(composer, bytes[0], by_composer.ring, reporter);
    FixState scanned = composer;

    CanonicalScan scan{bytes, text.size()};
    if (!canonical_scan_begin(scan, scanned.fix_cell, first_taken)) return;
    canonical_scan(scan, push_limit);
    ASSERT_LE(scan.pushed_end, scan.settled_end);
    fix_adopt_canonical_run(scanned, scan);

    for (size_t i = first_taken; i < scan.settled_end; ++i) fix_input_byte(composer, bytes[i], by_composer.ring, reporter);
    ASSERT_TRUE(same_bytes(text.substr(0, scan.pushed_end), by_composer.bytes()))
        << hex_dump(text) << " taken " << scan.settled_end;
    ASSERT_EQ(reporter.reports, 0) << hex_dump(text);
    ASSERT_TRUE(same_stage(composer, scanned)) << hex_dump(text) << " taken " << scan.settled_end;

    // And the cell under way where the scan stopped: the composer places
    // its bytes, reporting nothing, just as the fast adoption does.
    fix_adopt_cell_under_way(scanned, scan);
    for (size_t i = scan.settled_end; i < scan.position; ++i) fix_input_byte(composer, bytes[i], by_composer.ring, reporter);
    ASSERT_EQ(reporter.reports, 0) << hex_dump(text);
    ASSERT_TRUE(by_composer.bytes().empty()) << hex_dump(text) << " stopped " << scan.position;
    ASSERT_TRUE(same_stage(composer, scanned)) << hex_dump(text) << " stopped " << scan.position;
    ASSERT_TRUE(same_places(composer, scanned)) << hex_dump(text) << " stopped " << scan.position;
}

bool same_keep_stage(const KeepState& a, const KeepState& b) {
    const KeepCell& x = a.keep_cell;
    const KeepCell& y = b.keep_cell;
    return x.count == y.count && std::string(x.typed, x.typed + x.count) == std::string(y.typed, y.typed + y.count) &&
           x.has_consonant == y.has_consonant && x.has_following_vowel == y.has_following_vowel &&
           x.has_other_than_leading == y.has_other_than_leading &&
           // The position of an empty cell means nothing.
           (x.count == 0 || (a.cell_at.column == b.cell_at.column && a.cell_at.line == b.cell_at.line)) && a.keep_prev_unit == b.keep_prev_unit && a.keep_at.column == b.keep_at.column &&
           a.keep_at.line == b.keep_at.line && a.overflowing == b.overflowing;
}

// The letter-keeping stage where the automaton takes the input: unit by
// unit it pushes what the slot stage pushes, both report nothing, and the
// scan with keep_adopt_canonical_run leaves it where feeding it leaves it.
void hold_keep_against_slot(const std::string& text, int first_taken, FILE* sink) {
    Reporter reporter = plain_reporter(sink);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
    FixState slot;
    KeepState keep;
    Pushed by_slot, by_keep;
    if (first_taken) {
        fix_input_byte(slot, bytes[0], by_slot.ring, reporter);
        keep_input_unit(keep, bytes[0], by_keep.ring, reporter);
    }
    KeepState scanned = keep;
    CanonicalScan scan{bytes, text.size()};
    if (!keep_canonical_scan_begin(scan, scanned, first_taken)) return;
    CanonicalScan slot_scan{bytes, text.size()};
    ASSERT_TRUE(canonical_scan_begin(slot_scan, slot.fix_cell, first_taken)) << hex_dump(text);
    canonical_scan(scan, SIZE_MAX);
    keep_adopt_canonical_run(scanned, scan);

    std::string pushed_by_keep;
    for (size_t i = first_taken; i < scan.settled_end; ++i) {
        fix_input_byte(slot, bytes[i], by_slot.ring, reporter);
        keep_input_unit(keep, bytes[i], by_keep.ring, reporter);
        const std::string from_slot = by_slot.bytes(), from_keep = by_keep.bytes();
        ASSERT_TRUE(same_bytes(from_slot, from_keep)) << hex_dump(text) << " at " << i;
        pushed_by_keep += from_keep;
    }
    ASSERT_EQ(reporter.reports, 0) << hex_dump(text) << ": neither stage reports";
    ASSERT_TRUE(same_bytes(text.substr(0, scan.pushed_end), pushed_by_keep)) << hex_dump(text);
    ASSERT_TRUE(same_keep_stage(keep, scanned)) << hex_dump(text) << " taken " << scan.settled_end;

    // And the cell under way where the scan stopped, joined unit by unit.
    keep_adopt_cell_under_way(scanned, scan);
    for (size_t i = scan.settled_end; i < scan.position; ++i) keep_input_unit(keep, bytes[i], by_keep.ring, reporter);
    ASSERT_EQ(reporter.reports, 0) << hex_dump(text);
    ASSERT_TRUE(by_keep.bytes().empty()) << hex_dump(text) << " stopped " << scan.position;
    ASSERT_TRUE(same_keep_stage(keep, scanned)) << hex_dump(text) << " stopped " << scan.position;
    ASSERT_EQ(keep.keep_at.offset, scanned.keep_at.offset) << hex_dump(text);
    if (keep.keep_cell.count != 0) {
        ASSERT_EQ(keep.cell_at.offset, scanned.cell_at.offset) << hex_dump(text);
    }
}

// The scan and its plain twin from the start of `text`, from an empty
// cell or (first_taken) from the cell its first byte begins.
void hold_against_plain(const std::string& text, int first_taken, Strictness level, size_t push_limit) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
    FixState stage;
    FILE* sink = fopen("/dev/null", "w");
    ASSERT_NE(sink, nullptr);
    Reporter reporter = plain_reporter(sink);
    Pushed pushed;
    if (first_taken) fix_input_byte(stage, bytes[0], pushed.ring, reporter);
    fclose(sink);
    CanonicalScan fast{bytes, text.size()};
    if (!canonical_scan_begin(fast, stage.fix_cell, first_taken)) return;
    canonical_scan_set_level(fast, level);
    CanonicalScan plain = fast;
    // As a run takes it: to a drain `push_limit` units on from the last,
    // the pairs looked at again after each, until the scan stops short.
    for (size_t limit = push_limit;; limit = fast.pushed_end + push_limit) {
        const size_t from = fast.position;
        canonical_scan(fast, limit);
        canonical_scan_plain(plain, limit);
        const std::string where = hex_dump(text.substr(0, 48)) + " level " + std::to_string(level) +
                                  " first taken " + std::to_string(first_taken) + " push limit " +
                                  std::to_string(push_limit) + " from " + std::to_string(from);
        ASSERT_EQ(fast.position, plain.position) << where;
        ASSERT_EQ(fast.pushed_end, plain.pushed_end) << where;
        ASSERT_EQ(fast.settled_end, plain.settled_end) << where;
        ASSERT_EQ(fast.state, plain.state) << where;
        ASSERT_EQ(fast.rejected_seen, plain.rejected_seen) << where;
        if (push_limit == SIZE_MAX || fast.pushed_end < limit) break;
        canonical_scan_restart_rejects(fast);
        canonical_scan_restart_rejects(plain);
    }
}

TEST(CanonicalRun, MistypedTextFromEveryOffsetMatchesThePlainScan) {
    const std::string clean = clean_text();
    ASSERT_GT(clean.size(), 600u);
    size_t stops = 0;
    for (int kind = 0; kind < 6 && !HasFatalFailure(); ++kind) {
        // A mistake every 90 bytes or so, of one kind; the scan begins at
        // every offset, so a stop falls at every place of its stretches.
        std::string text = clean;
        for (size_t at = 20 + 13 * kind; at < text.size(); at += 90) mistype(text, at, kind);
        for (size_t offset = 0; offset + 1 < text.size() && !HasFatalFailure(); ++offset) {
            const std::string from = text.substr(offset);
            for (int level = 0; level <= 2; ++level)
                for (int first_taken = 0; first_taken <= 1; ++first_taken)
                    for (size_t push_limit : {SIZE_MAX, size_t{200}, size_t{37}})
                        hold_against_plain(from, first_taken, static_cast<Strictness>(level), push_limit);
            CanonicalScan scan{reinterpret_cast<const uint8_t*>(from.data()), from.size()};
            canonical_scan(scan, SIZE_MAX);
            stops += scan.position < from.size();
        }
    }
    // Most scans met a mistake: these were no clean runs.
    EXPECT_GT(stops, 3000u);
}

// Random bytes of every kind, long enough for several stretches of the
// fast scan, against the plain scan at every level, in one call and a
// drain every few units (rejected pairs that do not stop the automaton,
// as LAKKHANGYAO after a consonant at level 2, then fall in later calls).
TEST(CanonicalRun, RandomTextMatchesThePlainScan) {
    std::mt19937 random(4321);
    for (int trial = 0; trial < 20000 && !HasFatalFailure(); ++trial) {
        std::string text;
        const size_t length = 1 + random() % 80;
        for (size_t i = 0; i < length; ++i)
            text += random() % 4 == 0 ? alphabet[random() % alphabet.size()] : (random() % 2 ? '\xA1' : ' ');
        for (int level = 0; level <= 2; ++level)
            for (int first_taken = 0; first_taken <= 1; ++first_taken)
                for (size_t push_limit : {SIZE_MAX, size_t{5}, size_t{23}})
                    hold_against_plain(text, first_taken, static_cast<Strictness>(level), push_limit);
    }
}

// The count of the cell's slots against counting them one by one, for
// every set of slots held, with letters of both halves of the byte range.
// The line feeds of a run from what the check pass counted on the way and
// the rest, against counting the run's bytes one by one: for every end of
// the run, every end of what was counted before it, and the stage having
// taken the first byte or not.
TEST(CanonicalRun, LineFeedsCountedOnTheWayMatchCountingTheRun) {
    std::mt19937 random(22);
    for (int round = 0; round < 40; ++round) {
        std::string text(40 + random() % 60, ' ');
        for (char& c : text) c = alphabet[random() % (round % 2 ? 2 : alphabet.size())];
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
        for (size_t first = 0; first <= 1; ++first)
            for (size_t end = first; end <= text.size(); ++end)
                for (size_t counted_end = 0; counted_end <= text.size(); ++counted_end) {
                    CanonicalScan scan{bytes, text.size()};
                    scan.first = first;
                    scan.settled_end = end;
                    scan.counted_end = counted_end;
                    scan.counted = line_feeds_plain(bytes, counted_end);
                    const LineFeeds fast = canonical_run_line_feeds(scan), plain = canonical_run_line_feeds_plain(scan);
                    ASSERT_EQ(fast.count, plain.count) << round << " " << first << " " << end << " " << counted_end;
                    ASSERT_EQ(fast.tail, plain.tail) << round << " " << first << " " << end << " " << counted_end;
                }
    }
}

TEST(CanonicalRun, CellHeldCountsEverySlot) {
    const uint8_t letters[] = {0x01, 0x7F, 0x80, 0xA1, 0xD4, 0xE8, 0xFF};
    for (int held = 0; held < 64; ++held)
        for (uint8_t letter : letters)
            for (int before_consonant = 0; before_consonant <= 1; ++before_consonant) {
                Cell cell{};
                uint8_t* slots[] = {&cell.leading_vowel, &cell.consonant, &cell.above_vowel,
                                    &cell.top_mark,      &cell.below_mark, &cell.following_vowel};
                int count = 0;
                for (int k = 0; k < 6; ++k)
                    if (held >> k & 1) *slots[k] = letter, ++count;
                cell.above_before_consonant = before_consonant;
                EXPECT_EQ(canonical_cell_held(cell), before_consonant ? -1 : count) << held << " " << int(letter);
            }
}

TEST(CanonicalRun, EveryShortSequenceMatchesTheComposer) {
    FILE* sink = fopen("/dev/null", "w");
    ASSERT_NE(sink, nullptr);
    size_t sequences = 0;
    for (size_t length = 1; length <= 4; ++length) {
        std::vector<size_t> digits(length, 0);
        for (;;) {
            std::string text;
            for (size_t d : digits) text += alphabet[d];
            hold_against_composer(text, 0, sink);
            hold_against_composer(text, 1, sink);
            hold_keep_against_slot(text, 0, sink);
            hold_keep_against_slot(text, 1, sink);
            if (HasFatalFailure()) break;
            sequences += 1;
            size_t k = 0;
            while (k < length && ++digits[k] == alphabet.size()) digits[k++] = 0;
            if (k == length) break;
        }
    }
    fclose(sink);
    EXPECT_GT(sequences, 200000u);
}

// The hand-off before a run: where a stage says a unit begins a new cell,
// pushing its cell first (fix_flush_cell, keep_flush_cell) and then giving
// it the unit does exactly what giving it the unit does, the unit then
// alone in the cell; and it says so exactly where the composer's own
// answer is a new cell. From every stage that up to three units leave.
TEST(CanonicalRun, ANewCellIsToldAsTheComposerTellsIt) {
    FILE* sink = fopen("/dev/null", "w");
    ASSERT_NE(sink, nullptr);
    size_t told = 0;
    for (size_t length = 0; length <= 3 && !HasFatalFailure(); ++length) {
        std::vector<size_t> digits(length, 0);
        for (;;) {
            Reporter reporter = plain_reporter(sink);
            FixState fix;
            KeepState keep;
            Pushed pushed;
            for (size_t d : digits) {
                fix_input_byte(fix, static_cast<uint8_t>(alphabet[d]), pushed.ring, reporter);
                keep_input_unit(keep, static_cast<uint8_t>(alphabet[d]), pushed.ring, reporter);
            }
            pushed.bytes();
            for (int byte = 0; byte < 256 && !HasFatalFailure(); ++byte) {
                const uint8_t unit = static_cast<uint8_t>(byte);
                Cell cell = fix.fix_cell;
                const int fix_new = cell_add(cell, unit) == CELL_NEW;
                ASSERT_EQ(fix_byte_begins_cell(fix, unit), fix_new) << byte;
                KeepCell keep_cell = keep.keep_cell;
                const int keep_new =
                    !keep.overflowing && !keep.zero_width_on_trial && keep_cell_add(keep_cell, unit) == KEEP_NEW;
                ASSERT_EQ(keep_unit_begins_cell(keep, unit), keep_new) << byte;
                if (fix_new) {
                    FixState whole = fix, halves = fix;
                    Pushed by_whole, by_halves;
                    Reporter whole_reports = plain_reporter(sink), halves_reports = plain_reporter(sink);
                    fix_input_byte(whole, unit, by_whole.ring, whole_reports);
                    fix_flush_cell(halves, by_halves.ring, halves_reports);
                    const Cell flushed = halves.fix_cell;
                    ASSERT_EQ(canonical_cell_held(flushed), 0) << byte;
                    fix_input_byte(halves, unit, by_halves.ring, halves_reports);
                    ASSERT_EQ(by_whole.bytes(), by_halves.bytes()) << byte;
                    ASSERT_EQ(whole_reports.reports, halves_reports.reports) << byte;
                    ASSERT_TRUE(same_stage(whole, halves) && same_places(whole, halves)) << byte;
                    ASSERT_EQ(canonical_cell_held(whole.fix_cell), 1) << byte;
                    told += 1;
                }
                {
                    // A unit that only joins: the shortcut does all that the stage does, or nothing.
                    KeepState joined = keep, whole = keep;
                    Pushed by_whole;
                    Reporter whole_reports = plain_reporter(sink);
                    keep_input_unit(whole, unit, by_whole.ring, whole_reports);
                    if (keep_join_unit(joined, unit)) {
                        ASSERT_TRUE(by_whole.bytes().empty()) << byte;
                        ASSERT_EQ(whole_reports.reports, 0) << byte;
                        ASSERT_TRUE(same_keep_stage(whole, joined)) << byte;
                        ASSERT_EQ(whole.keep_at.offset, joined.keep_at.offset) << byte;
                        ASSERT_EQ(whole.cell_at.offset, joined.cell_at.offset) << byte;
                        ASSERT_EQ(whole.removed_count, 0) << byte;
                        told += 1;
                    } else {
                        ASSERT_TRUE(same_keep_stage(keep, joined)) << byte << ": the shortcut changed nothing";
                    }
                }
                if (keep_new) {
                    KeepState whole = keep, halves = keep;
                    Pushed by_whole, by_halves;
                    Reporter whole_reports = plain_reporter(sink), halves_reports = plain_reporter(sink);
                    keep_input_unit(whole, unit, by_whole.ring, whole_reports);
                    keep_flush_cell(halves, by_halves.ring, halves_reports);
                    ASSERT_EQ(keep_canonical_cell_held(halves), 0) << byte;
                    keep_input_unit(halves, unit, by_halves.ring, halves_reports);
                    ASSERT_EQ(by_whole.bytes(), by_halves.bytes()) << byte;
                    ASSERT_EQ(whole_reports.reports, halves_reports.reports) << byte;
                    ASSERT_TRUE(same_keep_stage(whole, halves)) << byte;
                    ASSERT_EQ(keep_canonical_cell_held(whole), 1) << byte;
                    told += 1;
                }
            }
            size_t k = 0;
            while (k < length && ++digits[k] == alphabet.size()) digits[k++] = 0;
            if (k == length) break;
        }
    }
    fclose(sink);
    EXPECT_GT(told, 10000u);
}

TEST(CanonicalRun, LongRandomSequencesMatchTheComposer) {
    FILE* sink = fopen("/dev/null", "w");
    ASSERT_NE(sink, nullptr);
    std::mt19937 random(1234);
    for (int trial = 0; trial < 20000 && !HasFatalFailure(); ++trial) {
        std::string text;
        size_t length = 1 + random() % 40;
        // Mostly consonants and spaces, so that runs get long.
        for (size_t i = 0; i < length; ++i)
            text += random() % 3 == 0 ? alphabet[random() % alphabet.size()] : (random() % 2 ? '\xA1' : ' ');
        hold_against_composer(text, 0, sink);
        hold_against_composer(text, 1, sink);
        hold_keep_against_slot(text, 0, sink);
        hold_keep_against_slot(text, 1, sink);
    }
    fclose(sink);
}

// Long runs, as real text gives them: cells typed in canonical order with
// now and then one that is not, so that the scan goes far, its pieces are
// stepped together, and a stop can fall in any of them.
TEST(CanonicalRun, LongRunsOfTypedCellsMatchTheComposer) {
    FILE* sink = fopen("/dev/null", "w");
    ASSERT_NE(sink, nullptr);
    const char* cells[] = {"\xA1", "\xE0\xA1", "\xA1\xD4", "\xA1\xD4\xE8", "\xA1\xD8", "\xA1\xD8\xE8", "\xA1\xE8\xD2",
                           "\xB9\xE9\xD3", "\xA1\xD2", " ", "\n", "\xC4", "\xA1\xED", "\xE0\xA1\xE7",
                           // not in canonical order: the scan stops at them
                           "\xE8\xA1", "\xA1\xD4\xD2", "\xE0 ", "\xA1\xED\xD2"};
    std::mt19937 random(77);
    for (int trial = 0; trial < 3000 && !HasFatalFailure(); ++trial) {
        std::string text;
        size_t length = 90 + random() % 600;
        unsigned breakers = trial % 3;  // none, rare, frequent
        while (text.size() < length) {
            unsigned pick = random() % 1000;
            bool breaker = breakers == 1 ? pick < 3 : breakers == 2 && pick < 20;
            text += breaker ? cells[14 + random() % 4] : cells[random() % 14];
        }
        // Also with a drain due before the end, so that the scan goes on
        // from the state the pieces joined into.
        for (size_t push_limit : {SIZE_MAX, text.size() * 2 / 3, text.size() - 3}) {
            hold_against_composer(text, 0, sink, push_limit);
            hold_against_composer(text, 1, sink, push_limit);
        }
    }
    fclose(sink);
}

}  // namespace
