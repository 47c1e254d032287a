#include "host/devices/clipboard.h"

#include "host/devices/queue_port.h"
#include "host/paths.h"
#include "platform/clipboard.h"
#include "runtime/datatypes.h"
#include "runtime/memory.h"
#include "runtime/series.h"

Value* clipboard_device(Value* frame, int command) {
    const Value port = frame[0];
    switch (command) {
    case CMD_INIT: return answer_value(port);
    case CMD_OPEN: open_queue_port(port); return none_value;
    case A_COPY: {
        const std::string text = clipboard_text();
        Value v;
        set_string(&v, text.data(), static_cast<uint32_t>(text.size()));
        return answer_value(v);
    }
    case A_INSERT:
        if (is_string_type(frame[1].type)) set_clipboard_text(value_text(frame[1]));
        return answer_value(port);
    case CMD_CLOSE: return none_value;
    default: raise_cannot_use(T_PORT, command);
    }
}
