#include "runtime/natives/host.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/boot.h"
#include "runtime/context.h"
#include "runtime/errors.h"
#include "runtime/eval.h"
#include "runtime/memory.h"
#include "runtime/symbols.h"

namespace {

enum TraceArg { TRACE_MODE, TRACE_NET, TRACE_FUNCTION };

// The browser command that set-browser-path stored, or none; made at first use.
Value* browser_command;

Value* browser_cell() {
    if (!browser_command) {
        browser_command = alloc_root_value();
        set_none(*browser_command);
    }
    return browser_command;
}

std::string text_from_index(const Value& v) {
    const Series* s = series_of(v);
    const uint32_t index = index_of(v);
    return std::string(reinterpret_cast<const char*>(bytes_at(s, index)), units_left(s, index));
}

Value* answer_text(const std::string& text, uint8_t type = T_STRING) {
    Value v;
    set_string(&v, text.data(), static_cast<uint32_t>(text.size()));
    v.type = type;
    return answer_value(v);
}

}  // namespace

// Each %NAME% of a set variable becomes its value; everything else, an unset
// name included, stays as written.
std::string expand_environment(const std::string& text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const size_t open = text.find('%', i);
        if (open == std::string::npos) break;
        const size_t close = text.find('%', open + 1);
        if (close == std::string::npos) break;
        out.append(text, i, open - i);
        const char* value = close > open + 1 ? std::getenv(text.substr(open + 1, close - open - 1).c_str()) : nullptr;
        if (value) {
            out += value;
            i = close + 1;
        } else {
            // The closing % may open the next name.
            out.append(text, open, close - open);
            i = close;
        }
    }
    out.append(text, i, std::string::npos);
    return out;
}

Value* stored_browser_command() { return browser_cell(); }

Value* native_get_env(Value* args, Cursor&) {
    const std::string name = text_from_index(args[0]);
    if (name.find('%') != std::string::npos) return answer_text(expand_environment(name));
    // A name that holds a NUL cannot be in the environment.
    if (std::strlen(name.c_str()) != name.size()) return none_value;
    const char* value = std::getenv(name.c_str());
    return value ? answer_text(value) : none_value;
}

Value* native_trace(Value* args, Cursor&) {
    const bool on = is_truthy(args[TRACE_MODE]);
    if (is_truthy(args[TRACE_NET])) {
        if (Value* watch = find_global_value(intern_symbol("net-watch"))) set_logic(*watch, on);
    } else if (is_truthy(args[TRACE_FUNCTION])) {
        eval.function_trace = on;
    } else {
        eval.trace_flag = on;
        if (Value* field = object_field(*system_field(SYS_OPTIONS), "trace")) set_logic(*field, on);
    }
    return unset_value;
}

// On this system a file value's text is its local path, so the command is
// stored and answered as written.
Value* native_set_browser_path(Value* args, Cursor&) {
    GcHold hold;
    Value* command = browser_cell();
    Value previous = *command;
    if (previous.type != T_NONE) previous.type = T_FILE;
    const Value& path = args[0];
    if (path.type == T_NONE || units_left(series_of(path), index_of(path)) == 0) {
        set_none(*command);
    } else {
        const std::string text = text_from_index(path);
        set_string(command, text.data(), static_cast<uint32_t>(text.size()));
    }
    return answer_value(previous);
}

Value* native_do_browser(Value*, Cursor&) { return none_value; }
