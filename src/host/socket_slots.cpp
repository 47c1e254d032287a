// The socket slots: each open socket of the network devices has one, holding
// what the wait loop learnt of it. A slot is armed only while a wait runs.
#include <vector>

#include "host/wait.h"
#include "platform/event_loop.h"
#include "platform/net_socket.h"
#include "platform/process.h"

namespace {

struct SocketSlot {
    int socket;  // -1: free
    uint32_t mode;
    bool signalled;
    int32_t last_error;
};

// The table grows as sockets come, up to what the process may hold open:
// a server keeps as many idle connections as it has descriptors for.
std::vector<SocketSlot> slots;
uint32_t slot_count;
// Each descriptor's slot + 1 (0: none), so finding a socket's slot costs
// nothing however many are open.
std::vector<uint32_t> slot_by_socket;

void index_socket(int socket, uint32_t entry) {
    const size_t fd = static_cast<size_t>(socket);
    if (fd >= slot_by_socket.size()) slot_by_socket.resize(fd + 64, 0);
    slot_by_socket[fd] = entry;
}

uint32_t mode_interest(uint32_t mode) {
    switch (mode) {
    case SOCKET_ACCEPT:
    case SOCKET_READ_ONLY: return LOOP_READ;
    case SOCKET_CONNECT:
    case SOCKET_WRITE: return LOOP_WRITE;
    case SOCKET_READ: return LOOP_READ | LOOP_PEER_END;
    case SOCKET_READ_WRITE: return LOOP_READ | LOOP_WRITE | LOOP_PEER_END;
    default: return 0;
    }
}

// The poll reports readiness for as long as it lasts: once signalled, the
// slot stops listening until the next wait arms it again.
void on_socket_ready(int fd, uint32_t ready, void* data) {
    SocketSlot& slot = slots[reinterpret_cast<uintptr_t>(data)];
    if (slot.socket != fd) return;
    if (slot.mode == SOCKET_CONNECT || (ready & LOOP_ERROR)) slot.last_error = socket_pending_error(fd);
    slot.signalled = true;
    set_interest(fd, 0);
    wake_wait();
}

bool slot_valid(int slot) { return slot >= 0 && static_cast<uint32_t>(slot) < slot_count && slots[slot].socket >= 0; }

}  // namespace

bool add_socket_slot(int socket) {
    if (socket < 0) return false;
    uint32_t i = 0;
    while (i < slot_count && slots[i].socket >= 0) i++;
    if (i == slot_count) {
        if (slot_count >= open_descriptor_limit()) return false;
        if (slot_count == slots.size()) slots.resize(slots.size() + 64);
        slot_count++;
    }
    slots[i] = SocketSlot{socket, SOCKET_NONE, false, 0};
    index_socket(socket, i + 1);
    watch_fd(socket, 0, on_socket_ready, reinterpret_cast<void*>(uintptr_t{i}));
    return true;
}

void remove_socket_slot(int socket) {
    const int i = find_socket_slot(socket);
    if (i < 0) return;
    unwatch_fd(socket);
    slots[i].socket = -1;
    index_socket(socket, 0);
    while (slot_count > 0 && slots[slot_count - 1].socket < 0) slot_count--;
}

void reset_socket_table() {
    for (uint32_t i = 0; i < slot_count; i++)
        if (slots[i].socket >= 0) unwatch_fd(slots[i].socket);
    slot_count = 0;
    slot_by_socket.assign(slot_by_socket.size(), 0);
}

int find_socket_slot(int socket) {
    const size_t fd = static_cast<size_t>(socket);
    if (socket < 0 || fd >= slot_by_socket.size()) return -1;
    return static_cast<int>(slot_by_socket[fd]) - 1;
}

uint32_t socket_slot_count() { return slot_count; }

void set_socket_mode(int socket, uint32_t mode) {
    const int i = find_socket_slot(socket);
    if (i >= 0) slots[i].mode = mode;
}

int32_t socket_error(int socket) {
    const int i = find_socket_slot(socket);
    return i >= 0 ? slots[i].last_error : 0;
}

bool socket_signalled(int slot) { return slot_valid(slot) && slots[slot].signalled; }

void clear_socket_signal(int slot) {
    if (slot_valid(slot)) slots[slot].signalled = false;
}

int make_socket_wait_record(WaitRequest* request, void* data, int socket, uint32_t interest) {
    uint32_t mode = SOCKET_READ;
    if (interest & SOCKET_WANT_ACCEPT) {
        mode = SOCKET_ACCEPT;
    } else if (interest & SOCKET_WANT_CONNECT) {
        mode = SOCKET_CONNECT;
    } else if ((interest & (SOCKET_WANT_READ | SOCKET_WANT_WRITE)) == SOCKET_WANT_WRITE) {
        mode = SOCKET_WRITE;
    } else if ((interest & (SOCKET_WANT_READ | SOCKET_WANT_WRITE)) == (SOCKET_WANT_READ | SOCKET_WANT_WRITE)) {
        mode = SOCKET_READ_WRITE;
    }
    set_socket_mode(socket, mode);
    request->kind = WAIT_SOCKET;
    request->param = find_socket_slot(socket);
    request->data = data;
    request->active = true;
    return 0;
}

void arm_socket_requests(const WaitList& list, bool arm) {
    for (const WaitRequest* r = list.head; r; r = r->next) {
        if (r->kind != WAIT_SOCKET || !slot_valid(static_cast<int>(r->param))) continue;
        const SocketSlot& slot = slots[r->param];
        set_interest(slot.socket, arm ? mode_interest(slot.mode) : 0);
    }
}
