// The port model: a port! is an object frame with the fields of
// system/standard/port; its run-time state is a second object in its
// `state` field. Native code reads both by position.
#pragma once
#include <cstdint>

#include "runtime/value.h"

enum PortField : uint32_t {
    PORT_SCHEME = 1, PORT_HOST, PORT_PORT_ID, PORT_USER, PORT_PASS, PORT_TARGET, PORT_PATH, PORT_PROXY,
    PORT_ACCESS, PORT_ALLOW_FIELD, PORT_BUFFER_SIZE, PORT_LIMIT, PORT_HANDLER, PORT_STATUS, PORT_SIZE,
    PORT_DATE, PORT_URL, PORT_SUB_PORT, PORT_LOCALS, PORT_STATE, PORT_TIMEOUT, PORT_LOCAL_IP,
    PORT_LOCAL_SERVICE, PORT_REMOTE_SERVICE, PORT_LAST_REMOTE_SERVICE, PORT_DIRECTION, PORT_KEY,
    PORT_STRENGTH, PORT_ALGORITHM, PORT_BLOCK_CHAINING, PORT_INIT_VECTOR, PORT_PADDING, PORT_ASYNC_MODES,
    PORT_REMOTE_IP, PORT_LOCAL_PORT, PORT_REMOTE_PORT, PORT_BACKLOG, PORT_DEVICE, PORT_SPEED,
    PORT_DATA_BITS, PORT_PARITY, PORT_STOP_BITS, PORT_RTS_CTS, PORT_USER_DATA, PORT_AWAKE,
    PORT_FIELD_COUNT  // cells of a port frame, self included
};

enum StateField : uint32_t {
    STATE_FLAGS = 1, STATE_MISC, STATE_TAIL, STATE_NUM, STATE_WITH, STATE_CUSTOM, STATE_INDEX, STATE_FUNC,
    STATE_FPOS, STATE_IN_BUFFER, STATE_OUT_BUFFER,
    STATE_FIELD_COUNT
};

// PortState flags, visible to scripts as port/state/flags.
enum PortFlag : uint32_t {
    PF_READ = 0x1, PF_WRITE = 0x2, PF_APPEND = 0x4, PF_NEW = 0x8, PF_BINARY = 0x20, PF_LINES = 0x40,
    PF_PART = 0x80, PF_WITH = 0x100, PF_OPEN = 0x200, PF_CLOSED = 0x400, PF_NO_WAIT = 0x800,
    PF_PENDING_CR = 0x1000, PF_AT_END = 0x2000, PF_ALLOW = 0x8000, PF_MODE = 0x10000, PF_DIRTY = 0x20000,
    PF_DIRECT = 0x80000, PF_CUSTOM = 0x100000, PF_PASS_THRU = 0x400000, PF_LAST_READ_EMPTY = 0x800000,
    PF_CONNECTING = 0x1000000, PF_SKIP = 0x2000000, PF_STD_HANDLE = 0x4000000, PF_ALLOW_READ = 0x10000000,
    PF_ALLOW_WRITE = 0x20000000, PF_ALLOW_EXECUTE = 0x40000000, PF_SEEK = 0x80000000,
};
constexpr uint32_t PF_UNBUFFERED = PF_DIRECT | PF_SEEK | PF_PASS_THRU;

// Commands past the 64 actions.
enum PortCommand : int {
    CMD_INIT = 65, CMD_OPEN, CMD_READ, CMD_WRITE, CMD_UPDATE, CMD_CLOSE, CMD_QUERY, CMD_TRUNCATE, CMD_AWAKE,
    CMD_GET_SUB_PORT, CMD_GET_MODES, CMD_SET_MODES,
};

// Device answers of read and write.
constexpr int32_t IO_FAILED = -1;
constexpr int32_t IO_WOULD_BLOCK = -4;

struct DeviceEntry;
struct CatchState;
struct ScriptError;

