// The port model: making ports, the device table, running commands in the
// frames of the port-frame stack, the open-port list and shutdown.
#include "host/ports/port.h"

#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/console_hooks.h"
#include "host/devices/checksum.h"
#include "host/devices/compress.h"
#include "host/devices/directory.h"
#include "host/devices/file.h"
#include "host/ports/device.h"
#include "platform/tty.h"
#include "runtime/boot.h"
#include "runtime/catch_frame.h"
#include "runtime/context.h"
#include "runtime/datatypes.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/mold.h"
#include "runtime/symbols.h"

namespace {

// Makes ports from specs, finds their devices and runs commands on them. make_port clones a
// prototype or scheme object, gives it a fresh state, stores the device's row number in STATE_FUNC
// and runs CMD_INIT; run_device_command later follows that number back to the handler. Arguments
// live in reusable frames, one for each nesting depth, and answers are copied to a single result
// cell that the next command overwrites. init_port_system has to run before ports are made, since
// it fills the device table, and close_all_ports empties the open-port list at the end.
constexpr uint32_t COMMAND_FRAME_CELLS = 15;

struct ProvidedDevice {
    std::string scheme;
    DeviceHandler handler;
    WaitHook hook;
    DeviceTraits traits;
};
// Built on first use, so provide_device also works while the globals of other files are still
// being constructed.
std::vector<ProvidedDevice>& provided_devices() {
    static std::vector<ProvidedDevice> devices;
    return devices;
}
// Ports keep row numbers in STATE_FUNC, so rows are appended and keep their places. Adding a row
// may move the storage, which ends the pointers device_at gave out.
std::vector<DeviceEntry> device_table;

Value* port_frames;  // root: a block of command frames, one per nesting depth
// The number of commands now running, and so the index of the next free frame.
uint32_t frame_depth;

// Lowers the port-frame depth however the command leaves.
struct FrameDepthGuard {
    // Taken after a command's own frame is filled, so a command run from inside it gets the next
    // frame.
    FrameDepthGuard() { ++frame_depth; }
    ~FrameDepthGuard() { --frame_depth; }
    FrameDepthGuard(const FrameDepthGuard&) = delete;
    FrameDepthGuard& operator=(const FrameDepthGuard&) = delete;
};

// The network and serial schemes keep their places until their devices come.
Value* unavailable_device(Value* frame, int) { raise_error_arg(ERR_FEATURE_NA, *port_field(frame[0], PORT_SCHEME)); }
int object_wait_hook(WaitRequest*, const Value&) { return WAIT_ON_SUB_PORT; }

uint32_t symbol_of(const char* name) { return canonical_symbol(intern_symbol(name)); }

// The answer points to one static row that the next call overwrites, so init_port_system uses it
// up before asking for another scheme. When a scheme was provided twice, the first one counts.
const DeviceEntry* provided_row(const char* scheme) {
    static DeviceEntry row;
    for (const ProvidedDevice& d : provided_devices())
        if (d.scheme == scheme) {
            row = DeviceEntry{symbol_of(scheme), d.handler, d.hook, d.traits};
            return &row;
        }
    return nullptr;
}

// Ports cannot be made without these prototypes, so a missing one is a fatal boot error and not a
// script error.
Value* standard_object(const char* name) {
    Value* v = object_field(*system_field(SYS_STANDARD), name);
    if (!v || v->type != T_OBJECT) fatal_error(FATAL_BOOT);
    return v;
}

Value* open_list() {
    if (open_ports->type != T_BLOCK) set_series(*open_ports, T_BLOCK, series_id(make_block(nullptr, 10)));
    return open_ports;
}

// Whether a path names a directory: it ends with "/", or is "." or ".." or ends with "/." or "/..".
bool names_directory(const Value& file) {
    const Series* s = series_of(file);
    // The index may stand past the tail; clamping it gives an empty path, which counts as a file.
    // So does `a..`, because the dots must be the whole last part of the path.
    const uint32_t start = index_of(file) < s->tail ? index_of(file) : s->tail;
    const std::string path(reinterpret_cast<const char*>(bytes_at(s, start)), s->tail - start);
    auto ends = [&](const char* tail) {
        const size_t n = std::strlen(tail);
        return path.size() >= n && path.compare(path.size() - n, n, tail) == 0;
    };
    return ends("/") || path == "." || path == ".." || ends("/.") || ends("/..");
}

// Makes a new object from the prototype and evaluates `body` in it when one is given. The copied
// body is still on the protect stack on return; make_port restores the depth for all of them at
// its end.
Value clone_object(FrameId prototype, const Value* body) {
    Value copy;
    if (body) {
        // The spec is evaluated on a deep copy, so the caller's block is never bound to the port.
        Value copied;
        set_series(copied, T_BLOCK, series_id(copy_block(series_of(*body), index_of(*body), series_of(*body)->tail - index_of(*body), true)));
        save_value(copied);
        const Cursor caller = eval.eval_position;
        copy = *make_object(&copied, prototype, 0, OBJECT_EVALUATE);
        eval.eval_position = caller;  // as after the block a port is made from
    } else {
        copy = *make_object(nullptr, prototype, 0, OBJECT_EVALUATE);
    }
    return copy;
}

// Evaluates a deep copy of the block bound to the port's frame, so that its set-words write the
// port's own fields. As in clone_object, the copy stays protected until a caller restores the
// depth.
void run_spec_block(const Value& port, const Value& spec) {
    Value copied;
    set_series(copied, T_BLOCK, series_id(copy_block(series_of(spec), index_of(spec), series_of(spec)->tail - index_of(spec), true)));
    save_value(copied);
    bind_block(port_frame(port), block_data(series_of(copied)), false);
    const Cursor caller = eval.eval_position;
    const Value result = *do_block(series_of(copied), 0);
    if (is_raised_error(result)) throw_error(result);
    // The copy is dropped soon: a later error of this native stands at the script.
    eval.eval_position = caller;
}

// A port made from a scheme object of system/schemes: the default port,
// with its own proxy copy, merged with the scheme object.
Value scheme_port(const Value& scheme_object) {
    const Value* defaults = object_field(*system_field(SYS_SCHEMES), "default");
    if (!defaults || defaults->type != T_OBJECT) fatal_error(FATAL_BOOT);
    Value port = clone_object(frame_of(*defaults), nullptr);
    save_value(port);
    Value proxy = *none_value;
    const Value* default_proxy = object_field(*defaults, "proxy");
    if (default_proxy && default_proxy->type == T_OBJECT) {
        proxy = clone_object(frame_of(*default_proxy), nullptr);
        save_value(proxy);
        const Value* own = object_field(scheme_object, "proxy");
        if (own && own->type == T_OBJECT) merge_port_fields(frame_of(proxy), frame_of(*own));
    }
    // The merge also copies the scheme's `proxy` value, which would leave the port sharing that
    // object. The field is therefore set to the separate copy afterwards.
    merge_port_fields(frame_of(port), frame_of(scheme_object));
    *port_field(port, PORT_PROXY) = proxy;
    return port;
}

Value* lookup_scheme(uint32_t scheme) {
    const Value* schemes = system_field(SYS_SCHEMES);
    if (!schemes || schemes->type != T_OBJECT) return nullptr;
    Value word;
    make_word_cell(word, scheme);
    Value* found = object_field(frame_of(*schemes), word);
    return found && found->type == T_OBJECT ? found : nullptr;
}

uint32_t block_scheme(const Value& spec) {
    const Series* s = series_of(spec);
    // The block has not been evaluated yet, so the scheme is sought among its plain cells: the
    // first `scheme:` directly followed by a word. One followed by anything else is passed over.
    for (uint32_t i = index_of(spec); i + 1 < s->tail; i++) {
        const Value& v = *block_at(s, i);
        if (v.type == T_SET_WORD && symbol_is(word_symbol(v), "scheme") && is_word_type(block_at(s, i + 1)->type))
            return word_symbol(*block_at(s, i + 1));
    }
    return 0;
}

// Replaces any state the port had. The numeric fields start at 0 whatever the prototype holds; a
// STATE_FUNC of 0 means the object device until make_port stores the real row.
void new_port_state(const Value& port) {
    Value state = clone_object(frame_of(*standard_object("port-state")), nullptr);
    *port_field(port, PORT_STATE) = state;
    for (uint32_t f : {STATE_FLAGS, STATE_TAIL, STATE_NUM, STATE_INDEX, STATE_FUNC, STATE_FPOS})
        set_integer(*block_at(frame_values(frame_of(state)), f), 0);
}

// Gives the collector direct access to the flag word. It answers null when the state is no object,
// is too short, or has flags that are not an integer.
uint32_t* gc_state_flags(const Value& port) {
    const Value* state = port_field(port, PORT_STATE);
    if (!state || state->type != T_OBJECT) return nullptr;
    Series* values = frame_values(frame_of(*state));
    if (values->tail < STATE_FIELD_COUNT) return nullptr;
    Value* flags = block_at(values, STATE_FLAGS);
    return flags->type == T_INTEGER ? &flags->w1 : nullptr;
}

// Closing a port that failed to write its data back: the failure is told on
// standard error, and the run no longer counts as clean.
struct CaptureScope {
    std::string text;
    // The capture in force before this one, put back when the scope ends, also by an exception.
    std::string* before;
    CaptureScope() : before(set_output_capture(&text)) {}
    ~CaptureScope() { set_output_capture(before); }
};

// A close at shutdown or by the collector stands near no expression of the
// script: the report names what it was closing instead, a file by its full path.
void name_closed_port(const Value& port, const Value& error) {
    const DeviceEntry* device = device_at(state_integer(port, STATE_FUNC));
    if (!device || (device->handler != file_device && device->handler != directory_device)) return;
    // A standard handle has no path of its own to show, nor an expression.
    if (has_flag(port, PF_STD_HANDLE)) {
        set_none(block_data(frame_values(frame_of(error)))[ERROR_NEAR]);
        return;
    }
    const Value misc = *state_field(port, STATE_MISC);
    // Without a recorded path the error keeps the place it already has.
    if (misc.type != T_BLOCK || series_of(misc)->tail <= MISC_PATH) return;
    const Value path = *block_at(series_of(misc), MISC_PATH);
    if (!is_string_type(path.type)) return;
    GcHold hold;
    Series* near = make_block(nullptr, 2);
    Value v;
    make_word_cell(v, intern_symbol("close"));
    append_value(near, v);
    v = path;
    v.type = T_FILE;
    // Index 0 shows the whole path, wherever in the string the value stood.
    set_index(v, 0);
    append_value(near, v);
    set_series(block_data(frame_values(frame_of(error)))[ERROR_NEAR], T_BLOCK, series_id(near));
}

// The report is caught in a string so that it can go to standard error, and standard output is
// flushed first to keep the two in order. An exit code that is already nonzero is kept.
void report_close_failure(const Value& port, const Value& error) {
    name_closed_port(port, error);
    std::string text;
    {
        CaptureScope capture;
        report_error(error);
        text = capture.text;
    }
    stdout_flush();
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    if (boot.exit_code == 0) boot.exit_code = 1;
}

// An error of the close is caught and reported here, so it does not pass into the collector.
void gc_close_port(const Value& port) {
    const Value* r = try_port_command(port, CMD_CLOSE);
    if (is_raised_error(*r)) report_close_failure(port, *r);
}

}  // namespace

