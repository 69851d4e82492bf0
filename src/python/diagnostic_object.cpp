// glyphsort.Diagnostic. Every form of it (str, to_dict) is the reporter's
// rendering of the record; the object adds only the file its position
// refers to and whether that is the fixed text.
//
// What a Diagnostic is, for equality, hashing, repr and pickles: the stage,
// the rule, the position (line and column from 1, offset), the characters
// the message names, the ill-formed bytes, the file and the in_output flag.
// The stages' own counts for the plain form are not part of it.
#include "diagnostic_object.h"

#include <cstring>
#include <string>

#include "reporter.h"

namespace {

// Carries a report between the C record of a run and the Python object, in both directions. A
// run's record is wrapped as it stands by diagnostic_object, while records built from keywords or
// pickles pass the range checks here before they become objects. On the way out, strings and dicts
// come from rendering the record through the reporter, and repr, equality, hashing and pickling
// read its fields directly. bind_diagnostic has to run before diagnostic_object, because it fills
// the type pointer the latter uses. This table is indexed by the numeric value of the stage, so
// its order must follow DiagnosticStage.
const char* const stage_names[3] = {"check", "fix", "decode"};

// Sets Python's error indicator first, because error_already_set takes over the exception pending
// at the moment it is constructed. The caller must hold the GIL. Being noreturn, it lets
// named_index end in a raise without a return value.
[[noreturn]] void raise_error(PyObject* type, const std::string& message) {
    PyErr_SetString(type, message.c_str());
    throw py::error_already_set();
}

std::string repr_of(const py::handle& value) { return py::repr(value).cast<std::string>(); }

// The name a report gives its file, as bytes: what os.fsencode gives for a
// str (so a name that is not UTF-8 keeps its bytes), "-" for none, as the
// command names standard input and output.
std::string file_bytes(const py::object& file) {
    if (file.is_none()) return "-";
    if (PyBytes_Check(file.ptr())) return std::string(PyBytes_AS_STRING(file.ptr()), PyBytes_GET_SIZE(file.ptr()));
    return py::module_::import("os").attr("fsencode")(file).cast<std::string>();
}

// Renders into a buffer guessed at 512 bytes plus the file name, and goes round a second time when
// that was too small. The returned length is taken as what the whole line needs, even when it is
// more than the buffer holds.
std::string rendered(const PyDiagnostic& d, ReportFormat format) {
    ReportStyle style;
    style.format = format;
    const std::string file = file_bytes(d.file);
    std::string text(512 + file.size(), '\0');
    size_t length = render_diagnostic(d.record, style, file.c_str(), &text[0], text.size());
    // With a 10-byte name the buffer is 522 bytes; a returned length of 600 means the text was
    // cut, so the buffer grows to 600 and the same record is rendered again.
    if (length > text.size()) {
        text.resize(length);
        render_diagnostic(d.record, style, file.c_str(), &text[0], text.size());
    }
    text.resize(length);
    // Takes off one line feed at most, so that str() and json.loads get the line without its end.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// The line that glyphsort --format gnu prints for it, as os.fsdecode reads
// bytes: a file name that is not UTF-8 comes back as it was given.
py::str gnu_line(const PyDiagnostic& d) {
    const std::string line = rendered(d, FORMAT_GNU);
    // surrogateescape maps a byte that is not valid UTF-8 to a lone surrogate, 0xE9 to U+DCE9 for
    // instance, which os.fsencode can turn back into the byte on a UTF-8 system.
    PyObject* text = PyUnicode_DecodeUTF8(line.data(), static_cast<Py_ssize_t>(line.size()), "surrogateescape");
    if (text == nullptr) throw py::error_already_set();
    // The decoder returned a new reference, so it is taken over here; borrowing would leak one
    // string a call.
    return py::reinterpret_steal<py::str>(text);
}

// json.loads of the line that glyphsort --format jsonl prints for it: the
// file name's well-formed UTF-8 as its characters, every other byte as the
// character of the same value. A record without a file has None.
py::dict jsonl_fields(const PyDiagnostic& d) {
    const std::string line = rendered(d, FORMAT_JSONL);
    py::dict fields = py::module_::import("json").attr("loads")(py::bytes(line));
    // file_bytes gave the reporter "-" for a missing name, so the parsed dict holds "-" at this
    // point. Testing d.file rather than the parsed value keeps a file really named "-" apart from
    // no file.
    if (d.file.is_none()) fields["file"] = py::none();
    return fields;
}

// The message is cut at 1024 bytes, since the returned length may exceed the buffer. The
// constructor compares a given message with this same, possibly cut, text, so both sides agree.
std::string message_text(const Diagnostic& record) {
    char text[1024];
    size_t length = render_message(record, text, sizeof text);
    return std::string(text, std::min(length, sizeof text));
}

// The string is wrapped as py::object so that both arms of the conditional have a common type.
py::object class_or_none(const char* name) { return name != nullptr ? py::object(py::str(name)) : py::none(); }

// Reads the first char_count entries of the array and leaves the rest out. The order within a
// pair, unit and then code point, is the one diagnostic_from_fields reads back.
py::tuple chars_tuple(const Diagnostic& r) {
    py::tuple chars(r.char_count);
    for (int i = 0; i < r.char_count; ++i) chars[i] = py::make_tuple(r.chars[i].unit, r.chars[i].code_point);
    return chars;
}

// The length is passed explicitly, so a zero byte among the ill-formed ones is kept and does not
// end the value.
py::bytes invalid_bytes(const Diagnostic& r) {
    return py::bytes(reinterpret_cast<const char*>(r.bytes), static_cast<size_t>(r.byte_count));
}

// The word a dictionary report names, as TIS-620 units.
py::bytes word_units(const Diagnostic& r) {
    return py::bytes(reinterpret_cast<const char*>(r.word), static_cast<size_t>(r.word_length));
}

// The keywords that make the same Diagnostic again: repr, pickles.
py::dict constructor_fields(const PyDiagnostic& d) {
    // The keys must stay the names that diagnostic_from_dict looks up, and the values must pass
    // the checks of diagnostic_from_fields, or a pickle written here would not load.
    const Diagnostic& r = d.record;
    py::dict fields;
    fields["stage"] = stage_name(r);
    fields["rule"] = rule_name(r.rule);
    fields["line"] = r.file_line;
    // The record counts columns from 0 and Python sees them from 1: a stored 0 goes out as 1, and
    // diagnostic_from_fields takes the 1 off again.
    fields["column"] = r.file_column + 1;
    fields["offset"] = r.offset;
    fields["file"] = d.file;
    fields["in_output"] = py::bool_(d.in_output != 0);
    fields["chars"] = chars_tuple(r);
    fields["invalid_bytes"] = invalid_bytes(r);
    fields["word"] = word_units(r);
    return fields;
}

// Writes the call that makes an equal object again, as long as the file's own repr can be
// evaluated. The keywords are the constructor's, message included, so a change to one side has to
// be made on the other.
std::string diagnostic_repr(const PyDiagnostic& d) {
    const Diagnostic& r = d.record;
    std::string chars = "(";
    for (int i = 0; i < r.char_count; ++i) {
        // The longest pair, "(0xff, 0xffffffff), ", takes 20 characters and a terminator, well
        // within 48.
        char pair[48];
        // One pair gets a trailing comma, as in ((0xa1, 0x0e01),), because without it Python would
        // read the outer parentheses as mere grouping. Two or more are joined by ", " with nothing
        // after the last, and none gives ().
        snprintf(pair, sizeof pair, "(0x%02x, 0x%04x)%s", r.chars[i].unit, static_cast<unsigned>(r.chars[i].code_point),
                 r.char_count == 1 ? "," : i + 1 < r.char_count ? ", " : "");
        chars += pair;
    }
    chars += ")";
    return "glyphsort.Diagnostic(stage=" + repr_of(py::str(stage_name(r))) +
           ", rule=" + repr_of(py::str(rule_name(r.rule))) + ", line=" + std::to_string(r.file_line) +
           ", column=" + std::to_string(r.file_column + 1) + ", offset=" + std::to_string(r.offset) +
           ", file=" + repr_of(d.file) + ", in_output=" + (d.in_output ? "True" : "False") + ", chars=" + chars +
           ", invalid_bytes=" + repr_of(invalid_bytes(r)) + ", word=" + repr_of(word_units(r)) + ", message=" + repr_of(py::str(message_text(r))) + ")";
}

// Goes from the cheap integer comparisons to the arrays, and leaves the file, which needs a call
// into Python, to the end. What is compared here must match what diagnostic_key hashes.
int same_diagnostic(const PyDiagnostic& a, const PyDiagnostic& b) {
    const Diagnostic& x = a.record;
    const Diagnostic& y = b.record;
    // The character and byte counts are compared before the arrays, so the loop and the memcmp
    // below can use x's counts for y's arrays too. in_output is compared as a truth value, so 1
    // and 2 would count as the same.
    if (x.stage != y.stage || x.rule != y.rule || x.file_line != y.file_line || x.file_column != y.file_column ||
        x.offset != y.offset || x.char_count != y.char_count || x.byte_count != y.byte_count ||
        (a.in_output != 0) != (b.in_output != 0))
        return 0;
    for (int i = 0; i < x.char_count; ++i)
        if (x.chars[i].unit != y.chars[i].unit || x.chars[i].code_point != y.chars[i].code_point) return 0;
    if (memcmp(x.bytes, y.bytes, static_cast<size_t>(x.byte_count)) != 0) return 0;
    // The lengths are tested first and end the expression when they differ, so memcmp sees a
    // length that holds for both words.
    if (x.word_length != y.word_length || memcmp(x.word, y.word, static_cast<size_t>(x.word_length)) != 0) return 0;
    // This is Python's own ==, so a str name and a bytes name with the same letters are different,
    // and an exception raised by the comparison passes on to the caller.
    return a.file.equal(b.file);
}

// Python requires equal objects to have equal hashes, so this tuple may hold nothing that
// same_diagnostic ignores. The column stays counted from 0 here, which does no harm as the key is
// used for hashing alone.
py::tuple diagnostic_key(const PyDiagnostic& d) {
    const Diagnostic& r = d.record;
    return py::make_tuple(static_cast<int>(r.stage), static_cast<int>(r.rule), r.file_line, r.file_column, r.offset,
                          chars_tuple(r), invalid_bytes(r), word_units(r), d.file, d.in_output != 0);
}

// ---------------------------------------------------------------------------
// Making a Diagnostic from its fields: the constructor and pickles. Every
// field is checked, so that no object can hold what the reporter cannot
// render (a count past its arrays).

int64_t bounded_int(const py::handle& value, const char* name, int64_t low, int64_t high) {
    // bool is a subclass of int in Python, so True would pass PyLong_Check and count as 1; it is
    // turned away by a test of its own.
    if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr()))
        raise_error(PyExc_TypeError, std::string(name) + " must be an int, not " + Py_TYPE(value.ptr())->tp_name);
    int overflow = 0;
    // For an int too large for long long, such as 2**70, this sets overflow and returns -1 without
    // raising. The flag therefore has to be looked at as well as the number, and both lead to the
    // same ValueError. The bounds low and high are themselves allowed.
    long long number = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow != 0 || number < low || number > high)
        raise_error(PyExc_ValueError, std::string(name) + " out of range: " + repr_of(value));
    return number;
}

