#include <cstdio>
#include <cstring>

#include "driver.h"
#include "language_server.h"
#include "options.h"
#include "standard_streams.h"

int main(int argc, char** argv) {
    // Before anything is opened, so that nothing takes a standard stream's place.
    StandardStreams streams;
    if (!open_standard_streams(streams)) return 1;
    RunSettings settings;
    const ScanOutcome outcome = scan_options(argc, argv, settings);
    if (outcome == SCAN_HELP) {
        print_usage();
        return 0;
    }
    if (outcome == SCAN_VERSION) {
        print_version();
        return 0;
    }
    if (outcome == SCAN_LANGUAGE_SERVER) return serve_language_server(settings.strictness);
    if (outcome != SCAN_RUN) {
        const char* const message = scan_message(outcome);
        fwrite(message, strlen(message), 1, stderr);
        return 1;
    }
    return run_glyphsort(settings, streams);
}
