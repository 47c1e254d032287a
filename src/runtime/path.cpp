// Paths: each step hands the current value and a selector to the current
// value's datatype dispatcher (action path); a set-path's last step also
// hands it the value to store.
#include "runtime/context.h"
#include "runtime/errors.h"
#include "runtime/eval.h"

namespace {

constexpr uint32_t PATH_CELLS = 3;  // current value, selector, value to store

// The three cells of a walk live on the argument stack, so any catch frame drops them.
Value* enter_walk() {
    Value* cells = push_arg_cells(PATH_CELLS + 1);
    for (uint32_t i = 0; i < PATH_CELLS; i++) set_unset(cells[i]);
    set_end(cells[PATH_CELLS]);
    return cells;
}

bool is_scalar(uint8_t t) { return t >= T_SYMBOL && t <= T_TUPLE; }

// Where a value was taken from, so that a changed scalar can be put back.
struct Source {
    SeriesId series;
    uint32_t index;
    bool known;
};

Source source_of(const Value* cell, const Value& container) {
    const Series* s = nullptr;
    if (is_block_type(container.type))
        s = series_of(container);
    else if ((container.type == T_OBJECT || container.type == T_PORT) && frame_of(container))
        s = frame_values(frame_of(container));
    if (s && cell >= block_data(s) && cell < block_data(s) + s->tail)
        return Source{series_id(s), static_cast<uint32_t>(cell - block_data(s)), true};
    return Source{0, 0, false};
}

void write_back(const Source& src, const Value& v) {
    if (!src.known) return;
    Series* s = series_at(src.series);
    if (src.index >= s->tail) return;
    Value* cell = block_at(s, src.index);
    *cell = v;
    cell->flags &= static_cast<uint8_t>(~FLAG_UNCHANGED);
}

Value selector_of(const Value& element) {
    if (element.type == T_PAREN) return *do_block(series_of(element), index_of(element));
    if (element.type == T_GET_WORD) {
        if (!word_is_bound(element)) raise_error_arg(ERR_NOT_DEFINED, element);
        return *block_at(frame_values(word_frame(element)), word_index(element));
    }
    return element;
}

// The common path of one object field named by a word, without the walk;
// null when the field holds a function, which the walk calls.
Value* object_field_path(const Value& object, const Value& name, bool setting, const Value& path, Cursor& cursor) {
    const FrameId f = frame_of(object);
    if (!setting) {
        const Value* field = find_word_value(f, name);
        if (!field || field == block_data(frame_values(f))) raise_error_arg(ERR_INVALID_PATH, name);
        return is_function_type(field->type) ? nullptr : answer_value(*field);
    }
    const Value* r = eval_next(cursor, false);
    if (r->type == T_UNSET) raise_error_arg(ERR_NEED_VALUE, path);
    if (is_throw_value(*r)) return result_value;
    Value* field = find_word_value(f, name);
    if (!field || field == block_data(frame_values(f))) raise_error_arg(ERR_INVALID_PATH, name);
    *field = *r;
    field->flags &= static_cast<uint8_t>(~FLAG_UNCHANGED);
    return result_value;
}

}  // namespace

Value* eval_path(const Value& path, Cursor& cursor) {
    const Value p = path;
    const bool setting = p.type == T_SET_PATH;
    Series* elements = series_of(p);
    const uint32_t start = index_of(p);
    if (start >= elements->tail) {
        *result_value = p;
        return result_value;
    }
    const Value first = *block_at(elements, start);
    if (!is_word_type(first.type)) raise_error_arg(ERR_INVALID_PATH, first);
    if (!word_is_bound(first)) raise_error_arg(ERR_NOT_DEFINED, first);
    const Value head = *block_at(frame_values(word_frame(first)), word_index(first));
    if (head.type == T_UNSET) raise_error_arg(ERR_NO_VALUE, first);
    if (head.type <= T_FUNCTION) {
        if (is_function_type(head.type)) {
            const Cursor refinements{elements, start + 1};
            return call_function(head, cursor, &first, &refinements);
        }
        *result_value = head;
        return result_value;
    }

    if (head.type == T_OBJECT && start + 2 == elements->tail && block_at(elements, start + 1)->type == T_WORD) {
        Value* r = object_field_path(head, *block_at(elements, start + 1), setting, p, cursor);
        if (r) return r;
    }

    const uint32_t stack = arg_depth();
    Value* cells = enter_walk();
    cells[0] = head;
    Source src{frame_at(word_frame(first))->values, word_index(first), true};
    for (uint32_t i = start + 1; i < series_of(p)->tail; i++) {
        const Value element = *block_at(series_of(p), i);
        cells[1] = selector_of(element);
        const bool storing = setting && i + 1 == series_of(p)->tail;
        if (storing) {
            const Value value = *eval_next(cursor, false);
            if (value.type == T_UNSET) raise_error_arg(ERR_NEED_VALUE, p);
            if (is_throw_value(value)) {
                restore_arg_depth(stack);
                *result_value = value;
                return result_value;
            }
            cells[2] = value;
        }
        const Value container = cells[0];
        const Value* r = datatype_action_table[cells[0].type](cells, A_PATH);
        if (storing) {
            if (is_scalar(cells[0].type)) {
                write_back(src, cells[0]);
                cells[0] = cells[2];
            } else {
                cells[0] = *r;
            }
            break;
        }
        if (is_function_type(r->type)) {
            const Value fn = *r;
            restore_arg_depth(stack);
            const Cursor refinements{series_of(p), i + 1};
            return call_function(fn, cursor, &element, &refinements);
        }
        src = source_of(r, container);
        cells[0] = *r;
    }
    *result_value = cells[0];
    restore_arg_depth(stack);
    return result_value;
}

Value* get_path_value(const Value& path) {
    const Value p = path;
    Series* elements = series_of(p);
    const uint32_t start = index_of(p);
    if (start >= elements->tail || block_at(elements, start)->type != T_WORD) raise_error_arg(ERR_INVALID_PATH, p);
    const Value head = *get_word_value(*block_at(elements, start));
    if (is_function_type(head.type)) raise_error_arg(ERR_INVALID_PATH, p);

    const uint32_t stack = arg_depth();
    Value* cells = enter_walk();
    cells[0] = head;
    for (uint32_t i = start + 1; i < series_of(p)->tail; i++) {
        const Value element = *block_at(series_of(p), i);
        cells[1] = element.type == T_GET_WORD ? *get_word_value(element) : element;
        set_unset(cells[2]);
        const Value* r = datatype_action_table[cells[0].type](cells, A_PATH);
        if (is_function_type(r->type)) raise_error_arg(ERR_INVALID_PATH, p);
        cells[0] = *r;
    }
    *result_value = cells[0];
    restore_arg_depth(stack);
    return result_value;
}
