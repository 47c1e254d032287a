// The interface list as `net-interface` objects, and `connected?`.
#include "host/net/net_interfaces.h"

#include <cstring>
#include <vector>

#include "host/net/net_port.h"
#include "platform/interfaces.h"
#include "runtime/boot.h"
#include "runtime/context.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/native_provider.h"
#include "runtime/symbols.h"

namespace {

// The order here is the order of the words in an object's flags block.
constexpr struct {
    uint16_t bit;
    const char* word;
} flag_words[] = {
    {INTERFACE_BROADCAST, "broadcast"},
    {INTERFACE_MULTICAST, "multicast"},
    {INTERFACE_LOOPBACK, "loopback"},
    {INTERFACE_POINT_TO_POINT, "point-to-point"},
};

Value address_or_none(uint32_t address) { return address ? address_tuple(address) : *none_value; }

// Builds on the prototype's frame and keeps the new object on the protect stack while its fields
// are filled, since each text or block made for it may start a collection.
Value interface_object(const Value& prototype, const InterfaceRecord& r) {
    Value object = *make_object(nullptr, frame_of(prototype), 0, OBJECT_EVALUATE);
    save_value(object);
    *object_field(object, "name") = text_value(r.name, static_cast<uint32_t>(std::strlen(r.name)));
    *object_field(object, "addr") = address_tuple(r.address);
    *object_field(object, "netmask") = address_or_none(r.netmask);
    *object_field(object, "broadcast") = address_or_none(r.broadcast);
    *object_field(object, "dest-addr") = address_or_none(r.destination);
    // Stored in the protected object before any word is appended, so the block stays reachable
    // while it is filled. It has room for the four words of the table.
    Series* words = make_block(nullptr, 4);
    Value flags;
    set_series(flags, T_BLOCK, series_id(words));
    *object_field(object, "flags") = flags;
    for (const auto& f : flag_words)
        if (r.flags & f.bit) append_word(words, intern_symbol(f.word));
    restore_protect_depth(protect_depth() - 1);
    return object;
}

// Any interface other than a loopback one counts as connected, and so does a list that cannot be
// read. False needs a list that was read and holds loopback interfaces only, or none.
Value* native_connected_q(Value*, Cursor&) {
    std::vector<InterfaceRecord> list;
    if (!read_interfaces(&list)) return true_value;
    for (const InterfaceRecord& r : list)
        if (!(r.flags & INTERFACE_LOOPBACK)) return true_value;
    return false_value;
}

}  // namespace

Value interface_list_block() {
    const Value* standard = system_field(SYS_STANDARD);
    const Value* prototype = standard ? object_field(*standard, "net-interface") : nullptr;
    // Without an object to serve as prototype there is nothing to build from, so this raises an
    // error before reading the interfaces.
    if (!prototype || prototype->type != T_OBJECT) raise_error_arg(ERR_FEATURE_NA, *none_value);
    std::vector<InterfaceRecord> list;
    read_interfaces(&list);
    const uint32_t depth = protect_depth();
    Series* objects = make_block(nullptr, static_cast<uint32_t>(list.size()));
    Value block;
    set_series(block, T_BLOCK, series_id(objects));
    save_value(block);
    for (const InterfaceRecord& r : list) {
        const Value object = interface_object(*prototype, r);
        append_value(objects, object);
    }
    // The block leaves here unprotected; a caller that allocates before storing it has to save it
    // first.
    restore_protect_depth(depth);
    return block;
}

void provide_interface_natives() {
    static const NativeEntry natives[] = {
        {"connected?", native_connected_q},
    };
    provide_natives(natives);
}
