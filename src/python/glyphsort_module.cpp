// The Python module `glyphsort`: the program's stages on str and bytes in
// memory, and streamed from and to files, with the results the command gives
// for the same text: the same bytes, the same diagnostics in the same order.
//
// This file is the edge between Python and the stages. It checks the
// arguments (TypeError, ValueError) before anything is opened or written,
// turns the stages' diagnostics into immutable Diagnostic objects, and turns
// file failures into OSError with the path. The stages run without the GIL:
// each call has its own run state, so calls in several threads run at once.
#include <pybind11/pybind11.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "diagnostic_object.h"
#include "dictionary.h"
#include "dictionary_cache.h"
#include "encoding_guess.h"
#include "input_file.h"
#include "input_start.h"
#include "output_file.h"
#include "replaced_file.h"
#include "reporter.h"
#include "run_stages.h"

namespace py = pybind11;

namespace {

// What one call asks for: the command's -s LEVEL, -f, -k, -u and
// --dictionary (the words, kept alive by the call).
struct RunRequest {
    Strictness level = STRICTNESS_STRICT;
    int fix_mode = 0;
    int keep = 0;
    int utf8 = 0;
    std::shared_ptr<const Dictionary> dictionary;
};

// Sets the stages up for `request`; yields 0 when the memory cannot be had.
int setup_for(RunStages& stages, const RunRequest& request);

RunSettings settings_for(const RunRequest& request) {
    RunSettings settings;
    settings.strictness = request.level;
    settings.fix_mode = request.fix_mode;
    settings.keep_letters = request.keep;
    settings.utf8 = request.utf8;
    return settings;
}

int setup_for(RunStages& stages, const RunRequest& request) {
    if (!run_stages_setup(stages, settings_for(request))) return 0;
    return request.dictionary == nullptr || run_stages_use_dictionary(stages, request.dictionary.get());
}

// ---------------------------------------------------------------------------
// Diagnostics

// The records of a run. The reporter keeps them in a sink of fixed size,
// emptied into `records` after every piece fed to the stages, so that it
// never fills.
struct RecordCollector {
    std::unique_ptr<Diagnostic[]> sink;
    size_t capacity = 0;
    std::vector<Diagnostic> records;
    int overflowed = 0;
};

// Pieces of input fed to the stages between two collections.
constexpr size_t piece_size = 16384;

// The most records that feeding `count` bytes (and finishing) can give: two
// a byte from the decoder (one byte can end two characters), as many from
// the fix stage, and from the check pass two a byte and what the ring and
// the cell held before, under 1100 units.
// With a dictionary, a stretch held across pieces is decided at once: a
// report for each of its moves, or one that it was too long.
size_t records_bound(size_t count, int dictionary) {
    return 6 * count + 1100 + (dictionary ? stretch_bound / 2 + spare_bound + 1 : 0);
}

Reporter collecting_reporter(RecordCollector& collector, size_t text_size, int dictionary) {
    collector.capacity = records_bound(std::min(text_size, piece_size), dictionary);
    collector.sink.reset(new (std::nothrow) Diagnostic[collector.capacity]);
    Reporter reporter;
    reporter.stream = nullptr;
    // The records are rendered here, not by the reporter; a run that keeps
    // them counts every position they hold.
    if (collector.sink == nullptr) collector.capacity = 0;
    reporter.sink = collector.sink.get();
    reporter.sink_capacity = collector.capacity;
    return reporter;
}

void collect(RunStages& stages, RecordCollector& collector) {
    Reporter& reporter = stages.reporter;
    collector.records.insert(collector.records.end(), reporter.sink, reporter.sink + reporter.sink_count);
    reporter.sink_count = 0;
    if (reporter.sink_lost != 0) collector.overflowed = 1;
}

// Feeds `count` bytes a piece at a time, collecting after each. Yields 0
// once the output has failed.
int feed_and_collect(RunStages& stages, RecordCollector& collector, const uint8_t* bytes, size_t count) {
    while (count > 0) {
        size_t take = std::min(count, piece_size);
        int going = run_stages_feed(stages, bytes, take);
        collect(stages, collector);
        if (!going) return 0;
        bytes += take;
        count -= take;
    }
    return 1;
}

void check_not_overflowed(const RecordCollector& collector) {
    if (collector.overflowed) {
        PyErr_SetString(PyExc_RuntimeError, "glyphsort: more diagnostics in one piece than the bound allows");
        throw py::error_already_set();
    }
}

// The records of a run on text in memory: no file; in fix mode the check
// pass judges the fixed text, and says so.
py::list diagnostic_list(const RecordCollector& collector) {
    check_not_overflowed(collector);
    py::list list(collector.records.size());
    size_t i = 0;
    for (const Diagnostic& record : collector.records) list[i++] = diagnostic_object(record, py::none(), record.in_output);
    return list;
}

// ---------------------------------------------------------------------------
// Running the stages

// A FILE* that collects what is written to it in memory.
struct MemoryStream {
    char* buffer = nullptr;
    size_t length = 0;
    FILE* stream = nullptr;
    size_t capacity = 0;  // of `buffer`, when it is sized (memory_stream_open_sized)
};

int memory_stream_open(MemoryStream& memory) {
    memory.stream = open_memstream(&memory.buffer, &memory.length);
    return memory.stream != nullptr;
}

std::string memory_stream_close(MemoryStream& memory) {
    std::string bytes;
    if (memory.stream != nullptr && fclose(memory.stream) == 0) bytes.assign(memory.buffer, memory.length);
    free(memory.buffer);
    memory.stream = nullptr;
    memory.buffer = nullptr;
    return bytes;
}

// The text of check() and fix(): a str goes in as its own storage (code
// units of one, two or four bytes), read as -u reads the same characters'
// UTF-8; bytes and bytearray as they are, in the encoding named.
enum TextKind { TEXT_STR, TEXT_BYTES, TEXT_BYTEARRAY };

struct TextArgument {
    TextKind kind;
    const char* data;
    size_t size;  // code units of a str (characters), bytes otherwise
    int utf8;
    int code_unit_kind;  // a str's: 1, 2 or 4 bytes a character; 0 for bytes
};

// A run on text in memory. The stages write a fix straight into the
// storage of the object that is returned, taken before the run at the size
// the input gives: a fix writes at most a character for each character it
// was given (it reorders, drops and merges them), and at most a few more
// bytes in UTF-8 (an ill-formed part written as U+FFFD). Should a text need
// more, or a str a wider kind than its input's, the run counts what it needed
// and is run again with that.
struct MemoryRun {
    int keeps_records = 1;     // check() and fix_and_report(); fix() keeps none, and counts no bytes
    RecordCollector diagnostics;
    UnitArray output;          // fix mode: the storage of `result`
    int failed = 0;            // errno of a failure of the machine (memory), or 0
    int surrogate = 0;         // the str held a lone surrogate
};

// One run over the text in memory. Called without the GIL.
void run_on_memory(const RunRequest& request, const TextArgument& text, const char* data, MemoryRun& run) {
    RunStages stages;
    Reporter reporter;
    reporter.stream = nullptr;
    if (run.keeps_records) {
        reporter = collecting_reporter(run.diagnostics, text.size * std::max(1, text.code_unit_kind),
                                       request.dictionary != nullptr);
        if (run.diagnostics.capacity == 0) {
            run.failed = ENOMEM;
            return;
        }
    }
    if (!setup_for(stages, request)) {
        run.failed = ENOMEM;
        return;
    }
    run.output.length = 0;
    run.output.code_bits = 0;
    run_stages_begin_array(stages, &run.output, reporter);
    const uint8_t* const bytes = reinterpret_cast<const uint8_t*>(data);
    if (!run.keeps_records) {
        // Nothing to collect between pieces: the whole text at once.
        if (text.code_unit_kind != 0)
            run_stages_feed_code_units(stages, bytes, text.code_unit_kind, text.size);
        else
            run_stages_feed(stages, bytes, text.size);
    } else if (text.code_unit_kind != 0) {
        // Pieces of as many characters as the bound on records allows.
        const size_t width = static_cast<size_t>(text.code_unit_kind);
        for (size_t at = 0; at < text.size;) {
            const size_t take = std::min(text.size - at, piece_size / width);
            run_stages_feed_code_units(stages, bytes + at * width, text.code_unit_kind, take);
            collect(stages, run.diagnostics);
            at += take;
        }
    } else {
        feed_and_collect(stages, run.diagnostics, bytes, text.size);
    }
    run_stages_finish(stages);
    if (run.keeps_records) collect(stages, run.diagnostics);
    run.surrogate = stages.surrogate_seen;
    run_stages_release(stages);
}

// ---------------------------------------------------------------------------
// Arguments

[[noreturn]] void raise_type_error(const std::string& message) {
    PyErr_SetString(PyExc_TypeError, message.c_str());
    throw py::error_already_set();
}

[[noreturn]] void raise_value_error(const std::string& message) {
    PyErr_SetString(PyExc_ValueError, message.c_str());
    throw py::error_already_set();
}

std::string type_name(const py::handle& value) { return Py_TYPE(value.ptr())->tp_name; }

Strictness level_argument(const py::object& level) {
    // bool is an int to Python, but level=True is a mistake, not level 1.
    if (!PyLong_Check(level.ptr()) || PyBool_Check(level.ptr()))
        raise_type_error("level must be an int (0, 1 or 2), not " + type_name(level));
    int overflow = 0;
    long value = PyLong_AsLongAndOverflow(level.ptr(), &overflow);
    if (overflow != 0 || value < 0 || value > 2)
        raise_value_error("level must be 0 (passthrough), 1 (basic check) or 2 (strict), not " +
                          py::repr(level).cast<std::string>());
    return static_cast<Strictness>(value);
}

int keep_argument(const py::object& keep) {
    if (!PyBool_Check(keep.ptr())) raise_type_error("keep must be True or False, not " + type_name(keep));
    return keep.ptr() == Py_True;
}

// A word list loaded once, read-only, and shared by every call (and every
// thread) given it.
struct PyDictionary {
    std::shared_ptr<const Dictionary> words;
};

void release_dictionary(const Dictionary* dictionary) {
    Dictionary* owned = const_cast<Dictionary*>(dictionary);
    dictionary_release(*owned);
    delete owned;
}

// The words of the word lists at `paths` (str or path-like); none: the
// default list, hunspell-th's. Raises OSError naming the list that cannot be
// read (and the package, for the default one).
std::shared_ptr<const Dictionary> load_dictionary(const std::vector<py::object>& paths) {
    std::vector<std::string> names;
    py::object fsencode = py::module_::import("os").attr("fsencode");
    for (const py::object& path : paths) names.push_back(fsencode(path).cast<std::string>());
    if (names.empty()) names.push_back(default_word_list);
    std::vector<const char*> lists;
    for (const std::string& name : names) lists.push_back(name.c_str());
    Dictionary* dictionary = new Dictionary;
    const char* failed = nullptr;
    const int cache = dictionary_cache_open();
    const WordListResult result =
        dictionary_load(*dictionary, lists.data(), static_cast<int>(lists.size()), cache, failed);
    if (cache >= 0) {
        const int error = errno;
        close(cache);
        errno = error;
    }
    if (result != WORDS_OK) {
        delete dictionary;
        if (result == WORDS_NO_MEMORY) throw std::bad_alloc();
        const int error = errno != 0 ? errno : ENOENT;
        std::string message = strerror(error);
        if (strcmp(failed, default_word_list) == 0)
            message += " (dictionary needs the " + std::string(default_word_list_package) + " package)";
        PyErr_SetObject(PyExc_OSError, py::make_tuple(error, message, py::str(failed)).ptr());
        throw py::error_already_set();
    }
    return std::shared_ptr<const Dictionary>(dictionary, release_dictionary);
}

// dictionary=: None, a Dictionary, or the path of a word list.
std::shared_ptr<const Dictionary> dictionary_argument(const py::object& dictionary) {
    if (dictionary.is_none()) return nullptr;
    if (py::isinstance<PyDictionary>(dictionary)) return dictionary.cast<const PyDictionary&>().words;
    if (!PyUnicode_Check(dictionary.ptr()) && !PyBytes_Check(dictionary.ptr()) &&
        !PyObject_HasAttrString(dictionary.ptr(), "__fspath__"))
        raise_type_error("dictionary must be a glyphsort.Dictionary, a path or None, not " + type_name(dictionary));
    return load_dictionary({dictionary});
}

// The encoding of bytes: TIS-620 unless told otherwise, or "auto":
// noticed from the start of the text as the command line notices it
// (encoding_auto). Names are read as Python's codecs read them, so "utf8",
// "UTF-8" and "tis620" all do.
constexpr int encoding_auto = 2;

int utf8_argument(const py::object& encoding) {
    if (encoding.is_none()) return 0;
    if (!PyUnicode_Check(encoding.ptr()))
        raise_type_error("encoding must be a str ('tis-620', 'utf-8' or 'auto') or None, not " + type_name(encoding));
    if (encoding.cast<std::string>() == "auto") return encoding_auto;
    std::string name;
    try {
        name = py::module_::import("codecs").attr("lookup")(encoding).attr("name").cast<std::string>();
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_LookupError)) throw;
        name.clear();
    }
    if (name == "utf-8") return 1;
    if (name == "tis-620") return 0;
    raise_value_error("encoding must be 'tis-620', 'utf-8' or 'auto', not " + py::repr(encoding).cast<std::string>());
}

