// Errors by number: the catalogue lookup, the current error object, raising,
// and the report of an error that nothing caught.
#include "runtime/errors.h"

#include "runtime/eval.h"
#include "runtime/format.h"
#include "runtime/memory.h"
#include "runtime/mold.h"
#include "runtime/print.h"
#include "runtime/symbols.h"

namespace {

constexpr uint32_t NEAR_VALUES = 5;
constexpr uint32_t REPORT_LIMIT = 120;  // characters of a message or near line

// Root cells, made by init_error_system.
Value* catalogue_value;   // object! of system/error
Value* error_prototype;   // error! of system/standard/error
Value* current_error;
Value* missing_value;     // the string printed for an argument that was not given
Value* thrown_value;      // keeps the error alive while the stack unwinds

Value* object_fields(FrameId f) { return block_data(frame_values(f)); }
uint32_t object_length(FrameId f) { return frame_values(f)->tail; }

// The value cell a bound word refers to, or null when it refers to none.
const Value* bound_cell(const Value& word) {
    if (!is_word_type(word.type) || !word_is_bound(word)) return nullptr;
    const FrameId f = word_frame(word);
    if (word_index(word) >= object_length(f)) return nullptr;
    return object_fields(f) + word_index(word);
}

void bind_to_field(Value& word, FrameId f, uint32_t index) {
    set_cell(word, T_WORD, word_symbol(*block_at(frame_words(f), index)), index, f);
}

// A new block of the first values from a position (up to the end marker); the
// first loses its line break so that the report starts on the Near line.
// The cell being evaluated, or null outside evaluation.
const Value* eval_cell() { return eval.eval_position.series ? eval.eval_position.cell() : nullptr; }

void set_near_from(Value& near, const Value* position) {
    if (!position) {
        set_none(near);
        return;
    }
    uint32_t n = 0;
    while (n < NEAR_VALUES && !is_end(position[n])) n++;
    Series* block = make_block(position, n);
    if (n) block_at(block, 0)->marks &= ~MARK_NEW_LINE;
    set_series(near, T_BLOCK, series_id(block));
}

const Value* where_word() {
    const Value& w = eval.current_function_word;
    return is_word_type(w.type) ? &w : nullptr;
}

// ---- the report ----------------------------------------------------------------

void print_series_cut(const Series* text, uint32_t limit) {
    const char* bytes = reinterpret_cast<const char*>(text->data);
    if (text->tail <= limit) {
        print_bytes(bytes, text->tail);
        return;
    }
    print_bytes(bytes, limit);
    print_cstr("...");
}

// A text made for the report, printed cut at the limit, then freed. Printing
// runs the output port's code: the collector must not take the text meanwhile.
void print_and_free(Series* text, uint32_t limit) {
    {
        GcHold hold;
        print_series_cut(text, limit);
    }
    free_series(text);
}

void print_formed_cut(const Value& v) { print_and_free(form_value(v), REPORT_LIMIT); }

// The field of the error object a template word names, or null.
const Value* template_field(const Value& word, FrameId error_frame) {
    if (word.type != T_WORD && word.type != T_GET_WORD) return nullptr;
    const uint32_t symbol = canonical_symbol(word_symbol(word));
    const Series* words = frame_words(error_frame);
    for (uint32_t i = 1; i < words->tail; i++)
        if (block_at(words, i)->w3 == symbol) return object_fields(error_frame) + i;
    return nullptr;
}

// A block template reads the error's fields as values: nothing in it is
// evaluated, so an argument holding a function is shown, never called.
void print_block_template(const Value& tmpl, FrameId error_frame) {
    Series* parts = make_block(nullptr, 8);
    Value parts_value;
    set_series(parts_value, T_BLOCK, series_id(parts));
    const Series* source = series_of(tmpl);
    for (uint32_t i = index_of(tmpl); i < source->tail; i++) {
        const Value* part = block_at(source, i);
        const Value* field = template_field(*part, error_frame);
        if (!field) {
            append_value(parts, *part);
        } else if (field->type == T_UNSET) {
            append_value(parts, *missing_value);
        } else {
            append_value(parts, *field);
        }
    }
    print_formed_cut(parts_value);
    free_series(parts);
}

void print_near(const Value& near) {
    print_and_free(is_string_type(near.type) ? form_value(near) : mold_value(near), REPORT_LIMIT);
}

}  // namespace

void init_error_system(FrameId catalogue, FrameId prototype) {
    if (object_length(prototype) < ERROR_FIELD_COUNT) fatal_error(FATAL_BOOT, object_length(prototype));
    if (!catalogue_value) {
        catalogue_value = alloc_root_value();
        error_prototype = alloc_root_value();
        current_error = alloc_root_value();
        missing_value = alloc_root_value();
        thrown_value = alloc_root_value();
    }
    set_object(*catalogue_value, catalogue);
    set_error_value(*error_prototype, prototype, 0);
    set_none(*current_error);
    set_string(missing_value, "(missing value)", 15);
    set_none(*thrown_value);
}

FrameId error_catalogue() { return catalogue_value ? frame_of(*catalogue_value) : 0; }

