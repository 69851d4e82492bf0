// glyphsort.Diagnostic: one record of a run as an immutable Python object,
// with the fields of the jsonl form and the file its position refers to.
#pragma once

#include <pybind11/pybind11.h>

#include "diagnostic.h"

namespace py = pybind11;

struct PyDiagnostic {
    Diagnostic record;
    // The path or file name the position refers to (str or bytes), or None:
    // text in memory, or a file object without a name.
    py::object file = py::none();
    // The position is in the fixed text (the check pass of a fix run), not
    // in the input: with `file` None this is all that says which it is.
    int in_output = 0;
};

// The Python object for a record of a run.
py::object diagnostic_object(const Diagnostic& record, const py::object& file, int in_output);

// Defines glyphsort.Diagnostic in `module`.
void bind_diagnostic(py::module_& module);

// The stage's name ("check", "fix", "decode").
const char* stage_name(const Diagnostic& record);