TextArgument text_argument(const py::object& text, const py::object& encoding) {
    if (PyUnicode_Check(text.ptr())) {
        if (!encoding.is_none() && utf8_argument(encoding) == 0)
            raise_value_error("a str is Unicode text: encoding applies to bytes only (give None, 'utf-8' or 'auto')");
        // A str made by the old C API may not have its storage laid out yet.
        if (PyUnicode_READY(text.ptr()) != 0) throw py::error_already_set();
        return {TEXT_STR, static_cast<const char*>(PyUnicode_DATA(text.ptr())),
                static_cast<size_t>(PyUnicode_GET_LENGTH(text.ptr())), 1, PyUnicode_KIND(text.ptr())};
    }
    const int utf8 = utf8_argument(encoding);
    TextArgument argument;
    if (PyBytes_Check(text.ptr()))
        argument = {TEXT_BYTES, PyBytes_AS_STRING(text.ptr()), static_cast<size_t>(PyBytes_GET_SIZE(text.ptr())), utf8, 0};
    else if (PyByteArray_Check(text.ptr()))
        argument = {TEXT_BYTEARRAY, PyByteArray_AS_STRING(text.ptr()),
                    static_cast<size_t>(PyByteArray_GET_SIZE(text.ptr())), utf8, 0};
    else
        raise_type_error("text must be str, bytes or bytearray, not " + type_name(text));
    if (utf8 == encoding_auto)
        argument.utf8 = guess_encoding(reinterpret_cast<const uint8_t*>(argument.data), argument.size) == GUESS_UTF8;
    return argument;
}