// Searches the names in order and yields the index, which the callers cast straight to the enum;
// the names must therefore be numbered as the enum is. A value that is not a str falls through to
// the same ValueError as an unknown name.
int named_index(const py::handle& value, const char* what, int count, const char* (*name_of)(int)) {
    if (PyUnicode_Check(value.ptr())) {
        const std::string text = value.cast<std::string>();
        for (int i = 0; i < count; ++i)
            if (text == name_of(i)) return i;
    }
    raise_error(PyExc_ValueError, std::string("not a glyphsort ") + what + ": " + repr_of(value));
}

// This and rule_at give the two name sources the one function pointer type that named_index takes.
const char* stage_at(int i) { return stage_names[i]; }
const char* rule_at(int i) { return rule_name(static_cast<DiagnosticRule>(i)); }

// The two marker values are accepted by name because they lie above 0x10FFFF, the last code point
// of Unicode. Other values above it, 0x110000 for one, are refused.
int valid_code_point(uint32_t code_point) {
    return code_point <= 0x10FFFF || code_point == no_code_point || code_point == ill_formed_code_point;
}

// A path-like object such as pathlib.Path is refused: it has to be turned into str or bytes before
// it gets here.
void check_file_field(const py::handle& file) {
    if (!file.is_none() && !PyUnicode_Check(file.ptr()) && !PyBytes_Check(file.ptr()))
        raise_error(PyExc_TypeError, std::string("file must be str, bytes or None, not ") + Py_TYPE(file.ptr())->tp_name);
}

