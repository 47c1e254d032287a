// The object device: a scheme written in script keeps a handler object whose
// functions, named like the commands, serve its ports.
#include "host/ports/buffers.h"
#include "host/ports/port.h"
#include "runtime/catch_frame.h"
#include "runtime/context.h"
#include "runtime/datatypes.h"
#include "runtime/memory.h"
#include "runtime/symbols.h"

namespace {

// The cells a command's frame has: an action's own frame (its refinements
// included), or the port and three arguments of the port commands.
constexpr uint32_t MAX_CELLS = 15;  // the room of a command frame
uint32_t frame_cells(int command) {
    if (command > ACTION_COUNT) return 4;
    const Value* action = find_global_value(action_name_table[command]);
    if (!action || action->type != T_ACTION) return 1;
    const uint32_t n = frame_words(func_frame(*action))->tail;
    return n < MAX_CELLS ? n : MAX_CELLS;
}

Value* handler_function(const Value& port, int command) {
    const Value handler = *port_field(port, PORT_HANDLER);
    Value word;
    set_unbound_word(word, T_WORD, action_name_table[command]);
    Value* fn = handler.type == T_OBJECT ? object_field(frame_of(handler), word) : nullptr;
    return fn && fn->type == T_FUNCTION ? fn : nullptr;
}

// An access or user error raised inside the scheme points at the calling script.
bool points_at_caller(int code) { return (code >= 500 && code <= 599) || code == ERR_MESSAGE; }

}  // namespace

Value* object_device(Value* frame, int command) {
    const Value port = frame[0];
    if (command == CMD_AWAKE) {
        if (handler_function(port, CMD_GET_SUB_PORT)) {
            const Value sub = *run_port_command(port, CMD_GET_SUB_PORT);
            if (sub.type == T_PORT) {
                const Value ready = *run_port_command(sub, CMD_AWAKE);
                if (ready.type == T_LOGIC && !as_logic(ready)) return false_value;
            }
        }
        const Value own = *call_port_awake(port);
        if (own.type != T_NONE) return answer_value(own);
    }
    const Value* fn = handler_function(port, command);
    if (!fn) {
        // A scheme without truncate starts its content anew when it opens
        // (an upload does): a write-back needs nothing more of it.
        if (command == CMD_TRUNCATE) return none_value;
        raise_cannot_use(T_PORT, command);
    }
    const Value function = *fn;
    const uint32_t n = frame_cells(command);
    Value cells[MAX_CELLS];
    const Value* args[MAX_CELLS];
    for (uint32_t i = 0; i < n; i++) {
        cells[i] = frame[i];
        args[i] = &cells[i];
    }
    const Cursor caller = eval.eval_position;
    const CatchState saved = CatchState::save();
    try {
        // The script's own position again, so that a later error of this
        // port points there and not into the scheme's functions.
        Value* answer = apply_function(function, args, n, true);
        eval.eval_position = caller;
        return answer;
    } catch (const ScriptError& e) {
        saved.restore();
        Value error = e.error;
        if (points_at_caller(error_code(error)))
            set_error_near(error, caller.series && caller.index < caller.series->tail ? caller.cell() : nullptr);
        throw_error(error);
    }
}