// ---- the device table --------------------------------------------------------

void provide_device(const char* scheme, DeviceHandler handler, WaitHook hook, DeviceTraits traits) {
    // Only notes the device. It gets its row when init_port_system runs, so it has to be provided
    // before that.
    provided_devices().push_back({scheme, handler, hook, traits});
}

uint32_t register_device(uint32_t scheme_symbol, DeviceHandler handler, WaitHook hook, DeviceTraits traits) {
    device_table.push_back({canonical_symbol(scheme_symbol), handler, hook, traits});
    return static_cast<uint32_t>(device_table.size() - 1);
}

// The number comes from a state field, so one outside the table must be expected; it answers null,
// and the callers decide whether that is an error.
const DeviceEntry* device_at(int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < device_table.size() ? &device_table[static_cast<size_t>(index)]
                                                                            : nullptr;
}

// Both sides are canonical symbols, so spellings that share one find the same row.
int32_t find_device(uint32_t symbol) {
    const uint32_t canon = canonical_symbol(symbol);
    for (size_t i = 0; i < device_table.size(); i++)
        if (device_table[i].scheme == canon) return static_cast<int32_t>(i);
    return -1;
}

// ---- fields ------------------------------------------------------------------

void raise_invalid_spec(const Value& spec) { raise_error_arg(ERR_INVALID_SPEC, spec); }

