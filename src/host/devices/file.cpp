// The file device over POSIX descriptors. No write loses a file: new
// content replacing a regular file goes to a new file beside it, renamed
// over the old one once complete; a failed write removes the new file (or
// cuts an append back), so the old content stays as it was.
#include "host/devices/file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/file_status.h"
#include "host/paths.h"
#include "host/ports/buffers.h"
#include "host/ports/handles.h"
#include "host/ports/port.h"
#include "host/security_check.h"
#include "platform/event_loop.h"
#include "platform/tty.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/eval.h"
#include "runtime/memory.h"
#include "runtime/symbols.h"

namespace {

struct OpenFile {
    int fd = -1;           // -1: no descriptor
    bool owns_fd = true;   // a standard handle stays open
    std::string target;    // the file a replacement is renamed to (links followed)
    std::string temp;      // the new content's file while it replaces the target
    bool failed = false;   // a write or truncate failed: nothing more is written
    int64_t append_base = -1;  // the size an append started at
    bool append_pending = false;
};

// Standard output that is no terminal (a pipe, a file) goes through the
// standard output buffer and leaves in large pieces, not a system call (and a
// reader's wake-up) per print. The buffer is sent when full, before standard
// input is read, before the program waits or starts another program, at the
// port's close and at exit, so a reader sees the same bytes in the same
// order; a terminal gets every write at once, as a prompt needs.
bool output_staged;

bool send_staged_output() {
    stdout_flush();
    return false;
}

bool stages_output(const OpenFile& f, const Value& port) {
    return output_staged && f.fd == STDOUT_FILENO && has_flag(port, PF_STD_HANDLE);
}

void release_open_file(void* p) {
    auto* f = static_cast<OpenFile*>(p);
    if (f->owns_fd && f->fd >= 0) ::close(f->fd);
    if (!f->temp.empty()) ::unlink(f->temp.c_str());
    delete f;
}

Value* misc_cell(const Value& port, uint32_t n) {
    const Value misc = *state_field(port, STATE_MISC);
    if (misc.type != T_BLOCK || series_of(misc)->tail < 3) raise_invalid_spec(misc);
    return block_at(series_of(misc), n);
}

OpenFile* open_file_of(const Value& port) {
    return static_cast<OpenFile*>(host_handle(port, *misc_cell(port, MISC_HANDLE), HANDLE_FILE));
}

OpenFile* require_file(const Value& port) {
    OpenFile* f = open_file_of(port);
    if (!f) raise_invalid_spec(*misc_cell(port, MISC_HANDLE));
    return f;
}

[[noreturn]] void cannot_open(const std::string& path) { raise_error_arg(ERR_CANNOT_OPEN, file_value(path)); }

mode_t umask_bits() {
    static const mode_t mask = [] {
        const mode_t m = ::umask(0);
        ::umask(m);
        return m;
    }();
    return mask;
}
mode_t creation_mode() { return 0666 & ~umask_bits(); }

// A new file beside the target for its new content; false when the target
// must be written in place (not a regular file, several links, a directory
// that takes no new file, an owner that cannot be kept).
bool begin_replacement(OpenFile& f, const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    const bool resolved = real != nullptr;
    std::string target = resolved ? real : path;
    std::free(real);
    struct stat st {};
    // A link to nothing yet is written through, creating its target; a
    // replacement would put a file in the link's place.
    if (!resolved && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return false;
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && (!S_ISREG(st.st_mode) || st.st_nlink > 1)) return false;
    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (::access(dir.c_str(), W_OK) != 0) return false;
    std::string temp = (dir == "/" ? "" : dir) + "/." + name + ".vanto-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool kept = ::fchmod(fd, exists ? st.st_mode & 07777 : creation_mode()) == 0;
    if (kept && exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid()))
        kept = ::fchown(fd, st.st_uid, st.st_gid) == 0;
    if (!kept) {
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    }
    if (f.fd >= 0 && f.owns_fd) ::close(f.fd);
    f.fd = fd;
    f.target = target;
    f.temp = temp;
    return true;
}

