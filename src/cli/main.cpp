/*
 * Opens the standard streams, scans the command line and hands the settings to a single run or a
 * batch. main owns the two arrays that the scan fills, and scan_and_run yields the exit status: 0
 * after help or version, 1 after a usage error, else the run's own.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "batch.h"
#include "driver.h"
#include "options.h"
#include "standard_streams.h"

namespace {

int scan_and_run(int argc, char** argv, ScanLists& lists, const StandardStreams& streams) {
    RunSettings settings;
    const ScanOutcome outcome = scan_options(argc, argv, settings, &lists);
    if (outcome == SCAN_HELP) {
        print_usage();
        return 0;
    }
    if (outcome == SCAN_VERSION) {
        print_version();
        return 0;
    }
    // This message names the offending element, so it is written apart from the fixed texts of
    // scan_message.
    if (outcome == SCAN_UNKNOWN_OPTION) {
        unknown_option_message(settings.unknown_option, stderr);
        return 1;
    }
    if (outcome != SCAN_RUN) {
        const char* const message = scan_message(outcome);
        fwrite(message, strlen(message), 1, stderr);
        return 1;
    }
    return runs_as_batch(settings) ? run_batch(settings, lists, streams) : run_glyphsort(settings, streams);
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened, so that nothing takes a standard stream's place.
    StandardStreams streams;
    if (!open_standard_streams(streams)) return 1;
    // The file list's paths and patterns: never more than the elements.
    const size_t room = argc > 0 ? static_cast<size_t>(argc) : 1;
    ScanLists lists;
    lists.paths = static_cast<const char**>(calloc(room, sizeof(const char*)));
    lists.excludes = static_cast<const char**>(calloc(room, sizeof(const char*)));
    if (lists.paths == nullptr || lists.excludes == nullptr) {
        free(lists.paths);
        free(lists.excludes);
        fputs("Could not allocate memory.\n", stderr);
        return 1;
    }
    const int status = scan_and_run(argc, argv, lists, streams);
    // The entries point into argv, so only the arrays are freed, once the run is over.
    free(lists.paths);
    free(lists.excludes);
    return status;
}
