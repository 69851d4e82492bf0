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

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "driver.h"

namespace py = pybind11;

namespace {

// What one call asks for: the command's -s LEVEL, -f, -k and -u.
struct RunRequest {
    int32_t level = 2;
    int fix_mode = 0;
    int keep = 0;
    int utf8 = 0;
};

RunSettings settings_for(const RunRequest& request) {
    RunSettings settings;
    settings.strictness = request.level;
    settings.fix_mode = request.fix_mode;
    settings.utf8 = request.utf8;
    return settings;
}

// ---------------------------------------------------------------------------
// Diagnostics

// One diagnostic as the command reports it: positions from 1 in every stage.
struct DiagnosticRecord {
    std::string stage;     // "check", "fix" or "utf8"
    std::string rule;
    std::string severity;  // "error", "warning" or "note"
    int64_t line = 0;      // from 1
    int64_t column = 0;    // from 1, in characters
    int64_t offset = -1;   // byte offset from 0 in the text the position refers to
    std::string message;   // the plain message, without "Error at ...: "
    std::string plain;     // the line the command prints, without its line feed
};

// The Python object: immutable, with the fields of the jsonl format.
struct Diagnostic {
    DiagnosticRecord record;
    py::object file;  // None, or the path (str or bytes) the position refers to
};

// Reads "Error at COLUMN,LINE: MESSAGE" lines as the stages write them.
std::vector<DiagnosticRecord> records_from_lines(const std::string& text) {
    std::vector<DiagnosticRecord> records;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        DiagnosticRecord record;
        record.plain = text.substr(start, end - start);
        long long column = 0, line = 0;
        int consumed = 0;
        if (sscanf(record.plain.c_str(), "Error at %lld,%lld: %n", &column, &line, &consumed) == 2) {
            record.message = record.plain.substr(static_cast<size_t>(consumed));
            const std::string& m = record.message;
            int from_check = m.find(" cannot be followed by ") != std::string::npos ||
                             m.rfind("Line cannot start with ", 0) == 0;
            int from_reader = m == "Invalid UTF-8 sequence";
            record.stage = from_check ? "check" : from_reader ? "utf8" : "fix";
            record.severity = "error";
            record.column = column + 1;
            record.line = record.stage == "fix" ? line + 1 : line;
        }
        records.push_back(record);
        start = end + 1;
    }
    return records;
}

py::list diagnostic_list(const std::vector<DiagnosticRecord>& records, const py::object& input_name,
                         const py::object& output_name) {
    py::list list;
    for (const DiagnosticRecord& record : records) {
        // The check pass judges the fixed text in fix mode: its positions are
        // in the output.
        const py::object& file = record.stage == "check" && !output_name.is_none() ? output_name : input_name;
        list.append(py::cast(Diagnostic{record, file}));
    }
    return list;
}

// ---------------------------------------------------------------------------
// Running the stages