void commit_replacement(OpenFile& f) {
    if (f.temp.empty()) return;
    const std::string temp = f.temp;
    f.temp.clear();
    const bool closed = ::close(f.fd) == 0;
    f.fd = -1;
    if (f.failed || !closed || ::rename(temp.c_str(), f.target.c_str()) != 0) {
        ::unlink(temp.c_str());
        if (!f.failed) {
            f.failed = true;
            raise_error_arg(ERR_WRITE_ERROR, file_value(f.target));
        }
    }
}

// The new content takes the target's place while the port stays open: the
// descriptor goes on naming it.
void commit_open_replacement(const Value& port, OpenFile& f) {
    if (f.temp.empty() || f.failed) return;
    if (::rename(f.temp.c_str(), f.target.c_str()) != 0) {
        f.failed = true;
        raise_error_arg(ERR_WRITE_ERROR, *port_field(port, PORT_TARGET));
    }
    f.temp.clear();
}

void write_failed(OpenFile& f) {
    f.failed = true;
    if (f.append_base >= 0 && ::ftruncate(f.fd, f.append_base) != 0) f.append_base = -1;
}

Value* open_command(const Value& port) {
    const std::string path = port_full_path(port);
    const Value custom = *state_field(port, STATE_CUSTOM);
    if (is_block_type(custom.type)) {
        const Series* s = series_of(custom);
        for (uint32_t i = index_of(custom); i + 1 < s->tail; i++) {
            const Value& w = *block_at(s, i);
            const Value& v = *block_at(s, i + 1);
            if (w.type == T_WORD && symbol_is(word_symbol(w), "fork") && is_string_type(v.type) &&
                strcasecmp(value_text(v).c_str(), "data") != 0)
                cannot_open(path);
        }
    }
    const uint32_t flags = port_flags(port);
    const uint32_t access_bits = flags & (PF_READ | PF_WRITE | PF_APPEND);
    if (!access_bits) cannot_open(path);
    check_security(access_bits == PF_READ ? SECURITY_READ : SECURITY_WRITE, SECURE_FILE, file_value(path));
    if (!(flags & PF_WITH)) {
        Value lf;
        set_series(lf, T_STRING, series_id(make_cstr("\n")));
        *state_field(port, STATE_WITH) = lf;
    }
    set_state_integer(port, STATE_TAIL, 0);

    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) cannot_open(path);
    const bool writing = flags & (PF_WRITE | PF_APPEND);
    auto* f = new OpenFile;
    const uint32_t slot = open_host_handle(port, HANDLE_FILE, f, release_open_file);
    set_integer(*misc_cell(port, MISC_HANDLE), static_cast<int32_t>(slot));
    const bool replace = writing && (flags & PF_NEW) && !(flags & (PF_SEEK | PF_APPEND)) && begin_replacement(*f, path);
    if (!replace) {
        int mode = writing ? ((flags & PF_READ) ? O_RDWR : O_WRONLY) | O_CREAT : O_RDONLY;
        if (writing && (flags & PF_NEW) && !(flags & PF_APPEND)) mode |= O_TRUNC;
        f->fd = ::open(path.c_str(), mode | O_CLOEXEC, 0666);
        if (f->fd < 0) cannot_open(path);
    }
    if (::fstat(f->fd, &st) != 0) st = {};
    // A seek port's positions are integers, the tail's index one past the
    // size: a file too large for that cannot be opened for seeking.
    if ((flags & PF_SEEK) && (!S_ISREG(st.st_mode) || st.st_size >= INT32_MAX)) cannot_open(path);
    if (flags & PF_ALLOW) {
        const mode_t wanted = ((flags & PF_ALLOW_READ) ? 0444 : 0) | ((flags & PF_ALLOW_WRITE) ? 0222 : 0) |
                              ((flags & PF_ALLOW_EXECUTE) ? 0111 : 0);
        if (::fchmod(f->fd, wanted & ~umask_bits()) != 0) cannot_open(path);
    }
    const bool buffered = !(flags & (PF_DIRECT | PF_SEEK | PF_PASS_THRU));
    // A part is read without the rest, whatever the file's size.
    if (buffered && (flags & PF_READ) && !(flags & PF_PART) && st.st_size > INT32_MAX - 1) raise_error(ERR_NO_MEMORY);
    set_integer(*misc_cell(port, MISC_FLAGS), static_cast<int32_t>(flags));
    if (st.st_size <= INT32_MAX)
        set_integer(*port_field(port, PORT_SIZE), static_cast<int32_t>(st.st_size));
    else
        set_none(*port_field(port, PORT_SIZE));
    set_file_date(*port_field(port, PORT_DATE), st.st_mtim.tv_sec);
    set_unbound_word(*port_field(port, PORT_STATUS), T_WORD, intern_symbol("file"));
    if (flags & PF_APPEND) {
        f->append_base = st.st_size;
        f->append_pending = true;
    }
    if (flags & PF_SEEK) {
        set_state_integer(port, STATE_TAIL, static_cast<int32_t>(st.st_size));
        if (flags & PF_APPEND) {
            set_state_integer(port, STATE_INDEX, static_cast<int32_t>(st.st_size));
            f->append_pending = false;
        }
    } else if (flags & PF_SKIP) {
        const int32_t skip = state_integer(port, STATE_INDEX);
        if (skip > 0 && ::lseek(f->fd, skip, SEEK_SET) < 0) {
            // A stream cannot seek: its first bytes are read and dropped.
            char scratch[4096];
            for (int64_t left = skip; left > 0;) {
                const ssize_t r = ::read(f->fd, scratch, left < 4096 ? static_cast<size_t>(left) : 4096);
                if (r <= 0) break;
                left -= r;
            }
        }
    }
    return none_value;
}

