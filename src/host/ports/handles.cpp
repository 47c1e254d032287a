/*
 * Keeps host objects in a table and gives ports slot numbers for them, each slot tied to one port
 * and one kind. A closed slot is given out again, so host_handle checks a number before it answers
 * the object.
 */
#include "host/ports/handles.h"

#include <vector>

#include "host/ports/port.h"

namespace {

struct HostHandle {
    FrameId owner;  // 0 on a free slot
    HandleKind kind;
    void* object;
    void (*release)(void*);
};
std::vector<HostHandle> handles(1);  // slot 0 stands for none

}  // namespace

uint32_t open_host_handle(const Value& port, HandleKind kind, void* object, void (*release)(void*)) {
    for (uint32_t i = 1; i < handles.size(); i++)
        if (!handles[i].owner) {
            handles[i] = HostHandle{port_frame(port), kind, object, release};
            return i;
        }
    handles.push_back(HostHandle{port_frame(port), kind, object, release});
    return static_cast<uint32_t>(handles.size() - 1);
}

void* host_handle(const Value& port, const Value& slot, HandleKind kind) {
    if (slot.type != T_INTEGER) raise_invalid_spec(slot);
    const int32_t n = as_integer(slot);
    if (n == 0) return nullptr;
    if (n < 0 || static_cast<size_t>(n) >= handles.size()) raise_invalid_spec(slot);
    const HostHandle& h = handles[static_cast<size_t>(n)];
    // A port's field is a plain integer and may name a slot that now belongs to another port, so
    // owner and kind must both match.
    if (h.owner != port_frame(port) || h.kind != kind) raise_invalid_spec(slot);
    return h.object;
}

void close_host_handle(uint32_t slot) {
    if (slot == 0 || slot >= handles.size() || !handles[slot].owner) return;
    HostHandle h = handles[slot];
    // Freed before the release runs, so a close of the same slot from within it does not release
    // the object twice.
    handles[slot] = HostHandle{0, HandleKind{}, nullptr, nullptr};
    if (h.release) h.release(h.object);
}

void close_port_handle(const Value& port, Value* field, HandleKind kind) {
    if (field->type == T_INTEGER) {
        if (!host_handle(port, *field, kind)) raise_invalid_spec(*field);
        close_host_handle(static_cast<uint32_t>(as_integer(*field)));
    }
    set_none(*field);
}