// A field of the port's object frame (0 is self).
Value* port_field(const Value& port, uint32_t field);
// A field of the port's state; error 505 when `state` is no port state, or
// the field read by position is not of its kind (flags, func, tail).
Value* state_field(const Value& port, uint32_t field);
// All the state's cells, checked once as state_field checks them (the flags
// an integer! included); index them by StateField. A command fetches them on
// entry and again after a device call, which may run script that replaces
// the state.
Value* state_cells(const Value& port);
// The same without raising: null, and `fault` naming the value that is not
// as it should be.
Value* sound_state_cells(const Value& port, const Value** fault);
// `pick port 1` of an open direct port that reads, its state cells as just
// fetched: the element at its position.
Value* pick_direct(const Value& port, Value* state);
// An integer! state cell; 505 when it holds anything else.
int32_t cell_integer(const Value& cell);
// The device row named by the state's `func` cell; 505 when that names none.
const DeviceEntry* state_device(const Value* state);
uint32_t port_flags(const Value& port);
void set_port_flags(const Value& port, uint32_t flags);
inline bool has_flag(const Value& port, uint32_t flag) { return (port_flags(port) & flag) != 0; }
// An integer! state field; 505 when it holds anything else.
int32_t state_integer(const Value& port, uint32_t field);
void set_state_integer(const Value& port, uint32_t field, int32_t n);
// The read and write chunk: the port's buffer-size when an integer!, else 2048.
uint32_t port_buffer_size(const Value& port);
// Whether a refinement cell of a native or command frame was given.
inline bool refinement_given(const Value& v) { return v.type == T_LOGIC && as_logic(v); }
// The port's frame id (ports are objects).
inline FrameId port_frame(const Value& port) { return frame_of(port); }
[[noreturn]] void raise_invalid_spec(const Value& spec);  // 505
// 501: "port" and the port's scheme://host-or-target[:port-id].
[[noreturn]] void raise_not_open(const Value& port);
// A failed device read or write (504, 519): its argument is the port's
// target, or scheme://host:port for a port without one; a reason given
// (the library's) follows the place in parentheses.
[[noreturn]] void raise_io_failure(int code, const Value& port, const char* reason = nullptr);

// The port system at start-up: the prototypes, the open-port list, the
// device table in its fixed order, the port! dispatcher, the collector hooks.
void init_port_system();
// Shutdown: closes every open port, newest first. A write-back that fails is
// reported on standard error and makes a clean exit code 1.
void close_all_ports();

// A port from a spec (port!, object!, file!, url!, block!) with the device's
// init run; `scheme` is a symbol, or 0. Answers the port, or the error!
// value that init answered.
Value* make_port(const Value& spec, uint32_t scheme);
void parse_port_url(const Value& port, const Value& spec);
void merge_port_fields(FrameId dst, FrameId src);

// One command through the dispatcher in a frame of the port-frame stack;
// null arguments become unset. Answers the result cell.
Value* run_port_command(const Value& port, int command, const Value* a1 = nullptr, const Value* a2 = nullptr,
                        const Value* a3 = nullptr);
// The same, answering a raised error as its error! value with the
// interpreter state put back.
Value* try_port_command(const Value& port, int command, const Value* a1 = nullptr, const Value* a2 = nullptr,
                        const Value* a3 = nullptr);
// An error passed while the port was open: the state the caller saved is
// put back, the port closed (an error of the close is dropped), and the
// first error raised again.
[[noreturn]] void close_after_error(const Value& port, const CatchState& saved, const ScriptError& e);
// One command straight to the port's device, past the dispatcher (the
// buffer layer's reads and writes).
Value* run_device_command(const Value& port, int command, const Value* a1 = nullptr, const Value* a2 = nullptr);
// The port's device row by its `func` field; 505 when that names none.
const DeviceEntry* port_device(const Value& port);
// The port! datatype's action dispatcher and the target of run_port_command.
Value* port_type_dispatch(Value* frame, int command);
// Device 0: the handler object's functions, for schemes written in script.
Value* object_device(Value* frame, int command);

// Removes a port from the open-port list (when it is there).
void forget_open_port(const Value& port);
void remember_open_port(const Value& port);
