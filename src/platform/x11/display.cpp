#include "platform/x11/display.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <errno.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/event_loop.h"
#include "platform/lazy_library.h"
#include "platform/text_chars.h"

namespace {

struct WindowWatch {
    Window window;
    X11EventHandler handler;
    void* data;
};

struct Connection {
    bool tried = false;
    bool lost = false;
    int fd = -1;  // watched by the event loop while >= 0
    Display* display = nullptr;
    Visual* visual = nullptr;
    int depth = 0;
    int first_error = 0;
    uint32_t last_time = 0;
    std::vector<WindowWatch> watches;
    std::map<std::string, Atom> atoms;
};

Connection& connection() {
    static Connection c;
    return c;
}

int on_error(Display*, XErrorEvent* error) {
    Connection& c = connection();
    if (!c.first_error) c.first_error = error->error_code ? error->error_code : 1;
    return 0;
}

// Xlib ends the process after the I/O error handler unless an exit handler
// takes over; from here on the connection is never touched again.
int on_io_error(Display*) {
    Connection& c = connection();
    if (!c.lost) std::fputs("X11 connection lost; windows are closed\n", stderr);
    c.lost = true;
    return 0;
}

void on_io_exit(Display*, void*) { connection().lost = true; }

void note_time(const XEvent& e) {
    Time t = 0;
    switch (e.type) {
    case KeyPress:
    case KeyRelease: t = e.xkey.time; break;
    case ButtonPress:
    case ButtonRelease: t = e.xbutton.time; break;
    case MotionNotify: t = e.xmotion.time; break;
    case EnterNotify:
    case LeaveNotify: t = e.xcrossing.time; break;
    case PropertyNotify: t = e.xproperty.time; break;
    case SelectionClear: t = e.xselectionclear.time; break;
    default: return;
    }
    if (t) connection().last_time = static_cast<uint32_t>(t);
}

void on_readable(int, uint32_t, void*) { x11_pump(); }

// Events Xlib read while answering another request sit in its queue, or in
// the buffer under it, where poll cannot see them: XPending flushes, takes
// what was read and counts it. Missed, an event such as a dialog's map (which
// gives it the keyboard) waits there until some other event comes.
bool before_poll() {
    Connection& c = connection();
    if (!c.display || c.lost) return x11_pump();
    const bool queued = XPending(c.display) > 0;
    if (queued) x11_pump();
    return queued;
}

bool find_visual(Connection& c) {
    XVisualInfo want{};
    want.screen = DefaultScreen(c.display);
    want.depth = 24;
    want.c_class = TrueColor;
    int count = 0;
    XVisualInfo* found =
        XGetVisualInfo(c.display, VisualScreenMask | VisualDepthMask | VisualClassMask, &want, &count);
    if (!found) return false;
    Visual* dflt = DefaultVisual(c.display, want.screen);
    c.visual = found[0].visual;
    for (int i = 0; i < count; i++)
        if (found[i].visual == dflt) c.visual = dflt;
    c.depth = 24;
    XFree(found);
    return true;
}

}  // namespace

Display* x11_display() {
    Connection& c = connection();
    if (c.lost) return nullptr;
    if (c.tried) return c.display;
    c.tried = true;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return nullptr;
    if (!lazy_library_open(x11_library)) {
        std::fprintf(stderr, "Cannot load %s; windows are headless\n", x11_library.soname);
        return nullptr;
    }
    XSetErrorHandler(on_error);
    XSetIOErrorHandler(on_io_error);
    c.display = XOpenDisplay(name);
    if (!c.display) {
        std::fprintf(stderr, "Cannot open display %s; windows are headless\n", name);
        return nullptr;
    }
    XSetIOErrorExitHandler(c.display, on_io_exit, nullptr);
    if (!find_visual(c)) {
        std::fprintf(stderr, "Display %s has no 24-bit TrueColor visual; windows are headless\n", name);
        XCloseDisplay(c.display);
        c.display = nullptr;
        return nullptr;
    }
    c.fd = ConnectionNumber(c.display);
    watch_fd(c.fd, LOOP_READ, on_readable, nullptr);
    add_prepare_hook(before_poll, true);
    return c.display;
}

bool x11_connected() { return x11_display() != nullptr; }

Visual* x11_visual() { return x11_display() ? connection().visual : nullptr; }

int x11_depth() { return x11_display() ? connection().depth : 0; }

Window x11_root() {
    Display* d = x11_display();
    return d ? DefaultRootWindow(d) : 0;
}

Atom x11_atom(const char* name) {
    Display* d = x11_display();
    if (!d) return None;
    Connection& c = connection();
    auto it = c.atoms.find(name);
    if (it != c.atoms.end()) return it->second;
    const Atom a = XInternAtom(d, name, False);
    c.atoms.emplace(name, a);
    return a;
}