// A FILE* that collects what is written to it in memory.
struct MemoryStream {
    char* buffer = nullptr;
    size_t length = 0;
    FILE* stream = nullptr;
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

struct MemoryRun {
    std::string output;
    std::string diagnostics;
    int failed = 0;  // errno of a failure of the machine (memory), or 0
};

// One run over `size` bytes in memory. Called without the GIL.
MemoryRun run_on_memory(const RunRequest& request, const char* text, size_t size) {
    MemoryRun run;
    int input = memfd_create("glyphsort-text", MFD_CLOEXEC);
    if (input < 0) {
        run.failed = errno;
        return run;
    }
    for (size_t written = 0; written < size;) {
        ssize_t n = write(input, text + written, size - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            run.failed = errno ? errno : EIO;
            close(input);
            return run;
        }
        written += static_cast<size_t>(n);
    }
    lseek(input, 0, SEEK_SET);
    MemoryStream output, diagnostics;
    uint8_t* storage = static_cast<uint8_t*>(calloc(ring_size, 1));
    if (storage == nullptr || !memory_stream_open(output) || !memory_stream_open(diagnostics)) {
        run.failed = ENOMEM;
    } else {
        ByteRing ring{0, 0, ring_size, storage};
        stream_input(settings_for(request), ring, input, output.stream, diagnostics.stream);
    }
    run.output = memory_stream_close(output);
    run.diagnostics = memory_stream_close(diagnostics);
    free(storage);
    close(input);
    return run;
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

int32_t level_argument(const py::object& level) {
    // bool is an int to Python, but level=True is a mistake, not level 1.
    if (!PyLong_Check(level.ptr()) || PyBool_Check(level.ptr()))
        raise_type_error("level must be an int (0, 1 or 2), not " + type_name(level));
    int overflow = 0;
    long value = PyLong_AsLongAndOverflow(level.ptr(), &overflow);
    if (overflow != 0 || value < 0 || value > 2)
        raise_value_error("level must be 0 (passthrough), 1 (basic check) or 2 (strict), not " +
                          py::repr(level).cast<std::string>());
    return static_cast<int32_t>(value);
}

int keep_argument(const py::object& keep) {
    if (!PyBool_Check(keep.ptr())) raise_type_error("keep must be True or False, not " + type_name(keep));
    return keep.ptr() == Py_True;
}

// The encoding of bytes: TIS-620 unless told otherwise. Names are read as
// Python's codecs read them, so "utf8", "UTF-8" and "tis620" all do.
int utf8_argument(const py::object& encoding) {
    if (encoding.is_none()) return 0;
    if (!PyUnicode_Check(encoding.ptr()))
        raise_type_error("encoding must be a str ('tis-620' or 'utf-8') or None, not " + type_name(encoding));
    std::string name;
    try {
        name = py::module_::import("codecs").attr("lookup")(encoding).attr("name").cast<std::string>();
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_LookupError)) throw;
        name.clear();
    }
    if (name == "utf-8") return 1;
    if (name == "tis-620") return 0;
    raise_value_error("encoding must be 'tis-620' or 'utf-8', not " + py::repr(encoding).cast<std::string>());
}

// The text of check() and fix(): a str goes in as UTF-8, like -u; bytes and
// bytearray as they are, in the encoding named.
enum TextKind { TEXT_STR, TEXT_BYTES, TEXT_BYTEARRAY };

struct TextArgument {
    TextKind kind;
    const char* data;
    size_t size;
    int utf8;
};

TextArgument text_argument(const py::object& text, const py::object& encoding) {
    if (PyUnicode_Check(text.ptr())) {
        if (!encoding.is_none() && utf8_argument(encoding) != 1)
            raise_value_error("a str is Unicode text: encoding applies to bytes only (give None or 'utf-8')");
        Py_ssize_t size = 0;
        // A str holding a lone surrogate has no UTF-8 form: UnicodeEncodeError.
        const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
        if (data == nullptr) throw py::error_already_set();
        return {TEXT_STR, data, static_cast<size_t>(size), 1};
    }
    int utf8 = utf8_argument(encoding);
    if (PyBytes_Check(text.ptr()))
        return {TEXT_BYTES, PyBytes_AS_STRING(text.ptr()), static_cast<size_t>(PyBytes_GET_SIZE(text.ptr())), utf8};
    if (PyByteArray_Check(text.ptr()))
        return {TEXT_BYTEARRAY, PyByteArray_AS_STRING(text.ptr()),
                static_cast<size_t>(PyByteArray_GET_SIZE(text.ptr())), utf8};
    raise_type_error("text must be str, bytes or bytearray, not " + type_name(text));
}

// ---------------------------------------------------------------------------
// check() and fix()

// Below this size a call is over before another thread could take the GIL,
// and handing it over would cost more than the run: threads that call with
// short lines would only queue for it.
constexpr size_t gil_release_size = 16 * 1024;

