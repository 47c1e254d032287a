#include "runtime/natives/load.h"

#include <cstring>

#include "runtime/compare.h"
#include "runtime/context.h"
#include "runtime/do_script.h"
#include "runtime/errors.h"
#include "runtime/image_codecs.h"
#include "runtime/load_script.h"
#include "runtime/memory.h"
#include "runtime/scan.h"

namespace {

enum LoadArg { ARG_SOURCE, ARG_HEADER, ARG_NEXT, ARG_LIBRARY, ARG_MARKUP, ARG_ALL };


// CR LF, a lone CR and LF CR become LF, in place.
void normalize_line_ends(Series* s) {
    uint8_t* p = bytes_at(s, 0);
    uint32_t out = 0;
    for (uint32_t i = 0; i < s->tail; i++) {
        const uint8_t c = p[i];
        if (c == '\r' || c == '\n') {
            const uint8_t other = c == '\r' ? '\n' : '\r';
            if (i + 1 < s->tail && p[i + 1] == other) i++;
            p[out++] = '\n';
        } else {
            p[out++] = c;
        }
    }
    s->tail = out;
    term_series(s);
}

// Read file data as load takes it: media by signature, else text.
Value file_source(const Value& file) {
    if (file.type == T_URL) raise_error_arg(ERR_FEATURE_NA, file);  // url! reads come with the network schemes
    Series* data = read_file_text(file);
    if (media_kind(bytes_at(data, 0), data->tail) != MediaKind::NONE) {
        save_series(data);
        return *decode_image_data(bytes_at(data, 0), data->tail, file);
    }
    normalize_line_ends(data);
    Value text;
    set_series(text, T_STRING, series_id(data));
    return text;
}

Value* load_text(const Value& text, bool with_header, bool next, bool all) {
    LoadRequest request{LOAD_DEFAULT, 0};
    if (next) request.mode = with_header ? LOAD_HEADER_ONLY : LOAD_ONE_VALUE;
    else if (all && !with_header) request.mode = LOAD_NO_HEADER;
    const bool given_mode = request.mode != LOAD_DEFAULT;
    const Series* s = series_of(text);
    Value header;
    const Value loaded = *load_script(bytes_at(s, index_of(text)), s->tail - index_of(text), &header, with_header,
                                      given_mode ? &request : nullptr);
    if (loaded.type == T_ERROR) return answer_value(loaded);
    save_value(loaded);
    save_value(header);
    Series* block = series_of(loaded);
    if (with_header) insert_series(block, 0, &header, 1);
    if (next && request.offset) {
        Value rest = text;
        set_index(rest, index_of(text) + request.offset);
        append_value(block, rest);
    }
    if (!all && block->tail == 1) return answer_value(*block_at(block, 0));
    return answer_value(loaded);
}

}  // namespace

Value* native_load(Value* args, Cursor&) {
    const uint32_t depth = protect_depth();
    Value source = args[ARG_SOURCE];
    const bool markup = is_truthy(args[ARG_MARKUP]);
    if (is_truthy(args[ARG_LIBRARY])) {
        if (source.type != T_FILE) {
            Value file_type;
            set_datatype(file_type, T_FILE);
            raise_error_arg(ERR_EXPECT_SET, file_type);
        }
        raise_error_arg(ERR_FEATURE_NA, source);  // libraries come with the routine interface
    }
    if (source.type == T_FILE || source.type == T_URL) {
        source = file_source(source);
        if (source.type != T_STRING) {
            restore_protect_depth(depth);
            return answer_value(source);
        }
        save_value(source);
    } else if (source.type == T_BINARY) {
        const Series* s = series_of(source);
        const uint32_t n = units_left(s, index_of(source));
        if (n && media_kind(bytes_at(s, index_of(source)), n) != MediaKind::NONE) {
            const Value image = *decode_image_data(bytes_at(s, index_of(source)), n, source);
            return answer_value(image);
        }
        return answer_value(source);
    }
    if (index_of(source) > series_of(source)->tail) raise_error_arg(ERR_PAST_END, source);
    Value* result;
    if (markup && source.type == T_STRING) {
        const Series* s = series_of(source);
        Value block;
        set_series(block, T_BLOCK, series_id(load_markup(bytes_at(s, index_of(source)), s->tail - index_of(source))));
        result = answer_value(block);
    } else if (is_block_type(source.type)) {
        Value block;
        set_series(block, T_BLOCK, series_id(copy_block(series_of(source), index_of(source),
                                                        series_length(source), true)));
        result = answer_value(block);
    } else {
        result = load_text(source, is_truthy(args[ARG_HEADER]), is_truthy(args[ARG_NEXT]), is_truthy(args[ARG_ALL]));
    }
    if (is_block_type(result->type)) {
        bind_global(value_at(*result));
    } else if (is_word_type(result->type)) {
        bind_word_global(*result);
    }
    restore_protect_depth(depth);
    return result;
}

Value* native_script_q(Value* args, Cursor&) {
    const uint32_t depth = protect_depth();
    Value text = args[0];
    if (text.type == T_FILE || text.type == T_URL) {
        text = file_source(text);
        save_value(text);
    }
    restore_protect_depth(depth);
    if (text.type != T_STRING) return none_value;
    const Series* s = series_of(text);
    const uint32_t start = std::min(index_of(text), s->tail);
    const int64_t offset = find_header_pos(bytes_at(s, start), s->tail - start);
    if (offset < 0) return none_value;
    set_index(text, start + static_cast<uint32_t>(offset));
    return answer_value(text);
}
