// Where in the input each unit a fix stage pushes was typed, for a stage
// after it that holds the pushed units and reports about them (the
// dictionary). A fix stage given a UnitOrigins fills it on every call.
#pragma once

#include <cstdint>

// A unit's place in the input: as the fix stages count it (column and
// line from 0) and in bytes.
struct UnitPlace {
    int64_t column = 0;
    int64_t line = 0;
    int64_t offset = 0;
    int64_t byte_column = 0;
};

// More than one call of either fix stage pushes.
constexpr int origins_capacity = 40;

struct UnitOrigins {
    UnitPlace places[origins_capacity];  // of each unit the last call pushed, in order
    int count;
    // A mark the call removed as typed twice, at the end of its cell, after
    // `spare_after` of the units it pushed.
    int has_spare;
    uint8_t spare_unit;
    UnitPlace spare_place;
    int spare_after;
};

inline void origins_begin(UnitOrigins* origins) {
    if (origins == nullptr) return;
    origins->count = 0;
    origins->has_spare = 0;
}

inline void origins_note(UnitOrigins* origins, const UnitPlace& place) {
    if (origins != nullptr && origins->count < origins_capacity) origins->places[origins->count++] = place;
}
