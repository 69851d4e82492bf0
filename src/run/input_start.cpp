#include "input_start.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "encoding_guess.h"
#include "input_file.h"

InputStart look_at_start(int fd, uint8_t* block, size_t block_size, int guess, int test_text) {
    InputStart start;
    struct stat st;
    const int regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    EncodingGuess g;
    if (!guess) g.verdict = GUESS_TIS620;
    off_t offset = 0;     // of a regular file: where the next look begins
    size_t looked = 0;    // of the held bytes: how many the guess took
    int first = 1;
    while (g.verdict == GUESS_PENDING || first) {
        uint8_t* const into = regular ? block : block + start.held;
        const size_t room = regular ? block_size : block_size - start.held;
        const ssize_t got = room > 0 ? (regular ? input_read_at(fd, into, room, offset) : input_read(fd, into, room)) : 0;
        if (got < 0) {
            start.read_failed = 1;
            break;
        }
        if (first && test_text && memchr(into, 0, static_cast<size_t>(got)) != nullptr) start.not_text = 1;
        first = 0;
        if (regular) {
            // What the guess leaves (a character cut by the block) is read again.
            // A short read of a regular file is its end.
            const size_t taken = guess_look(g, block, static_cast<size_t>(got), static_cast<size_t>(got) < room);
            offset += static_cast<off_t>(taken);
        } else {
            start.held += static_cast<size_t>(got);
            // A pipe is looked at as far as one block holds.
            const int last = got == 0 || start.held == block_size;
            looked += guess_look(g, block + looked, start.held - looked, last);
        }
        if (got == 0 || (regular && static_cast<size_t>(got) < room)) break;
    }
    start.utf8 = g.verdict == GUESS_UTF8;
    return start;
}
