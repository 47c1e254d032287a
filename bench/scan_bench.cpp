// Scanner throughput over a generated 10 MB script of mixed values.
#include <benchmark/benchmark.h>

#include <string>

#include "runtime/context.h"
#include "runtime/eval.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/scan.h"
#include "runtime/symbols.h"

namespace {

std::string generated_script(size_t bytes) {
    // Each line ends in a newline, which also closes the comment in the last one; without it the
    // following line would be swallowed.
    const char* const lines[] = {
        "print-line: func [text [string!] /local n] [n: length? text print text]\n",
        "data: [1 2.5 $3.00 10x20 1.2.3 12-Dec-2026 10:30:00 #\"a\" \"a string\" {braced}]\n",
        "url: http://example.com/path file: %/home/ann/notes.txt mail: ann@example.com\n",
        "obj/field/:index: 42 'lit-word :get-word /refinement <tag> #issue #{DEADBEEF}\n",
        "either x > 10 [append result x * 2] [insert tail result negate x] ; a comment\n",
    };
    std::string text;
    // The loop adds whole lines, so the text passes the target by less than one line; the 128
    // spare bytes cover that without reallocating.
    text.reserve(bytes + 128);
    for (size_t i = 0; text.size() < bytes; i++) text += lines[i % 5];
    return text;
}

void BM_ScanTenMegabytes(benchmark::State& state) {
    init_memory();
    init_evaluator();
    const std::string text = generated_script(10u << 20);
    for (auto _ : state) {
        // Dropping back to this depth after the scan lets go of the scanned block, so
        // recycle_memory can reclaim it; otherwise blocks would pile up with every iteration.
        const uint32_t depth = protect_depth();
        benchmark::DoNotOptimize(scan_source(text.c_str()));
        restore_protect_depth(depth);
        state.PauseTiming();  // the collection of the scanned block is not the scanner's work
        recycle_memory();
        state.ResumeTiming();
    }
    // Counts the real text length, which can slightly exceed 10485760.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ScanTenMegabytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
