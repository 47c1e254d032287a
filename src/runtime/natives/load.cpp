/*
 * Turns source text, files and data into values, and writes values back as text or image data. A
 * load first reduces its source to a string or a block: files go through the port layer, and media
 * is decoded and answered at once. What remains is scanned as script or markup, or copied if it is
 * a block, and the words of the result are bound to the global context. Values held only in local
 * variables are put on the protect stack while later steps may allocate, and the stack depth taken
 * at entry is restored before answering.
 */
#include "runtime/natives/load.h"

#include <cstring>

#include "runtime/compare.h"
#include "runtime/context.h"
#include "runtime/line_ends.h"
#include "runtime/errors.h"
#include "runtime/ffi_hooks.h"
#include "runtime/image_codecs.h"
#include "runtime/load_script.h"
#include "runtime/memory.h"
#include "runtime/mold.h"
#include "runtime/port_layer.h"
#include "runtime/scan.h"

namespace {

enum LoadArg { ARG_SOURCE, ARG_HEADER, ARG_NEXT, ARG_LIBRARY, ARG_MARKUP, ARG_ALL };
// These are positions in the args array, so their order must match the order of the native's
// arguments and refinements. SAVE_HEADER is the refinement's flag and SAVE_HEADER_DATA the value
// given with it, which is read only when the flag is set.
enum SaveArg { SAVE_WHERE, SAVE_VALUE, SAVE_HEADER, SAVE_HEADER_DATA, SAVE_BMP, SAVE_PNG, SAVE_ALL };

// Image and sound data are recognised by their first bytes; anything else is
// text, even when it begins like one of them.
bool is_media(const uint8_t* p, uint32_t n) {
    static const uint8_t png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    static const uint8_t zeros[4] = {};
    if (n >= 6 && (std::memcmp(p, "GIF87a", 6) == 0 || std::memcmp(p, "GIF89a", 6) == 0)) return true;
    // Two letters are a weak signature, since text such as "BMW 320i" starts with them too. The
    // four zero bytes at offsets 6 to 9 tell a bitmap from such text, hence the minimum of 10
    // bytes.
    if (n >= 10 && std::memcmp(p, "BM", 2) == 0 && std::memcmp(p + 6, zeros, 4) == 0) return true;
    if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return true;
    if (n >= 8 && std::memcmp(p, png, 8) == 0) return true;
    // RIFF is a container for several formats, so the form name at offset 8 must also be WAVE.
    return n >= 12 && std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "WAVE", 4) == 0;
}

// Read file data as load takes it: media by signature, a listing as it is, else text.
Value file_source(const Value& file) {
    if (!port_layer.read_contents) raise_error_arg(ERR_FEATURE_NA, file);
    Value data = *port_layer.read_contents(file, true, nullptr);
    if (data.type != T_BINARY && data.type != T_STRING) return data;
    Series* s = series_of(data);
    if (is_media(bytes_at(s, index_of(data)), units_left(s, index_of(data)))) {
        // Only this local refers to the data just read, so it is protected while the decoder
        // allocates.
        save_value(data);
        return *decode_image_data(bytes_at(s, index_of(data)), units_left(s, index_of(data)), file);
    }
    // The bytes are rewritten in place and the tail is set to the length that is left. The same
    // series is then retyped as a string, with no copy made.
    s->tail = normalize_line_ends(bytes_at(s, 0), s->tail);
    data.type = T_STRING;
    return data;
}

// Scans the text into a block, then shapes the answer: the header goes in front if asked for, and
// with next the unread rest of the text goes at the end. An error from the scanner is answered as
// a value, not raised here.
Value* load_text(const Value& text, bool with_header, bool next, bool all) {
    LoadRequest request{LOAD_DEFAULT, 0};
    if (next) request.mode = with_header ? LOAD_HEADER_ONLY : LOAD_ONE_VALUE;
    else if (all && !with_header) request.mode = LOAD_NO_HEADER;
    // With no special mode the scanner gets a null request; request.offset then stays 0 and no
    // rest is appended below.
    const bool given_mode = request.mode != LOAD_DEFAULT;
    const Series* s = series_of(text);
    Value header;
    const Value loaded = *load_script(bytes_at(s, index_of(text)), s->tail - index_of(text), &header, with_header,
                                      given_mode ? &request : nullptr);
    if (loaded.type == T_ERROR) return answer_value(loaded);
    // Both values live only in locals, and the insert and append below may allocate.
    save_value(loaded);
    save_value(header);
    Series* block = series_of(loaded);
    if (with_header) insert_series(block, 0, &header, 1);
    if (next && request.offset) {
        Value rest = text;
        // The offset counts from where scanning began, so the text's own index is added: text at
        // index 4 with an offset of 3 gives a rest at index 7.
        set_index(rest, index_of(text) + request.offset);
        append_value(block, rest);
    }
    // A block of one value is answered as that value unless all is set: "5" loads as 5, while "5
    // 6" loads as [5 6]. With next, an appended rest makes the block longer than one, so it stays
    // a block.
    if (!all && block->tail == 1) return answer_value(*block_at(block, 0));
    return answer_value(loaded);
}

}  // namespace