// The plain form's counts, as the stage that reported it keeps them.
void set_stage_counts(Diagnostic& r) {
    r.line = r.stage == STAGE_FIX ? r.file_line - 1 : r.file_line;
    r.column = r.file_column;
    r.file_byte_column = r.file_column;
}

// Half the range leaves room for the arithmetic done on positions, such as the + 1 on columns,
// without signed overflow.
constexpr int64_t position_limit = INT64_MAX / 2;

// Serves both the constructor and dict pickles, so their checks are the same. It fills a local
// object and returns it at the end; a field that fails throws before a Diagnostic exists in
// Python.
PyDiagnostic diagnostic_from_fields(const py::object& stage, const py::object& rule, const py::object& line,
                                    const py::object& column, const py::object& offset, const py::object& file,
                                    const py::object& in_output, const py::object& chars,
                                    const py::object& invalid, const py::object& word, const py::object& message) {
    PyDiagnostic d;
    Diagnostic& r = d.record;
    // Clears the record before the first field is set, so that array entries past the counts, and
    // fields not assigned below, hold zeros and not leftover memory.
    memset(&r, 0, sizeof r);
    r.stage = static_cast<DiagnosticStage>(named_index(stage, "stage", 3, stage_at));
    r.rule = static_cast<DiagnosticRule>(named_index(rule, "rule", diagnostic_rule_count, rule_at));
    r.file_line = bounded_int(line, "line", 1, position_limit);
    // Column 1 in Python is stored as 0; the lower bound of 1 keeps the stored value from going
    // negative.
    r.file_column = bounded_int(column, "column", 1, position_limit) - 1;
    r.offset = bounded_int(offset, "offset", 0, position_limit);
    check_file_field(file);
    d.file = file;
    // Integers are refused here, so in_output=1 is a TypeError and the comparison with Py_True
    // below settles the value.
    if (!PyBool_Check(in_output.ptr())) raise_error(PyExc_TypeError, "in_output must be True or False");
    d.in_output = in_output.ptr() == Py_True;
    // The flag is kept twice, in the record for the code that reads records and in the object for
    // the property, equality and pickles; the two are set together.
    r.in_output = d.in_output;
    // The conversion accepts an iterable, so a list of lists works as well as a tuple of tuples; a
    // value that cannot be iterated raises Python's own TypeError.
    py::tuple pairs = py::tuple(py::reinterpret_borrow<py::object>(chars));
    // Must come before the loop, which writes into the fixed array r.chars by the index of the
    // pair.
    if (pairs.size() > static_cast<size_t>(diagnostic_char_limit))
        raise_error(PyExc_ValueError, "chars holds at most " + std::to_string(diagnostic_char_limit) + " characters");
    for (size_t i = 0; i < pairs.size(); ++i) {
        py::tuple pair = py::tuple(py::reinterpret_borrow<py::object>(pairs[i]));
        if (pair.size() != 2) raise_error(PyExc_ValueError, "chars holds (TIS-620 byte, code point) pairs");
        r.chars[i].unit = static_cast<uint8_t>(bounded_int(pair[0], "a character's byte", 0, 255));
        // The full 32-bit range is let in first so that the two marker values survive the cast;
        // the next line then narrows it to code points and markers.
        r.chars[i].code_point = static_cast<uint32_t>(bounded_int(pair[1], "a code point", 0, UINT32_MAX));
        if (!valid_code_point(r.chars[i].code_point)) raise_error(PyExc_ValueError, "not a code point: " + repr_of(pair[1]));
    }
    r.char_count = static_cast<int32_t>(pairs.size());
    // The type test stands first because PyBytes_GET_SIZE may be used on a bytes object only. The
    // limit of 4 protects the memcpy below, and the word's limit does the same for its own copy.
    if (!PyBytes_Check(invalid.ptr()) || PyBytes_GET_SIZE(invalid.ptr()) > 4)
        raise_error(PyExc_ValueError, "invalid_bytes must be bytes, at most 4 of them");
    r.byte_count = static_cast<int32_t>(PyBytes_GET_SIZE(invalid.ptr()));
    memcpy(r.bytes, PyBytes_AS_STRING(invalid.ptr()), static_cast<size_t>(r.byte_count));
    if (!PyBytes_Check(word.ptr()) || PyBytes_GET_SIZE(word.ptr()) > diagnostic_word_limit)
        raise_error(PyExc_ValueError, "word must be bytes (TIS-620), at most " + std::to_string(diagnostic_word_limit));
    r.word_length = static_cast<int32_t>(PyBytes_GET_SIZE(word.ptr()));
    memcpy(r.word, PyBytes_AS_STRING(word.ptr()), static_cast<size_t>(r.word_length));
    // Needs the stage and the file positions, so it follows them, and it comes before the message
    // is rendered from the finished record.
    set_stage_counts(r);
    // A message cannot be chosen freely: it is compared with the one rendered from the fields. It
    // is accepted at all so that the text repr gives can be evaluated.
    if (!message.is_none() && !message.equal(py::str(message_text(r))))
        raise_error(PyExc_ValueError, "the message is not what these fields give: " + repr_of(message));
    return d;
}

