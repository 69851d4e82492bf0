// The run's failures about a file (it cannot be opened, read or written),
// written in the run's report form: the plain form keeps its fixed
// messages, the others say the file and the reason in their own way.
#pragma once

#include <cstdio>

#include "reporter.h"

// `plain_format` is the plain message with one %s for the path; `reason`
// is what the other forms say after the file's name.
void print_failure(const ReportStyle& style, FILE* stream, const char* path, const char* plain_format,
                   const char* reason);