// A frame too short to hold the field raises 505 with the port, instead of giving a pointer beyond
// the cells.
Value* port_field(const Value& port, uint32_t field) {
    Series* values = frame_values(port_frame(port));
    if (field >= values->tail) raise_invalid_spec(port);
    return block_at(values, field);
}

// `fault` moves along with the checks, from the port to its state value to the flags cell, so it
// names the first thing that is wrong. When cells are answered it points at the good flags cell
// and carries no meaning.
Value* sound_state_cells(const Value& port, const Value** fault) {
    const Series* fields = frame_values(port_frame(port));
    const Value* state = fields->tail > PORT_STATE ? block_at(fields, PORT_STATE) : nullptr;
    *fault = &port;
    if (!state || state->type != T_OBJECT) return nullptr;
    Series* values = frame_values(frame_of(*state));
    *fault = state;
    if (values->tail < STATE_FIELD_COUNT) return nullptr;
    Value* cells = block_at(values, 0);
    *fault = &cells[STATE_FLAGS];
    return cells[STATE_FLAGS].type == T_INTEGER ? cells : nullptr;
}

Value* state_cells(const Value& port) {
    const Value* fault;
    Value* cells = sound_state_cells(port, &fault);
    if (!cells) raise_invalid_spec(*fault);
    return cells;
}

