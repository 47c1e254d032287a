#include "host/ports/contents.h"

#include <cstring>

#include "host/ports/port.h"
#include "runtime/catch_frame.h"
#include "runtime/memory.h"
#include "runtime/mold.h"

namespace {

enum SaveArg { SAVE_WHERE, SAVE_VALUE, SAVE_HEADER, SAVE_HEADER_DATA, SAVE_BMP, SAVE_PNG, SAVE_ALL };

Value closing(const Value& port, int command, const Value* arg) {
    const CatchState saved = CatchState::save();
    Value answer;
    try {
        answer = *run_port_command(port, command, arg);
    } catch (const ScriptError& e) {
        saved.restore();
        const Value error = e.error;
        save_value(error);
        try_port_command(port, CMD_CLOSE);
        throw_error(error);
    }
    save_value(answer);
    run_port_command(port, CMD_CLOSE);
    return answer;
}

Value opened_port(const Value& spec, uint32_t flags) {
    const Value port = *make_port(spec, 0);
    if (port.type != T_PORT) return port;
    save_value(port);
    set_port_flags(port, flags);
    run_port_command(port, CMD_OPEN);
    return port;
}

}  // namespace

Value* read_port_contents(const Value& source, bool binary, Value* directory) {
    if (source.type == T_ERROR) return answer_value(source);
    const uint32_t depth = protect_depth();
    const Value port = opened_port(source, PF_READ | (binary ? PF_BINARY : 0));
    if (port.type != T_PORT) {
        restore_protect_depth(depth);
        return answer_value(port);
    }
    if (directory) *directory = *port_field(port, PORT_PATH);
    const Value data = closing(port, A_COPY, none_value);
    restore_protect_depth(depth);
    return answer_value(data);
}

void write_port_contents(const Value& destination, const Value& text, bool binary) {
    const uint32_t depth = protect_depth();
    save_value(text);
    const Value port = opened_port(destination, PF_DIRECT | PF_NEW | PF_WRITE | (binary ? PF_BINARY : 0));
    if (port.type == T_ERROR) throw_error(port);
    closing(port, A_INSERT, &text);
    restore_protect_depth(depth);
}

Value* native_save_to_port(Value* args, Cursor&) {
    const uint32_t depth = protect_depth();
    MoldOptions options{};
    if (is_truthy(args[SAVE_ALL])) options.construct = '#';
    Series* text = make_series(256, 1);
    Value out;
    set_series(out, T_STRING, series_id(text));
    save_value(out);
    if (is_truthy(args[SAVE_HEADER])) {
        append_cstr(text, "VANTO ");
        const Value& header = args[SAVE_HEADER_DATA];
        Series* molded = mold_value(header, nullptr, &options);
        constexpr const char* prefix = "make object! ";
        const uint32_t skip = header.type == T_OBJECT && molded->tail >= 13 &&
                                      std::memcmp(bytes_at(molded, 0), prefix, 13) == 0 ? 13 : 0;
        append_series(text, bytes_at(molded, skip), molded->tail - skip);
        append_cstr(text, "\n");
    }
    const Value& value = args[SAVE_VALUE];
    if (is_truthy(args[SAVE_BMP]) || is_truthy(args[SAVE_PNG])) {
        if (value.type != T_IMAGE) raise_invalid_arg(value);
        raise_error_arg(ERR_FEATURE_NA, value);  // the image encoders come with the graphics codecs
    }
    if (value.type == T_BLOCK && units_left(series_of(value), index_of(value)) > 1)
        mold_block_contents(value, text, BRACKETS_NONE, &options);
    else
        mold_value(value, text, &options);
    const Value& where = args[SAVE_WHERE];
    if (where.type == T_BINARY)
        append_series(series_of(where), bytes_at(text, 0), text->tail);
    else
        write_port_contents(where, out, false);
    restore_protect_depth(depth);
    return unset_value;
}