namespace {

// The Latin-1 bytes of UTF-8 text; false when a character has none.
bool latin1_of(const std::string& utf8, std::string& out) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    for (size_t i = 0; i < utf8.size();) {
        const text_chars::TextChar ch = text_chars::char_at(bytes + i, utf8.size() - i, true);
        if (ch.code > 0xFF) return false;
        out += static_cast<char>(ch.code);
        i += ch.length;
    }
    return true;
}

void set_text_property(Display* d, Window window, Atom property, Atom type, const std::string& text) {
    XChangeProperty(d, window, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}

}  // namespace

void x11_set_window_title(Window window, const std::string& title) {
    Display* d = x11_display();
    if (!d) return;
    const Atom utf8 = x11_atom("UTF8_STRING");
    set_text_property(d, window, x11_atom("_NET_WM_NAME"), utf8, title);
    std::string latin1;
    if (latin1_of(title, latin1))
        set_text_property(d, window, XA_WM_NAME, XA_STRING, latin1);
    else
        set_text_property(d, window, XA_WM_NAME, utf8, title);
}

void x11_set_window_class(Window window) {
    Display* d = x11_display();
    if (!d) return;
    std::string name = program_invocation_short_name;
    if (name.empty()) name = "vanto";
    std::string cls = name;
    cls[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(cls[0])));
    // WM_CLASS is the instance name and the class, each ending in a NUL.
    const std::string value = name + '\0' + cls + '\0';
    set_text_property(d, window, XA_WM_CLASS, XA_STRING, value);
}

namespace {

Window window_property(Display* d, Window w, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window found = 0;
    if (XGetWindowProperty(d, w, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
            Success &&
        type == XA_WINDOW && format == 32 && count == 1)
        found = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return found;
}

}  // namespace

bool x11_window_manager_present() {
    Display* d = x11_display();
    if (!d) return false;
    // The check window names itself, so a stale property left by a window
    // manager that has ended does not count.
    const Atom check = x11_atom("_NET_SUPPORTING_WM_CHECK");
    const Window w = window_property(d, x11_root(), check);
    if (!w) return false;
    // A stale window fails the request; that failure is no caller's.
    Connection& c = connection();
    const int earlier = c.first_error;
    const bool present = window_property(d, w, check) == w;
    c.first_error = earlier;
    return present;
}

void x11_watch_window(Window window, X11EventHandler handler, void* data) {
    for (WindowWatch& w : connection().watches) {
        if (w.window != window) continue;
        w.handler = handler;
        w.data = data;
        return;
    }
    connection().watches.push_back(WindowWatch{window, handler, data});
}

void x11_unwatch_window(Window window) {
    std::vector<WindowWatch>& watches = connection().watches;
    for (size_t i = 0; i < watches.size(); i++) {
        if (watches[i].window != window) continue;
        watches.erase(watches.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}

namespace {

// What the user does to a window: keys, the pointer, the window manager's close.
bool user_input(const XEvent& e) {
    switch (e.type) {
    case KeyPress:
    case KeyRelease:
    case ButtonPress:
    case ButtonRelease:
    case MotionNotify:
    case EnterNotify:
    case LeaveNotify:
    case ClientMessage: return true;
    default: return false;
    }
}

bool pump(bool with_input) {
    Connection& c = connection();
    if (!c.display) return false;
    bool dispatched = false;
    while (!c.lost && XPending(c.display) > 0) {
        XEvent e;
        XNextEvent(c.display, &e);
        note_time(e);
        if (!with_input && user_input(e)) continue;
        dispatched = true;
        // Keys looked up after a keymap change (a layout switched, a keycode
        // remapped for a character) must see the new map.
        if (e.type == MappingNotify) XRefreshKeyboardMapping(&e.xmapping);
        // A handler may watch or unwatch windows, so each event looks again.
        for (const WindowWatch& w : c.watches) {
            if (w.window != e.xany.window) continue;
            const WindowWatch found = w;
            found.handler(e, found.data);
            break;
        }
    }
    if (c.lost && c.fd >= 0) {
        unwatch_fd(c.fd);
        c.fd = -1;
        c.watches.clear();
    }
    return dispatched;
}

}  // namespace

bool x11_pump() { return pump(true); }

void x11_pump_without_input() { pump(false); }

int x11_fd() {
    const Connection& c = connection();
    return c.display && !c.lost ? c.fd : -1;
}

int x11_take_error() {
    Connection& c = connection();
    const int code = c.first_error;
    c.first_error = 0;
    return code;
}

int x11_sync_error() {
    Connection& c = connection();
    if (c.display && !c.lost) XSync(c.display, False);
    return x11_take_error();
}

uint32_t x11_last_time() { return connection().last_time; }