bool stdin_is_terminal() {
    static const bool terminal = ::isatty(STDIN_FILENO);
    return terminal;
}

// A line typed at the terminal is waited for in the event loop, which takes
// the signals: Ctrl+C stops the run there as it stops any other wait, instead
// of waiting behind the read for the line.
void wait_for_terminal_line() {
    static bool typed;
    typed = false;
    watch_fd(STDIN_FILENO, LOOP_READ, [](int, uint32_t, void*) { typed = true; }, nullptr);
    try {
        while (!typed) {
            run_loop(-1);
            if (console_poll_hook) console_poll_hook();
        }
    } catch (...) {
        unwatch_fd(STDIN_FILENO);
        throw;
    }
    unwatch_fd(STDIN_FILENO);
}

Value* integer_answer(int64_t n) {
    set_integer(*integer_result, static_cast<int32_t>(n));
    return integer_result;
}

Value* read_command(const Value& port, const Value& target) {
    OpenFile* f = require_file(port);
    if (!is_series_type(target.type) || is_block_type(target.type)) raise_invalid_arg(target);
    Series* s = series_of(target);
    const int32_t num = state_integer(port, STATE_NUM);
    const int64_t room = int64_t{s->rest} - s->tail - 1;
    const bool seek = has_flag(port, PF_SEEK);
    const int64_t at = seek ? state_integer(port, STATE_INDEX) : 0;
    // A file grown past what a position can hold is read up to that point.
    const int64_t n = std::min({int64_t{num}, room, seek ? INT32_MAX - 1 - at : room});
    if (n <= 0) return integer_answer(0);
    ssize_t r;
    // The terminal's own line editing while a line of standard input is read.
    const bool terminal_line = f->fd == STDIN_FILENO && !seek;
    // Whoever feeds the input may wait for the output first, a prompt
    // above all.
    if (f->fd == STDIN_FILENO) stdout_flush();
    if (terminal_line) tty_reading(true);
    if (terminal_line && stdin_is_terminal()) {
        try {
            wait_for_terminal_line();
        } catch (...) {
            tty_reading(false);
            throw;
        }
    }
    do {
        r = seek ? ::pread(f->fd, bytes_at(s, s->tail), static_cast<size_t>(n), at)
                 : ::read(f->fd, bytes_at(s, s->tail), static_cast<size_t>(n));
    } while (r < 0 && errno == EINTR);
    if (terminal_line) tty_reading(false);
    if (r < 0) return integer_answer(IO_FAILED);
    s->tail += static_cast<uint32_t>(r);
    term_series(s);
    if (seek) set_state_integer(port, STATE_INDEX, static_cast<int32_t>(at + r));
    return integer_answer(r);
}

