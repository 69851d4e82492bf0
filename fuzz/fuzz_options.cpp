// The option scan: arbitrary argument vectors (NUL separates the elements).
// The result must be one of the defined outcomes, and consistent with the
// argument vector: a run has an input path taken from argv, or (without
// -r) a list of paths, each an element of argv after the name, and a level
// of 0, 1 or 2; an unknown option is an element of argv that begins with
// "-"; help needs an element "-h" or "--help", the version an element
// "--version"; the name alone gives the hint.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "options.h"

namespace {

void require(bool condition, const char* what) {
    if (!condition) {
        fprintf(stderr, "fuzz_options: %s\n", what);
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> elements(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            elements.emplace_back();
        else
            elements.back() += static_cast<char>(data[i]);
    }
    std::vector<char*> argv;
    for (std::string& e : elements) argv.push_back(e.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(elements.size());

    RunSettings settings;
    std::vector<const char*> paths(elements.size()), excludes(elements.size());
    ScanLists lists;
    lists.paths = paths.data();
    lists.excludes = excludes.data();
    ScanOutcome outcome = scan_options(argc, argv.data(), settings, &lists);
    require(outcome >= SCAN_RUN && outcome <= SCAN_UNKNOWN_OPTION, "unknown outcome");
    require(lists.path_count <= argc - 1 && lists.exclude_count <= argc - 1, "more paths than elements");
    if (outcome == SCAN_UNKNOWN_OPTION)
        require(settings.unknown_option != nullptr && settings.unknown_option[0] == '-', "an unknown option that is none");
    require((argc == 1) == (outcome == SCAN_HINT), "the hint is only for the name alone");
    bool has_help = false;
    bool has_version = false;
    for (const std::string& e : elements) {
        has_help |= e == "-h" || e == "--help";
        has_version |= e == "--version";
    }
    if (outcome == SCAN_HELP) require(has_help, "help without -h or --help");
    if (outcome == SCAN_VERSION) require(has_version, "version without --version");
    if (outcome == SCAN_RUN) {
        require(settings.input_given == 1 || (settings.file_list && lists.path_count > 0), "a run without an input");
        require(!(settings.input_given && settings.file_list), "both forms at once");
        bool from_argv = settings.file_list;
        for (int i = 1; i < argc; ++i) from_argv |= settings.input_path == argv[i];
        require(from_argv, "the input path is not an element of argv");
        for (int k = 0; k < lists.path_count; ++k) {
            bool path_from_argv = false;
            for (int i = 1; i < argc; ++i) path_from_argv |= lists.paths[k] == argv[i];
            require(path_from_argv, "a path is not an element of argv after the name");
        }
        require(settings.strictness >= 0 && settings.strictness <= 2, "level out of range");
        require(!settings.output_given || settings.output_path != nullptr, "output flag without a path");
        require(!(settings.in_place && settings.output_given), "-i with an output");
        require(!settings.in_place || settings.fix_mode, "-i without fix mode");
    }
    if (outcome != SCAN_RUN && outcome != SCAN_HELP && outcome != SCAN_VERSION && outcome != SCAN_UNKNOWN_OPTION) require(scan_message(outcome)[0] != '\0', "error without message");
    return 0;
}