MemoryRun run_text(const RunRequest& request, const TextArgument& text, const py::object& owner) {
    // A bytearray could be resized by another thread while the GIL is
    // released; a private copy of it keeps the run's input fixed.
    std::string copy;
    const char* data = text.data;
    if (text.kind == TEXT_BYTEARRAY) {
        copy.assign(text.data, text.size);
        data = copy.data();
    }
    (void)owner;  // holds the str or bytes alive while the GIL is released
    MemoryRun run;
    if (text.size < gil_release_size) {
        run = run_on_memory(request, data, text.size);
    } else {
        py::gil_scoped_release unlocked;
        run = run_on_memory(request, data, text.size);
    }
    if (run.failed != 0) {
        errno = run.failed;
        PyErr_SetFromErrno(PyExc_OSError);
        throw py::error_already_set();
    }
    return run;
}

py::list check(const py::object& text, const py::object& level, const py::object& encoding) {
    RunRequest request;
    request.level = level_argument(level);
    TextArgument argument = text_argument(text, encoding);
    request.utf8 = argument.utf8;
    MemoryRun run = run_text(request, argument, text);
    return diagnostic_list(records_from_lines(run.diagnostics), py::none(), py::none());
}

py::tuple fix(const py::object& text, const py::object& level, const py::object& keep, const py::object& encoding) {
    RunRequest request;
    request.level = level_argument(level);
    request.fix_mode = 1;
    request.keep = keep_argument(keep);
    TextArgument argument = text_argument(text, encoding);
    request.utf8 = argument.utf8;
    if (request.keep) raise_value_error("keep=True is not available in this build");
    MemoryRun run = run_text(request, argument, text);
    py::object fixed;
    if (argument.kind == TEXT_STR)
        fixed = py::reinterpret_steal<py::object>(
            PyUnicode_DecodeUTF8(run.output.data(), static_cast<Py_ssize_t>(run.output.size()), "strict"));
    else if (argument.kind == TEXT_BYTEARRAY)
        fixed = py::reinterpret_steal<py::object>(
            PyByteArray_FromStringAndSize(run.output.data(), static_cast<Py_ssize_t>(run.output.size())));
    else
        fixed = py::bytes(run.output);
    if (!fixed) throw py::error_already_set();
    return py::make_tuple(fixed, diagnostic_list(records_from_lines(run.diagnostics), py::none(), py::none()));
}

// ---------------------------------------------------------------------------
// check_file() and fix_file()

[[noreturn]] void raise_os_error(int error, const py::object& path) {
    errno = error;
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path.ptr());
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

std::string directory_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The mode a file created by open() would get: 0666 less the umask, read
// from /proc so that no other thread sees the umask changed.
mode_t created_file_mode() {
    mode_t mask = 022;
    FILE* status = fopen("/proc/self/status", "re");
    if (status != nullptr) {
        char line[256];
        unsigned value = 0;
        while (fgets(line, sizeof line, status) != nullptr)
            if (sscanf(line, "Umask: %o", &value) == 1) mask = static_cast<mode_t>(value);
        fclose(status);
    }
    return 0666 & ~mask;
}

// Where fix_file writes. A regular file (or a path that does not exist yet)
// is written as a new temporary file beside it, renamed over it once the
// whole text is written: the destination is either untouched or complete,
// never half written. A device or FIFO (/dev/null, a pipe) is written
// directly, as the command writes it.
struct Destination {
    std::string final_path;      // the file that the rename replaces (a symbolic link followed)
    std::string temporary_path;  // empty when written directly
    int fd = -1;
};