// Checks what reading by position needs: the state is an object with at least STATE_FIELD_COUNT
// cells. Only the flags have their type tested here, so other fields need a test such as
// cell_integer. The pointer leads into the present state object and must be fetched again once the
// state may have been replaced.
Value* state_field(const Value& port, uint32_t field) {
    const Value state = *port_field(port, PORT_STATE);
    if (state.type != T_OBJECT) raise_invalid_spec(port);
    Series* values = frame_values(frame_of(state));
    if (values->tail < STATE_FIELD_COUNT) raise_invalid_spec(state);
    Value* cell = block_at(values, field);
    if (field == STATE_FLAGS && cell->type != T_INTEGER) raise_invalid_spec(*cell);
    return cell;
}

// The flags use all 32 bits but are stored as a script integer: PF_SEEK alone (0x80000000) stands
// there as -2147483648. Reading the raw word and casting on the way in keeps the bits intact.
uint32_t port_flags(const Value& port) { return state_field(port, STATE_FLAGS)->w1; }
void set_port_flags(const Value& port, uint32_t flags) {
    set_integer(*state_field(port, STATE_FLAGS), static_cast<int32_t>(flags));
}

int32_t cell_integer(const Value& cell) {
    if (cell.type != T_INTEGER) raise_invalid_spec(cell);
    return as_integer(cell);
}

int32_t state_integer(const Value& port, uint32_t field) { return cell_integer(*state_field(port, field)); }
void set_state_integer(const Value& port, uint32_t field, int32_t n) { set_integer(*state_field(port, field), n); }

uint32_t port_buffer_size(const Value& port) {
    const Value* size = port_field(port, PORT_BUFFER_SIZE);
    // Sizes from 17 to 268435455 are accepted; 16, 268435456 or a value that is no integer gives
    // 2048.
    if (size->type == T_INTEGER && as_integer(*size) > 16 && as_integer(*size) < (1 << 28))
        return static_cast<uint32_t>(as_integer(*size));
    return 2048;
}

// Goes by the words of `dst`, from 1 to leave out self, so a source field that `dst` lacks is
// ignored. A none in the source keeps what `dst` has, while false sets it to none, which lets a
// scheme clear a default.
void merge_port_fields(FrameId dst, FrameId src) {
    const Series* words = frame_words(dst);
    for (uint32_t i = 1; i < words->tail; i++) {
        Value word;
        make_word_cell(word, word_symbol(*block_at(words, i)));
        const Value* from = object_field(src, word);
        if (!from || from->type == T_NONE) continue;
        Value* to = block_at(frame_values(dst), i);
        if (from->type == T_LOGIC && !as_logic(*from))
            set_none(*to);
        else
            *to = *from;
    }
}