// ---------------------------------------------------------------------------
// check() and fix()

// Below this size a call is over before another thread could take the GIL,
// and handing it over would cost more than the run: threads that call with
// short lines would only queue for it.
constexpr size_t gil_release_size = 16 * 1024;

// A result of many megabytes is fresh memory, which the kernel hands over
// a page at a time as it is first written: 4 KiB pages cost a fault each
// (12,288 for 48 MiB, most of the time of a fix of 16 MiB of Thai text in
// UTF-8 on a virtual machine), 2 MiB pages one for 512 of them. Only a hint:
// where the kernel has none, nothing changes.
void ask_for_large_pages(uint8_t* data, size_t size) {
    constexpr uintptr_t large_page = 2u << 20;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(data) + large_page - 1) & ~(large_page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(large_page - 1);
#ifdef MADV_HUGEPAGE
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)first;
    (void)end;
#endif
}

// The object a fix is written into, of the input's type and, for a str,
// of the kind `kind` (the widest of those its characters need): `capacity`
// characters or bytes, of which the run writes the first.
py::object result_storage(const TextArgument& text, int kind, uint32_t widest, size_t capacity, UnitArray& array) {
    PyObject* made = nullptr;
    if (text.kind == TEXT_STR) {
        made = PyUnicode_New(static_cast<Py_ssize_t>(capacity), widest);
        if (made != nullptr) array.data = static_cast<uint8_t*>(PyUnicode_DATA(made));
    } else {
        made = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(capacity));
        if (made != nullptr) array.data = reinterpret_cast<uint8_t*>(PyBytes_AS_STRING(made));
    }
    if (made == nullptr) throw py::error_already_set();
    ask_for_large_pages(array.data, capacity * static_cast<size_t>(text.kind == TEXT_STR ? kind : 1));
    array.kind = text.kind == TEXT_STR ? kind : 0;
    array.capacity = capacity;
    return py::reinterpret_steal<py::object>(made);
}

// The widest character a str of `kind` can hold, as PyUnicode_New takes it.
uint32_t widest_of_kind(int kind, int ascii) {
    return kind == 1 ? (ascii ? 0x7F : 0xFF) : kind == 2 ? 0xFFFF : 0x10FFFF;
}

// The run itself, with the GIL released for a text long enough.
void run_unlocked(const RunRequest& request, const TextArgument& text, const char* data, MemoryRun& run) {
    if (text.size * std::max(1, text.code_unit_kind) < gil_release_size) {
        run_on_memory(request, text, data, run);
    } else {
        py::gil_scoped_release unlocked;
        run_on_memory(request, text, data, run);
    }
}

// Runs the stages on the text; in fix mode yields the fixed text, of the
// input's type (bytearray gives bytes), else None.
py::object run_text(const RunRequest& request, const TextArgument& text, const py::object& owner, MemoryRun& run) {
    // A bytearray could be resized by another thread while the GIL is
    // released; a private copy of it keeps the run's input fixed.
    std::string copy;
    const char* data = text.data;
    if (text.kind == TEXT_BYTEARRAY) {
        copy.assign(text.data, text.size);
        data = copy.data();
    }
    py::object result = py::none();
    int kind = text.code_unit_kind;
    int ascii = text.kind == TEXT_STR && PyUnicode_IS_ASCII(owner.ptr());
    size_t capacity = text.size + (text.kind == TEXT_STR ? 0 : 64);
    for (;;) {
        if (request.fix_mode) result = result_storage(text, kind, widest_of_kind(kind, ascii), capacity, run.output);
        run.diagnostics.records.clear();
        run.diagnostics.overflowed = 0;
        run_unlocked(request, text, data, run);
        if (run.failed != 0) {
            errno = run.failed;
            PyErr_SetFromErrno(PyExc_OSError);
            throw py::error_already_set();
        }
        // A str holding a lone surrogate has no UTF-8 form: the same
        // UnicodeEncodeError as asking for it.
        if (run.surrogate && PyUnicode_AsUTF8AndSize(owner.ptr(), nullptr) == nullptr) throw py::error_already_set();
        if (!request.fix_mode || !unit_array_overflowed(run.output)) break;
        capacity = std::max(capacity, run.output.length);
        const uint32_t bits = run.output.code_bits;
        kind = bits > 0xFFFF ? 4 : bits > 0xFF ? std::max(kind, 2) : kind;
        ascii = ascii && bits < 0x80;
    }
    if (!request.fix_mode) return result;
    const Py_ssize_t length = static_cast<Py_ssize_t>(run.output.length);
    PyObject* fixed = result.release().ptr();
    if (text.kind != TEXT_STR) {
        if (_PyBytes_Resize(&fixed, length) != 0) throw py::error_already_set();
        return py::reinterpret_steal<py::object>(fixed);
    }
    // A str is kept in the narrowest kind that holds its characters; a fix
    // that dropped the widest of them leaves a narrower text, made anew.
    const uint32_t bits = run.output.code_bits;
    const int narrowest = bits > 0xFFFF ? 4 : bits > 0xFF ? 2 : 1;
    if (narrowest == kind && (bits >= 0x80) == !ascii) {
        if (PyUnicode_Resize(&fixed, length) != 0) throw py::error_already_set();
        return py::reinterpret_steal<py::object>(fixed);
    }
    py::object owned = py::reinterpret_steal<py::object>(fixed);
    PyObject* narrowed = PyUnicode_FromKindAndData(kind, PyUnicode_DATA(fixed), length);
    if (narrowed == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(narrowed);
}

py::list check(const py::object& text, const py::object& level, const py::object& encoding,
               const py::object& dictionary) {
    RunRequest request;
    request.level = level_argument(level);
    request.dictionary = dictionary_argument(dictionary);
    TextArgument argument = text_argument(text, encoding);
    request.utf8 = argument.utf8;
    MemoryRun run;
    run_text(request, argument, text, run);
    return diagnostic_list(run.diagnostics);
}

void fix_request(RunRequest& request, const py::object& level, const py::object& keep,
                 const py::object& dictionary) {
    request.level = level_argument(level);
    request.fix_mode = 1;
    request.keep = keep_argument(keep);
    request.dictionary = dictionary_argument(dictionary);
}

// A fix run on text in memory: fix() and fix_and_report(). Yields the fixed text.
py::object fix_in_memory(const py::object& text, const py::object& level, const py::object& keep,
                         const py::object& encoding, const py::object& dictionary, MemoryRun& run) {
    RunRequest request;
    fix_request(request, level, keep, dictionary);
    TextArgument argument = text_argument(text, encoding);
    request.utf8 = argument.utf8;
    return run_text(request, argument, text, run);
}

py::object fix(const py::object& text, const py::object& level, const py::object& keep, const py::object& encoding,
               const py::object& dictionary) {
    MemoryRun run;
    run.keeps_records = 0;
    return fix_in_memory(text, level, keep, encoding, dictionary, run);
}

// glyphsort.FixResult and glyphsort.FileSummary: named tuples made when the
// module is loaded.
py::object fix_result_type;
py::object file_summary_type;

py::object fix_and_report(const py::object& text, const py::object& level, const py::object& keep,
                          const py::object& encoding, const py::object& dictionary) {
    MemoryRun run;
    py::object fixed = fix_in_memory(text, level, keep, encoding, dictionary, run);
    py::list diagnostics = diagnostic_list(run.diagnostics);
    return fix_result_type(fixed, diagnostics);
}

// ---------------------------------------------------------------------------
// check_file() and fix_file()

[[noreturn]] void raise_os_error(int error, const py::object& path) {
    errno = error;
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path.ptr());
    throw py::error_already_set();
}

