// A plan lists a block's expressions by shape: a chain of literals, words
// and parens joined by operators, a call of a function! by a word, a
// conditional by a word with literal blocks, or a general expression from
// which the rest of the block takes the general steps. Each shape keeps the
// cells it reads by their index in the block, so the plan holds while the
// block's stamp is the one it was made at; the values of words are read at
// each run, and a called word's value is compared with the copy taken when
// the plan was made. A shape's values are found before anything is counted,
// so a shape that cannot be taken flat hands over to the general steps at
// its first cell, and after anything that ran code the block's stamp is
// checked before the plan goes on.
#include "runtime/plan.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "runtime/call_args.h"

namespace {

constexpr uint32_t NO_BLOCK = UINT32_MAX;
constexpr uint32_t MAX_ARGS = 4;
constexpr uint32_t MAX_NESTING = 16;

enum TermKind : uint8_t { TERM_LITERAL, TERM_WORD, TERM_PAREN };

// One operand; each term of a chain after the first follows its operator's word.
struct Term {
    uint32_t at;
    TermKind kind;
    uint32_t block;        // a paren's block plan
    uint32_t index;        // a word's index in its frame
    const Value* global;   // a global word's cell, which never moves (else null)
    Series* values;        // another word's frame's values (a frame keeps its series for life)
    const Value* op;       // the global cell of the operator word before it (else null)
    const struct BlockPlan* paren;
};

// A chain's terms; the commonest, a word and an integer literal after its
// operator, has the literal at hand.
struct Chain {
    uint32_t first, count;
    const Term* terms;
    bool literal_right;
    int32_t literal;
};

// A value the countdown counts: where the general step leaves the position,
// the calls it counts with it, and those counted before it in its shape.
struct Step {
    uint32_t at, calls, calls_before;
};

enum ExprKind : uint8_t { EXPR_GENERAL, EXPR_CHAIN, EXPR_CALL, EXPR_CONDITIONAL };

struct Expr {
    ExprKind kind;
    ConditionalKind conditional;
    uint8_t start;         // the type of its first cell, for the block's error rule
    uint8_t arg_count;     // a call's arguments
    bool reads_callee;     // an argument reads a word of the called function's own frame
    uint32_t at, end;
    uint32_t first_step, step_count, calls, last_at;  // the values before the call or the chosen block
    uint32_t chain;        // the chain, the condition, or the first argument's chain
    uint32_t blocks[2];    // a conditional's blocks' plans
    const Chain* chains;
    const Step* steps;
    const struct BlockPlan* chosen[2];
    Value called;          // the called word's value when the plan was made
    const Value* global;   // the called word's cell when it is global
    // The called function's frame flags then (its shape). Only a collection
    // frees the ids a value is made of, which may then come back in a new
    // value of another shape: after one, the shape is checked again and its
    // typesets taken anew.
    uint32_t frame_flags;
    Frame* node;  // the called value's frame (frames never move)
    mutable uint32_t checked;  // the collection count at the last check
    mutable const uint64_t* typesets;
};

struct BlockPlan {
    Series* series;
    uint32_t stamp, index;
    uint32_t first_expr, expr_count;
    ExprKind only;       // the kind of its one expression (general for more)
    uint32_t lone_term;  // the term of a block of one literal or word (else NO_BLOCK)
    const Expr* exprs;
    const Term* lone;
    bool general;  // its first expression is general: its run is the block run
};

}  // namespace

struct Plan {
    std::vector<BlockPlan> blocks;  // the body first
    std::vector<Expr> exprs;
    std::vector<Chain> chains;
    std::vector<Term> terms;
    std::vector<Step> steps;
    SeriesId body;
    uint32_t active = 0;  // runs under way, which keep it from being replaced
};

namespace {

// A plan under way is not freed when its table entry is taken by another body.
struct ActiveRun {
    Plan* plan;
    explicit ActiveRun(Plan* p) : plan(p) { p->active++; }
    ~ActiveRun() { plan->active--; }
    ActiveRun(const ActiveRun&) = delete;
    ActiveRun& operator=(const ActiveRun&) = delete;
};

inline const uint64_t* frame_typesets(const Frame* node) {
    return reinterpret_cast<const uint64_t*>(series_at(node->types)->data);
}

inline bool op_word_at(const Value* cells, uint32_t i) {
    return cells[i].type == T_WORD && is_op_word_symbol(word_symbol(cells[i]));
}

inline const Value* global_cell(const Value& word) {
    return word_frame(word) == global_context ? global_values + word_index(word) : nullptr;
}

// ---- making a plan --------------------------------------------------------

struct Builder {
    Plan& plan;

