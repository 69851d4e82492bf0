// The server's loop: reads standard input as it comes, hands it to the
// protocol, writes what the protocol has to say, and publishes once a burst
// of changes is over.
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "language_server.h"
#include "lsp_server.h"

namespace {

int64_t now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

int write_all(int fd, std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t put = write(fd, bytes.data() + at, bytes.size() - at);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return 0;
        at += static_cast<size_t>(put);
    }
    bytes.clear();
    return 1;
}

}  // namespace

int serve_language_server(int32_t level) {
    // A client that goes away shows as a failed write, not as a signal.
    signal(SIGPIPE, SIG_IGN);
    LspServer server;
    server.level = level;
    static char block[1 << 16];
    for (;;) {
        write_all(STDERR_FILENO, server.log);
        if (!write_all(STDOUT_FILENO, server.output)) return 1;
        if (server.exited) return server.exit_status;
        if (server.framing_lost) return 1;
        int timeout = -1;
        if (server.publish_at >= 0) {
            const int64_t wait = server.publish_at - now_ms();
            timeout = wait < 0 ? 0 : static_cast<int>(wait);
        }
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&input, 1, timeout);
        if (ready < 0 && errno != EINTR) return 1;
        // Nothing came while the loop waited: the burst is over.
        const int idle = ready == 0;
        if (ready > 0) {
            const ssize_t got = read(STDIN_FILENO, block, sizeof block);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got <= 0) {
                // The client is gone: its end of input ends the server.
                write_all(STDERR_FILENO, server.log);
                return server.shut_down ? 0 : 1;
            }
            lsp_take_input(server, block, static_cast<size_t>(got), now_ms());
        }
        lsp_publish_due(server, now_ms(), idle, 0);
    }
}
