// With a display, the CLIPBOARD selection through a window of ours on the
// program's X connection, whose descriptor sits in the event loop, so that
// other programs can read what we own while the interpreter waits. Reading
// asks for UTF8_STRING, then STRING (Latin-1 by the X rules, so made UTF-8),
// for at most a second and 16 MB; large transfers go in INCR steps both
// ways. Without a display the text stays in this process.
#include "platform/clipboard.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <vector>

#include "platform/event_loop.h"
#include "platform/utf8_encode.h"
#include "platform/x11/display.h"

namespace {

constexpr int64_t READ_LIMIT_MS = 1000;
constexpr size_t TEXT_LIMIT = size_t{16} << 20;
constexpr size_t CHUNK_LIMIT = 262144;

std::string local_text;

struct Selection {
    Display* display = nullptr;
    Window window = 0;
    Atom clipboard, utf8, text, targets, incr, property;
    bool owned = false;
    size_t chunk = 0;  // bytes per property write
    // What we serve, fixed when we took the selection: UTF8_STRING's bytes,
    // and STRING's and TEXT's.
    std::string owned_utf8, owned_latin1;
};

// A transfer in INCR steps to one requestor's property.
struct Outgoing {
    Window requestor;
    Atom property;
    Atom type;
    const std::string* text;
    size_t sent;
};

// What a read waits for: the SelectionNotify, then INCR chunks.
struct Incoming {
    bool notified = false;
    Atom property = None;
    bool new_value = false;
};

bool tried;
Selection sel;
std::vector<Outgoing> outgoing;
Incoming incoming;

void send_notify(const XSelectionRequestEvent& r, Atom property) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = r.display;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.property = property;
    reply.xselection.time = r.time;
    XSendEvent(sel.display, r.requestor, False, 0, &reply);
}

void on_requestor_event(XEvent& e, void*);

void serve_request(const XSelectionRequestEvent& r) {
    const Atom property = r.property == None ? r.target : r.property;
    if (!sel.owned || r.selection != sel.clipboard) {
        send_notify(r, None);
        return;
    }
    if (r.target == sel.targets) {
        const Atom list[] = {sel.targets, XA_STRING, sel.text, sel.utf8};
        XChangeProperty(sel.display, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list), 4);
    } else if (r.target == XA_STRING || r.target == sel.text || r.target == sel.utf8) {
        const Atom type = r.target == sel.utf8 ? sel.utf8 : XA_STRING;
        const std::string& t = type == sel.utf8 ? sel.owned_utf8 : sel.owned_latin1;
        if (t.size() <= sel.chunk) {
            XChangeProperty(sel.display, r.requestor, property, type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(t.data()), static_cast<int>(t.size()));
        } else {
            // Too big for one request: announce INCR, then send each time the
            // requestor deletes the property.
            XSelectInput(sel.display, r.requestor, PropertyChangeMask);
            x11_watch_window(r.requestor, on_requestor_event, nullptr);
            const long size = static_cast<long>(t.size());
            XChangeProperty(sel.display, r.requestor, property, sel.incr, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&size), 1);
            outgoing.push_back({r.requestor, property, type, &t, 0});
        }
    } else {
        send_notify(r, None);
        return;
    }
    send_notify(r, property);
}

void on_requestor_event(XEvent& e, void*) {
    if (e.type != PropertyNotify || e.xproperty.state != PropertyDelete) return;
    for (size_t i = 0; i < outgoing.size(); i++) {
        Outgoing& o = outgoing[i];
        if (o.requestor != e.xproperty.window || o.property != e.xproperty.atom) continue;
        const std::string& t = *o.text;
        const size_t n = o.sent < t.size() ? std::min(sel.chunk, t.size() - o.sent) : 0;
        XChangeProperty(sel.display, o.requestor, o.property, o.type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(t.data() + o.sent), static_cast<int>(n));
        o.sent += n;
        // The zero-length write ends the transfer.
        if (n == 0) {
            const Window requestor = o.requestor;
            outgoing.erase(outgoing.begin() + static_cast<long>(i));
            bool more = false;
            for (const Outgoing& other : outgoing) more |= other.requestor == requestor;
            if (!more) {
                XSelectInput(sel.display, requestor, NoEventMask);
                x11_unwatch_window(requestor);
            }
        }
        XFlush(sel.display);
        return;
    }
}

void on_window_event(XEvent& e, void*) {
    switch (e.type) {
    case SelectionRequest: serve_request(e.xselectionrequest); break;
    case SelectionClear:
        if (e.xselectionclear.selection == sel.clipboard) sel.owned = false;
        break;
    case SelectionNotify:
        incoming.notified = true;
        incoming.property = e.xselection.property;
        break;
    case PropertyNotify:
        if (e.xproperty.atom == sel.property && e.xproperty.state == PropertyNewValue) incoming.new_value = true;
        break;
    default: break;
    }
    XFlush(sel.display);
}