    bool term(const Value* cells, uint32_t i, bool parens, uint32_t nesting, Term& t) {
        const Value& c = cells[i];
        t = Term{i, TERM_LITERAL, NO_BLOCK, 0, nullptr, nullptr,
                 i > 0 && op_word_at(cells, i - 1) ? global_cell(cells[i - 1]) : nullptr, nullptr};
        if (is_self_value(c.type)) return true;
        if (c.type == T_WORD && word_is_bound(c) && is_plain_word_value(bound_slot(c)->type)) {
            t.kind = TERM_WORD;
            t.index = word_index(c);
            t.global = global_cell(c);
            if (!t.global) t.values = frame_values(word_frame(c));
            return true;
        }
        if (!parens || c.type != T_PAREN) return false;
        t.kind = TERM_PAREN;
        t.block = block(series_of(c), index_of(c), nesting + 1);
        return t.block != NO_BLOCK;
    }

    // A chain from cells[i], i left past it; its values' steps added to
    // `steps` when given. A paren's plan is made before the chain's terms
    // join the plan's, so that they stay together.
    bool chain(const Value* cells, uint32_t& i, bool parens, uint32_t nesting, std::vector<Step>* steps, Chain& ch) {
        std::vector<Term> terms;
        for (;;) {
            Term t;
            if (!term(cells, i, parens, nesting, t)) return false;
            if (steps) steps->push_back(Step{i, terms.empty() ? 0u : 1u, 0});
            terms.push_back(t);
            i++;
            if (op_word_at(cells, i)) {
                if (!word_is_bound(cells[i])) return false;
                i++;
                continue;
            }
            ch.first = static_cast<uint32_t>(plan.terms.size());
            ch.count = static_cast<uint32_t>(terms.size());
            ch.literal_right = terms.size() == 2 && terms[0].kind == TERM_WORD && cells[terms[1].at].type == T_INTEGER;
            ch.literal = ch.literal_right ? as_integer(cells[terms[1].at]) : 0;
            plan.terms.insert(plan.terms.end(), terms.begin(), terms.end());
            return true;
        }
    }

    bool call(const Value* cells, uint32_t& i, const Value& fn, uint32_t nesting, Expr& x, std::vector<Step>& steps) {
        Frame* node = frame_at(func_frame(fn));
        x.node = node;
        const uint32_t d = node->flags;
        if (!(d & CALL_DESCRIBED) || !(d & CALL_PLAIN)) return false;
        const uint32_t leading = d >> CALL_LEADING_SHIFT & 0xFF;
        if (leading > MAX_ARGS) return false;
        x.kind = EXPR_CALL;
        x.frame_flags = d & ~FRAME_BUSY;
        x.typesets = frame_typesets(node);
        x.checked = mem.collections;
        x.arg_count = static_cast<uint8_t>(leading);
        Chain chains[MAX_ARGS];
        i++;
        for (uint32_t a = 0; a < leading; a++) {
            const uint32_t from = i;
            if (!chain(cells, i, false, nesting, &steps, chains[a])) return false;
            for (uint32_t k = from; k < i; k++)
                if (cells[k].type == T_WORD && word_frame(cells[k]) == func_frame(fn)) x.reads_callee = true;
        }
        x.chain = static_cast<uint32_t>(plan.chains.size());
        plan.chains.insert(plan.chains.end(), chains, chains + leading);
        return !op_word_at(cells, i);
    }