// An OSError with `error` but a message of its own, naming `path`.
[[noreturn]] void raise_os_refusal(int error, const char* message, const py::object& path) {
    py::object raised = py::reinterpret_steal<py::object>(
        PyObject_CallFunction(PyExc_OSError, "isO", error, message, path.ptr()));
    if (raised) PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(raised.ptr())), raised.ptr());
    throw py::error_already_set();
}

// A path argument: str, bytes or os.PathLike, as open() takes it. Yields the
// path as given (for messages and Diagnostic.file) and its bytes.
struct PathArgument {
    py::object given;    // what os.fspath() gave: str or bytes
    std::string bytes;   // the file system's form
};

int is_path(const py::object& value) {
    return PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) ||
           PyObject_HasAttrString(value.ptr(), "__fspath__");
}

PathArgument path_argument(const py::object& value) {
    PathArgument path;
    path.given = py::module_::import("os").attr("fspath")(value);
    py::object encoded = py::module_::import("os").attr("fsencode")(path.given);
    path.bytes = encoded.cast<std::string>();
    if (path.bytes.find('\0') != std::string::npos)
        raise_value_error("a path must not hold a NUL character: " + py::repr(path.given).cast<std::string>());
    return path;
}

// Where fix_file writes a path. A regular file, or a name where none is
// yet (also behind a dangling symbolic link), is replaced whole by the rule
// that the command's -i follows (replaced_file.h): a temporary file beside
// it with its owner, mode, ACL and attributes, flushed to disk and renamed
// over it once the whole text is written, never over a file that another
// program changed meanwhile; what opening it for writing would refuse is
// refused. A device or FIFO (/dev/null, a pipe) is written directly, as
// the command writes it.
struct Destination {
    ReplacedFile file;
    FILE* direct = nullptr;         // a device or FIFO
    const char* refusal = nullptr;  // the message of a failure that errno does not word
};

// Yields 0 for a step that succeeded; else 1, with `error` (and for some,
// `out.refusal`) set.
int destination_failed(Destination& out, ReplaceOutcome outcome, int& error) {
    switch (outcome) {
        case REPLACE_DONE:
        case REPLACE_UNCHANGED: return 0;
        case REPLACE_DESCRIPTOR:
            error = EINVAL;
            out.refusal = "it names an open descriptor, not a file";
            return 1;
        case REPLACE_ATTRIBUTES:
            error = out.file.error != 0 ? out.file.error : EPERM;
            out.refusal = "its extended attributes cannot be kept";
            return 1;
        case REPLACE_CHANGED:
            error = EBUSY;
            out.refusal = "changed while it was being fixed";
            return 1;
        case REPLACE_NO_MEMORY: error = ENOMEM; return 1;
        default: error = out.file.error != 0 ? out.file.error : EIO; return 1;
    }
}