// ---- making ports ------------------------------------------------------------

Value* make_port(const Value& spec_in, uint32_t scheme) {
    // Each kind of spec chooses the object the port is built on; then all but a ready port take
    // the same path of new state, device lookup and init. Values saved on the way are released
    // together by restoring this depth.
    const uint32_t depth = protect_depth();
    Value spec = spec_in;
    save_value(spec);
    Value port;
    const FrameId standard = frame_of(*standard_object("port"));
    bool with_scheme_lookup = false;
    switch (spec.type) {
    case T_PORT:
        restore_protect_depth(depth);
        // A port is answered as it is, with neither a new state nor another init.
        return answer_value(spec);
    case T_OBJECT:
        // Fields are read by position, so the object must have the very word list of the standard
        // port. It is not copied: the object itself becomes the port and gets a new state.
        if (frame_at(frame_of(spec))->words != frame_at(standard)->words) raise_invalid_spec(spec);
        port = spec;
        break;
    case T_URL: {
        const Series* s = series_of(spec);
        const uint32_t start = index_of(spec) < s->tail ? index_of(spec) : s->tail;
        const uint8_t* text = bytes_at(s, start);
        const void* colon = std::memchr(text, ':', s->tail - start);
        if (!colon) raise_invalid_spec(spec);
        const auto n = static_cast<uint32_t>(static_cast<const uint8_t*>(colon) - text);
        // A scheme passed by the caller takes precedence over the one written in the url.
        if (!scheme) scheme = intern_symbol(reinterpret_cast<const char*>(text), n);
        if (canonical_symbol(scheme) == symbol_of("file")) {
            Value file;
            // Everything after the colon is the path: `file:/a/b/` becomes the file /a/b/, which
            // then gets the directory scheme below because the spec is now a file.
            set_series(file, T_FILE, series_id(make_bytes(text + n + 1, s->tail - start - n - 1)));
            spec = file;
            save_value(spec);
            port = clone_object(standard, nullptr);
            break;
        }
        with_scheme_lookup = true;
        break;
    }
    case T_FILE:
        port = clone_object(standard, nullptr);
        break;
    case T_BLOCK:
        if (!scheme) scheme = block_scheme(spec);
        if (!scheme) raise_invalid_spec(spec);
        with_scheme_lookup = true;
        break;
    default:
        raise_invalid_spec(spec);
    }
    if (spec.type == T_FILE) {
        set_unbound_word(*block_at(frame_values(frame_of(port)), PORT_SCHEME), T_WORD,
                         intern_symbol(names_directory(spec) ? "directory" : "file"));
    } else if (with_scheme_lookup) {
        // A url is not taken apart here; it reaches the device as the argument of CMD_INIT. A
        // block is evaluated at once in the new port, on top of the scheme's fields.
        if (const Value* scheme_object = lookup_scheme(scheme)) {
            port = scheme_port(*scheme_object);
            save_value(port);
            if (spec.type == T_BLOCK) {
                port.type = T_PORT;
                run_spec_block(port, spec);
                port.type = T_OBJECT;
            }
        } else {
            // A scheme with no object in system/schemes starts from the plain standard port. That
            // is no error yet, as find_device below decides whether the scheme can be used.
            port = clone_object(standard, spec.type == T_BLOCK ? &spec : nullptr);
            set_unbound_word(*block_at(frame_values(frame_of(port)), PORT_SCHEME), T_WORD, scheme);
        }
    }
    port.type = T_PORT;
    port.w2 = 0;
    save_value(port);
    new_port_state(port);

    // Row 0 is the object device, which serves a port whose handler is an object. Only the others
    // are looked up by their scheme word.
    int32_t device = 0;
    if (port_field(port, PORT_HANDLER)->type != T_OBJECT) {
        const Value scheme_word = *port_field(port, PORT_SCHEME);
        if (!is_word_type(scheme_word.type)) raise_invalid_spec(spec);
        device = find_device(word_symbol(scheme_word));
        if (device < 0) raise_invalid_spec(spec);
    }
    set_state_integer(port, STATE_FUNC, device);
    const Value answer = *run_port_command(port, CMD_INIT, &spec);
    restore_protect_depth(depth);
    return answer_value(answer.type == T_ERROR ? answer : port);
}

