// The edits that turn a text into its -k fix, each as small as it can be
// and within one cell: for the quick fixes, the source action and
// formatting.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct ByteEdit {
    size_t start;             // bytes [start, end) of the original text
    size_t end;
    std::string replacement;  // what they become
};

// The edits, in order and apart, that turn `original` into `fixed`, the
// text that -k wrote for it. The fix keeps every cell's base (its
// consonant, or a character that is no Thai mark or vowel) where it was and
// changes only what lies between two bases: after a consonant its marks,
// then, from the first leading vowel on, the front of the next cell; after
// any other base, all of it is the front of the next cell. The two are
// compared on their own. Marks typed in the front of a consonant's cell
// move behind the consonant, so the front's edit and the edit of the
// consonant's marks are one. Each edit is cut down to the characters that
// differ. Should the bases not line up, one edit covers everything from the
// first difference to the last.
std::vector<ByteEdit> text_edits(const std::string& original, const std::string& fixed);

// Applies `edits` (in order, apart) to `text`.
std::string apply_edits(const std::string& text, const std::vector<ByteEdit>& edits);
