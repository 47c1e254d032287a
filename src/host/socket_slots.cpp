// The socket slots: each open socket of the network devices has one, holding
// what the wait loop learnt of it. A slot is armed only while a wait runs.
#include "host/wait.h"
#include "platform/event_loop.h"
#include "platform/net_socket.h"

namespace {

struct SocketSlot {
    int socket;  // -1: free
    uint32_t mode;
    bool signalled;
    int32_t last_error;
};

SocketSlot slots[SOCKET_SLOT_LIMIT];
uint32_t slot_count;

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
    uint32_t i = 0;
    while (i < slot_count && slots[i].socket >= 0) i++;
    if (i == SOCKET_SLOT_LIMIT) return false;
    if (i == slot_count) slot_count++;
    slots[i] = SocketSlot{socket, SOCKET_NONE, false, 0};
    watch_fd(socket, 0, on_socket_ready, reinterpret_cast<void*>(uintptr_t{i}));
    return true;
}

void remove_socket_slot(int socket) {
    const int i = find_socket_slot(socket);
    if (i < 0) return;
    unwatch_fd(socket);
    slots[i].socket = -1;
    while (slot_count > 0 && slots[slot_count - 1].socket < 0) slot_count--;
}

void reset_socket_table() {
    for (uint32_t i = 0; i < slot_count; i++)
        if (slots[i].socket >= 0) unwatch_fd(slots[i].socket);
    slot_count = 0;
}

int find_socket_slot(int socket) {
    if (socket < 0) return -1;
    for (uint32_t i = 0; i < slot_count; i++)
        if (slots[i].socket == socket) return static_cast<int>(i);
    return -1;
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