// Fills the port's fields from the text. For `tcp:` followed by `//u:p@h:80/x/y`, the part after
// the slashes has the authority `u:p@h:80`; that gives user `u` and pass `p` and leaves
// `h:80/x/y`, which gives port number 80, target `x/y` and host `h`. Parts that are absent leave
// their fields as they were. A block is evaluated in the port instead.
void parse_port_url(const Value& port, const Value& spec) {
    if (spec.type == T_PORT) return;
    if (spec.type == T_BLOCK) {
        run_spec_block(port, spec);
        return;
    }
    if (spec.type != T_URL) raise_invalid_spec(spec);
    const Series* s = series_of(spec);
    const uint32_t start = index_of(spec) < s->tail ? index_of(spec) : s->tail;
    std::string text(reinterpret_cast<const char*>(bytes_at(s, start)), s->tail - start);
    if (text.find('\0') != std::string::npos) raise_invalid_spec(spec);
    size_t at = text.find(':');
    // Text without a colon leaves nothing to parse, and the function returns with the fields
    // untouched.
    at = at == std::string::npos ? text.size() : at + 1;
    while (at < text.size() && text[at] == '/') at++;
    std::string rest = text.substr(at);
    // Only the authority (up to the first "/") holds a user; its last "@" ends it.
    const std::string authority = rest.substr(0, rest.find('/'));
    const size_t user_end = authority.rfind('@');
    auto set_text = [&](uint32_t field, const std::string& value) {
        Value v;
        set_series(v, T_STRING, series_id(make_bytes(value.data(), static_cast<uint32_t>(value.size()))));
        *port_field(port, field) = v;
    };
    if (user_end != std::string::npos) {
        const std::string user = authority.substr(0, user_end);
        // The first colon ends the user, so a password may contain more of them. Without a colon
        // the `pass` field is left alone.
        const size_t colon = user.find(':');
        set_text(PORT_USER, user.substr(0, colon));
        if (colon != std::string::npos) set_text(PORT_PASS, user.substr(colon + 1));
        rest = rest.substr(user_end + 1);
    }
    if (rest.empty()) return;
    const size_t slash = rest.find('/');
    // npos is the largest size_t, so the comparisons with `slash` also hold when there is no
    // slash. A colon after the slash belongs to the target: `h/a:b` has host `h`, target `a:b` and
    // no port number.
    const size_t colon = rest.find(':');
    if (colon != std::string::npos && colon < slash) {
        const std::string digits = rest.substr(colon + 1, slash == std::string::npos ? std::string::npos : slash - colon - 1);
        int64_t n = 0;
        // Reading stops at the first character that is no digit, so `80x` gives 80 and an empty
        // number gives 0. The limit is tested after each digit, which keeps the 64-bit sum from
        // overflowing; 2147483648 raises.
        for (char c : digits) {
            if (c < '0' || c > '9') break;
            n = n * 10 + (c - '0');
            if (n > INT32_MAX) raise_invalid_spec(spec);
        }
        set_integer(*port_field(port, PORT_PORT_ID), static_cast<int32_t>(n));
    }
    if (slash != std::string::npos) set_text(PORT_TARGET, rest.substr(slash + 1));
    set_text(PORT_HOST, rest.substr(0, colon < slash ? colon : slash));
}

// ---- running commands --------------------------------------------------------