    bool conditional(const Value* cells, uint32_t& i, const Value& fn, uint32_t nesting, Expr& x,
                     std::vector<Step>& steps) {
        x.kind = EXPR_CONDITIONAL;
        x.node = frame_at(func_frame(fn));
        x.frame_flags = x.node->flags & ~FRAME_BUSY;
        x.typesets = frame_typesets(x.node);
        x.checked = mem.collections;
        i++;
        Chain ch;
        if (!chain(cells, i, false, nesting, &steps, ch)) return false;
        x.chain = static_cast<uint32_t>(plan.chains.size());
        plan.chains.push_back(ch);
        const uint32_t blocks = x.conditional == COND_EITHER ? 2 : 1;
        for (uint32_t b = 0; b < blocks; b++) {
            if (cells[i].type != T_BLOCK) return false;
            x.blocks[b] = block(series_of(cells[i]), index_of(cells[i]), nesting + 1);
            if (x.blocks[b] == NO_BLOCK) return false;
            steps.push_back(Step{i, 0, 0});
            i++;
        }
        return !op_word_at(cells, i);
    }

    bool expression(const Value* cells, uint32_t& i, uint32_t nesting, Expr& x, std::vector<Step>& steps) {
        const Value& c = cells[i];
        if (c.type == T_WORD && word_is_bound(c)) {
            const Value* v = bound_slot(c);
            if (v->type == T_FUNCTION || v->type == T_NATIVE) {
                x.called = *v;
                x.global = global_cell(c);
                steps.push_back(Step{i, 1, 0});
                if (v->type == T_FUNCTION) return call(cells, i, *v, nesting, x, steps);
                x.conditional = conditional_kind(*v);
                return x.conditional != NOT_CONDITIONAL && conditional(cells, i, *v, nesting, x, steps);
            }
        }
        Chain ch;
        x.kind = EXPR_CHAIN;
        if (!chain(cells, i, true, nesting, nullptr, ch)) return false;
        x.chain = static_cast<uint32_t>(plan.chains.size());
        plan.chains.push_back(ch);
        return true;
    }

