#include "runtime/natives/save.h"

#include <fstream>
#include <string>

#include "runtime/errors.h"
#include "runtime/image_codecs.h"
#include "runtime/memory.h"
#include "runtime/natives/native_table.h"

namespace {

enum SaveArg { ARG_WHERE, ARG_VALUE, ARG_HEADER, ARG_HEADER_DATA, ARG_BMP, ARG_PNG, ARG_ALL };

void write_whole_file(const Value& file, const Series* data) {
    if (file.type != T_FILE) raise_error_arg(ERR_FEATURE_NA, file);  // url! writes come with the network schemes
    const Series* name = series_of(file);
    const uint32_t start = std::min(index_of(file), name->tail);
    const std::string path(reinterpret_cast<const char*>(bytes_at(name, start)), name->tail - start);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) raise_error_arg(ERR_CANNOT_OPEN, file);
    out.write(reinterpret_cast<const char*>(bytes_at(data, 0)), data->tail);
    // Closing flushes the buffered bytes, so the test after it also catches a write that fails
    // only at the flush.
    out.close();
    if (!out) raise_error_arg(ERR_CANNOT_OPEN, file);
}

// save/png and save/bmp: the whole image encoded, appended to a binary! or
// written as the whole file.
Value* save_image(Value* args) {
    const Value& image = args[ARG_VALUE];
    if (image.type != T_IMAGE) raise_invalid_arg(image);
    // PNG wins when both refinements are given.
    Series* (*encode)(const Value&) = is_truthy(args[ARG_PNG]) ? image_codecs.encode_png : image_codecs.encode_bmp;
    if (!encode) raise_error_arg(ERR_FEATURE_NA, image);
    const Value& where = args[ARG_WHERE];
    GcHold hold;
    const Series* encoded = encode(image);
    if (where.type == T_BINARY) {
        append_series(series_of(where), bytes_at(encoded, 0), encoded->tail);
    } else {
        write_whole_file(where, encoded);
    }
    return unset_value;
}

}  // namespace

Value* native_save(Value* args, Cursor& cursor) {
    if (is_truthy(args[ARG_PNG]) || is_truthy(args[ARG_BMP])) return save_image(args);
    return native_unavailable(args, cursor);  // molded values come with the loading natives
}