// Opens `dst` for the run; `input` is the open source, for the same-file
// refusal. Yields 0 with `error` set.
int destination_open(Destination& out, const std::string& dst, int input, int& error, int& same_file) {
    struct stat in_stat, out_stat;
    same_file = 0;
    std::string target = dst;
    int exists = stat(dst.c_str(), &out_stat) == 0;
    if (exists && fstat(input, &in_stat) == 0 && S_ISREG(out_stat.st_mode) && out_stat.st_dev == in_stat.st_dev &&
        out_stat.st_ino == in_stat.st_ino) {
        same_file = 1;
        return 0;
    }
    if (exists && !S_ISREG(out_stat.st_mode) && !S_ISDIR(out_stat.st_mode)) {
        out.final_path = dst;
        out.fd = open(dst.c_str(), O_WRONLY | O_CLOEXEC);
        error = errno;
        return out.fd >= 0;
    }
    if (exists && S_ISDIR(out_stat.st_mode)) {
        error = EISDIR;
        return 0;
    }
    struct stat link_stat;
    if (exists && lstat(dst.c_str(), &link_stat) == 0 && S_ISLNK(link_stat.st_mode)) {
        char* resolved = realpath(dst.c_str(), nullptr);
        if (resolved == nullptr) {
            error = errno;
            return 0;
        }
        target = resolved;
        free(resolved);
    }
    out.final_path = target;
    out.temporary_path = directory_of(target) + "/." + name_of(target) + ".glyphsort-XXXXXX";
    out.fd = mkostemp(&out.temporary_path[0], O_CLOEXEC);
    if (out.fd < 0) {
        error = errno;
        out.temporary_path.clear();
        return 0;
    }
    // The file keeps the mode it had; a new one gets the mode open() gives.
    fchmod(out.fd, exists ? (out_stat.st_mode & 07777) : created_file_mode());
    return 1;
}

// After the run: renames the complete temporary file into place, or
// removes it. Yields 0 with `error` set when the rename fails.
int destination_finish(Destination& out, int complete, int& error) {
    if (out.temporary_path.empty()) return 1;
    if (complete && rename(out.temporary_path.c_str(), out.final_path.c_str()) == 0) return 1;
    if (complete) error = errno;
    unlink(out.temporary_path.c_str());
    return 0;
}

struct FileRun {
    std::string diagnostics;
    int read_error = 0;
    int write_error = 0;
    int setup_error = 0;     // opening the source or the destination
    int setup_on_source = 1;
    int same_file = 0;
};

