// The port natives: open, close, read, write, read-io, write-io, update,
// query, get-modes, set-modes and input?. read and write open a port, do one
// thing and close it again, also when an error passes.
#include "host/ports/natives.h"

#include "host/console/console.h"
#include "host/paths.h"
#include "host/ports/buffers.h"
#include "host/ports/contents.h"
#include "host/ports/device.h"
#include "host/ports/modes.h"
#include "host/ports/port.h"
#include "runtime/boot.h"
#include "runtime/catch_frame.h"
#include "runtime/context.h"
#include "runtime/memory.h"
#include "runtime/native_provider.h"
#include "runtime/trace.h"
#include "platform/tty.h"

namespace {

// Implements the script's port functions as short sequences over the dispatcher. open, read and
// write turn cell 0 into a port, let apply_open_refinements set its flags, and pass their own
// argument cells on as the frame of CMD_OPEN; read and write then do their work inside
// run_closing. The remaining port commands go through dispatch_with, which builds a small frame of
// its own. Values needed across a call that may allocate are saved on the protect stack, whose
// depth is put back before the answer is returned.
void (*input_wait_callback)();

// The native's first cell made a port (an error! answered by init is raised).
Value port_argument(Value* args) {
    // The new port replaces the spec in cell 0, because the callers hand these same cells to the
    // dispatcher. A value that is a port already is used as it stands.
    if (args[0].type != T_PORT) {
        const Value port = *make_port(args[0], 0);
        if (port.type == T_ERROR) throw_error(port);
        args[0] = port;
    }
    return args[0];
}

int32_t length_argument(const Value& v) {
    // A decimal is cut toward zero, 3.9 to 3 and -3.9 to -3. The range is tested first because
    // converting a double outside it is undefined.
    if (v.type == T_INTEGER) return as_integer(v);
    if (v.type == T_DECIMAL && as_decimal(v) > -2147483648.0 && as_decimal(v) < 2147483648.0)
        return static_cast<int32_t>(as_decimal(v));
    raise_invalid_arg(v);
}

Value* native_open(Value* args, Cursor&) {
    if (eval.trace_flag) trace_printf("opening: %r", &args[0]);
    const Value port = port_argument(args);
    apply_open_refinements(port, args, COLUMN_OPEN);
    uint32_t flags = port_flags(port);
    // PF_SEEK brings PF_BINARY with it. The default access is chosen after the refinements, so
    // /read alone stays read-only and naming neither gives both.
    if (flags & PF_SEEK) flags |= PF_BINARY;
    if (!(flags & (PF_READ | PF_WRITE))) flags |= PF_READ | PF_WRITE;
    set_port_flags(port, flags);
    return port_type_dispatch(args, CMD_OPEN);
}

// The dispatcher and devices read up to three argument cells past the port.
Value* dispatch_with(const Value& port, int command, const Value* a1 = nullptr) {
    Value frame[4] = {port, a1 ? *a1 : *unset_value, *unset_value, *unset_value};
    return port_type_dispatch(frame, command);
}

Value* native_close(Value* args, Cursor&) {
    dispatch_with(args[0], CMD_CLOSE);
    return unset_value;
}

Value* native_read(Value* args, Cursor&) {
    const uint32_t depth = protect_depth();
    const Value port = port_argument(args);
    save_value(port);
    // Replaces the flags the port had, so the refinements are added to PF_READ alone.
    set_port_flags(port, PF_READ);
    apply_open_refinements(port, args, COLUMN_READ);
    // Taken before the open, so it is the /part size whatever the open does to that field. A
    // freshly made port without /part has 0 here.
    const Value size = *state_field(port, STATE_NUM);
    port_type_dispatch(args, CMD_OPEN);
    const Value data = run_closing(port, [&] { return whole_content(port, size); });
    restore_protect_depth(depth);
    return answer_value(data);
}

Value* native_write(Value* args, Cursor&) {
    const uint32_t depth = protect_depth();
    // Protected before the port is made, since that allocates and may run script.
    const Value value = args[1];
    save_value(value);
    const Value port = port_argument(args);
    save_value(port);
    set_port_flags(port, PF_WRITE);
    apply_open_refinements(port, args, COLUMN_WRITE);
    uint32_t flags = port_flags(port);
    // Without /append the port is opened as new, and in either case it is direct.
    if (!(flags & PF_APPEND)) flags |= PF_NEW;
    set_port_flags(port, flags | PF_DIRECT);
    const Value size = *state_field(port, STATE_NUM);
    port_type_dispatch(args, CMD_OPEN);
    run_closing(port, [&] {
        Value at = port;
        // An append inserts at the port value that the tail command answers. It is copied because
        // the next command overwrites the result cell.
        if (has_flag(port, PF_APPEND)) at = *run_port_command(port, A_TAIL);
        const bool part = has_flag(port, PF_PART);
        // The size is passed even without /part; the none before it then reads as a refinement not
        // given.
        run_port_command(at, A_INSERT, &value, part ? true_value : none_value, &size);
        return *unset_value;
    });
    restore_protect_depth(depth);
    return unset_value;
}

Value* native_read_io(Value* args, Cursor&) {
    // The length travels in STATE_NUM, as the frame carries only the port and the second argument.
    set_state_integer(args[0], STATE_NUM, length_argument(args[2]));
    return dispatch_with(args[0], CMD_READ, &args[1]);
}

Value* native_write_io(Value* args, Cursor&) {
    set_state_integer(args[0], STATE_NUM, length_argument(args[2]));
    return dispatch_with(args[0], CMD_WRITE, &args[1]);
}

Value* native_update(Value* args, Cursor&) { return dispatch_with(args[0], CMD_UPDATE); }

// query, get-modes and set-modes: a file, url or block is made a port first.
Value* port_mode_command(Value* args, int command) {
    if (args[0].type == T_FILE || args[0].type == T_URL || args[0].type == T_BLOCK) {
        const Value port = *make_port(args[0], 0);
        if (port.type == T_ERROR) throw_error(port);
        args[0] = port;
    }
    // Other types answer none instead of raising.
    if (args[0].type != T_PORT) return none_value;
    save_value(args[0]);
    Value* answer = dispatch_with(args[0], command, &args[1]);
    // Copied first, then exactly the one value saved above is popped, so entries saved by callers
    // stay protected.
    const Value copy = *answer;
    restore_protect_depth(protect_depth() - 1);
    return answer_value(copy);
}

Value* native_query(Value* args, Cursor&) {
    if (args[0].type == T_OBJECT) return query_object(frame_of(args[0]), refinement_given(args[1]));
    return port_mode_command(args, CMD_QUERY);
}

Value* native_get_modes(Value* args, Cursor&) { return port_mode_command(args, CMD_GET_MODES); }
Value* native_set_modes(Value* args, Cursor&) { return port_mode_command(args, CMD_SET_MODES); }

// Console input waiting: the console's keys once it is in use; else what
// the input port read ahead, or what standard input holds now. It never
// brings a console into use.
Value* native_input_q(Value*, Cursor&) {
    if (input_wait_callback) input_wait_callback();
    // A negative state means the console is not in use, and only then do the port's buffer and
    // standard input count. The buffer holds unread input while its index is before its tail.
    const int keys = console_input_state();
    if (keys >= 0) return keys ? true_value : false_value;
    const Value input = *object_field(*system_field(SYS_PORTS), "input");
    if (input.type == T_PORT) {
        const Value ahead = *state_field(input, STATE_IN_BUFFER);
        if (ahead.type == T_STRING && index_of(ahead) < series_of(ahead)->tail) return true_value;
    }
    return stdin_pending() > 0 ? true_value : false_value;
}

const NativeEntry port_natives[] = {
    {"open", native_open},
    {"close", native_close},
    {"read", native_read},
    {"write", native_write},
    {"read-io", native_read_io},
    {"write-io", native_write_io},
    {"update", native_update},
    {"query", native_query},
    {"get-modes", native_get_modes},
    {"set-modes", native_set_modes},
    {"input?", native_input_q},
    {"to-local-file", native_to_local_file},
    {"to-vanto-file", native_to_vanto_file},
};

}  // namespace

void set_input_wait_callback(void (*callback)()) { input_wait_callback = callback; }

void provide_port_natives() { provide_natives(port_natives); }
