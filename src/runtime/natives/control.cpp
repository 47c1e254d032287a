// Conditionals, non-local exits and evaluation on demand. Break, return and
// throw are error! values of codes 0..2 handed back through ordinary returns.
#include "runtime/natives/control.h"
#include "runtime/natives/system.h"
#include "runtime/natives/test_steps.h"

#include "runtime/context.h"
#include "runtime/errors.h"
#include "runtime/do_script.h"
#include "runtime/eval.h"
#include "runtime/eval_step.h"
#include "runtime/load_script.h"
#include "runtime/scan.h"
#include "runtime/stack.h"
#include "runtime/symbols.h"

namespace {

Value* run(const Value& block) { return do_block(series_of(block), index_of(block)); }

// Builds the exit as an error! in the shared result cell without raising it, so callers up the
// chain have to test for T_ERROR and hand it on.
Value* exit_value(int code, const Value& arg1, const Value* arg2) {
    *result_value = *build_error(code, &arg1, arg2, nullptr);
    return result_value;
}


bool texts_equal_folded(const Value& a, const Value& b) {
    const Series* sa = series_of(a);
    const Series* sb = series_of(b);
    const uint32_t n = units_left(sa, index_of(a));
    if (n != units_left(sb, index_of(b))) return false;
    const uint8_t* pa = bytes_at(sa, index_of(a));
    const uint8_t* pb = bytes_at(sb, index_of(b));
    for (uint32_t i = 0; i < n; i++)
        if (upper_case_table[pa[i]] != upper_case_table[pb[i]]) return false;
    return true;
}

// Equality of a switch key, letters folded: texts by their bytes, words by
// their canonical symbols, integers and decimals across, anything else by
// datatype and payload.
bool switch_matches(const Value& a, const Value& b) {
    if (is_string_type(a.type) && is_string_type(b.type)) return texts_equal_folded(a, b);
    if (is_word_type(a.type) && is_word_type(b.type))
        return canonical_symbol(word_symbol(a)) == canonical_symbol(word_symbol(b));
    if ((a.type == T_INTEGER || a.type == T_DECIMAL) && (b.type == T_INTEGER || b.type == T_DECIMAL)) {
        const double x = a.type == T_INTEGER ? as_integer(a) : as_decimal(a);
        const double y = b.type == T_INTEGER ? as_integer(b) : as_decimal(b);
        return x == y;
    }
    // Folds only the low byte, as the table is indexed by a byte, and compares the higher bits
    // exactly: 0x161 never matches 0x61.
    if (a.type == T_CHAR && b.type == T_CHAR)
        return upper_case_table[as_char(a) & 0xFF] == upper_case_table[as_char(b) & 0xFF] && (as_char(a) >> 8) == (as_char(b) >> 8);
    return same_cell(a, b);
}

// Appends the composed cells of block to out and returns null, or returns the break, return or
// throw value that stopped it, leaving out partly filled. The caller must have out on the protect
// stack, since parens run script code that may collect. From a (1 + 2) (reduce [4 5]) comes a 3 4
// 5, or a 3 [4 5] when only is set.
Value* compose_into(Series* out, Series* block, uint32_t index, bool deep, bool only) {
    check_stack();
    for (uint32_t i = index; i < block->tail; i++) {
        // Copied out because a paren may change the block and move its cells; the tail is read
        // anew at each step for the same reason.
        const Value v = *block_at(block, i);
        if (v.type == T_PAREN) {
            Value* r = do_block(series_of(v), index_of(v));
            if (is_throw_value(*r)) return r;
            const Value got = *r;
            if (got.type == T_UNSET) continue;
            GcHold hold;  // the result may be the only reference to a new series
            if (got.type == T_BLOCK && !only) {
                const Series* b = series_of(got);
                for (uint32_t k = index_of(got); k < b->tail; k++) append_value(out, *block_at(b, k));
            } else {
                append_value(out, got);
            }
        } else if (v.type == T_BLOCK && deep) {
            Series* inner = make_series(units_left(series_of(v), index_of(v)) + 1, sizeof(Value));
            set_end(*block_at(inner, 0));
            // Protected before the recursion, which may run code; nothing is popped here, as
            // native_compose restores the depth for all levels at once.
            save_series(inner);
            if (Value* r = compose_into(inner, series_of(v), index_of(v), deep, only)) return r;
            Value nested;
            set_series(nested, T_BLOCK, series_id(inner));
            append_value(out, nested);
        } else {
            append_value(out, v);
        }
    }
    return nullptr;
}

// Without next the text runs whole as a script. With it, the text is loaded and its first
// expression evaluated, so the position in the answer points into the loaded block, not into the
// string.
Value* do_text(const Value& text, bool next) {
    const Series* s = series_of(text);
    if (!next) return do_script_text(bytes_at(s, index_of(text)), units_left(s, index_of(text)));
    LoadRequest no_header{LOAD_NO_HEADER, 0};
    Value header;
    const Value scanned =
        *load_script(bytes_at(s, index_of(text)), units_left(s, index_of(text)), &header, false, &no_header);
    const uint32_t depth = protect_depth();
    save_value(scanned);
    Series* code = series_of(scanned);
    bind_global(block_data(code));
    Value* r = next ? do_next(code, 0, T_BLOCK) : do_block(code, 0);
    restore_protect_depth(depth);
    return r;
}

// A path whose first element names a function calls it with the rest of the
// path as refinements; any other path is evaluated like a one-value block.
Value* do_path(const Value& path, Cursor& cursor) {
    const Series* p = series_of(path);
    const uint32_t first = index_of(path);
    if (first < p->tail) {
        const Value head = *block_at(p, first);
        if (head.type == T_WORD && word_is_bound(head)) {
            const Value fn = *get_word_value(head);
            if (is_function_type(fn.type) && fn.type != T_ROUTINE) {
                // The refinements start after the head, while the arguments come from the caller's
                // cursor, that is from the cells after do's own argument.
                const Cursor refinements{series_of(path), first + 1};
                return call_function(fn, cursor, &head, &refinements);
            }
        }
    }
    Series* one = make_block(&path, 1);
    const uint32_t depth = protect_depth();
    save_series(one);
    Value* r = do_block(one, 0);
    restore_protect_depth(depth);
    return r;
}

}  // namespace

