// The cost of one evaluation step and of one function call.
#include <benchmark/benchmark.h>

#include "runtime/context.h"
#include "runtime/errors.h"
#include "runtime/eval.h"
#include "runtime/symbols.h"

namespace {

// Only what the measured code needs: integer addition behind the + operator.
Value* add_integers(Value* args, int) {
    int32_t sum;
    // A sum outside 32 bits is refused: 2147483647 + 1 raises ERR_OVERFLOW instead of wrapping
    // round.
    if (__builtin_add_overflow(as_integer(args[0]), as_integer(args[1]), &sum)) raise_error(ERR_OVERFLOW);
    set_integer(*result_value, sum);
    return result_value;
}

Value* func_native(Value* args, Cursor&) { return make_function(args[0], args[1], global_context); }

Value word(uint8_t type, const char* name) {
    Value w;
    set_unbound_word(w, type, intern_symbol(name));
    return w;
}

// Inner blocks are built before the outer one. save_value keeps each block from the collector, and
// nothing here restores the protect depth, so the blocks outlive the calls that build them.
Value block_of(std::initializer_list<Value> values) {
    Series* s = make_block(values.begin(), static_cast<uint32_t>(values.size()));
    Value b;
    set_series(b, T_BLOCK, series_id(s));
    save_value(b);
    return b;
}

Value integer(int32_t n) {
    Value v;
    set_integer(v, n);
    return v;
}

void define(const char* name, const Value& v) {
    Value w = word(T_WORD, name);
    // The next line dereferences the lookup unchecked, so the word needs its global slot by then.
    bind_word_global(w);
    *find_global_value(word_symbol(w)) = v;
}

struct World {
    World() {
        init_memory();
        init_evaluator();
        init_datatype_table();
        datatype_action_table[T_INTEGER] = add_integers;
        define("+", *make_native_value(block_of({word(T_WORD, "a"), word(T_WORD, "b")}), A_ADD, T_OP));
        define("func", *make_native_value(block_of({word(T_WORD, "spec"), word(T_WORD, "body")}),
                                          register_native(func_native), T_NATIVE));
        define("n", integer(1));
        // Spells inc: func [x] [x + 1] as cells. Running it calls func and stores the function, so
        // + and func must be defined first.
        const Value f = block_of({word(T_SET_WORD, "inc"), word(T_WORD, "func"), block_of({word(T_WORD, "x")}),
                                  block_of({word(T_WORD, "x"), word(T_WORD, "+"), integer(1)})});
        bind_global(value_at(f));
        do_block(series_of(f), 0);
    }
};

World& world() {
    // The library may enter a benchmark function several times to settle its iteration count; the
    // static limits the runtime's set-up to the first call.
    static World w;
    return w;
}

// One step: a word read by index.
void BM_WordStep(benchmark::State& state) {
    world();
    const Value code = block_of({word(T_WORD, "n")});
    bind_global(value_at(code));
    for (auto _ : state) {
        // eval_next advances the cursor, so each iteration starts a fresh one at index 0.
        Cursor c{series_of(code), 0};
        benchmark::DoNotOptimize(eval_next(c));
    }
}
BENCHMARK(BM_WordStep);

// One infix operation: two steps and an operator call.
void BM_Infix(benchmark::State& state) {
    world();
    // With n at 1 this gives 2; nothing writes n, so every iteration does the same work.
    const Value code = block_of({word(T_WORD, "n"), word(T_WORD, "+"), integer(1)});
    bind_global(value_at(code));
    for (auto _ : state) {
        Cursor c{series_of(code), 0};
        benchmark::DoNotOptimize(eval_next(c));
    }
}
BENCHMARK(BM_Infix);

// One call of a function! whose body is one infix operation.
void BM_FunctionCall(benchmark::State& state) {
    world();
    // Gives 2 as well. The body has the shape of BM_Infix's block, so the gap between the two
    // timings is roughly the cost of the call.
    const Value code = block_of({word(T_WORD, "inc"), integer(1)});
    bind_global(value_at(code));
    for (auto _ : state) {
        Cursor c{series_of(code), 0};
        benchmark::DoNotOptimize(eval_next(c));
    }
}
BENCHMARK(BM_FunctionCall);

}  // namespace

BENCHMARK_MAIN();