Value* native_load(Value* args, Cursor&) {
    const uint32_t depth = protect_depth();
    Value source = args[ARG_SOURCE];
    const bool markup = is_truthy(args[ARG_MARKUP]);
    if (is_truthy(args[ARG_LIBRARY])) {
        // A library can be opened only from a file, so any other source raises an error naming
        // file! as the expected type.
        if (source.type != T_FILE) {
            Value file_type;
            set_datatype(file_type, T_FILE);
            raise_error_arg(ERR_EXPECT_SET, file_type);
        }
        return answer_value(ffi_open_library(source));
    }
    if (source.type == T_FILE || source.type == T_URL) {
        source = file_source(source);
        // Decoded media or a directory listing is already a finished value, so it skips scanning
        // and binding.
        if (source.type != T_STRING) {
            restore_protect_depth(depth);
            return answer_value(source);
        }
        save_value(source);
    } else if (source.type == T_BINARY) {
        const Series* s = series_of(source);
        const uint32_t n = units_left(s, index_of(source));
        if (n && is_media(bytes_at(s, index_of(source)), n)) {
            const Value image = *decode_image_data(bytes_at(s, index_of(source)), n, source);
            return answer_value(image);
        }
        return answer_value(source);
    }
    // The lengths below are unsigned differences, tail minus index, and would wrap to huge values
    // if the index lay past the tail.
    if (index_of(source) > series_of(source)->tail) raise_error_arg(ERR_PAST_END, source);
    Value* result;
    if (markup && source.type == T_STRING) {
        const Series* s = series_of(source);
        Value block;
        set_series(block, T_BLOCK, series_id(load_markup(bytes_at(s, index_of(source)), s->tail - index_of(source))));
        result = answer_value(block);
    } else if (is_block_type(source.type)) {
        Value block;
        // A block source is copied from its index on, so the binding below changes the copy and
        // not the caller's block.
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
        if (!port_layer.read_contents) raise_error_arg(ERR_FEATURE_NA, text);
        text = *port_layer.read_contents(text, false, nullptr);
        save_value(text);
    }
    restore_protect_depth(depth);
    if (text.type != T_STRING) return none_value;
    const Series* s = series_of(text);
    // An index past the tail is pulled back to it, so the length passed on is 0 instead of a
    // wrapped unsigned value.
    const uint32_t start = std::min(index_of(text), s->tail);
    const int64_t offset = find_header_pos(bytes_at(s, start), s->tail - start);
    if (offset < 0) return none_value;
    // The offset is relative to start, so the sum is the header's position in the whole series.
    // The answer is the same text moved to that point.
    set_index(text, start + static_cast<uint32_t>(offset));
    return answer_value(text);
}

ImageEncoder image_encoder;

// Builds the complete output in one byte series, header first, and only then delivers it to the
// binary or the port layer. The hold covers the whole call because the output and the molded
// pieces are known only to locals.
Value* native_save(Value* args, Cursor&) {
    GcHold hold;
    const Value& where = args[SAVE_WHERE];
    const Value& value = args[SAVE_VALUE];
    Series* out = make_series(64, 1);
    term_series(out);
    if (is_truthy(args[SAVE_HEADER])) {
        const Value& header = args[SAVE_HEADER_DATA];
        mold_append_cstr(out, "VANTO ");
        Series* molded = mold_value(header);
        constexpr uint32_t OBJECT_PREFIX = 13;  // "make object! "
        // An object header loses its "make object! " prefix, leaving just the bracketed body after
        // the script marker. Any other header value is written as molded.
        const uint32_t skip = header.type == T_OBJECT && molded->tail >= OBJECT_PREFIX ? OBJECT_PREFIX : 0;
        mold_append(out, reinterpret_cast<const char*>(bytes_at(molded, skip)), molded->tail - skip);
        mold_append_cstr(out, "\n");
    }
    const bool bmp = is_truthy(args[SAVE_BMP]);
    const bool png = is_truthy(args[SAVE_PNG]);
    if (bmp || png) {
        if (value.type != T_IMAGE) raise_error_arg(ERR_INVALID_ARG, value);
        if (!image_encoder) raise_error_arg(ERR_FEATURE_NA, value);
        // The png flag alone picks the format, so PNG wins when both refinements are given.
        Series* encoded = image_encoder(value, png);
        append_series(out, bytes_at(encoded, 0), encoded->tail);
    } else {
        MoldOptions options{};
        if (is_truthy(args[SAVE_ALL])) options.construct = '#';
        // Outer brackets are dropped only for two or more values. [5] is written as "[5]", because
        // a bare "5" would load as the integer and not as a block.
        if (value.type == T_BLOCK && units_left(series_of(value), index_of(value)) > 1)
            mold_block_contents(value, out, BRACKETS_NONE, &options);
        else
            mold_value(value, out, &options);
    }
    // A binary target grows at its tail, whatever its index, and the port layer is not used.
    if (where.type == T_BINARY) {
        append_series(series_of(where), bytes_at(out, 0), out->tail);
        return unset_value;
    }
    if (!port_layer.write_contents) raise_error_arg(ERR_FEATURE_NA, where);
    Value data;
    set_series(data, bmp || png ? T_BINARY : T_STRING, series_id(out));
    port_layer.write_contents(where, data, bmp || png);
    return unset_value;
}
