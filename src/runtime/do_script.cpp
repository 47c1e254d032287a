#include "runtime/do_script.h"


#include "runtime/boot.h"
#include "runtime/catch_frame.h"
#include "runtime/compare.h"
#include "runtime/context.h"
#include "runtime/errors.h"
#include "runtime/eval.h"
#include "runtime/format.h"
#include "runtime/load_script.h"
#include "runtime/memory.h"
#include "runtime/natives/control.h"
#include "runtime/port_layer.h"
#include "runtime/print.h"

namespace {

// Puts the parent script object back in system/script whatever way the body leaves.
struct ScriptScope {
    Value parent;
    uint32_t frames;
    ~ScriptScope() {
        *system_field(SYS_SCRIPT) = parent;
        unwind_frame_stack(frames);
    }
};

// Steps 4 to 7 of do of a script: the script object stands in system/script
// while the body runs.
Value run_script_body(const Value& script, const Value& header, const Value& body, const Value& args, bool next) {
    ScriptScope scope{*system_field(SYS_SCRIPT), frame_stack->tail};
    push_frame_entry(frame_of(script));
    *object_field(script, "header") = header;
    *object_field(script, "args") = args;
    const Value* title = object_field(header, "Title");
    const Value* date = object_field(header, "Date");
    const Value* quiet = object_field(*system_field(SYS_OPTIONS), "quiet");
    if (!(quiet && is_truthy(*quiet))) {
        char line[256];
        format_text(line, sizeof line, "Script: %r (%r)", title ? title : none_value, date ? date : none_value);
        print_line(line);
    }
    if (title) *object_field(script, "title") = *title;
    *object_field(script, "parent") = scope.parent;
    *system_field(SYS_SCRIPT) = script;
    bind_global(value_at(body));
    return next ? *do_next(series_of(body), index_of(body), T_BLOCK) : *do_block(series_of(body), index_of(body));
}

// The command line's script, read before the command line's levels hold:
// its source, then what reading it gave (the text, or the error it raised)
// and its directory. Taken by the first do of that source.
Value* preread = nullptr;
enum { PREREAD_SOURCE, PREREAD_DATA, PREREAD_DIRECTORY, PREREAD_CELLS };

bool take_preread(const Value& source, Value& data, Value& directory) {
    if (!preread || preread[PREREAD_SOURCE].type != source.type ||
        compare_values(preread[PREREAD_SOURCE], source, true) != 0)
        return false;
    data = preread[PREREAD_DATA];
    directory = preread[PREREAD_DIRECTORY];
    for (int i = 0; i < PREREAD_CELLS; i++) set_none(preread[i]);
    if (data.type == T_ERROR) {
        set_error_near(data, eval.eval_position.series ? eval.eval_position.cell() : nullptr);
        throw_error(data);
    }
    return true;
}

}  // namespace

void preread_script(const Value& source) {
    if (!port_layer.read_contents || source.type != T_FILE) return;
    if (!preread) {  // root slots are handed out one after another
        preread = alloc_root_value();
        for (int i = 1; i < PREREAD_CELLS; i++) alloc_root_value();
    }
    preread[PREREAD_SOURCE] = source;
    set_none(preread[PREREAD_DIRECTORY]);
    const CatchState saved = CatchState::save();
    try {
        Value directory = *none_value;
        preread[PREREAD_DATA] = *port_layer.read_contents(source, false, &directory);
        preread[PREREAD_DIRECTORY] = directory;
    } catch (const ScriptError& e) {
        saved.restore();
        preread[PREREAD_DATA] = e.error;
    }
}

Value* do_script(const Value& source, const Value& args, bool next) {
    if (!port_layer.read_contents) raise_error_arg(ERR_FEATURE_NA, source);
    const uint32_t depth = protect_depth();
    Value directory = *none_value;
    Value data;
    if (!take_preread(source, data, directory)) data = *port_layer.read_contents(source, false, &directory);
    if (!is_string_type(data.type)) {
        restore_protect_depth(depth);
        return answer_value(data);
    }
    save_value(data);
    save_value(directory);
    Series* text = series_of(data);

    const Value current = *system_field(SYS_SCRIPT);
    const FrameId prototype = current.type == T_OBJECT ? frame_of(current) : 0;
    const Value script = *make_object(nullptr, prototype, 0, OBJECT_EVALUATE);
    save_value(script);
    // A file's script runs from the file's directory; a URL's from the current one.
    if (Value* path = object_field(script, "path"))
        if (source.type == T_FILE && directory.type == T_FILE) *path = directory;

    Value header;
    Value* loaded = load_script(bytes_at(text, 0), text->tail, &header, true, nullptr);
    if (loaded->type == T_ERROR) {
        restore_protect_depth(depth);
        return loaded;
    }
    const Value body = *loaded;
    save_value(body);
    save_value(header);

    const Value result = run_script_body(script, header, body, args, next);
    restore_protect_depth(depth);
    *result_value = result;
    return result_value;
}
