// The language server's protocol: JSON-RPC messages framed by
// Content-Length headers, the documents the client has open, and what the
// server sends back. Nothing here reads or writes a file descriptor or
// reads a clock: the loop in lsp_serve.cpp hands in the bytes read and the
// time, and writes out `output` and `log`, so the fuzzer and the tests can
// drive a server in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "diagnostic.h"
#include "lsp_edits.h"
#include "lsp_text.h"

// One diagnostic as published, by byte offsets in the document's text.
struct LspFinding {
    size_t start;       // the reported character, or for a hint the text its edit replaces
    size_t end;
    int edit;           // the -k edit that mends it, or -1
    // What the Diagnostic object says, to know it again in the next version.
    TextPosition from;
    TextPosition to;
    TextPosition related;  // the first character of a rejected pair, or {-1, -1}
    int severity;
    std::string code;
    std::string message;
    std::string json;   // the Diagnostic object as sent
};

// A piece of a document, cut just after a line feed, with what the two
// runs gave for it: after a line feed every stage of the run stands as at
// the start of a text, so a piece's reports and fix are those of the whole
// text there. From one version to the next only the pieces that changed
// are run again.
struct LspPiece {
    std::string text;
    int32_t level;
    std::vector<Diagnostic> checks;  // glyphsort -u: offsets within the piece
    std::vector<ByteEdit> edits;     // what glyphsort -u -k changes in it, offsets within the piece
    std::vector<Diagnostic> keeps;
};

struct LspDocument {
    LspText text;
    int64_t version = 0;
    int needs_whole_text = 0;  // a change could not be applied: the text is stale until the whole text comes
    int published = 0;         // the diagnostics of the text as it is were sent
    int analysed = 0;          // `edits` and `findings` are those of the text as it is
    std::vector<ByteEdit> edits;       // what -k changes, as the smallest edits
    std::vector<LspFinding> findings;  // in order of `start`
    std::vector<LspPiece> pieces;      // the text as last analysed, in order
};

// Pieces are cut after a line feed once they hold this many bytes and the
// line just ended is one of about one in eight (by its length), so that
// the cuts depend on the lines near them only and fall again in the same
// places after an edit; a piece is cut at the first line feed past the
// most.
constexpr size_t lsp_piece_least = 4096;
constexpr size_t lsp_piece_most = 65536;

// A burst of changes that never pauses is published this often all the same.
constexpr int64_t lsp_burst_limit_ms = 1000;

// Messages with bodies over this size lose the framing.
constexpr size_t lsp_body_limit = 64u << 20;

struct LspServer {
    int32_t level = 2;
    PositionEncoding encoding = POSITIONS_UTF16;
    int initialized = 0;      // initialize was answered
    int shut_down = 0;        // shutdown was answered
    int exited = 0;           // exit was received: the server ends with exit_status
    int exit_status = 1;
    int framing_lost = 0;     // a header could not be read: the server ends with status 1
    int whole_text_registration = 0;  // the client may be asked for whole texts (dynamic registration)
    int whole_text_registered = 0;    // ... and was
    int64_t debounce_ms = 3;  // a burst of changes ends when nothing came for this long
    int64_t publish_at = -1;  // when the changed documents are published; -1: none waits
    int64_t burst_began = -1; // the first change not yet published; a burst is cut after lsp_burst_limit_ms
    int64_t next_request_id = 1;
    std::map<std::string, LspDocument> documents;
    // The framing: bytes read and not yet taken, and the body being waited for.
    std::string input;
    size_t input_at = 0;
    int in_body = 0;
    size_t body_length = 0;
    std::string output;  // framed messages for the client
    std::string log;     // lines for standard error
};

// Takes bytes read from the client and handles each whole message in them.
void lsp_take_input(LspServer& server, const char* bytes, size_t count, int64_t now_ms);

// Publishes the diagnostics of the documents changed since they were last
// published, once the burst of changes is over: `idle` says that nothing
// came from the client since `publish_at` (the loop waited for it), and a
// burst longer than lsp_burst_limit_ms is cut. `force` publishes at once.
void lsp_publish_due(LspServer& server, int64_t now_ms, int idle, int force);