// Opens `dst` for the run (the caller has refused the source as its own
// destination). Yields the stream, or null with `error` set.
FILE* destination_open(Destination& out, const std::string& dst, int& error) {
    const ReplaceOutcome found = replaced_open_destination(out.file, dst.c_str());
    if (found == REPLACE_NOT_REGULAR) {
        struct stat st;
        if (stat(dst.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            error = EISDIR;
            return nullptr;
        }
        out.direct = output_open(dst.c_str());
        if (out.direct == nullptr) error = errno;
        return out.direct;
    }
    if (destination_failed(out, found, error) || destination_failed(out, replaced_begin(out.file), error))
        return nullptr;
    return out.file.temp;
}

// After the run: replaces the destination with the complete text, or
// leaves it as it was; closes the stream. Yields 0 with `error` set when
// that fails.
int destination_finish(Destination& out, int complete, int& error) {
    int finished = 1;
    if (out.direct != nullptr) {
        if (fclose(out.direct) != 0) {
            error = errno;
            finished = 0;
        }
        out.direct = nullptr;
    } else if (complete) {
        finished = !destination_failed(out, replaced_commit(out.file), error);
    }
    replaced_end(out.file);
    return finished;
}

// Where a file run reads: a file descriptor of its own (a path), or a
// Python binary file, read with the GIL held.
struct Source {
    int fd = -1;
    py::object file = py::none();      // the file object, or None
    py::object readinto = py::none();  // its readinto, or None: then its read
    py::object name = py::none();      // for Diagnostic.file and the exceptions: the path, the file's name, or None
};

// Where a fix run writes: a Destination of its own (a path), or a Python
// binary file, written with the GIL held after every block.
struct Sink {
    Destination destination;
    py::object file = py::none();  // the file object, or None
    py::object name = py::none();
};

// The first failure of a file run, reported once everything is released.
struct FileFailure {
    int python = 0;  // a Python exception, restored as the thread's error
    int error = 0;   // errno of a read or write failure
    int on_source = 0;
};

// Runs the handlers of signals that came during the run, as Python runs
// them between bytecodes: Ctrl-C ends a long run with KeyboardInterrupt,
// the destination left as it was. Called without the GIL; yields 0 when a
// handler raised.
int signals_allow_going_on(FileFailure& failure) {
    py::gil_scoped_acquire locked;
    if (PyErr_CheckSignals() == 0) return 1;
    failure.python = 1;
    return 0;
}

// A count that a file object's readinto() or write() gave: an int from 0 to
// `limit`. Anything else ends the run with TypeError or ValueError, which
// the caller's cleanup sees like any exception of the file object.
size_t count_returned(const py::object& got, size_t limit, const char* call) {
    if (!PyLong_Check(got.ptr()) || PyBool_Check(got.ptr()))
        raise_type_error(std::string(call) + " must return an int count, not " + type_name(got));
    int overflow = 0;
    long long count = PyLong_AsLongLongAndOverflow(got.ptr(), &overflow);
    if (overflow != 0 || count < 0 || static_cast<unsigned long long>(count) > limit)
        raise_value_error(std::string(call) + " returned " + py::repr(got).cast<std::string>() +
                          ", not a count from 0 to " + std::to_string(limit));
    return static_cast<size_t>(count);
}

// Calls `step` with the GIL held; a Python exception, or a C++ one from a
// conversion, becomes the run's failure, so that the caller's cleanup runs.
template <typename Step>
int python_step(FileFailure& failure, const Step& step) {
    try {
        step();
        return 1;
    } catch (py::error_already_set& e) {
        e.restore();
    } catch (py::builtin_exception& e) {
        e.set_error();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    }
    failure.python = 1;
    return 0;
}

// Reads one block from `source` into `block`. Called without the GIL.
// Yields the count, 0 at the end, -1 on failure (recorded in `failure`).
ssize_t source_read(Source& source, uint8_t* block, size_t size, std::string& spill, FileFailure& failure) {
    if (source.fd >= 0) {
        for (;;) {
            const ssize_t got = input_read(source.fd, block, size, 1);
            if (got < 0 && errno == EINTR) {
                // A signal while waiting for input (a pipe, a terminal):
                // Python's handler runs, and may end the run (Ctrl-C).
                if (!signals_allow_going_on(failure)) return -1;
                continue;
            }
            if (got < 0) {
                failure.error = errno;
                failure.on_source = 1;
            }
            return got;
        }
    }
    py::gil_scoped_acquire locked;
    ssize_t count = -1;
    python_step(failure, [&] {
        if (!source.readinto.is_none()) {
            py::object view = py::reinterpret_steal<py::object>(
                PyMemoryView_FromMemory(reinterpret_cast<char*>(block), static_cast<Py_ssize_t>(size), PyBUF_WRITE));
            if (!view) throw py::error_already_set();
            py::object got = source.readinto(view);
            // The buffer is ours: no reference to it may outlive the call.
            view.attr("release")();
            if (got.is_none()) raise_value_error("src is a non-blocking file with no data ready");
            count = static_cast<ssize_t>(count_returned(got, size, "src.readinto()"));
            return;
        }
        py::object got = source.file.attr("read")(size);
        if (got.is_none()) raise_value_error("src is a non-blocking file with no data ready");
        if (!PyBytes_Check(got.ptr()))
            raise_type_error("src.read() must give bytes (open the file in binary mode), not " + type_name(got));
        spill.assign(PyBytes_AS_STRING(got.ptr()), static_cast<size_t>(PyBytes_GET_SIZE(got.ptr())));
        count = static_cast<ssize_t>(spill.size());
    });
    return count;
}

// Writes `size` bytes to a Python file with the GIL held. Yields 0 on
// failure.
int python_write(const py::object& file, const char* bytes, size_t size, FileFailure& failure) {
    py::gil_scoped_acquire locked;
    return python_step(failure, [&] {
        size_t done = 0;
        while (done < size) {
            py::object view = py::reinterpret_steal<py::object>(PyMemoryView_FromMemory(
                const_cast<char*>(bytes) + done, static_cast<Py_ssize_t>(size - done), PyBUF_READ));
            if (!view) throw py::error_already_set();
            py::object wrote = file.attr("write")(view);
            view.attr("release")();
            // Raw files may take part of it; buffered files take all.
            size_t count = wrote.is_none() ? 0 : count_returned(wrote, size - done, "dst.write()");
            if (count == 0) raise_value_error("dst.write() took no bytes (a non-blocking file?)");
            done += count;
        }
    });
}

// Writes `size` bytes to the destination's stream. Called without the GIL.
int stream_write(FILE* stream, const char* bytes, size_t size, FileFailure& failure) {
    if (fwrite(bytes, 1, size, stream) == size) return 1;
    failure.error = errno != 0 ? errno : EIO;
    return 0;
}

// The descriptor behind a Python file, or -1 when there is none (a
// BytesIO).
int python_file_fd(const py::object& file) {
    if (file.is_none() || !PyObject_HasAttrString(file.ptr(), "fileno")) return -1;
    try {
        return file.attr("fileno")().cast<int>();
    } catch (py::error_already_set&) {
        return -1;  // io.UnsupportedOperation: no descriptor behind it
    }
}

int is_binary_file(const py::object& value, const char* method) {
    return !is_path(value) && PyObject_HasAttrString(value.ptr(), method);
}

int is_text_file(const py::object& value) {
    return py::isinstance(value, py::module_::import("io").attr("TextIOBase"));
}

// The name a file object's reports give: its path, when it has one.
py::object file_name(const py::object& file) {
    if (!PyObject_HasAttrString(file.ptr(), "name")) return py::none();
    py::object name = file.attr("name");
    if (PyUnicode_Check(name.ptr()) || PyBytes_Check(name.ptr())) return name;
    return py::none();
}

const size_t file_block_size = 1 << 16;

// Records are handed to Python at most about this many at a time, so that a
// block that reports on every byte does not gather them all first.
constexpr size_t delivery_batch = 4096;

// What a file run adds up as it goes: the fields of FileSummary.
struct FileRunCounts {
    int64_t rules[diagnostic_rule_count] = {};
    int64_t severities[3] = {};
    int64_t diagnostics = 0;
    int64_t bytes_read = 0;
    int64_t bytes_written = 0;
    // Whether the output has differed from the input. The input that no
    // output has yet been held against waits in `unmatched`: no more than
    // what the stages hold back, as the output is handed on after every
    // batch.
    int changed = 0;
    std::string unmatched;
};

void count_input(FileRunCounts& counts, const uint8_t* bytes, size_t size, int fix_mode) {
    counts.bytes_read += static_cast<int64_t>(size);
    if (fix_mode && !counts.changed) counts.unmatched.append(reinterpret_cast<const char*>(bytes), size);
}

void count_output(FileRunCounts& counts, const char* bytes, size_t size) {
    counts.bytes_written += static_cast<int64_t>(size);
    if (counts.changed) return;
    if (size > counts.unmatched.size() || memcmp(bytes, counts.unmatched.data(), size) != 0) {
        counts.changed = 1;
        counts.unmatched = std::string();
        return;
    }
    counts.unmatched.erase(0, size);
}

// One file run: check_file(), fix_file() and iter_check_file() step it a
// batch of records at a time.
struct FileRun {
    RunRequest request;
    Source source;
    PathArgument source_path;
    Sink sink;
    PathArgument sink_path;
    int has_destination = 0;  // fix_file
    int writes_destination = 0;  // a Destination of its own, written through destination_stream
    FILE* destination_stream = nullptr;
    int keeps_records = 0;      // someone takes the records: on_diagnostic, or the iterator
    RunStages stages;
    int stages_taken = 0;
    RecordCollector diagnostics;
    size_t counted = 0;  // records of `diagnostics.records` already counted
    MemoryStream pending;
    FileFailure failure;
    std::vector<uint8_t> block;
    std::string spill;
    const uint8_t* unfed = nullptr;  // the part of the last read not yet fed
    size_t unfed_size = 0;
    int finished = 0;  // the stages are finished and all output handed on
    int closed = 0;
    FileRunCounts counts;

    ~FileRun();
};

// The file a record names: the output for positions in the fixed text (its
// path or name, or None for a file object without one), else the input.
py::object file_of(const FileRun& run, const Diagnostic& record) {
    return record.in_output ? run.sink.name : run.source.name;
}

// Hands what the stages wrote since the last call on to the destination,
// counting it. Called without the GIL. Yields 0 on failure.
int sink_write_out(FileRun& run) {
    MemoryStream& pending = run.pending;
    if (fflush(pending.stream) != 0) {
        run.failure.error = ENOMEM;
        return 0;
    }
    if (pending.length == 0) return 1;
    count_output(run.counts, pending.buffer, pending.length);
    int done = 1;
    if (run.writes_destination)
        done = stream_write(run.destination_stream, pending.buffer, pending.length, run.failure);
    else if (!run.sink.file.is_none())
        done = python_write(run.sink.file, pending.buffer, pending.length, run.failure);
    rewind(pending.stream);
    return done;
}

void tally_records(FileRun& run) {
    std::vector<Diagnostic>& records = run.diagnostics.records;
    for (size_t i = run.counted; i < records.size(); ++i) {
        ++run.counts.rules[records[i].rule];
        ++run.counts.severities[diagnostic_severity(records[i])];
        ++run.counts.diagnostics;
    }
    run.counted = records.size();
    if (!run.keeps_records) {
        records.clear();
        run.counted = 0;
    }
}

int run_going(const FileRun& run) { return run.failure.python == 0 && run.failure.error == 0; }

// Feeds the stages until a batch of records is ready or the input ends.
// Called without the GIL. Yields 0 when the run is over (finished, or
// failed).
int file_run_advance(FileRun& run) {
    while (run_going(run) && !run.finished && run.diagnostics.records.size() < delivery_batch) {
        if (run.unfed_size == 0) {
            ssize_t got = source_read(run.source, run.block.data(), run.block.size(), run.spill, run.failure);
            if (got < 0) break;
            if (got == 0) {
                run_stages_finish(run.stages);
                collect(run.stages, run.diagnostics);
                tally_records(run);
                if (ferror(run.pending.stream) && run_going(run)) run.failure.error = errno != 0 ? errno : EIO;
                if (run_going(run) && sink_write_out(run)) run.finished = 1;
                break;
            }
            run.unfed = run.source.fd >= 0 || !run.source.readinto.is_none()
                            ? run.block.data()
                            : reinterpret_cast<const uint8_t*>(run.spill.data());
            run.unfed_size = static_cast<size_t>(got);
            count_input(run.counts, run.unfed, run.unfed_size, run.request.fix_mode);
        }
        const size_t take = std::min(run.unfed_size, piece_size);
        if (!run_stages_feed(run.stages, run.unfed, take)) run.failure.error = errno != 0 ? errno : EIO;
        collect(run.stages, run.diagnostics);
        tally_records(run);
        run.unfed += take;
        run.unfed_size -= take;
        if (run.unfed_size == 0 && run_going(run) && sink_write_out(run)) signals_allow_going_on(run.failure);
    }
    if (run_going(run) && !run.finished) sink_write_out(run);
    return run_going(run) && !run.finished;
}

// Releases what the run holds, once: the stages, the descriptors, and the
// destination's temporary file, renamed into place only when the run is
// complete.
void file_run_close(FileRun& run) {
    if (run.closed) return;
    run.closed = 1;
    if (run.writes_destination) {
        const int complete = run.finished && run_going(run);
        int error = 0;
        if (!destination_finish(run.sink.destination, complete, error) && complete)
            run.failure.error = error;
        run.destination_stream = nullptr;
    }
    if (run.stages_taken) run_stages_release(run.stages);
    run.stages_taken = 0;
    memory_stream_close(run.pending);
    if (run.source.fd >= 0) close(run.source.fd);
    run.source.fd = -1;
}

FileRun::~FileRun() { file_run_close(*this); }

void check_callback(const py::object& on_diagnostic) {
    if (!on_diagnostic.is_none() && !PyCallable_Check(on_diagnostic.ptr()))
        raise_type_error("on_diagnostic must be a callable or None, not " + type_name(on_diagnostic));
}

void raise_failure(FileRun& run);

// Looks at every argument, then opens the source, the destination and the
// stages. Raises, with everything taken released, when one cannot be.
void file_run_open(FileRun& run, const py::object& src, const py::object* dst) {
    // Every argument is looked at before anything is opened.
    if (is_text_file(src)) raise_type_error("src must be a path or a binary file (opened with 'rb'), not a text file");
    if (!is_path(src) && !is_binary_file(src, "read"))
        raise_type_error("src must be a path (str, bytes or os.PathLike) or a binary file, not " + type_name(src));
    if (dst != nullptr && is_text_file(*dst))
        raise_type_error("dst must be a path or a binary file (opened with 'wb'), not a text file");
    if (dst != nullptr && !is_path(*dst) && !is_binary_file(*dst, "write"))
        raise_type_error("dst must be a path (str, bytes or os.PathLike) or a binary file, not " + type_name(*dst));
    if (run.request.utf8 == encoding_auto && !is_path(src))
        raise_value_error("encoding='auto' looks at the start of the file: give src as a path");
    Source& source = run.source;
    if (is_path(src)) {
        run.source_path = path_argument(src);
        source.name = run.source_path.given;
    } else {
        source.file = src;
        if (PyObject_HasAttrString(src.ptr(), "readinto")) source.readinto = src.attr("readinto");
        source.name = file_name(src);
    }
    Sink& sink = run.sink;
    run.has_destination = dst != nullptr;
    if (dst != nullptr && is_path(*dst)) {
        run.sink_path = path_argument(*dst);
        sink.name = run.sink_path.given;
    } else if (dst != nullptr) {
        sink.file = *dst;
        sink.name = file_name(*dst);
    }

    if (source.file.is_none()) {
        InputFile input;
        InputOutcome opened;
        {
            py::gil_scoped_release unlocked;
            // Python's open() knows no closed standard stream: nothing is
            // refused for being one.
            opened = input_open_path(input, run.source_path.bytes.c_str(), StandardStreams{});
        }
        source.fd = input.fd;
        if (opened != INPUT_OPEN) raise_os_error(opened == INPUT_FOLDER ? EISDIR : input.error, source.name);
    }
    // From here on the source is open: the FileRun's destructor closes it.

    if (dst != nullptr) {
        const int in_fd = source.fd >= 0 ? source.fd : python_file_fd(source.file);
        const int same = in_fd >= 0 && (sink.file.is_none() ? output_path_is_input(run.sink_path.bytes.c_str(), in_fd)
                                                            : output_fd_is_input(python_file_fd(sink.file), in_fd));
        if (same) {
            py::object error = py::reinterpret_steal<py::object>(
                PyObject_CallFunction(PyExc_OSError, "isOOO", EINVAL, "Input file is also the output file",
                                      source.name.ptr(), Py_None, sink.name.ptr()));
            PyErr_SetObject(PyExc_OSError, error.ptr());
            throw py::error_already_set();
        }
    }

    run.block.resize(file_block_size);
    FileFailure& failure = run.failure;
    {
        py::gil_scoped_release unlocked;
        Reporter reporter = collecting_reporter(run.diagnostics, piece_size, run.request.dictionary != nullptr);
        // With "auto", the start of the file says its encoding; what a pipe
        // gave for that is fed first.
        if (run.request.utf8 == encoding_auto) {
            const InputStart start = look_at_start(source.fd, run.block.data(), run.block.size(), 1, 0);
            run.request.utf8 = start.utf8;
            if (start.read_failed) {
                failure.error = errno != 0 ? errno : EIO;
                failure.on_source = 1;
            }
            run.unfed = run.block.data();
            run.unfed_size = start.held;
            count_input(run.counts, run.unfed, run.unfed_size, run.request.fix_mode);
        }
        int ready = failure.error == 0 && run.diagnostics.capacity != 0 &&
                            setup_for(run.stages, run.request)
                        ? 1
                        : 0;
        run.stages_taken = ready;
        if (!ready && failure.error == 0) failure.error = ENOMEM;
        if (ready && dst != nullptr && sink.file.is_none()) {
            run.destination_stream = destination_open(sink.destination, run.sink_path.bytes, failure.error);
            if (run.destination_stream == nullptr) {
                if (failure.error == 0) failure.error = errno != 0 ? errno : EIO;
                int ignored = 0;
                destination_finish(sink.destination, 0, ignored);
                ready = 0;
            } else {
                run.writes_destination = 1;
            }
        }
        // The stages write to memory, handed on after every batch.
        if (ready && !memory_stream_open(run.pending)) {
            failure.error = ENOMEM;
            ready = 0;
        }
        if (ready) run_stages_begin(run.stages, run.pending.stream, reporter);
    }
    if (!run_going(run)) raise_failure(run);
}

// Raises the run's failure, if it had one; everything is released first.
void raise_failure(FileRun& run) {
    file_run_close(run);
    if (run.failure.python) throw py::error_already_set();
    if (run.failure.error != 0 && !run.failure.on_source && run.sink.destination.refusal != nullptr)
        raise_os_refusal(run.failure.error, run.sink.destination.refusal, run.sink.name);
    if (run.failure.error != 0)
        raise_os_error(run.failure.error, run.failure.on_source ? run.source.name : run.sink.name);
    check_not_overflowed(run.diagnostics);
}

// Gives the batch of records to `on_diagnostic`, in report order, with the
// GIL held; an exception from it ends the run.
void deliver(FileRun& run, const py::object& on_diagnostic) {
    std::vector<Diagnostic>& records = run.diagnostics.records;
    for (const Diagnostic& record : records) {
        py::object diagnostic = diagnostic_object(record, file_of(run, record), record.in_output);
        if (!python_step(run.failure, [&] { on_diagnostic(diagnostic); })) break;
    }
    records.clear();
    run.counted = 0;
}

py::object summary_of(const FileRun& run) {
    py::dict rules;
    for (int rule = 0; rule < diagnostic_rule_count; ++rule)
        if (run.counts.rules[rule] != 0) rules[py::str(rule_name(static_cast<DiagnosticRule>(rule)))] = run.counts.rules[rule];
    py::dict severities;
    for (int severity = 0; severity < 3; ++severity)
        severities[py::str(severity_name(static_cast<Severity>(severity)))] = run.counts.severities[severity];
    py::object changed = run.request.fix_mode ? py::object(py::bool_(run.counts.changed || !run.counts.unmatched.empty()))
                                              : py::none();
    return file_summary_type(rules, severities, run.counts.diagnostics, run.counts.bytes_read,
                             run.counts.bytes_written, changed);
}

py::object run_files(const RunRequest& request, const py::object& src, const py::object* dst,
                     const py::object& on_diagnostic) {
    check_callback(on_diagnostic);
    FileRun run;
    run.request = request;
    run.keeps_records = !on_diagnostic.is_none();
    file_run_open(run, src, dst);
    for (;;) {
        int more = 0;
        {
            py::gil_scoped_release unlocked;
            more = file_run_advance(run);
        }
        // A failed run's records are not handed on: its exception is pending.
        if (!on_diagnostic.is_none() && run_going(run) && !run.diagnostics.records.empty()) deliver(run, on_diagnostic);
        if (!more || !run_going(run)) break;
    }
    {
        py::gil_scoped_release unlocked;
        file_run_close(run);
    }
    raise_failure(run);
    return summary_of(run);
}

py::object check_file(const py::object& src, const py::object& level, const py::object& encoding,
                      const py::object& dictionary, const py::object& on_diagnostic) {
    RunRequest request;
    request.level = level_argument(level);
    request.utf8 = utf8_argument(encoding);
    request.dictionary = dictionary_argument(dictionary);
    return run_files(request, src, nullptr, on_diagnostic);
}

py::object fix_file(const py::object& src, const py::object& dst, const py::object& level, const py::object& keep,
                    const py::object& encoding, const py::object& dictionary, const py::object& on_diagnostic) {
    RunRequest request;
    fix_request(request, level, keep, dictionary);
    request.utf8 = utf8_argument(encoding);
    return run_files(request, src, &dst, on_diagnostic);
}

// ---------------------------------------------------------------------------
// iter_check_file(): the check run stepped by the iterator, a batch of
// records at a time. Closed (its descriptor released) at the end, by
// close(), by leaving a with block, or when it is dropped.
struct CheckFileIterator {
    std::unique_ptr<FileRun> run;
    size_t next = 0;  // the next record of the batch to give
    int busy = 0;     // a thread is stepping it (without the GIL)
};

py::object check_iterator_next(CheckFileIterator& it) {
    if (it.busy) raise_value_error("iter_check_file() iterator already executing");
    while (it.run != nullptr) {
        FileRun& run = *it.run;
        if (!run_going(run)) {
            std::unique_ptr<FileRun> failed = std::move(it.run);
            raise_failure(*failed);
        }
        if (it.next < run.diagnostics.records.size()) {
            const Diagnostic& record = run.diagnostics.records[it.next++];
            return diagnostic_object(record, file_of(run, record), record.in_output);
        }
        run.diagnostics.records.clear();
        run.counted = 0;
        it.next = 0;
        if (run.finished) {
            std::unique_ptr<FileRun> done = std::move(it.run);
            raise_failure(*done);
            break;
        }
        it.busy = 1;
        {
            py::gil_scoped_release unlocked;
            file_run_advance(run);
        }
        it.busy = 0;
    }
    throw py::stop_iteration();
}

void check_iterator_close(CheckFileIterator& it) {
    if (it.busy) raise_value_error("iter_check_file() iterator already executing");
    it.run.reset();
}

CheckFileIterator iter_check_file(const py::object& src, const py::object& level, const py::object& encoding,
                                  const py::object& dictionary) {
    CheckFileIterator it;
    it.run.reset(new FileRun);
    it.run->request.level = level_argument(level);
    it.run->request.utf8 = utf8_argument(encoding);
    it.run->request.dictionary = dictionary_argument(dictionary);
    it.run->keeps_records = 1;
    file_run_open(*it.run, src, nullptr);
    return it;
}

}  // namespace