// Checks for the nine required keys before reading them, so a damaged state gives a ValueError
// naming the key instead of a KeyError. word may be absent and then counts as empty. The message
// is passed as None because constructor_fields does not store it.
PyDiagnostic diagnostic_from_dict(const py::dict& fields) {
    static const char* const names[] = {"stage", "rule", "line", "column", "offset", "file", "in_output", "chars",
                                        "invalid_bytes"};
    for (const char* name : names)
        if (!fields.contains(name)) raise_error(PyExc_ValueError, std::string("a pickled Diagnostic lacks ") + name);
    const py::object word = fields.contains("word") ? py::object(fields["word"]) : py::object(py::bytes(""));
    return diagnostic_from_fields(fields["stage"], fields["rule"], fields["line"], fields["column"], fields["offset"],
                                  fields["file"], fields["in_output"], fields["chars"], fields["invalid_bytes"], word,
                                  py::none());
}

// The state that version 1.3 pickled: the record's bytes, as that build
// laid it out (128 bytes: no word), and the file. Read field by field, and
// refused unless every field could have come from a run.
constexpr size_t record_1_3_size = 128;

// memcpy reads a value from an offset that need not be aligned for T, where a pointer cast would
// be undefined. The bytes are taken in this machine's byte order, and the caller must have made
// sure that offset plus size lies within them.
template <typename T>
T field_at(const char* bytes, size_t offset) {
    T value;
    memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// The caller must have found that the state is a tuple of two, since both entries are read by
// index. The length test then covers the fixed offsets used below.
PyDiagnostic diagnostic_from_record_bytes(const py::tuple& state) {
    if (!PyBytes_Check(state[0].ptr()) || static_cast<size_t>(PyBytes_GET_SIZE(state[0].ptr())) != record_1_3_size)
        raise_error(PyExc_ValueError, "not a pickled glyphsort.Diagnostic of version 1.3");
    const char* const b = PyBytes_AS_STRING(state[0].ptr());
    PyDiagnostic d;
    Diagnostic& r = d.record;
    // The old layout has no word, so the zero word_length set here is what makes it empty.
    memset(&r, 0, sizeof r);
    // Stage and rule are read as plain integers and cast to their enums after the range check, so
    // that an impossible number is never held as an enum value.
    const int32_t stage = field_at<int32_t>(b, 0);
    const int32_t rule = field_at<int32_t>(b, 4);
    r.column = field_at<int64_t>(b, 8);
    r.line = field_at<int64_t>(b, 16);
    r.in_output = field_at<int32_t>(b, 24);
    r.file_line = field_at<int64_t>(b, 32);
    r.file_column = field_at<int64_t>(b, 40);
    r.file_byte_column = field_at<int64_t>(b, 48);
    r.offset = field_at<int64_t>(b, 56);
    for (int i = 0; i < diagnostic_char_limit; ++i) {
        // An entry takes 8 bytes, with its unit at the start and its code point 4 bytes in: entry
        // 2 is read at 80 and 84. The three bytes between them are skipped.
        r.chars[i].unit = field_at<uint8_t>(b, 64 + 8 * i);
        r.chars[i].code_point = field_at<uint32_t>(b, 68 + 8 * i);
    }
    r.char_count = field_at<int32_t>(b, 112);
    memcpy(r.bytes, b + 116, 4);
    r.byte_count = field_at<int32_t>(b, 120);
    // 1.3 had the rules before the dictionary's.
    int valid = stage >= 0 && stage < 3 && rule >= 0 && rule < RULE_DICTIONARY_MOVED && r.char_count >= 0 &&
                r.char_count <= diagnostic_char_limit && r.byte_count >= 0 && r.byte_count <= 4 &&
                (r.in_output == 0 || r.in_output == 1) && r.file_line >= 1 && r.file_line <= position_limit &&
                r.file_column >= 0 && r.file_column < position_limit && r.file_byte_column >= 0 && r.offset >= 0 &&
                r.offset <= position_limit && r.line >= 0 && r.column >= 0;
    // Stops at the first bad entry, and does not start when an earlier test failed, because
    // char_count is known to lie within the array only once those have passed.
    for (int i = 0; valid && i < r.char_count; ++i) valid = valid_code_point(r.chars[i].code_point);
    if (!valid) raise_error(PyExc_ValueError, "a pickled glyphsort.Diagnostic with fields no run gives");
    r.stage = static_cast<DiagnosticStage>(stage);
    r.rule = static_cast<DiagnosticRule>(rule);
    check_file_field(state[1]);
    d.file = state[1];
    d.in_output = r.in_output;
    return d;
}

}  // namespace

