// Google Benchmark micro-benchmarks for the per-byte pieces, over real text
// from examples/ repeated to 1 MiB. Throughput is reported in bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "canonical_run.h"
#include "cell.h"
#include "char_class.h"
#include "check_pass.h"
#include "pair_rules.h"
#include "tis_unicode.h"
#include "unit_writer.h"
#include "utf8_encode_fast.h"
#include "utf8_fast.h"
#include "utf8_reader.h"

namespace {

std::string real_text() {
    std::string piece;
    for (const char* name : {"/sample.tis", "/mistyped.fixed.tis"}) {
        FILE* f = fopen((std::string(EXAMPLES_DIR) + name).c_str(), "rb");
        if (f == nullptr) continue;
        char block[4096];
        size_t got;
        while ((got = fread(block, 1, sizeof block, f)) > 0) piece.append(block, got);
        fclose(f);
    }
    std::string text;
    while (text.size() < (1u << 20)) text += piece;
    return text;
}

const std::string& text() {
    static const std::string t = real_text();
    return t;
}

void class_lookup(benchmark::State& state) {
    const std::string& t = text();
    for (auto _ : state) {
        unsigned sum = 0;
        for (char c : t) sum += char_class(static_cast<uint8_t>(c));
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
BENCHMARK(class_lookup);

void pair_test(benchmark::State& state) {
    const std::string& t = text();
    Strictness level = static_cast<Strictness>(state.range(0));
    for (auto _ : state) {
        unsigned accepted = 0;
        uint8_t previous = 0;
        for (char c : t) {
            accepted += pair_accepted(previous, static_cast<uint8_t>(c), level);
            previous = static_cast<uint8_t>(c);
        }
        benchmark::DoNotOptimize(accepted);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
BENCHMARK(pair_test)->Arg(1)->Arg(2);

// One drain of a ring of 200 bytes, in fix mode, the output thrown away.
void check_pass_drain(benchmark::State& state) {
    const std::string& t = text();
    std::vector<uint8_t> storage(1024);
    ByteRing ring{0, 0, 1024, storage.data()};
    CheckState check;
    FILE* sink = fopen("/dev/null", "w");
    UnitWriter writer = tis620_writer(sink);
    Reporter reporter = plain_reporter(sink);
    size_t at = 0;
    for (auto _ : state) {
        for (int i = 0; i < 200; ++i) ring_push(ring, static_cast<uint8_t>(t[at + i]));
        at = at + 400 < t.size() ? at + 200 : 0;
        check_pass(check, ring, STRICTNESS_STRICT, writer, reporter);
    }
    fclose(sink);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 200));
}
BENCHMARK(check_pass_drain);

// cell_add and the flushes over real text, as the fix stage calls them.
void cell_add_and_flush(benchmark::State& state) {
    const std::string& t = text();
    std::vector<uint8_t> storage(1024);
    ByteRing ring{0, 0, 1024, storage.data()};
    for (auto _ : state) {
        Cell cell{};
        for (char c : t) {
            uint8_t byte = static_cast<uint8_t>(c);
            CellAction action = cell_add(cell, byte);
            if (action == CELL_NEW || action == CELL_PASS) {
                if (!cell_flush(cell, ring)) cell_reset(cell);
                if (action == CELL_NEW) cell_add(cell, byte);
            }
            ring.read_index = ring.write_index;  // the bytes are not looked at
        }
        benchmark::DoNotOptimize(ring.write_index);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
BENCHMARK(cell_add_and_flush);

// The canonical-run scan over text typed in canonical order (the fixed
// example, repeated), as fix mode calls it: up to a drain 200 bytes on, then
// on from where the scan settled.
void canonical_scan_drains(benchmark::State& state) {
    static const std::string clean = [] {
        std::string piece;
        FILE* f = fopen(EXAMPLES_DIR "/mistyped.fixed.tis", "rb");
        if (f != nullptr) {
            char block[4096];
            size_t got;
            while ((got = fread(block, 1, sizeof block, f)) > 0) piece.append(block, got);
            fclose(f);
        }
        std::string whole;
        while (!piece.empty() && whole.size() < (1u << 20)) whole += piece;
        return whole;
    }();
    const uint8_t* const bytes = reinterpret_cast<const uint8_t*>(clean.data());
    for (auto _ : state) {
        size_t at = 0;
        while (at + 200 <= clean.size()) {
            CanonicalScan scan{bytes + at, clean.size() - at};
            canonical_scan_set_level(scan, STRICTNESS_BASIC);
            canonical_scan(scan, 200);
            benchmark::DoNotOptimize(scan.state);
            at += scan.settled_end > 0 ? scan.settled_end : 1;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * clean.size()));
}
BENCHMARK(canonical_scan_drains);

// The UTF-8 form of the real text.
const std::string& utf8_text() {
    static const std::string t = [] {
        std::string out;
        for (char c : text()) {
            uint8_t form[3];
            out.append(reinterpret_cast<const char*>(form), utf8_of_unit(static_cast<uint8_t>(c), form));
        }
        return out;
    }();
    return t;
}

// Each version of the decoder's fast path by itself (Arg: 0 scalar, 1 SSE2,
// 2 AVX2), over the UTF-8 form of the text, 16 KiB at a time as the
// program decodes it; throughput in input bytes.
void utf8_fast_path(benchmark::State& state) {
    const std::string& t = utf8_text();
    Utf8FastVersions version = utf8_fast_version(static_cast<int>(state.range(0)));
    if (version.decode == nullptr) {
        state.SkipWithError("not on this processor");
        return;
    }
    state.SetLabel(version.name);
    std::vector<uint8_t> units(16384 + 64);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(t.data());
    for (auto _ : state) {
        size_t taken = 0;
        for (size_t at = 0; at + 16384 <= t.size(); at += 16384) taken += version.decode(bytes + at, 16384, units.data()).consumed;
        benchmark::DoNotOptimize(taken);
        benchmark::DoNotOptimize(units.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (t.size() / 16384 * 16384)));
}
BENCHMARK(utf8_fast_path)->Arg(0)->Arg(1)->Arg(2);

// The whole block decoder, the version chosen for this processor.
void utf8_block_decode(benchmark::State& state) {
    const std::string& t = utf8_text();
    std::vector<uint8_t> units(16384 + 1 + utf8_unit_slack);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(t.data());
    for (auto _ : state) {
        Utf8Reader reader;
        size_t at = 0;
        while (at < t.size()) {
            size_t take = t.size() - at < 16384 ? t.size() - at : 16384;
            at += utf8_decode(reader, bytes + at, take, units.data(), nullptr).consumed;
        }
        benchmark::DoNotOptimize(units.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
BENCHMARK(utf8_block_decode);

// Each version of the encoder's blocks by itself (Arg: 0 plain, 1 SSSE3), over the text's units 200 at a time, as a drain hands them to
// the writer (each a span: its blocks and its last units); throughput in
// units.
void utf8_encode_blocks(benchmark::State& state) {
    const std::string& t = text();
    const Utf8EncodeFastVersions version = utf8_encode_fast_version(static_cast<int>(state.range(0)));
    if (version.encode == nullptr) {
        state.SkipWithError("not on this processor");
        return;
    }
    state.SetLabel(version.name);
    std::vector<uint8_t> out(4 * 200 + 64);
    const uint8_t* units = reinterpret_cast<const uint8_t*>(t.data());
    for (auto _ : state) {
        size_t written = 0;
        for (size_t at = 0; at + 200 <= t.size(); at += 200) {
            written += version.encode_span(units + at, 200, out.data()).written;
        }
        benchmark::DoNotOptimize(written);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (t.size() / 200 * 200)));
}
BENCHMARK(utf8_encode_blocks)->Arg(0)->Arg(1);

// The block encoder: the text's units written as UTF-8 to /dev/null.
void utf8_block_encode(benchmark::State& state) {
    const std::string& t = text();
    std::vector<ForeignChar> entries(4);
    std::vector<uint8_t> buffer(writer_buffer_size + writer_buffer_slack);
    FILE* sink = fopen("/dev/null", "w");
    std::string units = t;
    for (char& c : units)
        if (is_stand_in(static_cast<uint8_t>(c))) c = ' ';
    UnitWriter writer = utf8_writer(sink, entries.data(), 4, buffer.data());
    for (auto _ : state) writer_accept(writer, reinterpret_cast<const uint8_t*>(units.data()), units.size());
    fclose(sink);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * units.size()));
}
BENCHMARK(utf8_block_encode);

}  // namespace

BENCHMARK_MAIN();
