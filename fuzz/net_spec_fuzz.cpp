// libFuzzer target: the texts that network ports take from scripts. The
// first byte picks the text's use: a url of a network port (through its
// init), or a question of a dns port. Error 505 is the only error either
// may raise; a host that init keeps must be none, a tuple, or a text with
// no NUL that is not an address; a question is a reverse lookup only when
// it is an address of four parts, else a name of at most 255 bytes.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_boot.h"
#include "host/net/dns_device.h"
#include "host/net/net_port.h"
#include "host/ports/port.h"
#include "runtime/catch_frame.h"

namespace {

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

// A port frame with an empty state, as init sees one made from a url.
Value bare_port() {
    const FrameId state = make_frame(0, STATE_FIELD_COUNT, false);
    for (uint32_t i = 0; i < STATE_FIELD_COUNT; i++) set_none(*block_at(frame_values(state), i));
    set_integer(*block_at(frame_values(state), STATE_FLAGS), 0);
    const FrameId port = make_frame(0, PORT_FIELD_COUNT, false);
    for (uint32_t i = 0; i < PORT_FIELD_COUNT; i++) set_none(*block_at(frame_values(port), i));
    set_object(*block_at(frame_values(port), PORT_STATE), state);
    Value v;
    set_cell(v, T_PORT, port);
    return v;
}

bool digits_and_dots(const uint8_t* p, uint32_t n) {
    if (n == 0) return false;
    for (uint32_t i = 0; i < n; i++)
        if (!(p[i] == '.' || (p[i] >= '0' && p[i] <= '9'))) return false;
    return true;
}

void check_url(const uint8_t* text, uint32_t n) {
    const Value port = bare_port();
    save_value(port);
    Value url;
    set_series(url, T_URL, series_id(make_bytes(text, n)));
    save_value(url);
    init_net_port(port, url);
    const Value host = *port_field(port, PORT_HOST);
    if (is_string_type(host.type)) {
        const Series* s = series_of(host);
        if (std::memchr(bytes_at(s, 0), 0, s->tail)) finding("a host with NUL");
        if (digits_and_dots(bytes_at(s, 0), s->tail)) finding("an address kept as text");
    } else if (host.type != T_NONE && host.type != T_TUPLE) {
        finding("a host of another type");
    }
    const Value id = *port_field(port, PORT_PORT_ID);
    if (id.type != T_NONE && id.type != T_INTEGER) finding("a port-id that is no integer");
    if (net_port_socket(port) != 0) finding("a socket before open");
}

void check_question(const uint8_t* text, uint32_t n) {
    Value question;
    set_series(question, T_STRING, series_id(make_bytes(text, n)));
    save_value(question);
    const DnsQuestion q = dns_question(question);
    if (q.reverse) {
        if (!digits_and_dots(text, n)) finding("a reverse lookup of a name");
        uint32_t dots = 0;
        for (uint32_t i = 0; i < n; i++) dots += text[i] == '.';
        if (dots != 3) finding("a reverse lookup of no four-part address");
    } else {
        if (q.name.size() > 255) finding("a name past 255 bytes");
        if (q.name.find('\0') != std::string::npos) finding("a name with NUL");
        if (digits_and_dots(text, n)) finding("an address looked up as a name");
    }
}

int net_spec_input(void* p) {
    const auto* in = static_cast<const FuzzInput*>(p);
    if (in->size < 1) return 0;
    const uint32_t depth = protect_depth();
    const CatchState saved = CatchState::save();
    try {
        if (in->data[0] & 1)
            check_question(in->data + 1, in->size - 1);
        else
            check_url(in->data + 1, in->size - 1);
    } catch (const ScriptError& e) {
        saved.restore();
        if (error_code(e.error) != ERR_INVALID_SPEC) finding("an error other than 505");
    }
    restore_protect_depth(depth);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    boot_for_fuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    return run_fuzz_input(data, size, net_spec_input);
}