// A stage outside the table gives the first name, "check", and so the index stays within the three
// entries.
const char* stage_name(const Diagnostic& record) {
    return record.stage >= 0 && record.stage < 3 ? stage_names[record.stage] : stage_names[0];
}

namespace {

// The class's pybind11 record, looked up once when the class is defined:
// a run on mistyped text makes tens of thousands of objects, and the look-up
// by type was a third of the cost of each.
const py::detail::type_info* diagnostic_type = nullptr;

// Has the signature pybind11 expects of a move constructor, hence the const source. Casting the
// const away is sound here because diagnostic_object passes its own non-const local. The new
// object belongs to the Python instance made around it.
void* moved_diagnostic(const void* source) {
    return new PyDiagnostic(std::move(*const_cast<PyDiagnostic*>(static_cast<const PyDiagnostic*>(source))));
}

}  // namespace

// Call it with the GIL held, and after bind_diagnostic has set diagnostic_type. The record is
// copied, so the caller may clear or reuse its own as soon as this returns.
py::object diagnostic_object(const Diagnostic& record, const py::object& file, int in_output) {
    PyDiagnostic d;
    d.record = record;
    d.file = file;
    d.in_output = in_output;
    // The move policy makes pybind11 call moved_diagnostic on the local d, which is why the copy
    // constructor can be null and why d may go out of scope afterwards.
    const py::handle made = py::detail::type_caster_generic::cast(&d, py::return_value_policy::move, py::handle(),
                                                                  diagnostic_type, nullptr, moved_diagnostic);
    if (!made) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(made);
}