    uint32_t block(Series* s, uint32_t index, uint32_t nesting) {
        if (nesting > MAX_NESTING) return NO_BLOCK;
        const uint32_t n = static_cast<uint32_t>(plan.blocks.size());
        plan.blocks.push_back(BlockPlan{s, s->stamp, index, 0, 0, EXPR_GENERAL, NO_BLOCK, nullptr, nullptr, false});
        std::vector<Expr> exprs;
        const Value* cells = block_data(s);
        uint32_t i = index < s->tail ? index : s->tail;
        while (i < s->tail) {
            Expr x{};
            x.at = i;
            x.start = cells[i].type;
            x.blocks[0] = x.blocks[1] = NO_BLOCK;
            std::vector<Step> steps;
            // A shape of more values than a countdown holds is left to the general steps too.
            if (!expression(cells, i, nesting, x, steps) || steps.size() >= STACK_CHECK_EVERY) {
                x = Expr{};
                x.kind = EXPR_GENERAL;
                x.at = exprs.empty() ? (index < s->tail ? index : s->tail) : exprs.back().end;
                exprs.push_back(x);
                break;
            }
            x.end = i;
            for (Step& step : steps) {
                step.calls_before = x.calls;
                x.calls += step.calls;
            }
            x.first_step = static_cast<uint32_t>(plan.steps.size());
            x.step_count = static_cast<uint32_t>(steps.size());
            if (!steps.empty()) x.last_at = steps.back().at;
            plan.steps.insert(plan.steps.end(), steps.begin(), steps.end());
            exprs.push_back(x);
        }
        BlockPlan& b = plan.blocks[n];
        b.first_expr = static_cast<uint32_t>(plan.exprs.size());
        b.expr_count = static_cast<uint32_t>(exprs.size());
        b.only = exprs.size() == 1 ? exprs[0].kind : EXPR_GENERAL;
        b.lone_term = NO_BLOCK;
        if (b.only == EXPR_CHAIN) {
            const Chain& ch = plan.chains[exprs[0].chain];
            if (ch.count == 1 && plan.terms[ch.first].kind != TERM_PAREN) b.lone_term = ch.first;
        }
        plan.exprs.insert(plan.exprs.end(), exprs.begin(), exprs.end());
        return n;
    }
};

// ---- the table of plans, by body ------------------------------------------

using Entry = PlanEntry;

// The indexes the builder kept, as pointers once the plan's tables are complete.
void link(Plan& p) {
    for (Term& t : p.terms) t.paren = t.kind == TERM_PAREN ? &p.blocks[t.block] : nullptr;
    for (Chain& ch : p.chains) ch.terms = p.terms.data() + ch.first;
    for (Expr& x : p.exprs) {
        x.chains = p.chains.data() + x.chain;
        x.steps = p.steps.data() + x.first_step;
        for (int b = 0; b < 2; b++) x.chosen[b] = x.blocks[b] == NO_BLOCK ? nullptr : &p.blocks[x.blocks[b]];
    }
    for (BlockPlan& b : p.blocks) {
        b.exprs = p.exprs.data() + b.first_expr;
        b.lone = b.lone_term == NO_BLOCK ? nullptr : &p.terms[b.lone_term];
        b.general = b.expr_count && b.exprs[0].kind == EXPR_GENERAL;
    }
}

Plan* note_run(Entry& e, Series* s) {
    const SeriesId id = series_id(s);
    if (e.id == id && e.stamp == s->stamp && (s->flags & SERIES_PLANNED)) {
        if (e.made) return e.plan;
        e.made = true;
        Plan* p = new Plan;
        p->body = id;
        Builder{*p}.block(s, 0, 0);
        link(*p);
        const BlockPlan& b = p->blocks[0];
        if (b.expr_count && p->exprs[b.first_expr].kind == EXPR_GENERAL) {  // the general run from its start
            delete p;
            p = nullptr;
            s->flags |= SERIES_UNPLANNED;
        }
        e.plan = p;
        return p;
    }
    if (e.plan && e.plan->active) return nullptr;
    delete e.plan;
    e = Entry{id, s->stamp, nullptr, false};
    s->flags |= SERIES_PLANNED;
    return nullptr;
}

// ---- running a plan -------------------------------------------------------

// Either trace switch, both read at once.
static_assert(offsetof(EvalState, function_trace) == offsetof(EvalState, trace_flag) + 1);
inline bool tracing() {
    uint16_t both;
    std::memcpy(&both, &eval.trace_flag, sizeof both);
    return both != 0;
}

inline const Value* word_value(const Value* global, const Value& word) {
    return global ? global : bound_slot(word);
}

// A literal's cell or a word's value that answers as it stands; else null.
STEP_INLINE const Value* term_value(const Term& t, const Value* cells) {
    if (t.kind == TERM_LITERAL) return cells + t.at;
    const Value* v = t.global ? t.global : block_at(t.values, t.index);
    return is_plain_word_value(v->type) ? v : nullptr;
}

// The called word's value is still the one the plan was made for.
STEP_INLINE bool same_value(const Value& a, const Value& b) {
    uint64_t x[2], y[2];
    std::memcpy(x, &a, sizeof x);
    std::memcpy(y, &b, sizeof y);
    return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
}

// A chain of literals and words: its value when every operator is an
// integer operation on integers, or a lone term; false when the general
// steps must answer.
STEP_INLINE bool pure_chain(const Chain& ch, const Value* cells, Value& out) {
    const Term* t = ch.terms;
    if (ch.literal_right) {  // a word's value, which must be an integer
        const Value* v = t->global ? t->global : block_at(t->values, t->index);
        const Value* op = word_value(t[1].op, cells[t[1].at - 1]);
        if (v->type != T_INTEGER || op->type != T_OP) return false;
        const int action = static_cast<int>(action_number(*op));
        int32_t n;
        if (action == A_SUBTRACT) {  // a recursion's step and its test, before the general table
            if (__builtin_sub_overflow(as_integer(*v), ch.literal, &n)) return false;
            set_integer(out, n);
            return true;
        }
        if (action == A_LESSER) {
            set_logic(out, as_integer(*v) < ch.literal);
            return true;
        }
        return integer_op(action, as_integer(*v), ch.literal, out);
    }
    const Value* v = term_value(*t, cells);
    if (!v) return false;
    out = *v;
    for (uint32_t k = 1; k < ch.count; k++) {
        t++;
        const Value* op = word_value(t->op, cells[t->at - 1]);
        const Value* right = term_value(*t, cells);
        if (!right || right->type != T_INTEGER || out.type != T_INTEGER || op->type != T_OP ||
            !integer_op(static_cast<int>(action_number(*op)), as_integer(out), as_integer(*right), out))
            return false;
    }
    return true;
}

// The values of a shape counted as the general steps count them: with room
// in the countdown, at once; when the check falls inside and can only raise
// (no collection waits and no console poll is due), with the position and
// calls the general steps have there; else false, with nothing done.
STEP_INLINE bool take_steps(const Expr& x, Series* s) {
    const uint32_t k = x.step_count;
    const uint32_t room = eval.stack_check_countdown;
    if (room > k) {
        eval.stack_check_countdown = room - k;
    } else {
        if (mem.gc_pending || eval.poll_countdown <= 1) return false;
        const Step* fired = x.steps + room - 1;
        eval.functions_called += fired->calls_before;
        if (room > 1) {
            eval.eval_position.series = s;
            eval.eval_position.index = fired[-1].at;
        }
        quiet_step_checks();
        eval.functions_called -= fired->calls_before;
        eval.stack_check_countdown -= k - room;
    }
    eval.functions_called += x.calls;
    eval.eval_position.series = s;
    eval.eval_position.index = x.last_at;
    return true;
}

// One value's count, as take_steps takes it.
inline bool take_step(Series* s, uint32_t at) {
    if (eval.stack_check_countdown <= 1 && (mem.gc_pending || eval.poll_countdown <= 1)) return false;
    count_step();
    eval.eval_position.series = s;
    eval.eval_position.index = at;
    return true;
}

Value* run_block(Plan& p, const BlockPlan& b);
Value* run_body(Plan& p, const BlockPlan& b);

// A block's plan holds at its stamp; tracing is left to its run.
inline bool holds(const BlockPlan& b) { return b.series->stamp == b.stamp; }

inline Value* general_from(Series* s, uint32_t at) { return resume_block(Cursor{s, at}, nullptr, 0); }

// The body of a function the plan calls: the plan's own body runs on in this plan.
STEP_INLINE void run_called(Plan& p, const Value* held) {
    with_call_word(held[1], [&]() STEP_LAMBDA {
        const BlockPlan& own = p.blocks[0];
        const SeriesId body = func_body(held[0]);
        Value* r = body == p.body && own.series->stamp == own.stamp ? run_body(p, own) : run_body_block(body);
        if (r != result_value) *result_value = *r;
    });
}

[[gnu::noinline]] bool check_shape(const Expr& x, const Frame* node) {
    if ((node->flags & ~FRAME_BUSY) != x.frame_flags) return false;
    x.typesets = frame_typesets(node);
    x.checked = mem.collections;
    return true;
}

// The called value, the same cell as when the plan was made, has the same shape.
inline bool same_shape(const Expr& x, const Frame* node) {
    return x.checked == mem.collections || check_shape(x, node);
}

// A plain function! call by a word with arguments of pure chains: the
// arguments found, then the call as the plain call takes it once they are
// gathered. Null, with nothing done, when the general steps must take it.
STEP_INLINE Value* run_call(Plan& p, const Expr& x, Series* s, const Value* cells) {
    const Value* fn = word_value(x.global, cells[x.at]);
    if (!same_value(*fn, x.called)) return nullptr;
    Frame* node = x.node;
    const uint32_t d = node->flags;
    if (!same_shape(x, node) || (x.reads_callee && !(d & FRAME_BUSY))) return nullptr;
    const uint64_t* typesets = x.typesets;
    Value values[MAX_ARGS];
    const uint32_t leading = x.arg_count;
    if (leading == 1) {
        if (!pure_chain(x.chains[0], cells, values[0]) || !typeset_has(typesets[0], values[0].type))
            return nullptr;
    } else {
        for (uint32_t a = 0; a < leading; a++)
            if (!pure_chain(x.chains[a], cells, values[a]) || !typeset_has(typesets[a], values[a].type))
                return nullptr;
    }
    if (!take_steps(x, s)) return nullptr;
    const uint32_t n = d >> CALL_WORDS_SHIFT & 0xFF;
    const uint32_t depth = arg_depth();
    Value* held;
    if (d & FRAME_BUSY) {
        held = hold_call(*fn, cells + x.at, 2 + n);
        const SwappedValues swapped(node, held + 2, values, leading, n);
        run_called(p, held);
    } else {
        held = hold_call(*fn, cells + x.at, 2);
        Value* args = block_data(series_at(node->values));
        for (uint32_t i = 0; i < leading; i++) args[i] = values[i];
        for (uint32_t i = leading; i < n; i++) set_none(args[i]);
        const BusyFrame busy(node);
        run_called(p, held);
    }
    if (result_value->type == T_ERROR) {
        const Cursor position{s, x.at};
        function_exit(held[0], *result_value, &position);
    }
    return end_call(depth);
}

// A chosen block of one literal or word, counted as its run counts it; null
// when its run must take it. Tracing is off: nothing ran since it was read.
inline const Value* one_value(const BlockPlan& b) {
    const Term& t = *b.lone;
    const Value* v = term_value(t, block_data(b.series));
    if (!v || v->type == T_ERROR) return nullptr;
    eval.blocks_run++;
    if (take_step(b.series, t.at)) return v;
    eval.blocks_run--;
    return nullptr;
}

// `untraced`: the trace switches were read, and found off, since code last ran.
template <int Level>
inline Value* run_inner(Plan& p, const BlockPlan& b, bool untraced);

// As a conditional's call takes it, the chosen block run by its own plan.
// Its condition answered without running code, so only the chosen block is
// held while it runs (the body may let go of it); a block of one value runs
// nothing and is not held.
STEP_INLINE Value* run_conditional(Plan& p, const Expr& x, Series* s, const Value* cells, bool& ran) {
    const Value* fn = word_value(x.global, cells[x.at]);
    if (!same_value(*fn, x.called)) return nullptr;
    if (!same_shape(x, x.node)) return nullptr;
    Value condition;
    if (!pure_chain(x.chains[0], cells, condition) || !typeset_has(x.typesets[0], condition.type))
        return nullptr;
    if (!take_steps(x, s)) return nullptr;
    const bool either = x.conditional == COND_EITHER;
    const uint32_t depth = arg_depth();
    eval.eval_position.index = x.at;
    const bool truth = is_truthy(condition);
    int chosen = -1;
    if (either)
        chosen = truth ? 0 : 1;
    else if ((x.conditional == COND_IF) == truth)
        chosen = 0;
    const Value* r = none_value;
    if (chosen >= 0) {
        ran = true;
        const BlockPlan& b = *x.chosen[chosen];
        const Value& block = cells[(either ? x.last_at - 1 : x.last_at) + chosen];
        r = nullptr;
        if (holds(b) && !b.general) {
            if (b.lone) r = one_value(b);
            if (!r) {
                *reserve_arg_cells(1) = block;
                r = run_inner<0>(p, b, true);
            }
        } else {
            *reserve_arg_cells(1) = block;
            r = run_chosen_block(block);
        }
    }
    if (r != result_value) *result_value = *r;
    return end_call(depth);
}

// A paren's run: one call in it is taken here, not by a block run of its own.
template <int Level>
STEP_INLINE Value* run_paren(Plan& p, const BlockPlan& b, bool untraced) {
    return holds(b) && !b.general ? run_inner<Level + 1>(p, b, untraced) : do_block(b.series, b.index);
}

// A chain whose terms may be parens, each operator taken as the general
// infix takes it. Null when its first term must take the general steps.
template <int Level>
STEP_INLINE Value* run_chain(Plan& p, const Expr& x, Series* s, const BlockPlan& b, bool& handed) {
    const Chain& ch = x.chains[0];
    const Term* t = ch.terms;
    const Value* cells = block_data(s);
    Value* out;
    if (t->kind == TERM_PAREN) {
        if (!take_step(s, t->at)) return nullptr;
        out = run_paren<Level>(p, *t->paren, true);
        if (s->stamp != b.stamp) {
            handed = true;
            return resume_block(Cursor{s, t->at + 1}, out, x.start);
        }
    } else {
        const Value* v = term_value(*t, cells);
        if (!v || !take_step(s, t->at)) return nullptr;
        *result_value = *v;
        out = result_value;
    }
    for (uint32_t k = 1; k < ch.count; k++) {
        t++;
        cells = block_data(s);
        const Value* op = word_value(t->op, cells[t->at - 1]);
        if (eval.trace_flag || op->type != T_OP) {
            handed = true;
            return resume_block(Cursor{s, t->at - 1}, out, x.start);
        }
        if (t->kind == TERM_PAREN) {
            if (eval.stack_check_countdown <= 1 && (mem.gc_pending || eval.poll_countdown <= 1)) {
                handed = true;
                return resume_block(Cursor{s, t->at - 1}, out, x.start);
            }
            out = op_with_paren(*op, *out, [&]() STEP_LAMBDA {
                take_step(s, t->at);
                return run_paren<Level>(p, *t->paren, false);
            });
            if (s->stamp != b.stamp) {
                handed = true;
                return resume_block(Cursor{s, t->at + 1}, out, x.start);
            }
            continue;
        }
        const Value* right = term_value(*t, cells);
        Value n;
        if (!right || right->type != T_INTEGER || out->type != T_INTEGER ||
            !integer_op(static_cast<int>(action_number(*op)), as_integer(*out), as_integer(*right), n) ||
            !take_step(s, t->at)) {
            handed = true;
            return resume_block(Cursor{s, t->at - 1}, out, x.start);
        }
        eval.functions_called++;
        *result_value = n;
        out = result_value;
    }
    return out;
}

// The end of a block's one expression, as the block run takes it.
STEP_INLINE Value* end_inner(const BlockPlan& b, const Expr& x, Value* r) {
    if (b.series->stamp != b.stamp) return resume_block(Cursor{b.series, x.end}, r, x.start);
    return ends_block_run(*r, x.start) ? r : result_value;
}

// A block of one call, or (at the first level of nesting) one chain, run
// in the frame of the plan that runs it; any other block by run_block.
template <int Level>
STEP_INLINE Value* run_inner(Plan& p, const BlockPlan& b, bool untraced) {
    if (b.only != EXPR_CALL && (Level > 0 || b.only != EXPR_CHAIN)) return run_block(p, b);
    const Expr& x = b.exprs[0];
    Series* s = b.series;
    eval.blocks_run++;
    if (!untraced && tracing()) return general_from(s, x.at);
    if constexpr (Level == 0) {
        if (x.kind == EXPR_CHAIN) {
            bool handed = false;
            Value* r = run_chain<1>(p, x, s, b, handed);
            if (handed) return r;
            if (!r) return general_from(s, x.at);
            // The chain checked the block's stamp after each paren it ran.
            return ends_block_run(*r, x.start) ? r : result_value;
        }
    }
    Value* r = run_call(p, x, s, block_data(s));
    if (!r) return general_from(s, x.at);
    return end_inner(b, x, r);
}

Value* run_block(Plan& p, const BlockPlan& b) {
    Series* s = b.series;
    eval.blocks_run++;
    if (b.expr_count == 0) set_unset(*result_value);  // else the first expression sets it
    const Expr* x = b.exprs;
    const Expr* end = x + b.expr_count;
    for (; x < end; x++) {
        if (x->kind == EXPR_GENERAL || tracing()) return general_from(s, x->at);
        const Value* cells = block_data(s);
        Value* r;
        bool ran = false;
        if (x->kind == EXPR_CHAIN) {
            bool handed = false;
            r = run_chain<0>(p, *x, s, b, handed);
            if (handed) return r;
            ran = true;
        } else if (x->kind == EXPR_CALL) {
            r = run_call(p, *x, s, cells);
            ran = true;
        } else {
            r = run_conditional(p, *x, s, cells, ran);
        }
        if (!r) return general_from(s, x->at);
        if (ran && s->stamp != b.stamp) return resume_block(Cursor{s, x->end}, r, x->start);
        if (ends_block_run(*r, x->start)) return r;
    }
    return result_value;
}

// A body of one conditional, the commonest, without the block run's loop.
[[gnu::noinline]] Value* run_body(Plan& p, const BlockPlan& b) {
    if (b.only != EXPR_CONDITIONAL) return run_block(p, b);
    Series* s = b.series;
    const Expr& x = b.exprs[0];
    eval.blocks_run++;
    if (tracing()) return general_from(s, x.at);
    bool ran = false;
    Value* r = run_conditional(p, x, s, block_data(s), ran);
    if (!r) return general_from(s, x.at);
    return end_inner(b, x, r);
}

}  // namespace

PlanEntry plan_table[PLAN_TABLE_SIZE];

Value* run_noted_body(Series* body) {
    Plan* p = note_run(plan_table[series_id(body) & (PLAN_TABLE_SIZE - 1)], body);
    return p ? run_plan(p) : do_block(body, 0);
}

Value* run_plan(Plan* p) {
    const ActiveRun active(p);
    return run_body(*p, p->blocks[0]);
}
