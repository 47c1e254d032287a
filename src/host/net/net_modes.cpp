// get-modes and set-modes of network ports: async-modes from the port
// field, the socket options, multicast groups and the interface list.
#include "host/net/net_devices.h"
#include "host/net/net_interfaces.h"
#include "host/net/net_io.h"
#include "host/net/net_port.h"
#include "host/ports/port.h"
#include "platform/net_socket.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/symbols.h"

namespace {

// Tells how a row's value is read and written. The first three kinds pass through the socket
// option calls as a 32-bit integer; the other three are answered by code of their own and need no
// open socket to be read.
enum OptionValue { LOGIC_OPTION, INTEGER_OPTION, ADDRESS_OPTION, GROUPS_OPTION, INTERFACES_OPTION, ASYNC_OPTION };

// The bits of a row's flags. ROW_TCP and ROW_OTHER say for which schemes the row exists, where
// "other" is any scheme but tcp; a row without ROW_SETTABLE can be read but is refused by
// net_set_modes.
constexpr uint8_t ROW_SETTABLE = 1;
constexpr uint8_t ROW_TCP = 2;
constexpr uint8_t ROW_OTHER = 4;
constexpr uint8_t ROW_MULTICAST = 8;

struct NetOptionRow {
    const char* word;
    NetSocketOption option;  // for the rows that are socket options
    uint8_t flags;
    OptionValue value;
};

// The order here is the order of the words in the network-modes answer. The async-modes row is not
// settable because set_net_port_modes stores that mode in the port field before the table is
// consulted.
constexpr NetOptionRow net_option_table[] = {
    {"broadcast", NET_OPT_BROADCAST, ROW_SETTABLE | ROW_OTHER, LOGIC_OPTION},
    {"type-of-service", NET_OPT_TYPE_OF_SERVICE, ROW_SETTABLE | ROW_TCP | ROW_OTHER, INTEGER_OPTION},
    {"keep-alive", NET_OPT_KEEP_ALIVE, ROW_SETTABLE | ROW_TCP, LOGIC_OPTION},
    {"receive-buffer-size", NET_OPT_RECEIVE_BUFFER, ROW_SETTABLE | ROW_TCP | ROW_OTHER, INTEGER_OPTION},
    {"send-buffer-size", NET_OPT_SEND_BUFFER, ROW_SETTABLE | ROW_TCP | ROW_OTHER, INTEGER_OPTION},
    {"no-delay", NET_OPT_NO_DELAY, ROW_SETTABLE | ROW_TCP, LOGIC_OPTION},
    {"multicast-ttl", NET_OPT_MULTICAST_TTL, ROW_SETTABLE | ROW_OTHER | ROW_MULTICAST, INTEGER_OPTION},
    {"multicast-loopback", NET_OPT_MULTICAST_LOOP, ROW_SETTABLE | ROW_OTHER | ROW_MULTICAST, LOGIC_OPTION},
    {"multicast-interface", NET_OPT_MULTICAST_IF, ROW_SETTABLE | ROW_OTHER | ROW_MULTICAST, ADDRESS_OPTION},
    {"multicast-groups", NET_OPT_NONE, ROW_SETTABLE | ROW_OTHER | ROW_MULTICAST, GROUPS_OPTION},
    {"interfaces", NET_OPT_NONE, ROW_TCP | ROW_OTHER, INTERFACES_OPTION},
    {"async-modes", NET_OPT_NONE, ROW_TCP, ASYNC_OPTION},
};

bool tcp_scheme(const Value& port) {
    const Value scheme = *port_field(port, PORT_SCHEME);
    return is_word_type(scheme.type) && symbol_is(word_symbol(scheme), "tcp");
}

// Rows for multicast are there only when the network supports it.
bool row_valid(const NetOptionRow& row, bool tcp) {
    if ((row.flags & ROW_MULTICAST) && !multicast_supported()) return false;
    // For no-delay the flags are 1 + 2 = 3: tcp tests 3 & 2 and finds the row, another scheme
    // tests 3 & 4 = 0 and does not.
    return (row.flags & (tcp ? ROW_TCP : ROW_OTHER)) != 0;
}

const NetOptionRow* find_row(const Value& word, bool tcp) {
    if (!is_word_type(word.type)) return nullptr;
    // A word whose row does not apply to the scheme answers null just as an unknown word does, so
    // callers raise the same error for both.
    for (const NetOptionRow& row : net_option_table)
        if (symbol_is(word_symbol(word), row.word)) return row_valid(row, tcp) ? &row : nullptr;
    return nullptr;
}

Series* pair_series(const Value& pairs) {
    if (!is_block_type(pairs.type)) raise_invalid_arg(pairs);
    return series_of(pairs);
}

// Copies the part from the block's index to its tail. Scripts get and give blocks through this, so
// a later change to their block does not change the port's own record.
Value block_copy(const Value& block) {
    Value copy;
    set_series(copy, T_BLOCK,
               series_id(copy_block(series_of(block), index_of(block), units_left(series_of(block), index_of(block)), true)));
    return copy;
}

Value network_modes(bool tcp) {
    // Room for all 12 rows of the table. A tcp port gets 7 words; another scheme gets 9, or 5 when
    // multicast is not supported.
    Series* words = make_block(nullptr, 12);
    Value block;
    set_series(block, T_BLOCK, series_id(words));
    for (const NetOptionRow& row : net_option_table)
        if (row_valid(row, tcp)) append_word(words, intern_symbol(row.word));
    return block;
}

Value option_value(const Value& port, const NetOptionRow& row, const Value& name) {
    Value answer;
    switch (row.value) {
    case GROUPS_OPTION: return block_copy(*net_misc(port, MISC_GROUPS));
    case INTERFACES_OPTION: return interface_list_block();
    case ASYNC_OPTION: {
        const Value modes = *port_field(port, PORT_ASYNC_MODES);
        if (modes.type == T_BLOCK) return block_copy(modes);
        return is_word_type(modes.type) ? modes : *none_value;
    }
    default: break;
    }
    // The remaining kinds ask the system, so the port must be open: a socket of 0 raises the error
    // with the option's name, as a failed call does.
    const int socket = net_port_socket(port);
    int32_t n = 0;
    if (socket <= 0 || net_socket_get_option(socket, row.option, &n) != 0) raise_invalid_arg(name);
    if (row.value == LOGIC_OPTION) {
        set_logic(answer, n != 0);
    } else if (row.value == ADDRESS_OPTION) {
        answer = address_tuple(static_cast<uint32_t>(n));
    } else {
        set_integer(answer, n);
    }
    return answer;
}

// Both values must have passed is_group, as their first two cells are read as tuples without a
// check. Groups are the same when the group address and the interface address both match.
bool same_group(const Value& a, const Value& b) {
    const Series* x = series_of(a);
    const Series* y = series_of(b);
    return tuple_address(*block_at(x, index_of(a))) == tuple_address(*block_at(y, index_of(b))) &&
           tuple_address(*block_at(x, index_of(a) + 1)) == tuple_address(*block_at(y, index_of(b) + 1));
}

bool is_group(const Value& v) {
    if (v.type != T_BLOCK || units_left(series_of(v), index_of(v)) != 2) return false;
    const Series* s = series_of(v);
    return block_at(s, index_of(v))->type == T_TUPLE && block_at(s, index_of(v) + 1)->type == T_TUPLE;
}

bool holds_group(const Series* list, uint32_t from, const Value& group) {
    for (uint32_t i = from; i < list->tail; i++)
        if (is_group(*block_at(list, i)) && same_group(*block_at(list, i), group)) return true;
    return false;
}

void change_membership(int socket, bool join, const Value& group, const Value& culprit) {
    const Series* s = series_of(group);
    const uint32_t address = tuple_address(*block_at(s, index_of(group)));
    const uint32_t interface = tuple_address(*block_at(s, index_of(group) + 1));
    if (socket <= 0 || net_socket_membership(socket, join, address, interface) != 0) raise_invalid_arg(culprit);
}

// Leaves the groups that the new list no longer has, then joins its new ones.
void set_groups(const Value& port, const Value& wanted) {
    const Series* next = series_of(wanted);
    // The whole list is checked before a group is left or joined, so a malformed entry raises with
    // the memberships unchanged.
    for (uint32_t i = index_of(wanted); i < next->tail; i++)
        if (!is_group(*block_at(next, i))) raise_invalid_arg(*block_at(next, i));
    const int socket = net_port_socket(port);
    Series* groups = series_of(*net_misc(port, MISC_GROUPS));
    // The index moves on for a kept group alone, since a removal shifts the next one into its
    // place. With groups A and B and B wanted, A is removed at 0, B is then found at 0 and kept,
    // and the loop ends at 1.
    for (uint32_t i = 0; i < groups->tail;) {
        const Value group = *block_at(groups, i);
        if (is_group(group) && holds_group(next, index_of(wanted), group)) {
            i++;
            continue;
        }
        // Leaving comes before the removal from the list, so when it raises, the record still
        // names the group that the socket belongs to.
        if (is_group(group)) change_membership(socket, false, group, group);
        remove_series(groups, i, 1);
    }
    for (uint32_t i = index_of(wanted); i < next->tail; i++) {
        const Value group = *block_at(next, i);
        // The record grows with each join, so a group listed twice is found here the second time
        // and not joined again.
        if (holds_group(groups, 0, group)) continue;
        change_membership(socket, true, group, group);
        // Recorded after the join has succeeded, and as a copy, since the script may go on to
        // change its own block.
        const Value copy = block_copy(group);
        append_value(series_of(*net_misc(port, MISC_GROUPS)), copy);
    }
}

void set_option(const Value& port, const NetOptionRow& row, const Value& name, const Value& value) {
    switch (row.value) {
    case LOGIC_OPTION:
    case INTEGER_OPTION:
    case ADDRESS_OPTION: {
        // The type must match exactly: an integer for a logic option is refused, and none does not
        // stand for false.
        const uint8_t wanted = row.value == LOGIC_OPTION ? T_LOGIC : row.value == INTEGER_OPTION ? T_INTEGER : T_TUPLE;
        if (value.type != wanted) raise_invalid_arg(value);
        const int32_t n = row.value == ADDRESS_OPTION ? static_cast<int32_t>(tuple_address(value))
                          : row.value == LOGIC_OPTION ? (as_logic(value) ? 1 : 0)
                                                      : as_integer(value);
        const int socket = net_port_socket(port);
        if (socket <= 0 || net_socket_set_option(socket, row.option, n) != 0) raise_invalid_arg(name);
        return;
    }
    case GROUPS_OPTION:
        if (value.type != T_BLOCK) raise_invalid_arg(value);
        set_groups(port, value);
        return;
    // The interfaces and async-modes rows would end here, but net_set_modes has refused them
    // already because they lack ROW_SETTABLE.
    default: raise_invalid_arg(name);
    }
}

}  // namespace