// One run from the file `src` to `dst` (check mode: `dst` empty, nothing
// written). Called without the GIL.
FileRun run_on_files(const RunRequest& request, const std::string& src, const std::string* dst) {
    FileRun run;
    int input = open(src.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat in_stat;
    if (input < 0) {
        run.setup_error = errno;
        return run;
    }
    if (fstat(input, &in_stat) == 0 && S_ISDIR(in_stat.st_mode)) {
        run.setup_error = EISDIR;
        close(input);
        return run;
    }
    Destination destination;
    FILE* output = nullptr;
    if (dst != nullptr) {
        int error = 0;
        if (!destination_open(destination, *dst, input, error, run.same_file)) {
            run.setup_error = error;
            run.setup_on_source = 0;
            close(input);
            return run;
        }
        output = fdopen(destination.fd, "wb");
    } else {
        output = fopen("/dev/null", "wbe");
    }
    MemoryStream diagnostics;
    uint8_t* storage = static_cast<uint8_t*>(calloc(ring_size, 1));
    if (output == nullptr || storage == nullptr || !memory_stream_open(diagnostics)) {
        run.setup_error = ENOMEM;
        run.setup_on_source = 0;
    } else {
        ByteRing ring{0, 0, ring_size, storage};
        StreamResult result = stream_input(settings_for(request), ring, input, output, diagnostics.stream);
        if (result.read_failed) run.read_error = EIO;
        if (result.write_failed) run.write_error = EIO;
    }
    if (output != nullptr && fclose(output) != 0 && run.write_error == 0) run.write_error = errno;
    int error = 0;
    int complete = run.setup_error == 0 && run.read_error == 0 && run.write_error == 0;
    if (dst != nullptr && !destination_finish(destination, complete, error) && complete) run.write_error = error;
    run.diagnostics = memory_stream_close(diagnostics);
    free(storage);
    close(input);
    return run;
}

py::list run_files(const RunRequest& request, const py::object& src, const py::object* dst) {
    if (!is_path(src)) raise_type_error("src must be a path (str, bytes or os.PathLike), not " + type_name(src));
    if (dst != nullptr && !is_path(*dst))
        raise_type_error("dst must be a path (str, bytes or os.PathLike), not " + type_name(*dst));
    PathArgument source = path_argument(src);
    PathArgument destination;
    if (dst != nullptr) destination = path_argument(*dst);
    FileRun run;
    {
        py::gil_scoped_release unlocked;
        run = run_on_files(request, source.bytes, dst != nullptr ? &destination.bytes : nullptr);
    }
    if (run.same_file) {
        py::object error = py::reinterpret_steal<py::object>(PyObject_CallFunction(
            PyExc_OSError, "isOOO", EINVAL, "Input file is also the output file", source.given.ptr(), Py_None,
            destination.given.ptr()));
        PyErr_SetObject(PyExc_OSError, error.ptr());
        throw py::error_already_set();
    }
    if (run.setup_error != 0) raise_os_error(run.setup_error, run.setup_on_source ? source.given : destination.given);
    if (run.read_error != 0) raise_os_error(run.read_error, source.given);
    if (run.write_error != 0) raise_os_error(run.write_error, destination.given);
    return diagnostic_list(records_from_lines(run.diagnostics), source.given,
                           dst != nullptr ? destination.given : py::none());
}

py::list check_file(const py::object& src, const py::object& level, const py::object& encoding) {
    RunRequest request;
    request.level = level_argument(level);
    request.utf8 = utf8_argument(encoding);
    return run_files(request, src, nullptr);
}

py::list fix_file(const py::object& src, const py::object& dst, const py::object& level, const py::object& keep,
                  const py::object& encoding) {
    RunRequest request;
    request.level = level_argument(level);
    request.fix_mode = 1;
    request.keep = keep_argument(keep);
    request.utf8 = utf8_argument(encoding);
    if (request.keep) raise_value_error("keep=True is not available in this build");
    return run_files(request, src, &dst);
}

// ---------------------------------------------------------------------------
// Diagnostic objects

std::string diagnostic_repr(const Diagnostic& d) {
    std::string text = "Diagnostic(stage=" + py::repr(py::str(d.record.stage)).cast<std::string>() +
                       ", rule=" + py::repr(py::str(d.record.rule)).cast<std::string>() +
                       ", severity=" + py::repr(py::str(d.record.severity)).cast<std::string>() +
                       ", line=" + std::to_string(d.record.line) + ", column=" + std::to_string(d.record.column) +
                       ", offset=" + std::to_string(d.record.offset) +
                       ", message=" + py::repr(py::str(d.record.message)).cast<std::string>() +
                       ", file=" + py::repr(d.file).cast<std::string>() + ")";
    return text;
}

py::tuple diagnostic_key(const Diagnostic& d) {
    return py::make_tuple(d.record.stage, d.record.rule, d.record.severity, d.record.line, d.record.column,
                          d.record.offset, d.record.message, d.file);
}

}  // namespace