Value* do_next(Series* block, uint32_t index, uint8_t type) {
    Cursor c{block, index < block->tail ? index : block->tail};
    Value* r = eval_next(c, false);
    // A raised error becomes a C++ exception here, while break, return and throw values are handed
    // back unwrapped.
    if (is_raised_error(*r)) throw ScriptError{*r};
    if (is_throw_value(*r)) return r;
    const Value got = *r;
    GcHold hold;  // the result may be the only reference to a new series
    Value pair[2];
    pair[0] = got;
    // The position keeps the caller's type, so a paren stays a paren; for [1 + 2 3] at index 0 the
    // pair is 3 and the block at index 3.
    set_series(pair[1], type, series_id(block), c.index);
    Series* out = make_block(pair, 2);
    set_series(*block_result, T_BLOCK, series_id(out));
    return block_result;
}

// ---- conditionals ----------------------------------------------------------

Value* native_all(Value* args, Cursor&) { return test_steps<true>(series_of(args[0]), index_of(args[0])); }

Value* native_any(Value* args, Cursor&) { return test_steps<false>(series_of(args[0]), index_of(args[0])); }

Value* native_if(Value* args, Cursor&) {
    if (is_truthy(args[0])) return run(args[1]);
    if (is_truthy(args[2])) return run(args[3]);
    return none_value;
}

Value* native_either(Value* args, Cursor&) { return run(is_truthy(args[0]) ? args[1] : args[2]); }

Value* native_unless(Value* args, Cursor&) { return is_truthy(args[0]) ? none_value : run(args[1]); }

// Walks conditions and bodies with one cursor, each evaluated as one expression. Without /all the
// first true condition decides the answer; with it, each true one runs its body and the last
// result is answered.
Value* native_case(Value* args, Cursor&) {
    const bool all = is_truthy(args[1]);
    Cursor c{series_of(args[0]), index_of(args[0])};
    // Must be declared before the kept value: it records the protect depth without that slot, so
    // leaving the function in any way drops the slot.
    StackScope scope;
    KeptValue last(*none_value);  // more conditions run before it is answered
    while (!is_end(*c.cell())) {
        Value* cond = block_step(c);
        if (cond->type == T_ERROR) return cond;
        if (cond->type == T_UNSET) raise_error(ERR_NO_RETURN);
        if (!is_truthy(*cond)) {
            // A false condition skips exactly one cell unevaluated: in [1 > 2 [a] true [b]] the
            // condition ends before index 3 and the next one starts at 4.
            if (!is_end(*c.cell())) c.index++;
            continue;
        }
        if (is_end(*c.cell())) return true_value;
        Value* r = block_step(c);
        // A body that evaluates to a block is run, so a word holding a block works as well as a
        // literal one.
        if (r->type == T_BLOCK) r = run(*r);
        if (r->type == T_ERROR) return r;
        if (r->type == T_UNSET) r = true_value;
        if (!all) return r;
        last.set(*r);
    }
    return answer_value(last.get());
}

Value* native_switch(Value* args, Cursor&) {
    const Value key = args[0];
    const bool all = is_truthy(args[4]);
    const Series* cases = series_of(args[1]);
    bool matched = false;
    StackScope scope;
    KeptValue last(*none_value);  // more cases run before it is answered
    for (uint32_t i = index_of(args[1]); i < cases->tail; i++) {
        const Value candidate = *block_at(cases, i);
        if (candidate.type == T_BLOCK || !switch_matches(key, candidate)) continue;
        matched = true;
        // Several keys may share the next block: in [1 2 [a]] key 1 at index 0 finds its body at
        // index 2.
        uint32_t b = i + 1;
        while (b < cases->tail && block_at(cases, b)->type != T_BLOCK) b++;
        // No body follows, yet matched is set, so the answer is the last result, none at first,
        // and not the default.
        if (b >= cases->tail) break;
        const Value body = *block_at(cases, b);
        Value* r = run(body);
        if (!all || r->type == T_ERROR) return r;
        last.set(*r);
        // Resumes after the body, so with /all a body runs once even if two of its keys match.
        i = b;
    }
    if (matched) return answer_value(last.get());
    if (!is_truthy(args[2])) return none_value;
    if (args[3].type == T_BLOCK) return run(args[3]);
    return answer_value(args[3]);
}

