// Waiting: what the interpreter waits for is a list of wait requests, and
// `wait_ports` runs the event loop until one of them fires. The `wait` native,
// and every device that blocks, builds such a list.
#pragma once
#include <cstdint>

#include "runtime/value.h"

enum WaitKind : uint32_t {
    WAIT_NONE = 0,      // ignored
    WAIT_TIMER = 1,     // param: milliseconds; ends the wait without firing
    WAIT_CONSOLE = 5,   // a key is queued, or the console status is not normal
    WAIT_EVENTS = 6,    // the GUI event queue is not empty
    WAIT_ESCAPE = 10,   // the console status is not normal
    WAIT_POLL = 11,     // persistent: its callback runs with the wait callbacks
    WAIT_SOCKET = 13,   // param: the socket slot, ready once signalled
    WAIT_SERIAL = 20,
    WAIT_DNS = 22,
    WAIT_SOUND = 24,
    WAIT_SYSTEM = 26,
    WAIT_KIND_LIMIT = 27,
};

constexpr uint32_t WAIT_DROP_AFTER_CALLBACK = 0x1;
constexpr uint32_t WAIT_HAS_CALLBACK = 0x2;
constexpr uint32_t WAIT_FIRED = 0x8;

struct WaitRequest {
    WaitRequest* prev;
    WaitRequest* next;
    uint32_t flags;
    uint32_t kind;
    int64_t param;
    void* data;             // the device's own record
    Value port;             // the port given to `wait` (also when its sub-port filled the request)
    uint32_t callback_mode; // 1: call `callback`
    void (*callback)(WaitRequest* request);
    bool active;            // a socket request: the busy indicator and the 100 ms tick run
};

struct WaitList {
    WaitRequest* head;
    WaitRequest* tail;
};

// Records come from a free list and go back to it, never freed.
WaitRequest* new_wait_request();
void release_wait_request(WaitRequest* request);
void append_wait_request(WaitList& list, WaitRequest* request);
void unlink_wait_request(WaitList& list, WaitRequest* request);
WaitRequest* pop_wait_request(WaitList& list);
void free_wait_list(WaitList& list);
WaitRequest* find_wait_request(const WaitList& list, uint32_t kind, uint32_t flags);
// A request with a kind lives on the persistent list for the whole run; one
// of kind 0 is released.
void keep_wait_request(WaitRequest* request);

// Setters of the wait hooks.
void set_timer_request(WaitRequest* request, int64_t ms);
void set_poll_request(WaitRequest* request);
// The wait hooks of the console and the GUI event ports (the port given to
// `wait` is in the request already). Both answer 0: the request is filled.
int console_wait_hook(WaitRequest* request, const Value& port);
int event_wait_hook(WaitRequest* request, const Value& port);

// Readiness of the kinds that later items own (events, serial, DNS, sound,
// system): each registers a test.
using WaitReadyTest = bool (*)(const WaitRequest& request);
void register_wait_ready_test(uint32_t kind, WaitReadyTest test);

// Calls the request's callback, or marks it fired; moves the cursor to the
// next request. Answers 1 when it fired now without a callback.
int fire_wait_request(WaitRequest*& cursor);
// Fires every persistent request that has a callback.
void run_wait_callbacks();
// Wakes a running wait whose list (or the persistent list) holds the kind.
void wake_if_waiting(uint32_t kind);
inline void wake_event_waiters() { wake_if_waiting(WAIT_EVENTS); }
// Ends the running wait's pump, so that its readiness test runs again.
void wake_wait();

// Waits until a request of the list fires or its timer runs out; answers the
// number of requests that fired. A nested wait puts the outer list back.
int wait_ports(WaitList& list);

// Draws one busy character at the console cursor and steps back over it; the
// console sets it. Without it no indicator shows: never on standard output.
extern void (*busy_indicator_hook)(char c);

// ---- socket slots -------------------------------------------------------

enum SocketMode : uint32_t {
    SOCKET_NONE = 0, SOCKET_ACCEPT = 1, SOCKET_CONNECT = 2, SOCKET_READ = 3,
    SOCKET_WRITE = 4, SOCKET_READ_ONLY = 5, SOCKET_READ_WRITE = 6,
};

// Interest bits that a network device asks for.
constexpr uint32_t SOCKET_WANT_READ = 0x1;
constexpr uint32_t SOCKET_WANT_WRITE = 0x2;
constexpr uint32_t SOCKET_WANT_ACCEPT = 0x4;
constexpr uint32_t SOCKET_WANT_CONNECT = 0x8;

// False when the process holds as many slots as it may open descriptors.
bool add_socket_slot(int socket);
void remove_socket_slot(int socket);
void reset_socket_table();
int find_socket_slot(int socket);  // -1 when absent: 0 is a real slot
uint32_t socket_slot_count();      // the highest slot in use + 1
void set_socket_mode(int socket, uint32_t mode);
int32_t socket_error(int socket);
bool socket_signalled(int slot);
void clear_socket_signal(int slot);
// Puts the socket's slot into the request: its mode from the interest bits,
// kind socket, active. Answers 0.
int make_socket_wait_record(WaitRequest* request, void* data, int socket, uint32_t interest);
// Arms (or, with false, disarms) the socket requests of a list.
void arm_socket_requests(const WaitList& list, bool arm);