// Reads the block as pairs of word and value. An unset value marks a question and is overwritten
// in place, so [no-delay unset] comes back as [no-delay true] when the option is on; pairs that
// already have a value are skipped, and so is a lone last cell.
Value* net_get_modes(const Value& port, const Value& pairs_value) {
    net_init();
    Series* pairs = pair_series(pairs_value);
    const bool tcp = tcp_scheme(port);
    for (uint32_t i = index_of(pairs_value); i + 1 < pairs->tail; i += 2) {
        const Value name = *block_at(pairs, i);
        if (block_at(pairs, i + 1)->type != T_UNSET || !is_word_type(name.type)) continue;
        Value answer;
        if (symbol_is(word_symbol(name), "network-modes")) {
            answer = network_modes(tcp);
        } else {
            const NetOptionRow* row = find_row(name, tcp);
            if (!row) raise_invalid_arg(name);
            answer = option_value(port, *row, name);
        }
        put_cell(pairs, i + 1, answer);
    }
    return unset_value;
}

Value* net_set_modes(const Value& port, const Value& pairs_value) {
    net_init();
    Series* pairs = pair_series(pairs_value);
    const bool tcp = tcp_scheme(port);
    for (uint32_t i = index_of(pairs_value); i + 1 < pairs->tail; i += 2) {
        const Value name = *block_at(pairs, i);
        const Value value = *block_at(pairs, i + 1);
        if (!is_word_type(name.type) || value.type == T_UNSET) continue;
        const NetOptionRow* row = find_row(name, tcp);
        if (!row || !(row->flags & ROW_SETTABLE)) raise_invalid_arg(name);
        set_option(port, *row, name, value);
        // The name of a pair that was applied is blanked, so a later pass over the same block
        // skips it. When a later pair raises, the earlier ones stay applied and blanked.
        set_unset(*block_at(pairs, i));
    }
    return unset_value;
}