Value* make_error_object(int code) {
    if (!error_prototype) fatal_error(FATAL_BOOT, code);
    const FrameId catalogue = frame_of(*catalogue_value);
    const int category = code / 100 + 1;
    if (category < 1 || static_cast<uint32_t>(category) >= object_length(catalogue))
        fatal_error(FATAL_BAD_CATEGORY, code / 100);
    const Value& category_object = object_fields(catalogue)[category];
    const int message = code % 100 + static_cast<int>(CATEGORY_FIRST_MESSAGE);
    if (category_object.type != T_OBJECT || message < static_cast<int>(CATEGORY_FIRST_MESSAGE) ||
        static_cast<uint32_t>(message) >= object_length(frame_of(category_object)))
        fatal_error(FATAL_BAD_INDEX, code % 100);
    const FrameId messages = frame_of(category_object);

    GcHold hold;
    const FrameId f = clone_frame(frame_of(*error_prototype), false);
    set_error_value(*current_error, f, code);
    Value* fields = object_fields(f);
    set_object(fields[ERROR_SELF], f);
    set_integer(fields[ERROR_CODE], code);
    bind_to_field(fields[ERROR_TYPE], catalogue, static_cast<uint32_t>(category));
    bind_to_field(fields[ERROR_ID], messages, static_cast<uint32_t>(message));
    return current_error;
}

Value* build_error(int code, const Value* arg1, const Value* arg2, const Value* position) {
    const Value a1 = arg1 ? *arg1 : Value{};
    const Value a2 = arg2 ? *arg2 : Value{};
    GcHold hold;
    Value* error = make_error_object(code);
    Value* fields = object_fields(frame_of(*error));
    if (arg1) fields[ERROR_ARG1] = a1;
    if (arg2) fields[ERROR_ARG2] = a2;
    if (const Value* w = where_word()) {
        fields[ERROR_WHERE] = *w;
    } else {
        set_none(fields[ERROR_WHERE]);
    }
    set_near_from(fields[ERROR_NEAR], position ? position : eval_cell());
    return error;
}

void throw_error(const Value& error) {
    const Value e = error;
    if (thrown_value) *thrown_value = e;
    throw ScriptError{e};
}

void raise_error(int code) { throw_error(*build_error(code, nullptr, nullptr, nullptr)); }

void raise_error_arg(int code, const Value& arg1) { throw_error(*build_error(code, &arg1, nullptr, nullptr)); }

void raise_error_args(int code, const Value& arg1, const Value& arg2) {
    throw_error(*build_error(code, &arg1, &arg2, nullptr));
}

void raise_error_arg3(int code, const Value& arg1, const Value& arg2, const Value& arg3) {
    const Value a3 = arg3;
    Value* error = build_error(code, &arg1, &arg2, nullptr);
    object_fields(frame_of(*error))[ERROR_ARG3] = a3;
    throw_error(*error);
}

void raise_invalid_arg(const Value& value) { raise_error_arg(ERR_INVALID_ARG, value); }

void raise_message_error(const char* message) {
    Value* error;
    {
        GcHold hold;
        error = make_error_object(ERR_MESSAGE);
        Value* fields = object_fields(frame_of(*error));
        set_string(&fields[ERROR_ARG1], message, static_cast<uint32_t>(str_length(message)));
        set_near_from(fields[ERROR_NEAR], eval_cell());
    }
    print_error(*error);
}

void set_error_near(const Value& error, const Value* position) {
    GcHold hold;
    set_near_from(object_fields(frame_of(error))[ERROR_NEAR], position);
}

Value* error_field(const Value& error, ErrorField field) {
    const FrameId f = frame_of(error);
    if (!f || frame_values(f)->tail <= field) return nullptr;
    return block_at(frame_values(f), field);
}

bool error_arg_is_error(const Value& error) { return object_fields(frame_of(error))[ERROR_ARG1].type == T_ERROR; }

void report_error(const Value& error) {
    set_none(eval.current_function_word);
    const Value e = error;
    save_value(e);
    const uint32_t depth = protect_depth() - 1;
    const FrameId f = frame_of(e);
    const Value* fields = object_fields(f);

    // The category's title; a type word that names no category shows itself.
    const Value* category = bound_cell(fields[ERROR_TYPE]);
    const Value* title = category && category->type == T_OBJECT &&
                                 object_length(frame_of(*category)) > CATEGORY_TYPE
                             ? object_fields(frame_of(*category)) + CATEGORY_TYPE
                             : fields + ERROR_TYPE;
    print_cstr("** ");
    print_formed_cut(*title);
    print_cstr(": ");

    const Value* tmpl = bound_cell(fields[ERROR_ID]);
    if (tmpl && tmpl->type == T_BLOCK) {
        print_block_template(*tmpl, f);
    } else {
        print_formed_cut(tmpl ? *tmpl : fields[ERROR_ID]);
    }
    print_newline();

    fields = object_fields(f);
    if (fields[ERROR_WHERE].type != T_NONE) {
        print_cstr("** Where: ");
        Series* text = mold_value(fields[ERROR_WHERE]);
        print_and_free(text, text->tail);
        print_newline();
    }
    fields = object_fields(f);
    if (fields[ERROR_NEAR].type != T_NONE) {
        print_cstr("** Near: ");
        print_near(fields[ERROR_NEAR]);
        print_newline();
    }
    restore_protect_depth(depth);
}

void print_error(const Value& error) {
    report_error(error);
    halt_evaluation();
}
