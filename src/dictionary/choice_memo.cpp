/*
 * Looks up and stores choices in three parallel arrays, where one index names the same slot in
 * tags, slots and moved. Finding and keeping take the same path: turn away stretches too big to
 * hold, hash the key, go to its set. A hit and a keep both stamp the tag from one clock, and the
 * stamps decide which slot a later keep overwrites. While the slots pointer is null, before setup
 * or after release, a find misses and a keep does nothing.
 */
#include "choice_memo.h"

#include <cstdlib>
#include <cstring>

namespace {

// The upper bounds also keep both counts within the slot's arrays and its uint8_t fields.
int kept_kind(size_t count, size_t spare_count) {
    return count > 0 && count <= memo_unit_bound && spare_count <= memo_spare_bound;
}

// The first eight units and the last eight (or all of a shorter stretch),
// its length and its spares, mixed by multiplies: a few steps whatever the
// length, and the key is compared whole in the slot anyway. Never 0, which
// marks an empty slot.
uint64_t stretch_hash(const uint8_t* units, size_t count, const SpareMark* spares, size_t spare_count) {
    constexpr uint64_t multiplier = 0x9E3779B97F4A7C15ull;
    uint64_t head = 0, tail = 0;
    // From 8 to 15 units the two loads overlap: with 10 units, head takes units 0 to 7 and tail
    // units 2 to 9.
    if (count >= 8) {
        memcpy(&head, units, 8);
        memcpy(&tail, units + count - 8, 8);
    } else {
        memcpy(&head, units, count);
    }
    uint64_t h = (head ^ (count * multiplier)) * multiplier;
    h = (h ^ (h >> 29) ^ tail) * multiplier;
    for (size_t s = 0; s < spare_count; ++s) h = (h ^ (uint64_t{spares[s].after} << 8 | spares[s].unit)) * multiplier;
    h ^= h >> 32;
    return h | 1;
}

// The first slot of the set the hash picks.
size_t set_of(uint64_t hash) { return ((hash >> 17) & (memo_slots / memo_ways - 1)) * memo_ways; }

int same_key(const MemoTag& tag, const MemoSlot& slot, uint64_t hash, const uint8_t* units, size_t count,
             const SpareMark* spares, size_t spare_count) {
    if (tag.hash != hash || slot.count != count || slot.spare_count != spare_count) return 0;
    if (memcmp(slot.units, units, count) != 0) return 0;
    for (size_t s = 0; s < spare_count; ++s)
        if (slot.spares[s].after != spares[s].after || slot.spares[s].unit != spares[s].unit) return 0;
    return 1;
}

}  // namespace

int choice_memo_setup(ChoiceMemo& memo) {
    memo.tags = static_cast<MemoTag*>(calloc(memo_slots, sizeof(MemoTag)));
    memo.slots = static_cast<MemoSlot*>(calloc(memo_slots, sizeof(MemoSlot)));
    // Left unzeroed: an entry is read only when its slot's move_count is above 0, and keep fills
    // the entry in that case.
    memo.moved = static_cast<MemoMoves*>(malloc(memo_slots * sizeof(MemoMoves)));
    if (memo.tags != nullptr && memo.slots != nullptr && memo.moved != nullptr) return 1;
    choice_memo_release(memo);
    return 0;
}

void choice_memo_clear(ChoiceMemo& memo) {
    // Zeroed tags empty the table, since same_key tests the hash before it reads a slot. Stamps
    // and clock return to 0 together, or old stamps would outrank new ones.
    if (memo.tags != nullptr) memset(memo.tags, 0, memo_slots * sizeof(MemoTag));
    memo.clock = 0;
}

void choice_memo_release(ChoiceMemo& memo) {
    free(memo.tags);
    free(memo.slots);
    free(memo.moved);
    memo.tags = nullptr;
    memo.slots = nullptr;
    memo.moved = nullptr;
}

int choice_memo_find(ChoiceMemo& memo, const uint8_t* units, size_t count, const SpareMark* spares, size_t spare_count,
                     StretchChoice& choice) {
    if (memo.slots == nullptr || !kept_kind(count, spare_count)) return 0;
    const uint64_t hash = stretch_hash(units, count, spares, spare_count);
    // There are 2048 / 4 = 512 sets: bits 17 to 25 of the hash pick one, and times 4 gives its
    // first slot, so set 3 is slots 12 to 15.
    const size_t set = set_of(hash);
    size_t way = 0;
    while (way < memo_ways && !same_key(memo.tags[set + way], memo.slots[set + way], hash, units, count, spares, spare_count))
        ++way;
    if (way == memo_ways) return 0;
    const MemoSlot& slot = memo.slots[set + way];
    const MemoMoves& moved = memo.moved[set + way];
    memo.tags[set + way].used = ++memo.clock;
    // Nothing moved: the chosen text is the stretch (and is not copied).
    if (slot.move_count > 0) memcpy(choice.units, moved.chosen, slot.chosen_count);
    choice.count = slot.chosen_count;
    for (size_t m = 0; m < slot.move_count; ++m) choice.moves[m] = moved.moves[m];
    choice.move_count = slot.move_count;
    return 1;
}

void choice_memo_keep(ChoiceMemo& memo, const uint8_t* units, size_t count, const SpareMark* spares, size_t spare_count,
                      const StretchChoice& choice) {
    if (memo.slots == nullptr || !kept_kind(count, spare_count) || choice.move_count > memo_move_bound) return;
    const uint64_t hash = stretch_hash(units, count, spares, spare_count);
    MemoTag* const tags = memo.tags + set_of(hash);
    size_t oldest = 0;
    // An empty slot has stamp 0 and the clock's first stamp is 1, so empty slots go first, the
    // lowest on a tie: stamps 5, 0, 0, 9 pick way 1.
    for (size_t way = 1; way < memo_ways; ++way)
        if (tags[way].used < tags[oldest].used) oldest = way;
    MemoSlot& slot = memo.slots[set_of(hash) + oldest];
    MemoMoves& moved = memo.moved[set_of(hash) + oldest];
    tags[oldest].hash = hash;
    tags[oldest].used = ++memo.clock;
    slot.count = static_cast<uint8_t>(count);
    slot.spare_count = static_cast<uint8_t>(spare_count);
    slot.chosen_count = static_cast<uint8_t>(choice.count);
    slot.move_count = static_cast<uint8_t>(choice.move_count);
    memcpy(slot.units, units, count);
    for (size_t s = 0; s < spare_count; ++s) slot.spares[s] = spares[s];
    // The moved entry may still hold an earlier stretch's text; with move_count 0, find does not
    // read it.
    if (choice.move_count == 0) return;
    memcpy(moved.chosen, choice.units, choice.count);
    for (size_t m = 0; m < choice.move_count; ++m) moved.moves[m] = choice.moves[m];
}