namespace {

// Fills the frame for the current depth, making it the first time that depth is reached and
// reusing it afterwards. The frames hang from a root, so the arguments stay reachable while the
// command runs. Cells 0 to 3 hold the port and the arguments, cells 4 to 14 are none.
Value* command_frame(const Value& port, const Value* a1, const Value* a2, const Value* a3) {
    if (!port_frames) {
        port_frames = alloc_root_value();
        set_series(*port_frames, T_BLOCK, series_id(make_block(nullptr, 10)));
    }
    Series* frames = series_of(*port_frames);
    if (frame_depth == frames->tail) {
        GcHold hold;
        Series* cells = make_series(COMMAND_FRAME_CELLS + 1, sizeof(Value));
        for (uint32_t i = 0; i < COMMAND_FRAME_CELLS; i++) set_unset(*block_at(cells, i));
        cells->tail = COMMAND_FRAME_CELLS;
        term_series(cells);
        Value frame;
        set_series(frame, T_BLOCK, series_id(cells));
        append_value(frames, frame);
    }
    Series* frame = series_of(*block_at(frames, frame_depth));
    stamp_series(frame);  // written in place below: a young collection must look at it again
    Value* cells = block_data(frame);
    // All four are copied out before any cell is written, as an argument may point into this same
    // frame.
    const Value args[4] = {port, a1 ? *a1 : *unset_value, a2 ? *a2 : *unset_value, a3 ? *a3 : *unset_value};
    // Refinement slots past the arguments read as not given.
    for (uint32_t i = 4; i < COMMAND_FRAME_CELLS; i++) set_none(cells[i]);
    for (uint32_t i = 0; i < 4; i++) cells[i] = args[i];
    return cells;
}

}  // namespace

Value* run_port_command(const Value& port, int command, const Value* a1, const Value* a2, const Value* a3) {
    Value* cells = command_frame(port, a1, a2, a3);
    FrameDepthGuard guard;
    // Copied before the depth drops, since the answer may lie in the frame, which the next command
    // at this depth refills. The result cell is just as short-lived, so a caller that goes on to
    // run commands must take its own copy.
    const Value answer = *port_type_dispatch(cells, command);
    *result_value = answer;
    return result_value;
}

Value* run_device_command(const Value& port, int command, const Value* a1, const Value* a2) {
    // The row is looked up first, so a bad STATE_FUNC raises before a frame is filled.
    const DeviceEntry* device = port_device(port);
    Value* cells = command_frame(port, a1, a2, nullptr);
    FrameDepthGuard guard;
    const Value answer = *device->handler(cells, command);
    *result_value = answer;
    return result_value;
}

const DeviceEntry* state_device(const Value* state) {
    const Value& func = state[STATE_FUNC];
    const DeviceEntry* device = func.type == T_INTEGER ? device_at(as_integer(func)) : nullptr;
    if (!device) raise_invalid_spec(func);
    return device;
}

// Field 0 is the first cell, so its address serves as the start of the state's cells.
const DeviceEntry* port_device(const Value& port) { return state_device(state_field(port, 0)); }

Value* try_port_command(const Value& port, int command, const Value* a1, const Value* a2, const Value* a3) {
    // Only a ScriptError is caught and turned into a value; other exceptions pass through.
    const CatchState saved = CatchState::save();
    try {
        return run_port_command(port, command, a1, a2, a3);
    } catch (const ScriptError& e) {
        saved.restore();
        *result_value = e.error;
        return result_value;
    }
}

void close_after_error(const Value& port, const CatchState& saved, const ScriptError& e) {
    saved.restore();
    // Copied and protected, because the close runs another command, which overwrites the result
    // cell and may allocate.
    const Value error = e.error;
    save_value(error);
    try_port_command(port, CMD_CLOSE);
    throw_error(error);
}

// ---- the open-port list ------------------------------------------------------

void remember_open_port(const Value& port) {
    Value entry = port;
    entry.w2 = 0;
    append_value(series_of(*open_list()), entry);
}

void forget_open_port(const Value& port) {
    if (open_ports->type != T_BLOCK) return;
    Series* list = series_of(*open_ports);
    // Searches from the newest entry. Two port values are the same port when they share a frame,
    // and one entry is removed for each call.
    for (uint32_t i = list->tail; i-- > 0;)
        if (block_at(list, i)->type == T_PORT && frame_of(*block_at(list, i)) == port_frame(port)) {
            remove_series(list, i, 1);
            return;
        }
}

