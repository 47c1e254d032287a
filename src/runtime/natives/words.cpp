// Reading and changing variables from scripts: set, get, unset, value?,
// aliases, write protection, datatype queries and the strings that change
// only their datatype.
#include "runtime/natives/words.h"

#include "runtime/context.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/symbols.h"

namespace {

bool has_no_value(const Value& v) { return v.type == T_END || v.type == T_UNSET; }

// A block target of set: words take the value, a get-word the value of the
// word it is given (or the value itself when that is no word).
void set_block_target(const Value& target, const Value& value) {
    switch (target.type) {
    case T_WORD:
    case T_LIT_WORD:
        set_word_value(target, value);
        break;
    case T_GET_WORD:
        set_word_value(target, value.type == T_WORD ? *get_word_value(value) : value);
        break;
    default:
        raise_invalid_arg(target);
    }
}

// The values a block of targets or an object's fields receive: one each from
// a non-empty block, else the same value for all.
struct Source {
    const Value& value;
    bool spread;
    explicit Source(const Value& v) : value(v), spread(v.type == T_BLOCK && units_left(series_of(v), index_of(v)) > 0) {}
    // The value for target n; null once a spread block has run out.
    const Value* at(uint32_t n) const {
        if (!spread) return &value;
        const Series* s = series_of(value);
        const uint64_t i = uint64_t{index_of(value)} + n;
        return i < s->tail ? block_at(s, static_cast<uint32_t>(i)) : nullptr;
    }
};

void set_block(const Value& targets, const Value& value) {
    const Source source(value);
    const Series* s = series_of(targets);
    for (uint32_t i = index_of(targets), n = 0; i < s->tail; i++, n++) {
        const Value* v = source.at(n);
        set_block_target(*block_at(s, i), v ? *v : *none_value);
    }
}

void set_object_fields(const Value& object, const Value& value, bool pad) {
    const Source source(value);
    const FrameId frame = frame_of(object);
    const Series* words = frame_words(frame);
    for (uint32_t i = 1; i < words->tail; i++) {
        const Value* v = source.at(i - 1);
        if (!v && !pad) break;
        Value field;
        set_word(field, T_WORD, word_symbol(*block_at(words, i)), i, frame);
        set_word_value(field, v ? *v : *none_value);
    }
}

// Sets or clears the protected mark of the word's slot in its frame.
void mark_protected(const Value& word, bool on) {
    if (!word_is_bound(word)) raise_error_arg(ERR_NOT_DEFINED, word);
    mark_entry_protected(frame_words(word_frame(word)), word_index(word), on);
}

Value* protect_words(const Value& target, bool on) {
    if (target.type != T_BLOCK) {
        mark_protected(target, on);
        return unset_value;
    }
    const Series* s = series_of(target);
    for (uint32_t i = index_of(target); i < s->tail; i++)
        if (block_at(s, i)->type == T_WORD) mark_protected(*block_at(s, i), on);
    return unset_value;
}

Value* retyped(const Value& string, uint8_t type) {
    *result_value = string;
    result_value->type = type;
    return result_value;
}

}  // namespace

// set word value /any /pad
Value* native_set(Value* args, Cursor&) {
    const Value target = args[0];
    const Value value = args[1];
    if (!is_truthy(args[2]) && has_no_value(value)) raise_error_arg(ERR_NEED_VALUE, target);
    if (target.type == T_BLOCK)
        set_block(target, value);
    else if (target.type == T_OBJECT)
        set_object_fields(target, value, is_truthy(args[3]));
    else
        set_word_value(target, value);
    return answer_value(value);
}

// get word /any
Value* native_get(Value* args, Cursor&) {
    const Value target = args[0];
    if (target.type == T_NONE) return none_value;
    if (target.type == T_OBJECT) {
        const Series* values = frame_values(frame_of(target));
        const uint32_t n = values->tail > 0 ? values->tail - 1 : 0;
        Series* block = make_block(n > 0 ? block_at(values, 1) : nullptr, n);
        set_series(*block_result, T_BLOCK, series_id(block));
        return block_result;
    }
    if (is_truthy(args[1])) {
        return answer_value(*word_cell(target));
    }
    return answer_value(*get_word_value(target));
}

// unset word: unbound words are passed over, and in a block only word! values count.
Value* native_unset(Value* args, Cursor&) {
    const auto unset_word = [](const Value& word) {
        if (word.type == T_WORD && word_is_bound(word))
            set_unset(*block_at(frame_values(word_frame(word)), word_index(word)));
    };
    if (args[0].type == T_BLOCK) {
        const Series* words = series_of(args[0]);
        for (uint32_t i = index_of(args[0]); i < words->tail; i++) unset_word(*block_at(words, i));
    } else {
        unset_word(args[0]);
    }
    return unset_value;
}

Value* native_value_q(Value* args, Cursor&) {
    const Value& v = args[0];
    if (!is_word_type(v.type)) return v.type == T_UNSET ? false_value : true_value;
    if (!word_is_bound(v)) return false_value;
    return block_at(frame_values(word_frame(v)), word_index(v))->type == T_UNSET ? false_value : true_value;
}

// alias word name: the name becomes a further spelling of the word.
Value* native_alias(Value* args, Cursor&) {
    const Value name = args[1];
    const Series* s = series_of(name);
    const uint32_t length = units_left(s, index_of(name));
    // An empty name would read as a NUL-terminated one; no word is spelled so.
    if (length == 0) raise_invalid_arg(name);
    const uint32_t alias =
        make_symbol_alias(word_symbol(args[0]), reinterpret_cast<const char*>(bytes_at(s, index_of(name))), length);
    if (alias == 0) raise_error_arg(ERR_ALREADY_USED, name);
    set_unbound_word(*result_value, T_WORD, alias);
    return result_value;
}

Value* native_protect(Value* args, Cursor&) { return protect_words(args[0], true); }

Value* native_unprotect(Value* args, Cursor&) { return protect_words(args[0], false); }

// type? value /word
Value* native_type_q(Value* args, Cursor&) {
    const uint8_t type = args[0].type;
    if (is_truthy(args[1])) {
        set_word(*result_value, T_WORD, word_symbol(*global_word_at(type)), type, global_context);
        return result_value;
    }
    set_datatype_value(*result_value, type);
    return result_value;
}

Value* native_disarm(Value* args, Cursor&) {
    const FrameId frame = frame_of(args[0]);
    if (frame == 0) raise_invalid_arg(args[0]);
    set_object(*result_value, frame);
    return result_value;
}

Value* native_as_string(Value* args, Cursor&) { return retyped(args[0], T_STRING); }

Value* native_as_binary(Value* args, Cursor&) { return retyped(args[0], T_BINARY); }