PYBIND11_MODULE(glyphsort, module) {
    module.doc() =
        "Check and fix the letter order of Thai text, as the glyphsort command does.\n\n"
        "check(text, level=2, *, encoding=None) -> list of Diagnostic\n"
        "fix(text, level=2, keep=False, *, encoding=None) -> (fixed text, list of Diagnostic)\n"
        "A str is handled as glyphsort -u handles UTF-8; bytes are TIS-620 unless encoding='utf-8'.";
    module.attr("__version__") = GLYPHSORT_VERSION;

    py::class_<Diagnostic>(module, "Diagnostic",
                           "One report about the text, with the fields of glyphsort --format jsonl.\n"
                           "str() gives the line the command prints.")
        .def_property_readonly("stage", [](const Diagnostic& d) { return d.record.stage; },
                               "the stage that reported it: 'check', 'fix' or 'utf8'")
        .def_property_readonly("rule", [](const Diagnostic& d) { return d.record.rule; })
        .def_property_readonly("severity", [](const Diagnostic& d) { return d.record.severity; },
                               "'error', 'warning' or 'note'")
        .def_property_readonly("line", [](const Diagnostic& d) { return d.record.line; }, "from 1")
        .def_property_readonly("column", [](const Diagnostic& d) { return d.record.column; },
                               "from 1, in characters")
        .def_property_readonly("offset", [](const Diagnostic& d) { return d.record.offset; },
                               "byte offset from 0 in the text the position refers to")
        .def_property_readonly("message", [](const Diagnostic& d) { return d.record.message; })
        .def_property_readonly("file", [](const Diagnostic& d) { return d.file; },
                               "the path the position refers to, or None")
        .def("__str__", [](const Diagnostic& d) { return d.record.plain; })
        .def("__repr__", &diagnostic_repr)
        .def("__eq__",
             [](const Diagnostic& a, const py::object& b) -> py::object {
                 if (!py::isinstance<Diagnostic>(b)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
                 const Diagnostic& other = b.cast<const Diagnostic&>();
                 const DiagnosticRecord& x = a.record;
                 const DiagnosticRecord& y = other.record;
                 return py::bool_(x.line == y.line && x.column == y.column && x.offset == y.offset &&
                                  x.stage == y.stage && x.rule == y.rule && x.severity == y.severity &&
                                  x.message == y.message && a.file.equal(other.file));
             })
        .def("__hash__", [](const Diagnostic& d) { return py::hash(diagnostic_key(d)); })
        // Picklable, so that a task on a cluster worker can hand its
        // diagnostics back.
        .def(py::pickle(
            [](const Diagnostic& d) { return py::make_tuple(diagnostic_key(d), d.record.plain); },
            [](const py::tuple& state) {
                if (state.size() != 2 || py::len(state[0]) != 8) raise_value_error("not a pickled Diagnostic");
                py::tuple key = state[0];
                Diagnostic d;
                d.record.stage = key[0].cast<std::string>();
                d.record.rule = key[1].cast<std::string>();
                d.record.severity = key[2].cast<std::string>();
                d.record.line = key[3].cast<int64_t>();
                d.record.column = key[4].cast<int64_t>();
                d.record.offset = key[5].cast<int64_t>();
                d.record.message = key[6].cast<std::string>();
                d.file = key[7];
                d.record.plain = state[1].cast<std::string>();
                return d;
            }));

    module.def("check", &check, py::arg("text"), py::arg("level") = 2, py::kw_only(),
               py::arg("encoding") = py::none(),
               "The diagnostics of glyphsort -s LEVEL on the text (with -u for a str or encoding='utf-8').");
    module.def("fix", &fix, py::arg("text"), py::arg("level") = 2, py::arg("keep") = false, py::kw_only(),
               py::arg("encoding") = py::none(),
               "The fixed text, of the type of the input, and the diagnostics of glyphsort -f -s LEVEL.");
    module.def("check_file", &check_file, py::arg("src"), py::arg("level") = 2, py::kw_only(),
               py::arg("encoding") = py::none(),
               "The diagnostics of glyphsort -s LEVEL -r SRC, streamed in constant memory.");
    module.def("fix_file", &fix_file, py::arg("src"), py::arg("dst"), py::arg("level") = 2,
               py::arg("keep") = false, py::kw_only(), py::arg("encoding") = py::none(),
               "Writes what glyphsort -f -s LEVEL -r SRC -w DST writes, streamed in constant memory;\n"
               "returns the diagnostics. A regular DST is replaced only once complete.");
}