Value* write_command(const Value& port, const Value& source) {
    OpenFile* f = require_file(port);
    if (!is_series_type(source.type) || is_block_type(source.type)) raise_invalid_arg(source);
    const Series* s = series_of(source);
    const bool seek = has_flag(port, PF_SEEK);
    const uint32_t left = units_left(s, index_of(source));
    const int32_t num = state_integer(port, STATE_NUM);
    const int64_t n = seek ? left : num < 0 ? 0 : num > static_cast<int32_t>(left) ? left : num;
    if (n == 0) return integer_answer(0);
    if (f->failed) return integer_answer(IO_FAILED);
    const int64_t at = seek ? state_integer(port, STATE_INDEX) : 0;
    if (seek && at + n > INT32_MAX - 1) raise_error_arg(ERR_PAST_END, port);
    if (f->append_pending) {
        f->append_pending = false;
        if (::lseek(f->fd, 0, SEEK_END) < 0 && errno != ESPIPE) {
            write_failed(*f);
            return integer_answer(IO_FAILED);
        }
    }
    const uint8_t* p = bytes_at(s, index_of(source));
    if (!seek && stages_output(*f, port)) {
        stdout_put(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
        if (!stdout_failed()) return integer_answer(n);
        write_failed(*f);
        return integer_answer(IO_FAILED);
    }
    int64_t done = 0;
    while (done < n) {
        const ssize_t r = seek ? ::pwrite(f->fd, p + done, static_cast<size_t>(n - done), at + done)
                               : ::write(f->fd, p + done, static_cast<size_t>(n - done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            write_failed(*f);
            return integer_answer(IO_FAILED);
        }
        done += r;
    }
    if (seek) {
        const int64_t end = at + done;
        set_state_integer(port, STATE_INDEX, static_cast<int32_t>(end));
        if (end > state_integer(port, STATE_TAIL)) set_state_integer(port, STATE_TAIL, static_cast<int32_t>(end));
    }
    return integer_answer(done);
}

Value* truncate_command(const Value& port) {
    if (!has_flag(port, PF_WRITE | PF_APPEND)) return none_value;
    OpenFile* f = require_file(port);
    if (f->failed) raise_error_arg(ERR_WRITE_ERROR, *port_field(port, PORT_TARGET));
    if (!f->temp.empty()) {
        if (::ftruncate(f->fd, 0) == 0 && ::lseek(f->fd, 0, SEEK_SET) == 0) return none_value;
    } else if (f->owns_fd && begin_replacement(*f, port_full_path(port))) {
        return none_value;
    } else if (::ftruncate(f->fd, 0) == 0 && ::lseek(f->fd, 0, SEEK_SET) == 0) {
        return none_value;
    }
    f->failed = true;
    raise_error_arg(ERR_WRITE_ERROR, *port_field(port, PORT_TARGET));
}

Value* close_command(const Value& port) {
    Value* slot = misc_cell(port, MISC_HANDLE);
    OpenFile* f = open_file_of(port);
    if (!f) return none_value;
    const uint32_t n = static_cast<uint32_t>(as_integer(*slot));
    set_integer(*slot, 0);
    if (has_flag(port, PF_STD_HANDLE)) f->owns_fd = false;
    if (stages_output(*f, port)) {
        stdout_flush();
        // Output the buffer still held is reported as a failed write was.
        if (stdout_failed() && !f->failed) {
            f->failed = true;
            close_host_handle(n);
            raise_io_failure(ERR_WRITE_ERROR, port);
        }
    }
    try {
        commit_replacement(*f);
    } catch (...) {
        close_host_handle(n);
        throw;
    }
    close_host_handle(n);
    return none_value;
}

Value* clear_command(const Value& port) {
    if ((port_flags(port) & (PF_SEEK | PF_WRITE)) != (PF_SEEK | PF_WRITE)) return none_value;
    OpenFile* f = require_file(port);
    const uint32_t at = index_of(port);
    if (::ftruncate(f->fd, at) != 0) raise_error_arg(ERR_WRITE_ERROR, *port_field(port, PORT_TARGET));
    set_state_integer(port, STATE_TAIL, static_cast<int32_t>(at));
    return none_value;
}

}  // namespace

std::string port_full_path(const Value& port) {
    const Value path = *misc_cell(port, MISC_PATH);
    if (!is_string_type(path.type)) raise_invalid_spec(path);
    return value_text(path);
}

void init_file_port(const Value& port, const Value& spec) {
    if (spec.type == T_FILE) {
        set_none(*port_field(port, PORT_PATH));
        *port_field(port, PORT_TARGET) = spec;
    }
    const std::string full = resolve_file_path(*port_field(port, PORT_PATH), *port_field(port, PORT_TARGET));
    GcHold hold;
    Series* misc = make_block(nullptr, 3);
    Value v;
    set_integer(v, 0);
    append_value(misc, v);
    set_integer(v, static_cast<int32_t>(port_flags(port)));
    append_value(misc, v);
    append_value(misc, file_value(full, T_STRING));
    set_series(*state_field(port, STATE_MISC), T_BLOCK, series_id(misc));
    const size_t slash = full.rfind('/');
    *port_field(port, PORT_TARGET) = file_value(full.substr(slash + 1));
    *port_field(port, PORT_PATH) = file_value(full.substr(0, slash + 1));
}

Value* file_device(Value* frame, int command) {
    const Value port = frame[0];
    switch (command) {
    case CMD_INIT:
        init_file_port(port, frame[1]);
        return answer_value(port);
    case CMD_OPEN: return open_command(port);
    case CMD_READ: return read_command(port, frame[1]);
    case CMD_WRITE: return write_command(port, frame[1]);
    case A_CLEAR: return clear_command(port);
    case CMD_CLOSE: return close_command(port);
    case CMD_UPDATE:
        if (OpenFile* f = open_file_of(port)) commit_open_replacement(port, *f);
        return none_value;
    case CMD_QUERY:
        file_query(port);
        return none_value;
    case CMD_TRUNCATE: return truncate_command(port);
    case CMD_GET_MODES:
        file_get_modes(port, frame[1]);
        return none_value;
    case CMD_SET_MODES:
        file_set_modes(port, frame[1]);
        return none_value;
    default: raise_cannot_use(T_PORT, command);
    }
}

bool write_standard_output(const Value& port, const char* bytes, size_t n) {
    if (!output_staged) return false;
    const Value* fault;
    Value* state = sound_state_cells(port, &fault);
    // The port as start-up opened it: a script that changed its modes or
    // line end has its text go the whole way.
    if (!state || state[STATE_FLAGS].w1 != (PF_STD_HANDLE | PF_DIRECT | PF_WRITE | PF_OPEN) || !with_is_lf(port))
        return false;
    OpenFile* f = open_file_of(port);
    if (!f || f->fd != STDOUT_FILENO) return false;
    set_integer(state[STATE_NUM], static_cast<int32_t>(n));
    if (!f->failed) {
        stdout_put(bytes, n);
        if (!stdout_failed()) return true;
        write_failed(*f);
    }
    raise_io_failure(ERR_WRITE_ERROR, port);
}

Value open_stdio_port(bool output) {
    Value name = file_value("input");
    const Value port = *make_port(name, 0);
    if (port.type != T_PORT) fatal_error(FATAL_BOOT);
    set_port_flags(port, output ? PF_STD_HANDLE | PF_DIRECT | PF_WRITE | PF_OPEN
                                : PF_STD_HANDLE | PF_DIRECT | PF_LINES | PF_READ | PF_OPEN);
    if (output && !output_staged && !::isatty(STDOUT_FILENO)) {
        output_staged = true;
        add_prepare_hook(send_staged_output);
        std::atexit(stdout_flush);
    }
    auto* f = new OpenFile;
    f->fd = output ? STDOUT_FILENO : STDIN_FILENO;
    f->owns_fd = false;
    set_integer(*misc_cell(port, MISC_HANDLE),
                static_cast<int32_t>(open_host_handle(port, HANDLE_FILE, f, release_open_file)));
    set_state_integer(port, STATE_TAIL, 0);
    Value lf;
    set_series(lf, T_STRING, series_id(make_cstr("\n")));
    *state_field(port, STATE_WITH) = lf;
    remember_open_port(port);
    return port;
}