bool connect_display() {
    if (tried) return sel.display != nullptr && x11_connected();
    tried = true;
    Display* d = x11_display();
    if (!d) return false;
    sel.display = d;
    sel.window = XCreateSimpleWindow(d, x11_root(), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, sel.window, PropertyChangeMask);
    x11_watch_window(sel.window, on_window_event, nullptr);
    sel.clipboard = x11_atom("CLIPBOARD");
    sel.utf8 = x11_atom("UTF8_STRING");
    sel.text = x11_atom("TEXT");
    sel.targets = x11_atom("TARGETS");
    sel.incr = x11_atom("INCR");
    sel.property = x11_atom("VANTO_SELECTION");
    const long max = XExtendedMaxRequestSize(d) ? XExtendedMaxRequestSize(d) : XMaxRequestSize(d);
    sel.chunk = std::min(static_cast<size_t>(max) * 4 - 1024, CHUNK_LIMIT);
    XFlush(d);
    return true;
}

// Pumps the connection until the flag is set; false past the deadline.
bool wait_for(const bool& flag, int64_t deadline) {
    for (;;) {
        x11_pump();
        if (flag) return true;
        if (!x11_connected()) return false;
        const int64_t left = deadline - monotonic_ms();
        if (left <= 0) return false;
        pollfd p{ConnectionNumber(sel.display), POLLIN, 0};
        poll(&p, 1, static_cast<int>(left));
    }
}

// The whole property, deleted afterwards (which asks an INCR sender for more).
bool take_property(std::string& out, Atom& type) {
    out.clear();
    long offset = 0;
    for (;;) {
        Atom actual;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(sel.display, sel.window, sel.property, offset, 65536, False, AnyPropertyType, &actual,
                               &format, &count, &after, &data) != Success)
            return false;
        type = actual;
        const size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
        if (data) {
            out.append(reinterpret_cast<const char*>(data), count * unit);
            XFree(data);
        }
        if (out.size() > TEXT_LIMIT) return false;
        if (after == 0) break;
        // Offsets count 32-bit units of the property's data.
        offset += static_cast<long>(count * (format == 32 ? 4 : format / 8) / 4);
    }
    XDeleteProperty(sel.display, sel.window, sel.property);
    XFlush(sel.display);
    return true;
}

bool read_incr(std::string& text, Atom& type, int64_t deadline) {
    text.clear();
    for (;;) {
        if (!wait_for(incoming.new_value, deadline)) return false;
        incoming.new_value = false;
        std::string chunk;
        Atom chunk_type;
        if (!take_property(chunk, chunk_type)) return false;
        // The empty chunk that ends the transfer may carry no type.
        if (chunk.empty()) return true;
        type = chunk_type;
        text += chunk;
        if (text.size() > TEXT_LIMIT) return false;
    }
}

// The owner's answer and the type it gave it, which need not be the one asked for.
bool read_selection(Atom target, std::string& text, Atom& type, int64_t deadline) {
    XDeleteProperty(sel.display, sel.window, sel.property);
    incoming = Incoming{};
    XConvertSelection(sel.display, sel.clipboard, target, sel.property, sel.window, CurrentTime);
    XFlush(sel.display);
    if (!wait_for(incoming.notified, deadline) || incoming.property == None) return false;
    incoming.new_value = false;
    if (!take_property(text, type)) return false;
    if (type == sel.incr) return read_incr(text, type, deadline);
    return true;
}

std::string without_cr(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

}  // namespace

std::string clipboard_text() {
    if (!connect_display() || sel.owned) return without_cr(local_text);
    const int64_t deadline = monotonic_ms() + READ_LIMIT_MS;
    std::string text;
    Atom type;
    if (!read_selection(sel.utf8, text, type, deadline) && !read_selection(XA_STRING, text, type, deadline))
        return std::string();
    if (type != XA_STRING) return without_cr(text);
    std::string utf8;
    utf8.reserve(text.size());
    for (const char c : without_cr(text)) append_utf8(utf8, static_cast<uint8_t>(c));
    return utf8;
}

void set_clipboard_text(std::string_view utf8, std::string_view latin1) {
    local_text.assign(utf8);
    if (!connect_display()) return;
    sel.owned_utf8 = local_text;
    sel.owned_latin1.assign(latin1);
    outgoing.clear();
    XSetSelectionOwner(sel.display, sel.clipboard, sel.window, CurrentTime);
    sel.owned = XGetSelectionOwner(sel.display, sel.clipboard) == sel.window;
    XFlush(sel.display);
}