void close_all_ports() {
    // A Ctrl+C early in the boot ends the program before the system object is made.
    if (const Value* ports = system_field(SYS_PORTS))
        for (const char* name : {"input", "output", "echo"})
            if (Value* field = object_field(*ports, name)) set_unset(*field);
    if (!open_ports || open_ports->type != T_BLOCK) return;
    Series* list = series_of(*open_ports);
    while (list->tail > 0) {
        // Taken as a copy, because closing may change the list the entry stands in.
        const Value port = *block_at(list, list->tail - 1);
        const uint32_t before = list->tail;
        const Value* r = try_port_command(port, CMD_CLOSE);
        if (is_raised_error(*r)) report_close_failure(port, *r);
        // An entry that the close left in place is removed here; without this the loop would try
        // the same port forever.
        if (list->tail == before) remove_series(list, list->tail - 1, 1);
    }
}

namespace {

// Ports show no password: a port's `pass`, whatever the device, is written
// as stars, and a device hides what else holds one.
bool shown_port_field(const Value& port, uint32_t field, Value& shown) {
    // True means that `shown` holds a replacement for the field, false that there is none. The
    // password gets eight stars whatever its length. The state is checked by hand and a bad one
    // answers false, where state_field would raise.
    const Value value = *block_at(frame_values(port_frame(port)), field);
    if (field == PORT_PASS) {
        if (value.type == T_NONE || value.type == T_UNSET) return false;
        set_series(shown, T_STRING, series_id(make_bytes("********", 8)));
        return true;
    }
    const Value state = *block_at(frame_values(port_frame(port)), PORT_STATE);
    if (state.type != T_OBJECT || frame_of(state) == 0) return false;
    const Series* cells = frame_values(frame_of(state));
    if (cells->tail <= STATE_FUNC || block_at(cells, STATE_FUNC)->type != T_INTEGER) return false;
    const DeviceEntry* device = device_at(as_integer(*block_at(cells, STATE_FUNC)));
    return device && device->traits.shown_field && device->traits.shown_field(port, field, shown);
}

}  // namespace

void init_port_system() {
    open_list();
    datatype_action_table[T_PORT] = port_type_dispatch;
    set_port_hooks(PortHooks{gc_state_flags, gc_close_port});
    set_port_field_shown(shown_port_field);
    // A file that reaches the size limit fails its write instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    // A program started from here gets the signal's default back.
    static bool child_reset = false;
    if (!child_reset) {
        // An ignored signal stays ignored across exec, so the child resets it right after the
        // fork. Fork handlers cannot be removed, and the flag keeps a repeated init from adding a
        // second one.
        pthread_atfork(nullptr, nullptr, [] { std::signal(SIGXFSZ, SIG_DFL); });
        child_reset = true;
    }
    // Emptied so that a repeated init numbers the rows from 0 again. The object device must come
    // first, since make_port and a fresh state take row 0 for it; file is 1, directory 2, and tcp
    // to serial are 3 to 8.
    device_table.clear();
    register_device(symbol_of("object"), object_device, object_wait_hook);
    register_device(symbol_of("file"), file_device, nullptr);
    register_device(symbol_of("directory"), directory_device, nullptr, DeviceTraits{.holds_content = true});
    for (const char* scheme : {"tcp", "udp", "icmp", "listen", "dns", "serial"}) {
        // These six have a row with or without a device: a provided handler fills the place,
        // otherwise commands raise that the feature is not available.
        const DeviceEntry* given = provided_row(scheme);
        register_device(symbol_of(scheme), given ? given->handler : unavailable_device, given ? given->wait_hook : nullptr,
                        given ? given->traits : DeviceTraits{});
    }
    register_device(symbol_of("checksum"), checksum_port_handler, nullptr);
    register_device(symbol_of("compress"), compress_port_handler, nullptr);
    // Provided schemes without a row go after the fixed ones. A scheme that has a row is skipped,
    // so a device provided for `file` or `checksum` does not replace the one registered above.
    for (const ProvidedDevice& d : provided_devices())
        if (find_device(intern_symbol(d.scheme.c_str())) < 0) register_device(intern_symbol(d.scheme.c_str()), d.handler, d.hook, d.traits);
}