void bind_diagnostic(py::module_& module) {
    py::class_<PyDiagnostic> cls(module, "Diagnostic",
                                 "One report about the text, with the fields of glyphsort --format jsonl.\n"
                                 "str() gives the line glyphsort --format gnu prints; to_dict() the jsonl line's fields.");
    // The fields are keyword-only, so their order here must match the parameters of
    // diagnostic_from_fields but is no concern of Python callers. The defaults are made once and
    // shared between calls, which works because they are immutable.
    cls.def(py::init(&diagnostic_from_fields), py::kw_only(), py::arg("stage"), py::arg("rule"), py::arg("line"),
            py::arg("column"), py::arg("offset"), py::arg("file") = py::none(), py::arg("in_output") = false,
            py::arg("chars") = py::tuple(), py::arg("invalid_bytes") = py::bytes(""), py::arg("word") = py::bytes(""),
            py::arg("message") = py::none(),
            "__init__(self, /, *, stage, rule, line, column, offset, file=None, in_output=False, chars=(), "
            "invalid_bytes=b'', word=b'', message=None)\n--\n\n"
            "A Diagnostic from its fields, each checked; message, when given, must be the one they make.")
        .def_property_readonly("stage", [](const PyDiagnostic& d) { return stage_name(d.record); },
                               "the stage that reported it: 'check', 'fix' or 'decode'")
        .def_property_readonly("rule", [](const PyDiagnostic& d) { return rule_name(d.record.rule); },
                               "the rule's stable name, as --format names it")
        .def_property_readonly(
            "severity", [](const PyDiagnostic& d) { return severity_name(diagnostic_severity(d.record)); },
            "'error', 'warning' or 'note'")
        .def_property_readonly("line", [](const PyDiagnostic& d) { return d.record.file_line; }, "from 1")
        .def_property_readonly("column", [](const PyDiagnostic& d) { return d.record.file_column + 1; },
                               "from 1, in characters")
        .def_property_readonly("offset", [](const PyDiagnostic& d) { return d.record.offset; },
                               "bytes before it, from 0, in the text its position refers to")
        .def_property_readonly("message", [](const PyDiagnostic& d) { return message_text(d.record); },
                               "the message with the characters involved, as --format jsonl gives it")
        .def_property_readonly(
            "class_name", [](const PyDiagnostic& d) { return class_or_none(diagnostic_classes(d.record).own); },
            "the class of the character reported (jsonl's class), or None")
        .def_property_readonly(
            "previous_class_name",
            [](const PyDiagnostic& d) { return class_or_none(diagnostic_classes(d.record).previous); },
            "for a rejected pair the class of the character before it (jsonl's previous_class), or None")
        .def_property_readonly("file", [](const PyDiagnostic& d) { return d.file; },
                               "the path or file name its position refers to, or None: text in memory, or a\n"
                               "file object without a name")
        .def_property_readonly("in_output", [](const PyDiagnostic& d) { return d.in_output != 0; },
                               "True when the position is in the fixed text (the check pass of a fix run)")
        .def_property_readonly("chars", [](const PyDiagnostic& d) { return chars_tuple(d.record); },
                               "the characters the message names, as (TIS-620 byte, code point) pairs;\n"
                               "code point 0xFFFFFFFF is a byte TIS-620 leaves unassigned, 0xFFFFFFFE\n"
                               "an ill-formed part of UTF-8")
        .def_property_readonly("invalid_bytes", [](const PyDiagnostic& d) { return invalid_bytes(d.record); },
                               "the ill-formed bytes an invalid-utf8 report names")
        .def_property_readonly("word", [](const PyDiagnostic& d) { return word_units(d.record); },
                               "the word a dictionary report names, as TIS-620 bytes")
        .def("to_dict", &jsonl_fields,
             "to_dict()\n--\n\nThe fields of the line glyphsort --format jsonl prints for it, as json.loads\n"
             "reads them; file is None for text in memory and a file object without a name.")
        .def("__str__", &gnu_line)
        .def("__repr__", &diagnostic_repr)
        .def("__eq__",
             [](const PyDiagnostic& a, const py::object& b) -> py::object {
                 // NotImplemented, not False, lets Python ask the other operand before it falls
                 // back on identity, so comparing with an unrelated object ends as False and does
                 // not raise.
                 if (!py::isinstance<PyDiagnostic>(b)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
                 return py::bool_(same_diagnostic(a, b.cast<const PyDiagnostic&>()));
             })
        .def("__hash__", [](const PyDiagnostic& d) { return py::hash(diagnostic_key(d)); })
        // Picklable, so that a task on a cluster worker can hand its
        // diagnostics back: the constructor's fields. The record's bytes
        // that 1.3 pickled still load.
        .def(py::pickle([](const PyDiagnostic& d) -> py::object { return constructor_fields(d); },
                        [](const py::object& state) {
                            // The type of the state tells the two pickle forms apart: a dict holds
                            // the constructor's fields, a tuple of two the older record bytes and
                            // file. The size is tested here because diagnostic_from_record_bytes
                            // relies on it.
                            if (PyDict_Check(state.ptr())) return diagnostic_from_dict(state.cast<py::dict>());
                            if (PyTuple_Check(state.ptr()) && PyTuple_GET_SIZE(state.ptr()) == 2)
                                return diagnostic_from_record_bytes(state.cast<py::tuple>());
                            raise_error(PyExc_ValueError, "not a pickled glyphsort.Diagnostic");
                        }));
    // Pickles and repr name it where users find it.
    cls.attr("__module__") = "glyphsort";
    // Works only once the class above is registered, as pybind11 finds the entry by its C++ type.
    // From here on diagnostic_object can be used.
    diagnostic_type = py::detail::get_type_info(typeid(PyDiagnostic));
}
