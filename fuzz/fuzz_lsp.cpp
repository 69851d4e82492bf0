// The language server's message reader: arbitrary bytes from a client
// that has initialized, cut into reads of varying size, with time passing
// between them so that bursts end and documents are published. The server
// must not crash; every message it writes must be framed and valid JSON;
// each open document's line starts must be those a plain scan of its text
// finds; once it has exited or lost the framing it must write nothing more.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "lsp_server.h"

namespace {

void require(bool condition, const char* what) {
    if (!condition) {
        fprintf(stderr, "fuzz_lsp: %s\n", what);
        abort();
    }
}

void send(LspServer& server, const std::string& body, int64_t now) {
    const std::string framed = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    lsp_take_input(server, framed.data(), framed.size(), now);
}

// Every message written is a header with its length and a JSON body.
void check_output(const std::string& output) {
    size_t at = 0;
    while (at < output.size()) {
        require(output.compare(at, 16, "Content-Length: ") == 0, "a message without its header");
        const size_t end = output.find("\r\n\r\n", at);
        require(end != std::string::npos, "a header without its end");
        const size_t length = strtoull(output.c_str() + at + 16, nullptr, 10);
        require(end + 4 + length <= output.size(), "a body shorter than its length");
        const auto body = nlohmann::json::parse(output.begin() + static_cast<std::ptrdiff_t>(end + 4),
                                                output.begin() + static_cast<std::ptrdiff_t>(end + 4 + length), nullptr,
                                                false);
        require(!body.is_discarded() && body.is_object(), "a body that is not a JSON object");
        at = end + 4 + length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LspServer server;
    int64_t now = 0;
    send(server, R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"capabilities":)"
                 R"({"general":{"positionEncodings":["utf-16"]},)"
                 R"("textDocument":{"synchronization":{"dynamicRegistration":true}}}}})",
         now);
    send(server, R"({"jsonrpc":"2.0","method":"initialized","params":{}})", now);
    // The first byte picks the encoding the client offers: the positions in
    // every message that follows are read in it.
    if (size > 0) server.encoding = static_cast<PositionEncoding>(data[0] % 3);
    size_t at = size > 0 ? 1 : 0;
    // Reads of 1 to 256 bytes, their sizes taken from the input itself.
    while (at < size) {
        const size_t take = std::min<size_t>(size - at, 1 + data[at] % 256);
        const int ended = server.exited || server.framing_lost;
        const size_t written = server.output.size();
        lsp_take_input(server, reinterpret_cast<const char*>(data + at), take, now);
        if (ended) require(server.output.size() == written, "output after the end");
        now += data[at] % 8;
        lsp_publish_due(server, now, data[at] & 1, 0);
        at += take;
    }
    lsp_publish_due(server, now, 1, 1);
    check_output(server.output);
    for (const auto& entry : server.documents)
        require(entry.second.text.line_starts == text_line_starts(entry.second.text.text), "line starts astray");
    return 0;
}
