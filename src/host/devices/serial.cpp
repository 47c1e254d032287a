// Serial ports. Each open port holds one of four slots; the slot's device
// descriptor sits in the event loop's poll set, listened to while a wait
// asks for it, and marks the slot signalled when data (or room to write)
// comes. Reads and writes that cannot go on wait in the wait loop.
#include "host/devices/serial.h"

#include <cctype>
#include <cstring>
#include <string>

#include "host/console_status.h"
#include "host/paths.h"
#include "host/ports/device.h"
#include "host/ports/port.h"
#include "host/wait.h"
#include "platform/event_loop.h"
#include "platform/serial.h"
#include "runtime/boot.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/scan_values.h"
#include "runtime/symbols.h"

namespace {

// The slot number travels in the low byte of a wait request's parameter, so this count must not
// pass 256, where it would run into the write bit.
constexpr uint32_t SLOT_COUNT = 4;
// A wait request's parameter: the slot, and whether it waits for room to write.
constexpr int64_t WAIT_FOR_WRITE = 0x100;

struct SerialSlot {
    int fd = -1;  // -1: free
    // The frame of the port that opened the slot. A port-id left over from an earlier open is told
    // apart by it once the slot has gone to another port.
    FrameId owner = 0;
    bool signalled = false;  // data came, or the device hung up
    // Set when the device has room or has failed; listen clears it before each wait to write.
    bool writable = false;
};
SerialSlot slots[SLOT_COUNT];

// ---- settings ---------------------------------------------------------------

bool starts_with_folded(const uint8_t* text, uint32_t length, const char* prefix) {
    // Only the text is folded, so the prefix has to be given in lower case.
    const size_t n = std::strlen(prefix);
    if (length < n) return false;
    for (size_t i = 0; i < n; i++)
        if (std::tolower(text[i]) != prefix[i]) return false;
    return true;
}

void set_word_field(const Value& port, uint32_t field, const uint8_t* text, uint32_t length) {
    set_unbound_word(*port_field(port, field), T_WORD, intern_symbol(reinterpret_cast<const char*>(text), length));
}

void parse_serial_url(const Value& port, const Value& spec) {
    const Series* s = series_of(spec);
    const uint32_t start = index_of(spec) < s->tail ? index_of(spec) : s->tail;
    const uint8_t* text = bytes_at(s, start);
    const uint32_t length = s->tail - start;
    if (std::memchr(text, 0, length)) raise_invalid_spec(spec);
    const void* colon = std::memchr(text, ':', length);
    // Without a colon nothing is parsed, and the defaults fill in what the port lacks.
    uint32_t at = colon ? static_cast<uint32_t>(static_cast<const uint8_t*>(colon) - text) + 1 : length;
    while (at < length && text[at] == '/') at++;
    // Device is emptied so that a URL naming none gets the default port1; speed, parity and the
    // bit counts keep what the port already has.
    set_none(*port_field(port, PORT_PORT_ID));
    set_none(*port_field(port, PORT_DEVICE));
    while (at < length) {
        uint32_t end = at;
        while (end < length && text[end] != '/') end++;
        const uint8_t* segment = text + at;
        const uint32_t n = end - at;
        at = end + 1;
        // An empty segment, as after a trailing slash, says nothing.
        if (n == 0) continue;
        Value number;
        // The number must take up the whole segment: 9600x goes on to the word tests and is
        // refused there.
        if (scan_integer(segment, n, number) == segment + n && number.type == T_INTEGER) {
            const int32_t v = as_integer(number);
            uint32_t field = PORT_SPEED;
            // Below 3 means stop bits, 7 or 8 data bits, 21 and up a speed; 3 to 6 and 9 to 20 are
            // refused. A 0 or a negative number lands in stop bits too, and serial_settings turns
            // it down.
            if (v < 3) field = PORT_STOP_BITS;
            else if (v == 7 || v == 8) field = PORT_DATA_BITS;
            else if (v < 21) raise_invalid_spec(spec);
            *port_field(port, field) = number;
        } else if (starts_with_folded(segment, n, "port")) {
            set_word_field(port, PORT_DEVICE, segment, n);
        } else if (starts_with_folded(segment, n, "none") || starts_with_folded(segment, n, "odd") ||
                   starts_with_folded(segment, n, "even")) {
            // Only the start of the word was matched: nonesuch is stored as the parity here and
            // refused by serial_settings, which wants the whole word.
            set_word_field(port, PORT_PARITY, segment, n);
        } else {
            raise_invalid_spec(spec);
        }
    }
}

void default_field(const Value& port, uint32_t field, const char* word, int32_t n) {
    Value* cell = port_field(port, field);
    // A field already set, by the URL or before it, wins over the default.
    if (cell->type != T_NONE) return;
    if (word) {
        set_unbound_word(*cell, T_WORD, intern_symbol(word));
    } else {
        set_integer(*cell, n);
    }
}

bool word_spelled(const Value& v, const char* prefix, bool whole) {
    if (!is_word_type(v.type)) return false;
    const Series* name = symbol_name(word_symbol(v));
    return starts_with_folded(bytes_at(name, 0), name->tail, prefix) && (!whole || name->tail == std::strlen(prefix));
}

bool integer_in(const Value& v, int32_t a, int32_t b) {
    return v.type == T_INTEGER && (as_integer(v) == a || as_integer(v) == b);
}

// The line settings of the port's fields; the first bad field is 505.
SerialLine serial_settings(const Value& port) {
    const Value device = *port_field(port, PORT_DEVICE);
    // Only the prefix is checked here; open_command reads the number behind it and relies on the
    // word having at least these four letters.
    if (!word_spelled(device, "port", false)) raise_invalid_spec(device);
    const Value speed = *port_field(port, PORT_SPEED);
    // Any integer passes; whether the line can run at that speed shows only when serial_configure
    // is called.
    if (speed.type != T_INTEGER) raise_invalid_spec(speed);
    const Value data_bits = *port_field(port, PORT_DATA_BITS);
    if (!integer_in(data_bits, 7, 8)) raise_invalid_spec(data_bits);
    const Value parity = *port_field(port, PORT_PARITY);
    // The code is the first letter of the word: n, o or e.
    char parity_code = 0;
    for (const char* word : {"none", "odd", "even"})
        if (!parity_code && word_spelled(parity, word, true)) parity_code = word[0];
    if (!parity_code) raise_invalid_spec(parity);
    const Value stop_bits = *port_field(port, PORT_STOP_BITS);
    if (!integer_in(stop_bits, 1, 2)) raise_invalid_spec(stop_bits);
    return SerialLine{as_integer(speed), static_cast<uint32_t>(as_integer(data_bits)), parity_code,
                      static_cast<uint32_t>(as_integer(stop_bits)), is_truthy(*port_field(port, PORT_RTS_CTS))};
}

// ---- slots ------------------------------------------------------------------

void on_device_ready(int fd, uint32_t ready, void* data) {
    // The data pointer is no address but the slot number, cast as open_command passed it to
    // watch_fd.
    SerialSlot& slot = slots[reinterpret_cast<uintptr_t>(data)];
    // An event for a descriptor that the slot no longer holds must not mark its present one.
    if (slot.fd != fd) return;
    // A hang-up or an error sets both marks, so that a waiting reader or writer wakes and learns
    // of it from its next transfer.
    if (ready & (LOOP_READ | LOOP_HANGUP | LOOP_ERROR)) slot.signalled = true;
    if (ready & (LOOP_WRITE | LOOP_HANGUP | LOOP_ERROR)) slot.writable = true;
    // Heard once per wait: what stays readable must not spin the loop.
    set_interest(fd, 0);
    wake_wait();
}

bool slot_ready(const WaitRequest& r) {
    // A parameter of 0x102 is slot 2 waiting for room to write. A slot freed in the meantime
    // counts as not ready.
    const auto n = static_cast<uint32_t>(r.param & 0xFF);
    if (n >= SLOT_COUNT || slots[n].fd < 0) return false;
    return (r.param & WAIT_FOR_WRITE) ? slots[n].writable : slots[n].signalled;
}

// Listens to the slot's device for the wait that follows.
void listen(uint32_t n, bool write) {
    // A mark left from an earlier wait would end this one at once. The read mark is left alone,
    // since read_command clears it before each read.
    if (write) slots[n].writable = false;
    set_interest(slots[n].fd, write ? LOOP_WRITE : LOOP_READ);
}

// The open slot that the port's port-id names; 505 when it is no slot of its own.
uint32_t port_slot(const Value& port) {
    const Value id = *port_field(port, PORT_PORT_ID);
    if (id.type != T_INTEGER || as_integer(id) < 0 || as_integer(id) >= static_cast<int32_t>(SLOT_COUNT))
        raise_invalid_spec(id);
    const auto n = static_cast<uint32_t>(as_integer(id));
    // After a close the port-id still holds the old number, so the slot must be both open and
    // owned by this port.
    if (slots[n].fd < 0 || slots[n].owner != port_frame(port)) raise_invalid_spec(id);
    return n;
}

void free_slot(uint32_t n) {
    if (slots[n].fd < 0) return;
    // The descriptor leaves the poll set before it is closed, as its number may be given out again
    // right after.
    unwatch_fd(slots[n].fd);
    serial_close(slots[n].fd);
    slots[n] = SerialSlot{};
}

// Frees the requests however the wait ends, also when an error is raised out of wait_for_slot.
struct OwnedWaitList {
    WaitList list{};
    ~OwnedWaitList() { free_wait_list(list); }
};

// One wait for the slot, Escape and the port's integer time-out: 518 when
// the time runs out, a halt on Escape.
void wait_for_slot(const Value& port, uint32_t n, bool write) {
    OwnedWaitList waits;
    WaitRequest* device = new_wait_request();
    device->kind = WAIT_SERIAL;
    device->param = n | (write ? WAIT_FOR_WRITE : 0);
    append_wait_request(waits.list, device);
    WaitRequest* escape = new_wait_request();
    escape->kind = WAIT_ESCAPE;
    append_wait_request(waits.list, escape);
    const Value timeout = *port_field(port, PORT_TIMEOUT);
    // With no integer, or one below 1, there is no timer, and the wait lasts until the device or
    // Escape ends it.
    if (timeout.type == T_INTEGER && as_integer(timeout) >= 1) {
        WaitRequest* timer = new_wait_request();
        // Widened before multiplying: a time-out above 2147483 would overflow 32 bits.
        set_timer_request(timer, int64_t{as_integer(timeout)} * 1000);
        append_wait_request(waits.list, timer);
    }
    // on_device_ready switches the interest off after one event, so it has to be switched on again
    // for each wait.
    listen(n, write);
    const int fired = wait_ports(waits.list);
    // Escape is looked at first, so it halts even when the device became ready in the same wait.
    // When only the device fired, this returns and the caller tries its transfer again.
    if (escape->flags & WAIT_FIRED) {
        print_escape_message();
        halt_evaluation();
    }
    if (fired == 0) raise_error(ERR_SERIAL_TIMEOUT);
}

// The device of list entry N: comN is /dev/ttyS<N-1>, another word names a
// device of /dev, a file! is that path.
std::string device_path(const Value& entry) {
    if (entry.type == T_FILE) return resolve_file_path(*none_value, entry);
    // An empty path stands for an entry that names no device; open_command answers it with a
    // cannot-open error.
    if (!is_word_type(entry.type)) return "";
    const Series* name = symbol_name(word_symbol(entry));
    const std::string text(reinterpret_cast<const char*>(bytes_at(name, 0)), name->tail);
    if (text.size() > 3 && starts_with_folded(bytes_at(name, 0), 3, "com")) {
        Value number;
        const auto* digits = reinterpret_cast<const uint8_t*>(text.data() + 3);
        const auto n = static_cast<uint32_t>(text.size() - 3);
        // com3 gives /dev/ttyS2. com0 and comx do not pass this test and are taken as plain names,
        // /dev/com0 and /dev/comx.
        if (std::isdigit(digits[0]) && scan_integer(digits, n, number) == digits + n && number.type == T_INTEGER &&
            as_integer(number) >= 1)
            return "/dev/ttyS" + std::to_string(as_integer(number) - 1);
    }
    // A word with a slash would name something other than a direct entry of /dev.
    if (text.find('/') != std::string::npos) return "";
    return "/dev/" + text;
}

// ---- commands ---------------------------------------------------------------

Value* init_command(const Value& port, const Value& spec) {
    if (spec.type == T_URL) parse_serial_url(port, spec);
    default_field(port, PORT_DEVICE, "port1", 0);
    default_field(port, PORT_SPEED, nullptr, 9600);
    default_field(port, PORT_DATA_BITS, nullptr, 8);
    default_field(port, PORT_PARITY, "none", 0);
    default_field(port, PORT_STOP_BITS, nullptr, 1);
    // Called for its checks alone, so that a bad setting is reported when the port is made and not
    // first at open.
    serial_settings(port);
    return answer_value(port);
}

Value* open_command(const Value& port) {
    // Checked again, as the fields may have changed since init. It also ensures that the device is
    // a word of four letters or more, without which the subtraction of 4 below would wrap.
    const SerialLine line = serial_settings(port);
    const Value device = *port_field(port, PORT_DEVICE);
    const Series* name = symbol_name(word_symbol(device));
    Value number;
    const uint8_t* digits = bytes_at(name, 4);
    const uint32_t n = name->tail - 4;
    // Only digits may follow: port2 gives 2, while port, port0 and port2x are refused.
    if (n == 0 || !std::isdigit(digits[0]) || scan_integer(digits, n, number) != digits + n ||
        number.type != T_INTEGER || as_integer(number) < 1)
        raise_invalid_spec(device);
    const Value* list = object_field(*system_field(SYS_PORTS), "serial");
    // The number counts from the list's current index, starting at 1: port2 needs at least two
    // entries from there and takes the second.
    if (!list || list->type != T_BLOCK || units_left(series_of(*list), index_of(*list)) < static_cast<uint32_t>(as_integer(number)))
        raise_invalid_spec(device);
    const Value entry = *block_at(series_of(*list), index_of(*list) + static_cast<uint32_t>(as_integer(number)) - 1);
    *port_field(port, PORT_PORT_ID) = entry;
    set_port_flags(port, port_flags(port) | PF_DIRECT);
    set_state_integer(port, STATE_TAIL, 0);

    // The first free slot is taken; with all four in use the open fails before the device is
    // touched.
    uint32_t slot = 0;
    while (slot < SLOT_COUNT && slots[slot].fd >= 0) slot++;
    if (slot == SLOT_COUNT) raise_error_arg(ERR_CANNOT_OPEN, entry);
    const std::string path = device_path(entry);
    const int fd = path.empty() ? -1 : serial_open(path.c_str());
    if (fd < 0) raise_error_arg(ERR_CANNOT_OPEN, entry);
    slots[slot] = SerialSlot{fd, port_frame(port), false, false};
    // Watched with no interest at first: the device is in the poll set but marks nothing until
    // listen asks for it.
    watch_fd(fd, 0, on_device_ready, reinterpret_cast<void*>(uintptr_t{slot}));
    // From here on port-id holds the slot number in place of the list entry; port_slot and
    // close_command find the slot by it.
    set_integer(*port_field(port, PORT_PORT_ID), static_cast<int32_t>(slot));
    // The slot is already taken and watched at this point, so a failure has to give it back, which
    // also closes the descriptor.
    if (!serial_configure(fd, line)) {
        free_slot(slot);
        raise_error_arg(ERR_CANNOT_OPEN, device);
    }
    return none_value;
}

Value* update_command(const Value& port) {
    const SerialLine line = serial_settings(port);
    // Applies the line settings to the descriptor already open; a changed device field does not
    // move the port to another device.
    if (!serial_configure(slots[port_slot(port)].fd, line)) raise_error_arg(ERR_CANNOT_OPEN, *port_field(port, PORT_DEVICE));
    return none_value;
}

Value* count_answer(long n) {
    // One shared cell carries the answers, byte counts and negative failure codes alike, so the
    // next answer overwrites this one.
    set_integer(*integer_result, static_cast<int32_t>(n));
    return integer_result;
}

Value* read_command(const Value& port, const Value& target) {
    const uint32_t n = port_slot(port);
    if (!is_series_type(target.type) || is_block_type(target.type)) raise_invalid_arg(target);
    for (;;) {
        // Fetched anew in each round, since scripts run during a wait may have changed the series.
        Series* s = series_of(target);
        const int32_t num = state_integer(port, STATE_NUM);
        // One unit stays free for the terminator: with rest 16 and tail 10, at most 5 bytes are
        // read.
        const int64_t room = int64_t{s->rest} - s->tail - 1;
        const int64_t count = num < room ? num : room;
        if (count <= 0) return count_answer(0);
        // Cleared before the read, so that a wait below ends on a new event and not on one already
        // used up.
        slots[n].signalled = false;
        const long got = serial_read(slots[n].fd, bytes_at(s, s->tail), static_cast<size_t>(count));
        if (got > 0) {
            s->tail += static_cast<uint32_t>(got);
            term_series(s);
        }
        // Data, an end or a failure is answered as it came; only a device with nothing to give yet
        // leads to a wait.
        if (got != SERIAL_NOT_NOW) return count_answer(got);
        if (has_flag(port, PF_NO_WAIT)) return count_answer(IO_WOULD_BLOCK);
        wait_for_slot(port, n, false);
    }
}

Value* write_command(const Value& port, const Value& source) {
    const uint32_t n = port_slot(port);
    if (!is_series_type(source.type) || is_block_type(source.type)) raise_invalid_arg(source);
    // Taken once, before a wait can run scripts that use the port and change its state.
    const int32_t num = state_integer(port, STATE_NUM);
    int64_t done = 0;
    for (;;) {
        // The data may change while a wait runs scripts: it is looked at afresh each time.
        const Series* s = series_of(source);
        const int64_t left = units_left(s, index_of(source));
        const int64_t total = num < 0 ? 0 : num < left ? num : left;
        if (done >= total) return count_answer(static_cast<long>(done));
        // Goes on behind what was already sent: if 64 of 100 bytes went out, the next call offers
        // the 36 from offset 64.
        const long put = serial_write(slots[n].fd, bytes_at(s, index_of(source) + static_cast<uint32_t>(done)),
                                      static_cast<size_t>(total - done));
        if (put > 0) {
            done += put;
            continue;
        }
        // A failure is answered as such even when part of the data has gone out.
        if (put != SERIAL_NOT_NOW) return count_answer(IO_FAILED);
        // Without waiting, a partial write answers its count, and would-block is kept for the case
        // that nothing was sent.
        if (has_flag(port, PF_NO_WAIT)) return count_answer(done > 0 ? static_cast<long>(done) : IO_WOULD_BLOCK);
        wait_for_slot(port, n, true);
    }
}

Value* close_command(const Value& port) {
    const Value id = *port_field(port, PORT_PORT_ID);
    // After a failed open port-id may still be a list entry, and after an earlier close the slot
    // may belong to another port; neither frees anything, so closing twice does no harm.
    if (id.type == T_INTEGER && as_integer(id) >= 0 && as_integer(id) < static_cast<int32_t>(SLOT_COUNT) &&
        slots[as_integer(id)].owner == port_frame(port))
        free_slot(static_cast<uint32_t>(as_integer(id)));
    return none_value;
}

}  // namespace