Value* native_not(Value* args, Cursor&) { return is_truthy(args[0]) ? false_value : true_value; }

Value* native_comment(Value*, Cursor&) { return unset_value; }

Value* native_else(Value*, Cursor&) { raise_error(ERR_ELSE_GONE); }

// ---- exits -------------------------------------------------------------------

Value* native_break(Value* args, Cursor&) {
    return exit_value(0, is_truthy(args[0]) ? args[1] : *unset_value, nullptr);
}

Value* native_return(Value* args, Cursor&) { return exit_value(1, args[0], nullptr); }

Value* native_exit(Value*, Cursor&) { return exit_value(1, *unset_value, nullptr); }

Value* native_throw(Value* args, Cursor&) {
    // The second error field holds the name; unset there marks an unnamed throw, which
    // native_catch tells by its not being a word.
    return exit_value(2, args[0], is_truthy(args[1]) ? &args[2] : unset_value);
}

Value* native_catch(Value* args, Cursor&) {
    Value* r = run(args[0]);
    if (r->type != T_ERROR || error_code(*r) != 2) return r;
    const Value* thrown = error_field(*r, ERROR_ARG1);
    // Without /name any throw is caught, named or not; with it, an unnamed throw passes on.
    if (!is_truthy(args[1])) return thrown ? answer_value(*thrown) : unset_value;
    const Value* name = error_field(*r, ERROR_ARG2);
    if (!name || !is_word_type(name->type)) return r;
    const Value& wanted = args[2];
    const bool caught = wanted.type == T_BLOCK
                            ? find_word_in_block(*name, value_at(wanted)) != 0
                            : is_word_type(wanted.type) &&
                                  canonical_symbol(word_symbol(wanted)) == canonical_symbol(word_symbol(*name));
    if (!caught) return r;
    return thrown ? answer_value(*thrown) : unset_value;
}

Value* native_try(Value* args, Cursor&) { return try_block(series_of(args[0]), index_of(args[0]), false); }

// ---- evaluation --------------------------------------------------------------

Value* native_do(Value* args, Cursor& cursor) {
    Value v = args[0];
    // Looked up once only: a word naming a block runs the block, but a word whose value is another
    // word answers that word.
    if (v.type == T_WORD) v = *get_word_value(v);
    const bool next = is_truthy(args[3]);
    switch (v.type) {
    case T_BLOCK:
    case T_PAREN:
        return next ? do_next(series_of(v), index_of(v), v.type) : do_block(series_of(v), index_of(v));
    case T_PATH:
        return do_path(v, cursor);
    case T_STRING:
        return do_text(v, next);
    case T_FILE:
    case T_URL:
        return do_script(v, is_truthy(args[1]) ? args[2] : *none_value, next);
    case T_NATIVE:
    case T_ACTION:
    case T_OP:
    case T_FUNCTION:
        // The function's arguments are not in args: it takes them from the caller's cursor, after
        // do's own.
        return call_function(v, cursor, nullptr, nullptr);
    case T_ROUTINE:
        if (!routine_hook) raise_error(ERR_FEATURE_NA);
        return routine_hook(v, cursor);
    case T_EVENT:
        if (!event_hook) raise_error(ERR_FEATURE_NA);
        return event_hook(v);
    default:
        return answer_value(v);
    }
}

Value* native_reduce(Value* args, Cursor&) {
    const Value& v = args[0];
    if (is_truthy(args[1])) {
        // /only demands a block, while plain reduce answers any other value as it is.
        if (v.type != T_BLOCK) raise_invalid_arg(v);
        return reduce_only(series_of(v), index_of(v), &args[2], nullptr);
    }
    if (v.type != T_BLOCK) return answer_value(v);
    return reduce_block(series_of(v), index_of(v));
}

Value* native_compose(Value* args, Cursor&) {
    const Value v = args[0];
    if (v.type != T_BLOCK) return answer_value(v);
    const uint32_t depth = protect_depth();
    Series* out = make_series(units_left(series_of(v), index_of(v)) + 1, sizeof(Value));
    set_end(*block_at(out, 0));
    save_series(out);
    Value* thrown = compose_into(out, series_of(v), index_of(v), is_truthy(args[1]), is_truthy(args[2]));
    // Drops out and every nested block together. Nothing may allocate between here and storing out
    // in block_result, which makes it reachable again.
    restore_protect_depth(depth);
    if (thrown) return thrown;
    set_series(*block_result, T_BLOCK, series_id(out));
    return block_result;
}