Value* set_net_port_modes(const Value& port, const Value& pairs_value) {
    Series* pairs = pair_series(pairs_value);
    for (uint32_t i = index_of(pairs_value); i + 1 < pairs->tail; i += 2) {
        const Value name = *block_at(pairs, i);
        const Value value = *block_at(pairs, i + 1);
        if (!is_word_type(name.type) || value.type == T_UNSET || !symbol_is(word_symbol(name), "async-modes")) continue;
        if (value.type == T_BLOCK) {
            // Called for its check: a word that is no async mode raises here, before the port's
            // field is touched.
            async_bits(value);
            *port_field(port, PORT_ASYNC_MODES) = block_copy(value);
        } else if (is_word_type(value.type)) {
            async_bits(value);
            // A lit-word such as 'read is stored as the plain word read, so reading the mode back
            // gives a word!.
            Value word = value;
            word.type = T_WORD;
            *port_field(port, PORT_ASYNC_MODES) = word;
        } else if (value.type == T_NONE) {
            set_none(*port_field(port, PORT_ASYNC_MODES));
        } else {
            raise_invalid_arg(value);
        }
        // The name has to be blanked before net_set_modes runs over the same pairs, because it
        // raises an error for async-modes on every scheme.
        set_unset(*block_at(pairs, i));
    }
    return net_set_modes(port, pairs_value);
}