Value* serial_device(Value* frame, int command) {
    const Value port = frame[0];
    switch (command) {
    case CMD_INIT: return init_command(port, frame[1]);
    case CMD_OPEN: return open_command(port);
    case CMD_READ: return read_command(port, frame[1]);
    case CMD_WRITE: return write_command(port, frame[1]);
    case CMD_UPDATE: return update_command(port);
    case CMD_CLOSE: return close_command(port);
    case CMD_AWAKE: return none_value;
    default: raise_cannot_use(T_PORT, command);
    }
}

// Lets a script's wait include the port, for incoming data only. A read mark still set from before
// is kept, so data noted but not yet read ends the wait at once.
int serial_wait_hook(WaitRequest* request, const Value& port) {
    const uint32_t n = port_slot(port);
    request->kind = WAIT_SERIAL;
    request->param = n;
    listen(n, false);
    return WAIT_REQUEST_FILLED;
}

void init_serial_list() {
    Value* field = object_field(*system_field(SYS_PORTS), "serial");
    // With no such field in system/ports, open_command finds no list and refuses each device.
    if (!field) return;
    Value words[2];
    // With these entries port1 opens com1, which is /dev/ttyS0, and port2 opens com2, /dev/ttyS1.
    set_unbound_word(words[0], T_WORD, intern_symbol("com1"));
    set_unbound_word(words[1], T_WORD, intern_symbol("com2"));
    set_series(*field, T_BLOCK, series_id(make_block(words, 2)));
}

void provide_serial_device() {
    provide_device("serial", serial_device, serial_wait_hook);
    // Needed by both kinds of wait: the requests of serial_wait_hook and those of wait_for_slot
    // are judged by slot_ready.
    register_wait_ready_test(WAIT_SERIAL, slot_ready);
}
