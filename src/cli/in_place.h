// Fixing the -r file in place (-i), with the rule for replacing a file
// (replaced_file.h): the fixed text replaces the file only once everything
// was read, written and flushed to disk, and only if no other program
// changed the file meanwhile; until then, and on any failure or signal, the
// file stays exactly as it was and no temporary file is left. A fixed text
// that is byte for byte the input leaves the file untouched. This side
// refuses standard input and words the failures.
#pragma once

#include <cstdio>

#include "replaced_file.h"
#include "reporter.h"

struct InPlaceFile {
    const char* path = nullptr;  // as given, for the messages
    // The messages are failures of the run, in the run's report form, on
    // this stream (a file's buffered output in a run over files).
    ReportStyle style;
    FILE* messages = stderr;
    ReplacedFile file;
};

// Setup: opens the file that `path` names for reading (`style` and
// `messages` set before, or left as the plain form on standard error). Refuses standard
// input, what is no regular file (without waiting for a FIFO's writer),
// paths through an open descriptor and deleted files. Yields a descriptor
// of its own that reads the file (the caller closes it), or -1 after
// writing the message.
int in_place_open(InPlaceFile& place, const char* path);

// Setup, after in_place_open: from now on every signal that would end the
// process first removes the temporary file; makes the temporary file with
// the file's owner, mode and attributes. Yields the stream for the fixed
// text, or null after writing the message.
FILE* in_place_begin(InPlaceFile& place);

// Finishing, after a run that read and wrote everything: replaces the file,
// or leaves it untouched when the text is unchanged. Yields 1, or 0 after
// writing the message.
int in_place_commit(InPlaceFile& place);

// Removes the temporary file if it is still there and releases everything
// but the input descriptor, which the caller closes; safe after any of the
// steps above, and after a failed one.
void in_place_end(InPlaceFile& place);
