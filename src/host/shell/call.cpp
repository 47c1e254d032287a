// The `call` native: another process, started directly or through /bin/sh,
// its standard streams fed from and drained into script values, ports or
// files while the interpreter thread keeps the event loop running. Our pipe
// ends are non-blocking and sit in the loop's poll set with the child's
// pidfd, so neither side can block the other.
#include "host/shell/call.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "host/console_status.h"
#include "host/paths.h"
#include "host/ports/port.h"
#include "host/security_check.h"
#include "host/shell/call_console.h"
#include "platform/event_loop.h"
#include "platform/process.h"
#include "runtime/boot.h"
#include "runtime/catch_frame.h"
#include "runtime/context.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/mold.h"
#include "runtime/series.h"

namespace {

enum CallArg {
    CMD, INPUT, INPUT_VALUE, OUTPUT, OUTPUT_VALUE, ERROR, ERROR_VALUE, WAIT, CONSOLE, SHELL, INFO, SHOW,
};

constexpr uint32_t TEXT_CANNOT_EXECUTE = 28;
// A child that has ended but whose pipes some other process still holds
// gets this long without a byte before the pump gives up on them.
constexpr int64_t QUIET_AFTER_EXIT_MS = 100;
// What one readiness event moves at most, so that no stream starves another,
// in reads of READ_SIZE.
constexpr size_t CHUNK = 1 << 20;
constexpr size_t READ_SIZE = 65536;
constexpr uint32_t PORT_CHUNK = 65536;

Value* kept_shell_object;

std::string quoted_path(const Value& file) {
    const std::string path = resolve_file_path(*none_value, file);
    std::string out = "'";
    for (char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string formed(const Value& v) {
    GcHold hold;
    const Series* s = form_value(v);
    return std::string(reinterpret_cast<const char*>(bytes_at(s, 0)), s->tail);
}

std::string command_text(const Value& cmd) {
    if (cmd.type == T_FILE) return quoted_path(cmd);
    if (cmd.type != T_BLOCK) return value_text(cmd);
    std::string text;
    const Series* s = series_of(cmd);
    for (uint32_t i = index_of(cmd); i < s->tail; i++) {
        const Value v = *block_at(series_of(cmd), i);
        if (!text.empty() && text.back() != '\n') text += ' ';
        text += v.type == T_FILE ? quoted_path(v) : formed(v);
    }
    return text;
}

// One standard stream of the child and where its bytes come from or go.
struct Stream {
    int index = 0;
    Value target{};       // string!, binary! or port!; none when not ours
    bool port_ours = false;  // opened by call, closed afterwards
    bool binary = false;
    int fd = -1;          // our pipe end
    int child_fd = CHILD_DEV_NULL;
    // Output: bytes read and not yet delivered; the insertion point.
    std::string pending;
    uint32_t at = 0;
    bool pending_cr = false;
    // Input: bytes to send and how many went; whether the source has more.
    std::string data;
    size_t sent = 0;
    bool source_done = false;
    bool typed = false;   // input: lines typed at the console
};

struct Pump {
    Stream streams[3];
    pid_t pid = -1;
    int pidfd = -1;
    bool exited = false;
    int exit_code = 0;
    int64_t last_activity = 0;

    bool any_open() const {
        for (const Stream& s : streams)
            if (s.fd >= 0) return true;
        return false;
    }
};

void close_stream(Stream& s) {
    if (s.fd < 0) return;
    unwatch_fd(s.fd);
    close(s.fd);
    s.fd = -1;
}

void on_output(int fd, uint32_t, void* data) {
    auto* s = static_cast<Stream*>(data);
    for (size_t taken = 0; taken < CHUNK;) {
        const size_t at = s->pending.size();
        s->pending.resize(at + READ_SIZE);
        const ssize_t n = read(fd, s->pending.data() + at, READ_SIZE);
        s->pending.resize(at + (n > 0 ? static_cast<size_t>(n) : 0));
        if (n > 0) {
            taken += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        close_stream(*s);
        return;
    }
}

void on_input(int fd, uint32_t, void* data) {
    auto* s = static_cast<Stream*>(data);
    while (s->sent < s->data.size()) {
        const ssize_t n = write_to_child(fd, s->data.data() + s->sent, s->data.size() - s->sent);
        if (n < 0) {
            if (errno == EAGAIN) return;
            if (errno == EINTR) continue;
            // The child stopped reading: what is left goes nowhere.
            s->source_done = true;
            close_stream(*s);
            return;
        }
        s->sent += static_cast<size_t>(n);
    }
    // Drained: the pump refills from a port, or ends the child's input.
    set_interest(fd, 0);
}

// Text mode: CR LF and a lone CR become LF, a CR at a chunk's end waiting
// for the next chunk.
std::string to_lf(Stream& s, const std::string& in, bool at_end) {
    std::string out;
    out.reserve(in.size() + 1);
    size_t i = 0;
    if (s.pending_cr) {
        out += '\n';
        s.pending_cr = false;
        if (!in.empty() && in[0] == '\n') i = 1;
    }
    for (; i < in.size(); i++) {
        const char c = in[i];
        if (c != '\r') {
            out += c;
        } else if (i + 1 < in.size()) {
            out += '\n';
            if (in[i + 1] == '\n') i++;
        } else {
            s.pending_cr = true;
        }
    }
    if (at_end && s.pending_cr) {
        out += '\n';
        s.pending_cr = false;
    }
    return out;
}

void deliver(Stream& s) {
    const bool at_end = s.fd < 0;
    if (s.pending.empty() && !(at_end && s.pending_cr)) return;
    const std::string bytes = s.binary ? s.pending : to_lf(s, s.pending, at_end);
    s.pending.clear();
    if (bytes.empty()) return;
    if (s.target.type == T_PORT) {
        Value v;
        set_string(&v, bytes.data(), static_cast<uint32_t>(bytes.size()));
        if (s.binary) v.type = T_BINARY;
        save_value(v);
        run_port_command(s.target, A_INSERT, &v);
        echo_console_output(s.target, v);
        return;
    }
    Series* series = series_of(s.target);
    if (s.at > series->tail) s.at = series->tail;
    s.at = insert_series(series, s.at, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// The next bytes of an input port, or none when it has no more.
void refill_from_port(Stream& s) {
    const Value port = s.target;
    Value part;
    set_integer(part, static_cast<int32_t>(PORT_CHUNK));
    const bool direct = has_flag(port, PF_DIRECT);
    if (!direct) {
        const Value length = *run_port_command(port, A_LENGTH_Q);
        if (length.type != T_INTEGER || as_integer(length) <= 0) {
            s.source_done = true;
            return;
        }
    }
    // copy/part: the frame's /part refinement and its range.
    const Value chunk = *run_port_command(port, A_COPY, true_value, &part);
    if (!is_string_type(chunk.type) || units_left(series_of(chunk), index_of(chunk)) == 0) {
        s.source_done = true;
        return;
    }
    s.data = value_text(chunk);
    s.sent = 0;
    if (!direct) {
        Value n;
        set_integer(n, static_cast<int32_t>(s.data.size()));
        Value moved = *run_port_command(port, A_SKIP, &n);
        s.target = moved;
    }
}

// The next line typed for the child; none until a key waits for it.
bool take_typed_line(Stream& s) {
    ChildLineEnd end;
    if (!read_child_line(s.data, end)) return false;
    s.sent = 0;
    if (end != CHILD_LINE) s.source_done = true;
    return true;
}

void feed_input(Pump& p) {
    Stream& s = p.streams[0];
    if (s.fd < 0) return;
    if (s.sent >= s.data.size()) {
        // Typed lines go on while the child runs; nobody reads them after.
        if (s.typed) {
            if (p.exited || s.source_done) s.source_done = true;
            else if (!take_typed_line(s)) return;
        } else if (!s.source_done && s.target.type == T_PORT) {
            refill_from_port(s);
        } else {
            s.source_done = true;
        }
        if (s.sent >= s.data.size()) {
            close_stream(s);
            return;
        }
    }
    set_interest(s.fd, LOOP_WRITE);
}

void on_exit(int, uint32_t, void* data) {
    auto* p = static_cast<Pump*>(data);
    if (const auto code = reap_process(p->pid)) {
        p->exited = true;
        p->exit_code = *code;
        // The quiet time after the exit starts now.
        p->last_activity = monotonic_ms();
        if (p->pidfd >= 0) {
            unwatch_fd(p->pidfd);
            close(p->pidfd);
            p->pidfd = -1;
        }
    }
}

// Everything the pump holds goes back however it ends; a child still
// running goes to the reaper.
struct PumpGuard {
    Pump& p;
    ~PumpGuard() {
        for (Stream& s : p.streams) close_stream(s);
        if (p.pidfd >= 0) {
            unwatch_fd(p.pidfd);
            close(p.pidfd);
        }
        if (!p.exited && p.pid > 0) forget_process(p.pid);
    }
};

void run_pump(Pump& p) {
    PumpGuard guard{p};
    for (Stream& s : p.streams) {
        if (s.fd < 0) continue;
        if (s.index == 0) {
            watch_fd(s.fd, 0, on_input, &s);
        } else {
            watch_fd(s.fd, LOOP_READ, on_output, &s);
        }
    }
    p.pidfd = open_pidfd(p.pid);
    if (p.pidfd >= 0) watch_fd(p.pidfd, LOOP_READ, on_exit, &p);
    p.last_activity = monotonic_ms();
    for (;;) {
        feed_input(p);
        if (!p.exited && p.pidfd < 0) on_exit(-1, 0, &p);
        if (p.exited && !p.any_open()) break;
        int64_t wait_ms = p.pidfd < 0 && !p.exited ? 10 : -1;
        if (p.exited) {
            const int64_t left = QUIET_AFTER_EXIT_MS - (monotonic_ms() - p.last_activity);
            if (left <= 0) break;
            wait_ms = left;
        }
        size_t before = 0;
        for (const Stream& s : p.streams) before += s.pending.size() + s.sent;
        run_loop(wait_ms);
        size_t after = 0;
        for (const Stream& s : p.streams) after += s.pending.size() + s.sent;
        if (after != before) p.last_activity = monotonic_ms();
        for (int i = 1; i < 3; i++) deliver(p.streams[i]);
        if (console_status() != CONSOLE_NORMAL) {
            print_escape_message();
            halt_evaluation();
        }
    }
    for (int i = 1; i < 3; i++) {
        close_stream(p.streams[i]);
        deliver(p.streams[i]);
    }
}

void open_stream_port(Stream& s, const Value& spec) {
    const Value port = *make_port(spec, 0);
    if (port.type != T_PORT) throw_error(port);
    save_value(port);
    set_port_flags(port, s.index == 0 ? PF_READ | PF_BINARY : PF_WRITE | PF_NEW | PF_BINARY | PF_DIRECT);
    run_port_command(port, CMD_OPEN);
    s.target = port;
    s.port_ours = true;
    s.binary = true;
}

// The stream's value and our pipe end; false when no pipe could be made.
bool start_stream(Stream& s, const Value& given, bool console, bool show) {
    Value v = given;
    if ((v.type == T_UNSET || v.type == T_NONE) && console && s.index > 0) v = *object_field(*system_field(SYS_PORTS), "output");
    if ((v.type == T_UNSET || v.type == T_NONE) && console && s.index == 0) {
        const Value input = *object_field(*system_field(SYS_PORTS), "input");
        if (console_types_child_input(input)) {
            v = input;
            s.typed = true;
        }
    }
    if (v.type == T_UNSET || v.type == T_NONE) {
        s.child_fd = show || (console && s.index == 0) ? CHILD_INHERIT : CHILD_DEV_NULL;
        return true;
    }
    if (v.type == T_FILE || v.type == T_URL) {
        open_stream_port(s, v);
    } else {
        s.target = v;
        s.binary = v.type == T_BINARY || (v.type == T_PORT && has_flag(v, PF_BINARY));
        s.at = v.type == T_PORT ? 0 : index_of(v);
        if (s.index == 0 && v.type != T_PORT) {
            s.data = value_text(v);
            s.source_done = true;
        }
    }
    save_value(s.target);
    int fds[2];
    if (!make_pipe(fds, s.index != 0)) return false;
    s.fd = s.index == 0 ? fds[1] : fds[0];
    s.child_fd = s.index == 0 ? fds[0] : fds[1];
    return true;
}

void close_child_ends(Pump& p) {
    for (Stream& s : p.streams)
        if (s.child_fd >= 0) {
            close(s.child_fd);
            s.child_fd = CHILD_DEV_NULL;
        }
}

void close_our_ports(Pump& p) {
    for (int i = 2; i >= 0; i--)
        if (p.streams[i].port_ours) run_port_command(p.streams[i].target, CMD_CLOSE);
}

void close_ports_quietly(Pump& p) {
    for (int i = 2; i >= 0; i--)
        if (p.streams[i].port_ours) try_port_command(p.streams[i].target, CMD_CLOSE);
}

std::string child_directory() {
    const Value here = file_value("./");
    return resolve_file_path(*none_value, here);
}

pid_t start_child(const std::string& text, bool shell, const int fds[3]) {
    const std::string dir = child_directory();
    if (!shell) {
        if (auto argv = split_command_line(text); argv && !argv->empty()) {
            const pid_t pid = spawn_process(*argv, dir, fds);
            if (pid > 0) return pid;
        }
    }
    return spawn_process({"/bin/sh", "-c", text}, dir, fds);
}

Value* answer_exit(const Value* args, int code) {
    if (!refinement_given(args[INFO])) {
        set_integer(*integer_result, code);
        return integer_result;
    }
    Value info = *make_object(nullptr, frame_of(*kept_shell_object), 0, OBJECT_EVALUATE);
    save_value(info);
    Value n;
    set_integer(n, code);
    *object_field(info, "exit-code") = n;
    return answer_value(info);
}

}  // namespace

bool keep_shell_object() {
    const Value* shell = object_field(*system_field(SYS_STANDARD), "shell");
    if (!shell || shell->type != T_OBJECT) return false;
    kept_shell_object = alloc_root_value();
    *kept_shell_object = *shell;
    return true;
}

Value* native_call(Value* args, Cursor&) {
    const uint32_t depth = protect_depth();
    const std::string text = command_text(args[CMD]);
    {
        Value shown;
        set_string(&shown, text.data(), static_cast<uint32_t>(text.size()));
        save_value(shown);
        check_security(SECURITY_SHELL, SECURE_SHELL, shown);
    }
    const bool console = refinement_given(args[CONSOLE]);
    const bool show = refinement_given(args[SHOW]);
    const Value given[3] = {
        refinement_given(args[INPUT]) ? args[INPUT_VALUE] : *unset_value,
        refinement_given(args[OUTPUT]) ? args[OUTPUT_VALUE] : *unset_value,
        refinement_given(args[ERROR]) ? args[ERROR_VALUE] : *unset_value,
    };
    bool redirected = false;
    for (const Value& g : given) redirected |= g.type != T_UNSET && g.type != T_NONE;
    const bool waiting = refinement_given(args[WAIT]) || console || redirected;

    Pump p;
    struct ChildEnds {
        Pump& p;
        ~ChildEnds() {
            close_child_ends(p);
            for (Stream& s : p.streams) close_stream(s);
        }
    } ends{p};
    for (int i = 0; i < 3; i++) {
        p.streams[i].index = i;
        if (!start_stream(p.streams[i], given[i], console, show)) {
            close_our_ports(p);
            raise_message_error(boot_text(TEXT_CANNOT_EXECUTE));
        }
    }
    const int fds[3] = {p.streams[0].child_fd, p.streams[1].child_fd, p.streams[2].child_fd};
    const bool shares = fds[0] == CHILD_INHERIT || fds[1] == CHILD_INHERIT || fds[2] == CHILD_INHERIT;
    const TerminalLoan loan(waiting && shares);
    p.pid = start_child(text, refinement_given(args[SHELL]), fds);
    close_child_ends(p);
    if (p.pid < 0) {
        close_our_ports(p);
        raise_message_error(boot_text(TEXT_CANNOT_EXECUTE));
    }
    if (!waiting) {
        forget_process(p.pid);
        restore_protect_depth(depth);
        return answer_exit(args, 0);
    }
    const CatchState saved = CatchState::save();
    try {
        run_pump(p);
    } catch (const ScriptError& e) {
        saved.restore();
        const Value error = e.error;
        save_value(error);
        close_ports_quietly(p);
        throw_error(error);
    } catch (const Halt&) {
        saved.restore();
        close_ports_quietly(p);
        throw;
    }
    close_our_ports(p);
    const int code = p.exited ? p.exit_code : 0;
    restore_protect_depth(depth);
    return answer_exit(args, code);
}