PYBIND11_MODULE(_glyphsort, module) {
    // The docstrings begin with the signature in the form inspect.signature
    // and help() read.
    py::options options;
    options.disable_function_signatures();
    module.doc() =
        "Check and fix the letter order of Thai text, as the glyphsort command does.\n\n"
        "A str is handled as glyphsort -u handles UTF-8; bytes are TIS-620 unless encoding='utf-8', or noticed\n"
        "with encoding='auto'.";
    module.attr("__version__") = GLYPHSORT_VERSION;

    bind_diagnostic(module);
    py::object named_tuple = py::module_::import("collections").attr("namedtuple");
    fix_result_type = named_tuple("FixResult", py::make_tuple("text", "diagnostics"), py::arg("module") = "glyphsort");
    fix_result_type.attr("__doc__") = "fix_and_report()'s result: the fixed text and the list of diagnostics.";
    file_summary_type = named_tuple(
        "FileSummary",
        py::make_tuple("rules", "severities", "diagnostics", "bytes_read", "bytes_written", "changed"),
        py::arg("module") = "glyphsort");
    file_summary_type.attr("__doc__") =
        "What a check_file() or fix_file() run reported and did: the diagnostics counted by rule\n"
        "(the rules reported) and by severity (all three), their number, the bytes read and\n"
        "written, and for fix_file whether the text written differs from the text read (None\n"
        "for check_file).";
    module.attr("FixResult") = fix_result_type;
    module.attr("FileSummary") = file_summary_type;
    // Kept alive with the module: the functions above use them.
    fix_result_type.inc_ref();
    file_summary_type.inc_ref();

    py::class_<PyDictionary>(module, "Dictionary",
                             "Word lists for dictionary=, read once (hunspell-th's list when no path is given);\n"
                             "read-only, so one Dictionary serves every call and thread.")
        .def(py::init([](py::args paths) {
                 std::vector<py::object> lists;
                 for (const py::handle& path : paths) lists.push_back(py::reinterpret_borrow<py::object>(path));
                 return PyDictionary{load_dictionary(lists)};
             }),
             "Dictionary(*paths): the words of the word lists at the paths (one word a line, UTF-8 or\n"
             "TIS-620, or a hunspell .dic file); several add up. The trie built from them is kept in\n"
             "the user's cache folder and read back, as the command does (see glyphsort(1), FILES;\n"
             "GLYPHSORT_NO_CACHE set: neither).")
        .def_property_readonly("words", [](const PyDictionary& d) { return d.words->word_count; },
                               "the number of words");
    py::class_<CheckFileIterator> iterator(module, "CheckFileIterator",
                                           "The diagnostics of a check_file() run, as the file streams.");
    iterator.def("__iter__", [](py::object self) { return self; })
        .def("__next__", &check_iterator_next)
        .def("close", &check_iterator_close, "close()\n--\n\nEnds the run and releases its file.")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](CheckFileIterator& it, const py::args&) { check_iterator_close(it); });
    iterator.attr("__module__") = "glyphsort";

    // The functions as the package's Python layer calls them, every
    // argument in place; the package gives them their keywords.
    module.def("check", &check, py::arg("text"), py::arg("level"), py::arg("encoding"), py::arg("dictionary"));
    module.def("fix", &fix, py::arg("text"), py::arg("level"), py::arg("keep"), py::arg("encoding"),
               py::arg("dictionary"));
    module.def("fix_and_report", &fix_and_report, py::arg("text"), py::arg("level"), py::arg("keep"),
               py::arg("encoding"), py::arg("dictionary"));
    module.def("check_file", &check_file, py::arg("src"), py::arg("level"), py::arg("encoding"),
               py::arg("dictionary"), py::arg("on_diagnostic"));
    module.def("fix_file", &fix_file, py::arg("src"), py::arg("dst"), py::arg("level"), py::arg("keep"),
               py::arg("encoding"), py::arg("dictionary"), py::arg("on_diagnostic"));
    module.def("iter_check_file", &iter_check_file, py::arg("src"), py::arg("level"), py::arg("encoding"),
               py::arg("dictionary"));
}
