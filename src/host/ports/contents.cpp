/*
 * Opens a port from a spec, moves its whole content in one step and closes it again through
 * run_closing. Both directions start at opened_port, which leaves the port on the protect stack,
 * so the depth taken at entry is restored after the close.
 */
#include "host/ports/contents.h"

#include "host/ports/device.h"
#include "host/ports/port.h"
#include "runtime/catch_frame.h"
#include "runtime/memory.h"

namespace {

Value opened_port(const Value& spec, uint32_t flags) {
    const Value port = *make_port(spec, 0);
    if (port.type != T_PORT) return port;
    save_value(port);
    set_port_flags(port, flags);
    run_port_command(port, CMD_OPEN);
    return port;
}

}  // namespace

Value whole_content(const Value& port, const Value& size) {
    const uint32_t flags = port_flags(port);
    if (!(flags & PF_PART) && (!(flags & PF_UNBUFFERED) || port_device(port)->traits.holds_content)) {
        const Value buffer = *state_field(port, STATE_IN_BUFFER);
        // Only a buffer standing at its head is the whole content. It is taken out of the port
        // with the tail set to 0, so the closing port no longer refers to what the caller now
        // holds.
        if (is_series_type(buffer.type) && index_of(buffer) == 0) {
            set_unset(*state_field(port, STATE_IN_BUFFER));
            set_state_integer(port, STATE_TAIL, 0);
            return buffer;
        }
    }
    return *run_port_command(port, A_COPY, (flags & PF_PART) ? true_value : none_value, &size, none_value);
}

Value* read_port_contents(const Value& source, bool binary, Value* directory) {
    if (source.type == T_ERROR) return answer_value(source);
    const uint32_t depth = protect_depth();
    const Value port = opened_port(source, PF_READ | (binary ? uint32_t{PF_BINARY} : 0u));
    if (port.type != T_PORT) {
        restore_protect_depth(depth);
        return answer_value(port);
    }
    if (directory) *directory = *port_field(port, PORT_PATH);
    const Value data = run_closing(port, [&] { return whole_content(port, *none_value); });
    restore_protect_depth(depth);
    return answer_value(data);
}

void write_port_contents(const Value& destination, const Value& text, bool binary) {
    const uint32_t depth = protect_depth();
    save_value(text);
    const Value port = opened_port(destination, PF_DIRECT | PF_NEW | PF_WRITE | (binary ? uint32_t{PF_BINARY} : 0u));
    // A write has no answer to carry the error, so it is thrown here, where read_port_contents
    // hands it back.
    if (port.type == T_ERROR) throw_error(port);
    run_closing(port, [&] { return *run_port_command(port, A_INSERT, &text); });
    restore_protect_depth(depth);
}
