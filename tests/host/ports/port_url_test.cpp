#include <gtest/gtest.h>

#include <string>

#include "host/ports/port.h"
#include "runtime/catch_frame.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace {

// A port frame of none fields is all parse_port_url needs.
Value bare_port() {
    const FrameId f = make_frame(0, PORT_FIELD_COUNT, false);
    Series* values = frame_values(f);
    for (uint32_t i = 0; i < PORT_FIELD_COUNT; i++) set_none(*block_at(values, i));
    values->tail = PORT_FIELD_COUNT;
    Value port;
    set_cell(port, T_PORT, f);
    save_value(port);
    return port;
}

std::string text_field(const Value& port, uint32_t field) {
    const Value v = *port_field(port, field);
    if (v.type == T_NONE) return "none";
    if (v.type == T_INTEGER) return std::to_string(as_integer(v));
    const Series* s = series_of(v);
    return std::string(reinterpret_cast<const char*>(bytes_at(s, 0)), s->tail);
}

struct UrlCase {
    const char* url;
    const char* user;
    const char* pass;
    const char* host;
    const char* port_id;
    const char* target;
};

TEST(PortUrl, FieldsFromTheAuthorityAndPath) {
    const UrlCase cases[] = {
        {"odbc://ann:secret@db.example:3306/sales", "ann", "secret", "db.example", "3306", "sales"},
        {"mysql://host/base", "none", "none", "host", "none", "base"},
        {"mysql://host:99", "none", "none", "host", "99", "none"},
        // The user ends at the authority's last "@"; one in the path is the path's.
        {"mysql://a@b:pw@host/x@y", "a@b", "pw", "host", "none", "x@y"},
        {"mysql://host/path:with:colons", "none", "none", "host", "none", "path:with:colons"},
        {"mysql://user@host", "user", "none", "host", "none", "none"},
    };
    const uint32_t depth = protect_depth();
    for (const UrlCase& c : cases) {
        const Value port = bare_port();
        Value url;
        set_series(url, T_URL, series_id(make_cstr(c.url)));
        save_value(url);
        parse_port_url(port, url);
        EXPECT_EQ(text_field(port, PORT_USER), c.user) << c.url;
        EXPECT_EQ(text_field(port, PORT_PASS), c.pass) << c.url;
        EXPECT_EQ(text_field(port, PORT_HOST), c.host) << c.url;
        EXPECT_EQ(text_field(port, PORT_PORT_ID), c.port_id) << c.url;
        EXPECT_EQ(text_field(port, PORT_TARGET), c.target) << c.url;
    }
    restore_protect_depth(depth);
}

TEST(PortUrl, NulAndOtherTypesAreBadSpecs) {
    const uint32_t depth = protect_depth();
    const Value port = bare_port();
    Value url;
    set_series(url, T_URL, series_id(make_bytes("x://a\0b", 7)));
    save_value(url);
    Value number;
    set_integer(number, 1);
    for (const Value& spec : {url, number}) {
        const CatchState saved = CatchState::save();
        int code = 0;
        try {
            parse_port_url(port, spec);
        } catch (const ScriptError& e) {
            saved.restore();
            code = error_code(e.error);
        }
        EXPECT_EQ(code, ERR_INVALID_SPEC);
    }
    restore_protect_depth(depth);
}

}  // namespace
