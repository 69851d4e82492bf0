/*
 * Speaks the language server protocol over byte strings: it cuts the client's input into messages,
 * keeps the open documents, and appends replies, diagnostics and log lines to the LspServer for
 * the caller to write out. lsp_take_input frames each body and hands it to handle_message, which
 * picks the handler and turns what it throws into an error reply or a log line. A change only
 * marks its document and sets publish_at; lsp_publish_due, called afterwards, publishes when that
 * time has come. The analysis is made on demand, by a publish or by a request, whichever is first,
 * and both read the edits and findings it leaves in the document.
 */
#include "lsp_server.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <nlohmann/json.hpp>

#include "lsp_run.h"
#include "reporter.h"

using json = nlohmann::json;

namespace {

// JSON-RPC's and the protocol's error codes.
constexpr int parse_error = -32700;
constexpr int invalid_request = -32600;
constexpr int method_not_found = -32601;
constexpr int invalid_params = -32602;
constexpr int internal_error = -32603;
constexpr int server_not_initialized = -32002;

// DiagnosticSeverity: Error, Warning, Information, Hint.
constexpr int severity_hint = 4;
// Whatever is neither an error nor a warning becomes 3, Information. Hint is not given here, so a
// finding with severity 4 comes from an edit that no check report covers.
int lsp_severity(Severity severity) {
    if (severity == SEVERITY_ERROR) return 1;
    if (severity == SEVERITY_WARNING) return 2;
    return 3;
}

constexpr const char* quick_fix_title = "Put the letters of this cell in order";
constexpr const char* source_action_title = "Fix Thai letter order in the document";
// A client that asks for the parent kind "source" is given this one too, by the prefix rule in
// kind_wanted.
constexpr const char* source_action_kind = "source.fixAll";
// A hint for a cell whose letters -k reorders without a report of its own.
constexpr const char* reorder_code = "cell-order";
constexpr const char* reorder_message = "Letters of this cell typed out of order";
// The registration that asks the client for whole texts, after a change it
// sent could not be applied.
constexpr const char* whole_text_registration_id = "glyphsort-whole-text";

// A field of the wrong type, a position outside the document: the request
// is answered with InvalidParams, a notification is reported on standard
// error.
struct BadParams {
    // The text of the error reply, or of the log line after the method's name. The type does not
    // derive from std::exception, so handle_message needs a catch of its own for it.
    std::string message;
};

// Indexed by PositionEncoding, so the order must follow that enum: initialize casts an index found
// here to the enum and reads the name back by it.
const char* encoding_names[] = {"utf-16", "utf-8", "utf-32"};

// Only appended here. The serving loop writes the log to standard error, apart from the protocol's
// own stream on standard output.
void log_line(LspServer& server, const std::string& text) { server.log += "glyphsort: " + text + "\n"; }

// Content-Length counts bytes, not characters, so it is taken from the dumped body. The replace
// handler writes U+FFFD for bytes that are not UTF-8, where the library's default would throw and
// the client would get no reply.
void send(LspServer& server, const json& message) {
    const std::string body = message.dump(-1, ' ', false, json::error_handler_t::replace);
    server.output += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    server.output += body;
}

void respond(LspServer& server, const json& id, const json& result) {
    send(server, json{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
}

// `id` is null where the message's own id could not be read or is of a wrong type.
void respond_error(LspServer& server, const json& id, int code, const std::string& message) {
    send(server, json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

void notify(LspServer& server, const char* method, const json& params) {
    send(server, json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
}

// Nothing waits for the answer: a response has no method, and handle_message lets it go by.
void request(LspServer& server, const char* method, const json& params) {
    send(server, json{{"jsonrpc", "2.0"}, {"id", server.next_request_id++}, {"method", method}, {"params", params}});
}

// Type 2 is Warning in the protocol's MessageType.
void show_warning(LspServer& server, const std::string& text) {
    notify(server, "window/showMessage", json{{"type", 2}, {"message", "glyphsort: " + text}});
}

// ---------------------------------------------------------------------------
// Reading the fields of a message

const json& member(const json& object, const char* name, const char* where) {
    // `where` is the path of `object` and serves the error text alone: looking up "textDocument"
    // in "params" gives "params.textDocument is missing". The reference points into the message,
    // so it lives only as long as that does. A null value counts as present here, unlike in
    // optional_member.
    if (!object.is_object()) throw BadParams{std::string(where) + " must be an object"};
    const auto found = object.find(name);
    if (found == object.end()) throw BadParams{std::string(where) + "." + name + " is missing"};
    return *found;
}

// Null stands for three cases alike: the parent is no object, the member is absent, or it is null.
// A caller that must refuse a parent of the wrong type checks that itself before descending, as
// initialize does for "capabilities".
const json* optional_member(const json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(name);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

std::string string_member(const json& object, const char* name, const char* where) {
    const json& value = member(object, name, where);
    if (!value.is_string()) throw BadParams{std::string(where) + "." + name + " must be a string"};
    return value.get<std::string>();
}

// The library holds a non-negative number as unsigned, so that kind is looked at first and cut to
// INT64_MAX rather than wrapped below zero: 18446744073709551615 becomes 9223372036854775807. A
// number written as 1.0 is a float and is refused.
int64_t integer_value(const json& value, const std::string& where) {
    if (value.is_number_unsigned()) {
        const uint64_t v = value.get<uint64_t>();
        return v > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(v);
    }
    if (!value.is_number_integer()) throw BadParams{where + " must be an integer"};
    return value.get<int64_t>();
}

int64_t integer_member(const json& object, const char* name, const char* where) {
    return integer_value(member(object, name, where), std::string(where) + "." + name);
}

// Checks types only; whether the place exists in the text is for text_offset_of to say. Some
// callers drop the result and call it just so that a malformed position throws.
TextPosition position_value(const json& value, const char* where) {
    return TextPosition{integer_member(value, "line", where), integer_member(value, "character", where)};
}

// Half-open, with start <= end once range_offsets has filled it.
struct ByteRange {
    size_t start;
    size_t end;
};

// A range of the document as byte offsets; false when it lies outside it.
bool range_offsets(const LspServer& server, const LspText& text, const json& range, ByteRange& out) {
    // Two kinds of failure are kept apart: a field that is missing or of a wrong type throws
    // BadParams, while a well-formed range that does not fit the text yields false. did_change
    // answers the second by asking for the whole text, code_action by refusing the request.
    const TextPosition start = position_value(member(range, "start", "range"), "range.start");
    const TextPosition end = position_value(member(range, "end", "range"), "range.end");
    const int64_t a = text_offset_of(text, start, server.encoding);
    const int64_t b = text_offset_of(text, end, server.encoding);
    // A range whose end comes before its start is refused like one outside the text, and `out` is
    // left as it was. An empty range, a == b, is fine: it is an insertion or a bare cursor.
    if (a < 0 || b < 0 || a > b) return false;
    out = ByteRange{static_cast<size_t>(a), static_cast<size_t>(b)};
    return true;
}

json position_json(const LspServer& server, const LspText& text, size_t offset) {
    const TextPosition p = text_position_of(text, offset, server.encoding);
    return json{{"line", p.line}, {"character", p.character}};
}

json range_json(const LspServer& server, const LspText& text, size_t start, size_t end) {
    return json{{"start", position_json(server, text, start)}, {"end", position_json(server, text, end)}};
}

std::string document_uri(const json& params) {
    return string_member(member(params, "textDocument", "params"), "uri", "params.textDocument");
}

// ---------------------------------------------------------------------------
// Settings

void apply_settings(LspServer& server, const json& settings) {
    // Takes both initializationOptions and the settings of didChangeConfiguration. A bad value
    // warns the user and keeps the level instead of throwing, so a wrong setting does not make
    // initialize fail.
    const json* ours = optional_member(settings, "glyphsort");
    if (ours == nullptr) return;
    if (!ours->is_object()) {
        show_warning(server, "the settings under \"glyphsort\" must be an object; keeping level " +
                                 std::to_string(server.level));
        return;
    }
    const json* level = optional_member(*ours, "level");
    if (level == nullptr) return;
    // The type test must come first, since get<int64_t> throws on a string or an object. An
    // unsigned number too large for int64_t turns negative in the conversion and is refused by the
    // lower bound.
    if (!level->is_number_integer() || level->get<int64_t>() < 0 || level->get<int64_t>() > 2) {
        // An array or object is named by its kind: writing out one nested
        // deep would take as deep a recursion.
        std::string given = level->is_structured() ? std::string("an ") + level->type_name()
                                                   : level->dump(-1, ' ', false, json::error_handler_t::replace);
        // The cut may fall inside a UTF-8 character; the replace handler in send then writes
        // U+FFFD for the broken end.
        if (given.size() > 40) given = given.substr(0, 40) + "...";
        show_warning(server, "\"level\" must be 0, 1 or 2, not " + given + "; keeping level " +
                                 std::to_string(server.level));
        return;
    }
    const int32_t chosen = static_cast<int32_t>(level->get<int64_t>());
    // A client that sends the same settings again does not cause its documents to be analysed or
    // published anew.
    if (chosen == server.level) return;
    server.level = chosen;
    // The pieces of the last run may stay: same_piece compares the level each was made at, so none
    // from the old level is reused. Setting the time to publish is left to the caller.
    for (auto& entry : server.documents) {
        entry.second.analysed = 0;
        entry.second.published = 0;
    }
}

// ---------------------------------------------------------------------------
// What is published for a document

// The first edit that overlaps bytes [start, end), or -1. The edits are in
// order and apart, so their ends are in order too.
int overlapping_edit(const std::vector<ByteEdit>& edits, size_t start, size_t end) {
    // The search finds the first edit that ends after `start`. An insertion has no width, so it is
    // counted as one byte wide: one at 5 overlaps [5, 8), while one at 8 does not, because it
    // starts at the range's end.
    const auto e = std::upper_bound(edits.begin(), edits.end(), start,
                                    [](size_t at, const ByteEdit& edit) { return at < std::max(edit.end, edit.start + 1); });
    if (e == edits.end() || e->start >= end) return -1;
    return static_cast<int>(e - edits.begin());
}

std::string message_of(const Diagnostic& record) {
    char text[1024];
    const size_t length = render_message(record, text, sizeof text);
    // The length is capped at the buffer's size, so that a larger one cannot make the string read
    // past `text`.
    return std::string(text, std::min(length, sizeof text));
}

// For a position already worked out; position_json starts from a byte offset and has to look the
// position up.
json position_value_json(const TextPosition& p) { return json{{"line", p.line}, {"character", p.character}}; }

int same_position(const TextPosition& a, const TextPosition& b) { return a.line == b.line && a.character == b.character; }

// The order by which analyse sorts the earlier findings and add_finding searches them. The two
// must agree, or the binary search would miss findings that are there.
int position_before(const TextPosition& a, const TextPosition& b) {
    return a.line < b.line || (a.line == b.line && a.character < b.character);
}

// Adds a finding, its Diagnostic object written anew only where the last
// version of the document published none the same: most of a document's
// diagnostics stay where they were from one keystroke to the next, and
// writing them is most of the work of a version after the runs.
void add_finding(const LspServer& server, const std::string& uri, const LspText& text,
                 const std::vector<LspFinding>& previous, LspFinding&& f, size_t related_start,
                 std::vector<LspFinding>& findings) {
    // Findings are matched by line and character, not by byte: letters typed on one line shift the
    // byte offsets of all that follows but leave the positions on later lines as they were.
    f.from = text_position_of(text, f.start, server.encoding);
    f.to = text_position_of(text, f.end, server.encoding);
    // Line -1 marks a finding without a related place. The caller asks for that by passing the
    // finding's own start.
    f.related = related_start < f.start ? text_position_of(text, related_start, server.encoding) : TextPosition{-1, -1};
    // `previous` must be sorted by position. Several findings can begin at one place, so the loop
    // below walks over all that share it.
    const auto same = std::lower_bound(previous.begin(), previous.end(), f.from,
                                       [](const LspFinding& p, const TextPosition& at) { return position_before(p.from, at); });
    for (auto p = same; p != previous.end() && same_position(p->from, f.from); ++p) {
        // These are the fields that vary in the JSON text; the URI is the same because `previous`
        // belongs to the same document. The index of the edit is not in the JSON and may differ,
        // so only the text is taken over and `f` keeps its own bytes and edit.
        if (same_position(p->to, f.to) && same_position(p->related, f.related) && p->severity == f.severity &&
            p->code == f.code && p->message == f.message) {
            f.json = p->json;
            findings.push_back(std::move(f));
            return;
        }
    }
    json d{{"range", {{"start", position_value_json(f.from)}, {"end", position_value_json(f.to)}}},
           {"severity", f.severity},
           {"code", f.code},
           {"source", "glyphsort"},
           {"message", f.message}};
    // A rejected pair is reported at its second character; the first is
    // the one it cannot follow.
    if (f.related.line >= 0) {
        // The related range ends where the finding begins, so it covers just the character before
        // it.
        const json range{{"start", position_value_json(f.related)}, {"end", position_value_json(f.from)}};
        const json location{{"uri", uri}, {"range", range}};
        d["relatedInformation"] =
            json::array({json{{"location", location}, {"message", "the character it cannot follow"}}});
    }
    f.json = d.dump(-1, ' ', false, json::error_handler_t::replace);
    findings.push_back(std::move(f));
}

// Where the pieces of `text` end.
std::vector<size_t> piece_ends(const std::string& text) {
    // Cuts only after a line feed, a byte that no multi-byte UTF-8 character contains, so no
    // character is split. Where to cut depends on the content and not on a fixed offset: after an
    // insertion the cuts further down can fall at the same lines again, which lets run_pieces
    // reuse the pieces there.
    std::vector<size_t> ends;
    size_t start = 0;
    size_t line = 0;
    while (line < text.size()) {
        const void* feed = memchr(text.data() + line, '\n', text.size() - line);
        if (feed == nullptr) break;
        const size_t end = static_cast<size_t>(static_cast<const char*>(feed) - text.data()) + 1;
        const size_t held = end - start;
        // With enough bytes held, a line ends the piece when its length with the feed is a
        // multiple of 8: "abcdefg" and its feed make 8 and cut, "abcdef" and its feed make 7 and
        // do not. The upper limit cuts at the next feed whatever the line's length, so a piece can
        // exceed it by part of a line.
        if ((held >= lsp_piece_least && (end - line) % 8 == 0) || held >= lsp_piece_most) {
            ends.push_back(end);
            start = end;
        }
        line = end;
    }
    // The rest after the last cut is a piece too. An empty text gives one piece that ends at 0, so
    // the result has at least one entry; a text that ends exactly at a cut gets no empty piece
    // after it.
    if (start < text.size() || ends.empty()) ends.push_back(text.size());
    return ends;
}

// Reuse rests on the text and the level alone, not on where the piece stands: its records hold
// offsets from its own start. Level and size are compared first because they cost next to nothing.
int same_piece(const LspPiece& piece, const std::string& text, size_t start, size_t end, int32_t level) {
    return piece.level == level && piece.text.size() == end - start &&
           memcmp(piece.text.data(), text.data() + start, end - start) == 0;
}

// The two runs over the document, a piece at a time, reusing the pieces
// of the last version that are the same: those before the first that
// changed and after the last. Yields 0 when memory could not be had.
int run_pieces(const LspServer& server, LspDocument& doc, std::vector<Diagnostic>& checks,
               std::vector<Diagnostic>& keeps, std::vector<ByteEdit>& edits) {
    const std::string& text = doc.text.text;
    // Moved out, so doc.pieces is empty until the new list is complete. If a run fails or throws
    // midway, no pieces emptied by a move are left behind to be compared with the next version.
    std::vector<LspPiece> old = std::move(doc.pieces);
    doc.pieces.clear();
    const std::vector<size_t> ends = piece_ends(text);
    std::vector<size_t> starts(ends.size(), 0);
    // Each piece begins where the one before it ends; the first begins at 0.
    for (size_t k = 1; k < ends.size(); ++k) starts[k] = ends[k - 1];
    std::vector<LspPiece> pieces(ends.size());
    size_t front = 0;
    while (front < ends.size() && front < old.size() &&
           same_piece(old[front], text, starts[front], ends[front], server.level)) {
        pieces[front] = std::move(old[front]);
        ++front;
    }
    size_t back = 0;
    // Both bounds leave out what the front loop took, so no piece is claimed twice. Old pieces A B
    // C against new A X B C: the front takes A, the back takes C and B, and only X is run.
    while (back < ends.size() - front && back < old.size() - front) {
        const size_t k = ends.size() - 1 - back;
        LspPiece& last = old[old.size() - 1 - back];
        if (!same_piece(last, text, starts[k], ends[k], server.level)) break;
        pieces[k] = std::move(last);
        ++back;
    }
    // Just the pieces between the matched front and back are run, so a keystroke costs about a
    // piece or two rather than the whole document.
    for (size_t k = front; k < ends.size() - back; ++k) {
        LspPiece& piece = pieces[k];
        piece.text.assign(text, starts[k], ends[k] - starts[k]);
        piece.level = server.level;
        std::string fixed;
        if (!lsp_check_text(piece.text, server.level, piece.checks) ||
            !lsp_keep_text(piece.text, server.level, fixed, piece.keeps))
            return 0;
        // Compared within the piece, so these edits count from the piece's start, as its records
        // do.
        piece.edits = text_edits(piece.text, fixed);
    }
    // Joins all pieces, reused or new, in text order, which keeps the edits in order and apart as
    // overlapping_edit needs them.
    for (size_t k = 0; k < pieces.size(); ++k) {
        const int64_t shift = static_cast<int64_t>(starts[k]);
        // Copied by value on purpose: the shift goes into the copy, and the stored record stays
        // relative to its piece. In a piece that starts at 4096, a record at 10 is handed out as
        // 4106, and as something else if the piece moves in the next version.
        for (Diagnostic d : pieces[k].checks) {
            d.offset += shift;
            checks.push_back(d);
        }
        for (Diagnostic d : pieces[k].keeps) {
            d.offset += shift;
            keeps.push_back(d);
        }
        for (ByteEdit e : pieces[k].edits) {
            e.start += starts[k];
            e.end += starts[k];
            edits.push_back(std::move(e));
        }
    }
    // Stored only now that every run has succeeded.
    doc.pieces = std::move(pieces);
    return 1;
}

void analyse(const LspServer& server, const std::string& uri, LspDocument& doc) {
    // Both publish and the requests come through here, so whichever is first does the work and the
    // other finds it done. The flag is set before the runs: if they fail for want of memory, the
    // document stands without findings until a change or a new level clears it.
    if (doc.analysed) return;
    doc.analysed = 1;
    std::vector<LspFinding> previous = std::move(doc.findings);
    // add_finding searches these by position. They are moved out of the document because
    // doc.findings is refilled while they are still read.
    std::stable_sort(previous.begin(), previous.end(),
                     [](const LspFinding& a, const LspFinding& b) { return position_before(a.from, b.from); });
    doc.edits.clear();
    doc.findings.clear();
    const std::string& text = doc.text.text;
    std::vector<Diagnostic> checks;
    std::vector<Diagnostic> keeps;
    if (!run_pieces(server, doc, checks, keeps, doc.edits)) {
        doc.pieces.clear();
        doc.edits.clear();
        return;
    }
    // Marks the edits that a check report already leads to. Those left at 0 get a hint below, so
    // each edit ends up with at least one finding that can offer it as a quick fix.
    std::vector<int> covered(doc.edits.size(), 0);
    for (const Diagnostic& record : checks) {
        // A record gives only where its character begins; the finding is widened to that whole
        // character. One at the end of the text becomes an empty range there.
        const size_t start = std::min(static_cast<size_t>(record.offset), text.size());
        const size_t end = start < text.size() ? start + utf8_char_length(text, start) : start;
        // The edit that mends it: the one over the reported character, else
        // for a rejected pair the one over the character before it.
        size_t before = start;
        // `before` differs from `start` only for a rejected pair, and add_finding takes that
        // difference as the sign to write relatedInformation.
        if (record.rule == RULE_PAIR_ORDER && start > 0) before = utf8_previous_char(text, start);
        int edit = overlapping_edit(doc.edits, start, end);
        if (edit < 0 && before < start) edit = overlapping_edit(doc.edits, before, start);
        // An edit of -1 is kept in the finding: it is still published, but code_action offers no
        // quick fix for it.
        if (edit >= 0) covered[static_cast<size_t>(edit)] = 1;
        // The empty braces are the positions and the JSON text, which add_finding fills in.
        LspFinding f{start, end, edit, {}, {}, {}, lsp_severity(diagnostic_severity(record)),
                     rule_name(record.rule), message_of(record), {}};
        add_finding(server, uri, doc.text, previous, std::move(f), before, doc.findings);
    }
    // The fix stage's reports, by offset, to name the hints.
    std::vector<const Diagnostic*> by_offset;
    // Pointers into `keeps`, which must not grow or move while they are in use.
    for (const Diagnostic& record : keeps)
        if (record.rule != RULE_KEPT_AS_TYPED) by_offset.push_back(&record);
    // Stable, so that of several reports at one offset the one the run gave first names the hint.
    std::stable_sort(by_offset.begin(), by_offset.end(),
                     [](const Diagnostic* a, const Diagnostic* b) { return a->offset < b->offset; });
    for (size_t k = 0; k < doc.edits.size(); ++k) {
        if (covered[k]) continue;
        const ByteEdit& e = doc.edits[k];
        // Finds the first report at or after the edit's start, which counts only if it lies within
        // the edit. For an edit over [10, 16), reports at 8 and 13 give the name of the one at 13;
        // with a single report at 16 the hint falls back to reorder_code. An insertion is again
        // taken as one byte wide.
        const auto named = std::lower_bound(by_offset.begin(), by_offset.end(), e.start,
                                            [](const Diagnostic* d, size_t at) { return static_cast<size_t>(d->offset) < at; });
        const int has_report = named != by_offset.end() && static_cast<size_t>((*named)->offset) < std::max(e.end, e.start + 1);
        LspFinding f{e.start, e.end, static_cast<int>(k), {}, {}, {}, severity_hint,
                     has_report ? rule_name((*named)->rule) : reorder_code,
                     has_report ? message_of(**named) : reorder_message, {}};
        add_finding(server, uri, doc.text, previous, std::move(f), e.start, doc.findings);
    }
    // Reports and hints were added as two groups; this puts them in text order. Being stable, it
    // leaves a report ahead of a hint that begins at the same byte.
    std::stable_sort(doc.findings.begin(), doc.findings.end(),
                     [](const LspFinding& a, const LspFinding& b) { return a.start < b.start; });
}

void publish(LspServer& server, const std::string& uri, LspDocument& doc) {
    analyse(server, uri, doc);
    // The diagnostics were written when the document was analysed: the
    // message puts them together as they are rather than parse them again.
    std::string list;
    for (const LspFinding& f : doc.findings) {
        if (!list.empty()) list += ',';
        list += f.json;
    }
    // The list is left empty here and filled in as text below.
    json params{{"uri", uri}, {"version", doc.version}, {"diagnostics", json::array()}};
    std::string body = json{{"jsonrpc", "2.0"}, {"method", "textDocument/publishDiagnostics"}, {"params", params}}
                           .dump(-1, ' ', false, json::error_handler_t::replace);
    // The library writes an object's members in the order of their names,
    // so the empty list comes before the URI, the one string that could
    // hold the same characters.
    const std::string member_text = "\"diagnostics\":[]";
    const size_t empty = body.find(member_text);
    // The position is that of the closing bracket: the sought text is 16 characters long, so the
    // list goes in 15 after its beginning, between the two brackets.
    body.replace(empty + member_text.size() - 1, 0, list);
    // Framed here rather than by send, because the length has to count the list that was put in
    // after the dump.
    server.output += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    server.output += body;
    doc.published = 1;
}

// Each change pushes publish_at further off, while burst_began keeps the time of the first one
// since the last publish. With a debounce of 200 ms, changes at 0, 100 and 150 leave publish_at at
// 350 and burst_began at 0, which lets lsp_publish_due cut short a burst that does not pause.
void changed(LspServer& server, LspDocument& doc, int64_t now_ms) {
    doc.analysed = 0;
    doc.published = 0;
    server.publish_at = now_ms + server.debounce_ms;
    if (server.burst_began < 0) server.burst_began = now_ms;
}

json text_edit_json(const LspServer& server, const LspText& text, const ByteEdit& e) {
    return json{{"range", range_json(server, text, e.start, e.end)}, {"newText", e.replacement}};
}

// ---------------------------------------------------------------------------
// Notifications

void stop_asking_for_whole_text(LspServer& server);

void did_open(LspServer& server, const json& params, int64_t now_ms) {
    const json& item = member(params, "textDocument", "params");
    // All fields are read before the map is touched, since documents[uri] creates an entry: a
    // malformed message must not leave an empty document open.
    const std::string uri = string_member(item, "uri", "params.textDocument");
    const std::string text = string_member(item, "text", "params.textDocument");
    const int64_t version = integer_member(item, "version", "params.textDocument");
    LspDocument& doc = server.documents[uri];
    // A document opened twice starts afresh, with no version, pieces or findings from before.
    doc = LspDocument{};
    text_set(doc.text, text);
    doc.version = version;
    changed(server, doc, now_ms);
    // Opened again, a document that was out of step has its whole text.
    stop_asking_for_whole_text(server);
}

// Asks the client to send whole texts from now on, where it may be asked.
void ask_for_whole_text(LspServer& server, const std::string& uri) {
    // Registers once for all documents, with syncKind 1 (Full). If it is already registered,
    // nothing is sent: the next change to the document is expected to bring its whole text. A
    // client that cannot be asked has its user told instead.
    if (server.whole_text_registration && !server.whole_text_registered) {
        request(server, "client/registerCapability",
                json{{"registrations",
                      json::array({json{{"id", whole_text_registration_id},
                                        {"method", "textDocument/didChange"},
                                        {"registerOptions", {{"documentSelector", nullptr}, {"syncKind", 1}}}}})}});
        server.whole_text_registered = 1;
        return;
    }
    if (!server.whole_text_registration)
        show_warning(server, "lost track of the text of " + uri + "; close and open it again");
}

void stop_asking_for_whole_text(LspServer& server) {
    // One registration serves every document, so it stays while any of them still waits for its
    // text. Callers clear needs_whole_text, or drop the document, before they come here; otherwise
    // that document would hold the registration.
    int stale = 0;
    for (const auto& entry : server.documents) stale |= entry.second.needs_whole_text;
    if (stale || !server.whole_text_registered) return;
    request(server, "client/unregisterCapability",
            json{{"unregisterations",
                  json::array({json{{"id", whole_text_registration_id}, {"method", "textDocument/didChange"}}})}});
    server.whole_text_registered = 0;
}

void did_change(LspServer& server, const json& params, int64_t now_ms) {
    const json& item = member(params, "textDocument", "params");
    const std::string uri = string_member(item, "uri", "params.textDocument");
    const int64_t version = integer_member(item, "version", "params.textDocument");
    const json& changes = member(params, "contentChanges", "params");
    if (!changes.is_array()) throw BadParams{"params.contentChanges must be an array"};
    // Every change's fields are looked at before any is applied.
    size_t last_whole = changes.size();
    for (size_t k = 0; k < changes.size(); ++k) {
        const json& change = changes[k];
        string_member(change, "text", "params.contentChanges[]");
        const json* range = optional_member(change, "range");
        if (range == nullptr) {
            last_whole = k;
            continue;
        }
        // Called for the throw alone. The offsets cannot be worked out yet, since each change
        // counts on the text left by the ones before it.
        position_value(member(*range, "start", "range"), "range.start");
        position_value(member(*range, "end", "range"), "range.end");
    }
    const auto found = server.documents.find(uri);
    if (found == server.documents.end()) {
        log_line(server, "a change to " + uri + ", which is not open: ignored");
        return;
    }
    LspDocument& doc = found->second;
    // Only an older version is ignored; an equal one is applied.
    if (version < doc.version) {
        log_line(server, "version " + std::to_string(version) + " of " + uri + " comes after version " +
                             std::to_string(doc.version) + ": change ignored");
        return;
    }
    size_t first = 0;
    if (doc.needs_whole_text) {
        // While the held text is out of step, ranges cannot be placed in it. Only a message with a
        // whole text brings the two together again, and what comes before that text is skipped
        // because it is replaced anyway: of a ranged, a whole and a ranged change, the last two
        // are applied.
        if (last_whole == changes.size()) {
            log_line(server, "a change to " + uri + " while its whole text is awaited: ignored");
            return;
        }
        first = last_whole;
    }
    // One change is checked, then applied in place; several are applied to a
    // copy, each on the text the ones before it left.
    LspText copy;
    const int in_place = changes.size() - first == 1;
    // If a later change of several falls outside the text, the copy is thrown away and the
    // document keeps the text it had before the message, not a half-changed one.
    if (!in_place) copy = doc.text;
    LspText& work = in_place ? doc.text : copy;
    for (size_t k = first; k < changes.size(); ++k) {
        const json& change = changes[k];
        const json* range = optional_member(change, "range");
        if (range == nullptr) {
            // get_ref throws on anything but a string; the first loop has made sure of the type.
            text_set(work, change["text"].get_ref<const std::string&>());
            continue;
        }
        ByteRange bytes{};
        // Measured on `work`, so a range refers to the text as the changes before it in this
        // message left it.
        if (!range_offsets(server, work, *range, bytes)) {
            log_line(server, "a change to " + uri + " at version " + std::to_string(version) +
                                 " falls outside the document: the text is kept as it was until the whole text comes");
            // From here on publishing and requests pass the document by, and its version stays at
            // the last one that was applied in full.
            doc.needs_whole_text = 1;
            ask_for_whole_text(server, uri);
            return;
        }
        text_replace(work, bytes.start, bytes.end, change["text"].get_ref<const std::string&>());
    }
    if (!in_place) doc.text = std::move(copy);
    doc.version = version;
    // Reached with the flag set only when a whole text was applied. The flag is cleared first,
    // because stop_asking_for_whole_text looks at every document's flag, this one's included.
    if (doc.needs_whole_text) {
        doc.needs_whole_text = 0;
        stop_asking_for_whole_text(server);
    }
    changed(server, doc, now_ms);
}

void did_close(LspServer& server, const json& params) {
    const std::string uri = document_uri(params);
    if (server.documents.erase(uri) == 0) {
        log_line(server, "a close of " + uri + ", which is not open: ignored");
        return;
    }
    // The client keeps showing diagnostics until told otherwise; an empty list takes them away.
    notify(server, "textDocument/publishDiagnostics", json{{"uri", uri}, {"diagnostics", json::array()}});
    // The closed document may have been the last one waiting for its text.
    stop_asking_for_whole_text(server);
}

void did_save(LspServer& server, const json& params) {
    const std::string uri = document_uri(params);
    // Nothing else is done on a save: what is published follows from the changes, which have come
    // already.
    if (server.documents.count(uri) == 0) log_line(server, "a save of " + uri + ", which is not open: ignored");
}

// ---------------------------------------------------------------------------
// Requests

json initialize(LspServer& server, const json& params) {
    // Everything the client sent is checked before any field of the server is set, so a throw
    // leaves `initialized` at 0 and the client can send initialize again.
    if (!params.is_object()) throw BadParams{"params must be an object"};
    const json* capabilities = optional_member(params, "capabilities");
    if (capabilities != nullptr && !capabilities->is_object()) throw BadParams{"params.capabilities must be an object"};
    const json* general = capabilities ? optional_member(*capabilities, "general") : nullptr;
    const json* encodings = general ? optional_member(*general, "positionEncodings") : nullptr;
    if (encodings != nullptr && !encodings->is_array())
        throw BadParams{"params.capabilities.general.positionEncodings must be an array"};
    // The protocol's default, used when the client lists no encoding or none that is known here.
    PositionEncoding chosen = POSITIONS_UTF16;
    if (encodings != nullptr) {
        // The client lists them in the order it prefers.
        for (const json& name : *encodings) {
            if (!name.is_string()) throw BadParams{"params.capabilities.general.positionEncodings[] must be strings"};
            // Unknown names are passed over: for "utf-7", "utf-8" the second is found at index 1
            // and chosen.
            const auto known = std::find(std::begin(encoding_names), std::end(encoding_names), name.get<std::string>());
            if (known != std::end(encoding_names)) {
                chosen = static_cast<PositionEncoding>(known - std::begin(encoding_names));
                break;
            }
        }
    }
    const json* text_document = capabilities ? optional_member(*capabilities, "textDocument") : nullptr;
    const json* sync = text_document ? optional_member(*text_document, "synchronization") : nullptr;
    const json* dynamic = sync ? optional_member(*sync, "dynamicRegistration") : nullptr;
    if (dynamic != nullptr && !dynamic->is_boolean())
        throw BadParams{"params.capabilities.textDocument.synchronization.dynamicRegistration must be a boolean"};
    server.encoding = chosen;
    server.whole_text_registration = dynamic != nullptr && dynamic->get<bool>();
    // Since apply_settings warns instead of throwing, a bad level here still gives a successful
    // reply. The warning goes out ahead of that reply.
    if (const json* options = optional_member(params, "initializationOptions")) apply_settings(server, *options);
    server.initialized = 1;
    // Change 2 is Incremental: the client sends ranges, which did_change applies to the text it
    // holds. The encoding is named back because every later position, in both directions, is
    // counted in it.
    return json{
        {"capabilities",
         {{"positionEncoding", encoding_names[chosen]},
          {"textDocumentSync", {{"openClose", true}, {"change", 2}, {"save", {{"includeText", false}}}}},
          {"codeActionProvider", {{"codeActionKinds", json::array({"quickfix", source_action_kind})}}},
          {"documentFormattingProvider", true}}},
        {"serverInfo", {{"name", "glyphsort"}, {"version", GLYPHSORT_VERSION}}}};
}

// The open document a request names, analysed; null when it is stale.
LspDocument* requested_document(LspServer& server, const json& params, std::string& uri) {
    // Does not wait for the debounce: a request that comes in mid-burst analyses the current text
    // at once, and the later publish reuses that work.
    uri = document_uri(params);
    const auto found = server.documents.find(uri);
    if (found == server.documents.end()) throw BadParams{"the document " + uri + " is not open"};
    // Positions in a text that is out of step would point at the wrong characters, so callers
    // answer with an empty list.
    if (found->second.needs_whole_text) return nullptr;
    analyse(server, uri, found->second);
    return &found->second;
}

// Kinds are matched by whole dotted parts. "source" takes in "source.fixAll", as the character
// after the prefix is a dot; "source.fix" does not, as there it is "A". A null `only` wants
// everything. The entries must be strings, which code_action checks beforehand.
int kind_wanted(const json* only, const char* kind) {
    if (only == nullptr) return 1;
    const std::string k = kind;
    for (const json& wanted : *only) {
        const std::string& w = wanted.get_ref<const std::string&>();
        if (k == w || (k.size() > w.size() && k.compare(0, w.size(), w) == 0 && k[w.size()] == '.')) return 1;
    }
    return 0;
}

json code_action(LspServer& server, const json& params) {
    std::string uri;
    LspDocument* doc = requested_document(server, params, uri);
    const json& range = member(params, "range", "params");
    const json& context = member(params, "context", "params");
    const json* only = optional_member(context, "only");
    if (only != nullptr) {
        if (!only->is_array()) throw BadParams{"params.context.only must be an array"};
        for (const json& kind : *only)
            if (!kind.is_string()) throw BadParams{"params.context.only[] must be strings"};
    }
    const json* given = optional_member(context, "diagnostics");
    if (given != nullptr && !given->is_array()) throw BadParams{"params.context.diagnostics must be an array"};
    json actions = json::array();
    if (doc == nullptr) {
        // The range is still checked for its form, so a malformed request gets the same error
        // whether or not the document is out of step.
        position_value(member(range, "start", "range"), "range.start");
        position_value(member(range, "end", "range"), "range.end");
        return actions;
    }
    ByteRange asked{};
    if (!range_offsets(server, doc->text, range, asked)) throw BadParams{"params.range lies outside the document"};
    // The findings the client names, by their ranges, and those in the range.
    std::vector<int> chosen(doc->findings.size(), 0);
    for (size_t k = 0; k < doc->findings.size(); ++k) {
        const LspFinding& f = doc->findings[k];
        // Both ends count as touching, so that a cursor beside a finding is enough: an empty range
        // at 13 chooses a finding over [10, 13).
        chosen[k] = f.start <= asked.end && asked.start <= f.end;
    }
    if (given != nullptr) {
        for (const json& d : *given) {
            const json* r = optional_member(d, "range");
            ByteRange named{};
            // The client may name diagnostics of other tools or of an older version of the text.
            // Those without a place in it are passed over; they do not fail the request.
            if (r == nullptr || !range_offsets(server, doc->text, *r, named)) continue;
            for (size_t k = 0; k < doc->findings.size(); ++k)
                if (doc->findings[k].start == named.start && doc->findings[k].end == named.end) chosen[k] = 1;
        }
    }
    if (kind_wanted(only, "quickfix")) {
        // Two findings can share one edit, as when two letters of a cell are reported. The edit is
        // offered once, under the first chosen finding.
        std::vector<int> offered(doc->edits.size(), 0);
        for (size_t k = 0; k < doc->findings.size(); ++k) {
            const LspFinding& f = doc->findings[k];
            if (!chosen[k] || f.edit < 0 || offered[static_cast<size_t>(f.edit)]) continue;
            offered[static_cast<size_t>(f.edit)] = 1;
            const ByteEdit& e = doc->edits[static_cast<size_t>(f.edit)];
            // The finding is kept as JSON text for publish, so it is parsed again here, where it
            // has to be a member of a larger value.
            actions.push_back(json{{"title", quick_fix_title},
                                   {"kind", "quickfix"},
                                   {"isPreferred", true},
                                   {"diagnostics", json::array({json::parse(f.json)})},
                                   {"edit", {{"changes", {{uri, json::array({text_edit_json(server, doc->text, e)})}}}}}});
        }
    }
    // Covers the whole document whatever range was asked for, and is left out when there is
    // nothing to change.
    if (!doc->edits.empty() && kind_wanted(only, source_action_kind)) {
        json edits = json::array();
        for (const ByteEdit& e : doc->edits) edits.push_back(text_edit_json(server, doc->text, e));
        actions.push_back(json{{"title", source_action_title}, {"kind", source_action_kind},
                               {"edit", {{"changes", {{uri, edits}}}}}});
    }
    return actions;
}

json formatting(LspServer& server, const json& params) {
    std::string uri;
    LspDocument* doc = requested_document(server, params, uri);
    json edits = json::array();
    if (doc == nullptr) return edits;
    // The same edits as the source action's. An empty list tells the client that nothing changes.
    for (const ByteEdit& e : doc->edits) edits.push_back(text_edit_json(server, doc->text, e));
    return edits;
}

// ---------------------------------------------------------------------------
// Dispatch

void handle_request(LspServer& server, const json& id, const std::string& method, const json& params) {
    if (method == "initialize") {
        if (server.initialized) {
            respond_error(server, id, invalid_request, "initialize was already received");
            return;
        }
        // The result is built before respond is entered, so a throw from the handler leaves
        // nothing of a success reply in the output and only the error is sent. The other handlers
        // below rely on this too.
        respond(server, id, initialize(server, params));
        return;
    }
    if (!server.initialized) {
        respond_error(server, id, server_not_initialized, "the server was not initialized");
        return;
    }
    // Comes after the check on `initialized`; once shut down, the server answers every request
    // with an error and waits for exit.
    if (server.shut_down) {
        respond_error(server, id, invalid_request, "the server was shut down");
        return;
    }
    if (method == "shutdown") {
        server.shut_down = 1;
        // A success reply needs a result member, so null is sent rather than nothing.
        respond(server, id, nullptr);
    } else if (method == "textDocument/codeAction") {
        respond(server, id, code_action(server, params));
    } else if (method == "textDocument/formatting") {
        respond(server, id, formatting(server, params));
    } else {
        respond_error(server, id, method_not_found, "unknown method " + method);
    }
}

void handle_notification(LspServer& server, const std::string& method, const json& params, int64_t now_ms) {
    // Looked at before the state checks, so that exit works before initialize and after shutdown.
    // The status tells whether shutdown came first.
    if (method == "exit") {
        server.exited = 1;
        server.exit_status = server.shut_down ? 0 : 1;
        return;
    }
    // Dropped without a reply, since a notification has no id to answer to.
    if (!server.initialized || server.shut_down) return;
    if (method == "textDocument/didOpen") did_open(server, params, now_ms);
    else if (method == "textDocument/didChange") did_change(server, params, now_ms);
    else if (method == "textDocument/didClose") did_close(server, params);
    else if (method == "textDocument/didSave") did_save(server, params);
    else if (method == "workspace/didChangeConfiguration") {
        apply_settings(server, member(params, "settings", "params"));
        // Due at once, without the debounce. If the level did not change, the documents are still
        // marked as published and lsp_publish_due sends nothing.
        server.publish_at = now_ms;
        if (server.burst_began < 0) server.burst_began = now_ms;
    }
    // initialized, $/cancelRequest and the rest: nothing to do.
}

void handle_message(LspServer& server, const std::string& body, int64_t now_ms) {
    // Parsed without exceptions: a failure comes back as a discarded value, tested next.
    const json message = json::parse(body, nullptr, false);
    if (message.is_discarded()) {
        log_line(server, "a message that is not JSON (or holds a lone surrogate): refused");
        respond_error(server, nullptr, parse_error, "the message is not JSON");
        return;
    }
    if (!message.is_object()) {
        respond_error(server, nullptr, invalid_request, "a message must be a JSON object");
        return;
    }
    const auto id = message.find("id");
    const auto method = message.find("method");
    const int has_id = id != message.end();
    // A null id or one such as 1.5 is refused here, and the reply carries a null id.
    if (has_id && !id->is_string() && !id->is_number_integer()) {
        respond_error(server, nullptr, invalid_request, "id must be an integer or a string");
        return;
    }
    if (method == message.end()) {
        // A response to one of the server's requests, or nothing at all.
        if (!has_id || (message.find("result") == message.end() && message.find("error") == message.end()))
            respond_error(server, nullptr, invalid_request, "a message without a method");
        return;
    }
    if (!method->is_string()) {
        if (has_id) respond_error(server, *id, invalid_request, "method must be a string");
        else log_line(server, "a notification whose method is not a string: ignored");
        return;
    }
    const std::string& name = method->get_ref<const std::string&>();
    const auto found = message.find("params");
    static const json no_params = json::object();
    // Bound by reference to the message or to the shared empty object, so a long document text is
    // not copied here. With the empty object, a handler that needs a field reports it as missing.
    const json& params = found == message.end() ? no_params : *found;
    try {
        if (has_id) handle_request(server, *id, name, params);
        else handle_notification(server, name, params, now_ms);
    } catch (const BadParams& bad) {
        if (has_id) respond_error(server, *id, invalid_params, bad.message);
        else log_line(server, name + ": " + bad.message + ": ignored");
    } catch (const std::exception& failure) {
        // Out of memory, or a field of a kind nothing above looked for.
        if (has_id) respond_error(server, *id, internal_error, failure.what());
        else log_line(server, name + ": " + failure.what() + ": ignored");
    }
}

// Reads one header block from input[input_at...]: yields 1 with the body's
// length, 0 when more bytes are needed, -1 when the framing is lost.
int read_header(LspServer& server, size_t& header_end, size_t& body_length) {
    // Reads ahead without taking anything: input_at stays where it is, so when 0 is returned the
    // next call reads the same header from its beginning.
    size_t at = server.input_at;
    int64_t length = -1;
    for (;;) {
        const size_t feed = server.input.find('\n', at);
        if (feed == std::string::npos) {
            // Bounds how much is held while no line feed comes; it counts from the start of the
            // header block.
            if (server.input.size() - server.input_at > 65536) {
                log_line(server, "a header of more than 64 KiB: the message framing is lost");
                return -1;
            }
            return 0;
        }
        size_t end = feed;
        // Accepts a bare line feed as well as CR LF. The blank line that ends the block is then
        // empty either way.
        if (end > at && server.input[end - 1] == '\r') --end;
        const std::string line = server.input.substr(at, end - at);
        at = feed + 1;
        if (line.empty()) break;
        const size_t colon = line.find(':');
        std::string name = line.substr(0, colon == std::string::npos ? line.size() : colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        // Compared in lower case, since header names are not case-sensitive. Others, such as
        // Content-Type, are passed over.
        if (name != "content-length") continue;
        if (colon == std::string::npos) {
            log_line(server, "a Content-Length header without a value: the message framing is lost");
            return -1;
        }
        size_t v = colon + 1;
        while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
        size_t v_end = line.size();
        while (v_end > v && (line[v_end - 1] == ' ' || line[v_end - 1] == '\t')) --v_end;
        // -2 marks a value that is no number, while -1 means that no Content-Length has been seen
        // yet.
        if (v == v_end) length = -2;
        uint64_t value = 0;
        for (size_t k = v; k < v_end && length != -2; ++k) {
            // Digits stop being added once the value is over the limit, so it stays at or below
            // ten times the limit plus 9 and cannot overflow, however many digits come. The loop
            // goes on only to find characters that are not digits.
            if (line[k] < '0' || line[k] > '9') length = -2;
            else if (value <= lsp_body_limit) value = value * 10 + static_cast<uint64_t>(line[k] - '0');
        }
        if (length == -2) {
            log_line(server, "a Content-Length that is not a number: the message framing is lost");
            return -1;
        }
        if (value > lsp_body_limit) {
            log_line(server, "a message of more than 64 MiB: the message framing is lost");
            return -1;
        }
        length = static_cast<int64_t>(value);
    }
    if (length < 0) {
        log_line(server, "a header without Content-Length: the message framing is lost");
        return -1;
    }
    // Just past the blank line. "Content-Length: 5" with its CR LF and the blank line's takes 21
    // bytes, so the body of 5 bytes begins 21 after input_at.
    header_end = at;
    body_length = static_cast<size_t>(length);
    return 1;
}

}  // namespace

void lsp_take_input(LspServer& server, const char* bytes, size_t count, int64_t now_ms) {
    // Input may be split anywhere, even inside a header or a character. in_body and body_length
    // carry the state from one call to the next, and one call may complete several messages or
    // none.
    if (server.exited || server.framing_lost) return;
    server.input.append(bytes, count);
    for (;;) {
        if (!server.in_body) {
            size_t header_end = 0;
            const int got = read_header(server, header_end, server.body_length);
            // Without a length there is no telling where the next message begins, so all later
            // input is refused and the serving loop ends.
            if (got < 0) server.framing_lost = 1;
            if (got <= 0) break;
            server.input_at = header_end;
            server.in_body = 1;
        }
        if (server.input.size() - server.input_at < server.body_length) break;
        const std::string body = server.input.substr(server.input_at, server.body_length);
        // The state moves past the message before it is handled, so the next round begins at the
        // following header whatever the handler did.
        server.input_at += server.body_length;
        server.in_body = 0;
        handle_message(server, body, now_ms);
        if (server.exited) break;
    }
    // What was taken is let go once it is most of the buffer.
    if (server.input_at > 0 && server.input_at * 2 >= server.input.size()) {
        // Erasing moves the remaining bytes to the front. Waiting until at least half has been
        // taken means that no more bytes are moved than are let go.
        server.input.erase(0, server.input_at);
        server.input_at = 0;
    }
}

void lsp_publish_due(LspServer& server, int64_t now_ms, int idle, int force) {
    // A negative publish_at means that nothing is due.
    if (server.publish_at < 0) return;
    // Due time alone is not enough: if input has just come, more changes may follow. A long burst
    // is cut by its age instead, so that steady typing still brings fresh diagnostics.
    const int burst_over = idle && now_ms >= server.publish_at;
    const int burst_cut = server.burst_began >= 0 && now_ms - server.burst_began >= lsp_burst_limit_ms;
    if (!force && !burst_over && !burst_cut) return;
    // Both are reset before publishing, so the next change starts a new burst.
    server.publish_at = -1;
    server.burst_began = -1;
    if (server.exited || server.shut_down) return;
    for (auto& entry : server.documents) {
        // Only documents changed since their last publish are sent. One that waits for its whole
        // text stays unpublished, and the change that brings the text sets a new time.
        if (entry.second.published || entry.second.needs_whole_text) continue;
        try {
            publish(server, entry.first, entry.second);
        } catch (const std::exception& failure) {
            log_line(server, "the diagnostics of " + entry.first + " could not be made: " + failure.what());
            // Counted as published, so the same failure is not met again at each later publish;
            // the next change to the document clears the mark. The other documents still get their
            // turn.
            entry.second.published = 1;
        }
    }
}
