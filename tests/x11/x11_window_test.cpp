// Face windows on a real X server: the suite starts its own Xvfb (ended by
// its pid), runs vanto on it, and reads the window back as a second client.
// gtest first: Xlib defines macros (None, Bool) that its headers use as names.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/x11_fixture.h"

namespace {

using test_support::clock_ms;

class X11Windows : public test_support::X11Fixture {};

TEST_F(X11Windows, AWindowShowsItsBackingImageUnderItsTitle) {
    auto vanto = run(
        "win: make face [size: 60x40 color: 10.20.30 edge: none text: \"Pixels\" pane: make face [\n"
        "    offset: 10x10 size: 30x16 color: 200.0.0 edge: make face/edge [effect: 'bevel]]]\n"
        "append system/lumo/screen-face/pane win\n"
        "show system/lumo/screen-face\n"
        "write/binary %pixels.bin to binary! to image! win\n"
        "write %ready.txt \"ok\"\n"
        "wait 20\n");
    const Window w = wait_shown("Pixels", vanto, 60, 40).window;
    if (w) {
        EXPECT_EQ(capture(w, 0, 0, 1, 1), std::vector<uint32_t>{0x0A141Eu});
    }
    vanto.signal(SIGTERM);
    vanto.wait();
}

// A stand-in zenity on PATH records its arguments and answers two files (from
// two folders when asked to), or cancels when asked to.
TEST_F(X11Windows, TheFileRequesterRunsZenityWithTheRequestAndReadsItsAnswer) {
    const std::string path = zenity_stand_in(
        "[ -e \"$HOME/two\" ] && { printf '%s\\n%s\\n' \"$HOME/docs/a.txt\" \"$HOME/other/sub/b.vt\"; exit 0; }\n"
        "printf '%s\\n%s\\n' \"$HOME/docs/a.txt\" \"$HOME/docs/b.vt\"\n");
    // The start folder is taken as file natives take it: after change-dir.
    const std::string script =
        "change-dir %work/\n"
        "parms: reduce [\"Pick\" \"\" %docs [] [\"Texts\"] [[\"*.txt\" \"*.vt\"]] false false]\n"
        "r: local-request-file parms\n"
        "write %answer.txt mold reduce [r parms/3 parms/4]\n";
    auto chosen = run(script, {path});
    chosen.wait();
    EXPECT_EQ(read_file("work/answer.txt"), "[true %" + dir + "/docs/ [%a.txt %b.vt]]") << chosen.output();
    EXPECT_EQ(read_file("zenity.args"), "--file-selection\n--title=Pick\n--filename=" + dir +
                                            "/work/docs/\n--multiple\n--separator=\n\n"
                                            "--file-filter=Texts | *.txt *.vt\n");
    std::ofstream(dir + "/two") << "";
    auto two = run(script, {path});
    two.wait();
    EXPECT_EQ(read_file("work/answer.txt"), "[true %" + dir + "/ [%docs/a.txt %other/sub/b.vt]]") << two.output();
    std::filesystem::remove(dir + "/two");
    std::ofstream(dir + "/cancel") << "";
    auto cancelled = run(script, {path});
    cancelled.wait();
    EXPECT_EQ(read_file("work/answer.txt"), "[false %docs []]") << cancelled.output();
}

// A script that logs its feels' calls into %log.txt and serves events.
const char* const feel_script =
    "log: func [x] [write/append %log.txt join mold x newline]\n"
    "target: make face [offset: 10x10 size: 40x20 color: 200.0.0 edge: none text: \"ab\" feel: make face/feel [\n"
    "    engage: func [f a e] [if find [down up key] a [log reduce [a e/offset e/key]]]]]\n"
    "win: make face [size: 80x50 color: 0.0.200 edge: none text: \"Feels\" pane: target feel: make face/feel [\n"
    "    detect: func [f e] [if e/type = 'close [log 'close] e]]]\n"
    "append system/lumo/screen-face/pane win\n"
    "show system/lumo/screen-face\n"
    "system/lumo/focal-face: target system/lumo/caret: tail target/text\n"
    "write %ready.txt \"ok\"\n"
    "system/lumo/do-events\n"
    "write/append %log.txt \"ended\"\n";

TEST_F(X11Windows, AClickRunsTheEngageFeelOfTheFaceUnderThePointer) {
    auto vanto = run(feel_script);
    const Window w = wait_titled("VANTO - Feels");
    ASSERT_NE(w, 0u) << vanto.output();
    ASSERT_TRUE(wait_file("ready.txt"));
    EXPECT_TRUE(move_into(w, 25, 17));
    // A click is tried again until one arrives whole.
    const std::string pair = "[down 15x7 none]\n[up 15x7 none]\n";
    EXPECT_TRUE(click_until([&] { return read_file("log.txt").find(pair) != std::string::npos; })) << read_file("log.txt");
    vanto.signal(SIGTERM);
    vanto.wait();
}

TEST_F(X11Windows, TypedKeysReachTheFocalFace) {
    auto vanto = run(feel_script);
    const Window w = wait_titled("VANTO - Feels");
    ASSERT_NE(w, 0u) << vanto.output();
    ASSERT_TRUE(wait_file("ready.txt"));
    // Focus follows the map without a window manager; the keys go to the focused window.
    ASSERT_TRUE(test_support::wait_focus(display, w)) << "the window never took the keys";
    EXPECT_EQ(xdotool("type xY"), 0);
    EXPECT_EQ(xdotool("key Left"), 0);
    const std::string keys = "[key 0x0 #\"x\"]\n[key 0x0 #\"Y\"]\n[key 0x0 left]\n";
    EXPECT_EQ(wait_contents("log.txt", keys), keys);
    vanto.signal(SIGTERM);
    vanto.wait();
}

TEST_F(X11Windows, TheWindowManagersCloseRequestPostsClose) {
    auto vanto = run(feel_script);
    const Window w = wait_titled("VANTO - Feels");
    ASSERT_NE(w, 0u) << vanto.output();
    ASSERT_TRUE(wait_file("ready.txt"));
    close_request(w);
    // The close closes the window; with the screen empty the event wait ends.
    EXPECT_EQ(wait_contents("log.txt", "close\nended"), "close\nended");
    EXPECT_EQ(vanto.wait(), 0) << vanto.output();
}

// A modal dialog: its own window, owned by the main one and centred on the
// screen; its OK button hides it and inform returns.
const char* const inform_script =
    "main: make face [size: 200x100 text: \"Main\" color: 0.0.100]\n"
    "lumo/new main\n"
    "ok: make face [offset: 20x20 size: 60x30 text: \"OK\" color: 0.150.0\n"
    "    feel: make feel [engage: func [f a e] [if a = 'up [hide-popup]]]]\n"
    "ticker: make face [offset: 100x60 size: 10x10 color: 90.60.30 edge: none rate: 5\n"
    "    feel: make feel [engage: func [f a e] [if all [a = 'time not exists? %ready.txt] [\n"
    "        write/binary %pixels.bin to binary! to image! panel write %ready.txt \"ok\"]]]]\n"
    "panel: make face [size: 160x90 color: 90.60.30 edge: none pane: reduce [ok ticker]]\n"
    "inform panel\n"
    "write %log.txt \"returned\"\n"
    "wait 20\n";

TEST_F(X11Windows, InformOpensACentredDialogOwnedByTheMainWindow) {
    auto vanto = run(inform_script);
    const Window dialog = wait_shown("Dialog", vanto, 160, 90).window;
    ASSERT_NE(dialog, 0u);
    const Window main_window = find_titled("VANTO - Main");
    Window owner = 0;
    EXPECT_TRUE(XGetTransientForHint(display, dialog, &owner));
    EXPECT_EQ(owner, main_window);
    int x = -1, y = -1;
    Window child;
    XTranslateCoordinates(display, dialog, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    EXPECT_EQ(x, (1024 - 160) / 2);
    EXPECT_EQ(y, (768 - 90) / 2);
    EXPECT_TRUE(move_into(dialog, 40, 30));
    EXPECT_TRUE(click_until([&] { return read_file("log.txt") == "returned"; })) << read_file("log.txt");
    EXPECT_EQ(find_titled("VANTO - Dialog"), 0u);
    vanto.signal(SIGTERM);
    vanto.wait();
}

TEST_F(X11Windows, TheCloseRequestEndsLumo) {
    auto vanto = run(
        "win: make face [size: 80x40 text: \"Served\"]\n"
        "write %ready.txt \"ok\"\n"
        "lumo win\n"
        "write %log.txt \"ended\"\n");
    const Window w = wait_titled("VANTO - Served");
    ASSERT_NE(w, 0u) << vanto.output();
    ASSERT_TRUE(wait_file("ready.txt"));
    close_request(w);
    EXPECT_EQ(wait_contents("log.txt", "ended"), "ended");
    EXPECT_EQ(vanto.wait(), 0) << vanto.output();
}

// Without a window manager our windows pass the focus themselves: a closed
// dialog gives it back to the window that owns it, and a press in a window
// that lost it takes it back, the press itself arriving as `down`.
TEST_F(X11Windows, WithoutAWindowManagerTheFocusComesBackToTheMainWindow) {
    auto vanto = run(
        "log: func [x] [write/append %log.txt join mold x newline]\n"
        "target: make face [offset: 10x10 size: 40x20 color: 200.0.0 edge: none text: \"ab\" feel: make face/feel [\n"
        "    engage: func [f a e] [if find [down key] a [log reduce [a e/key]]]]]\n"
        "main: make face [size: 200x100 text: \"Main\" color: 0.0.100 pane: target]\n"
        "lumo/new main\n"
        "system/lumo/focal-face: target system/lumo/caret: tail target/text\n"
        "ok: make face [offset: 20x20 size: 60x30 text: \"OK\" color: 0.150.0\n"
        "    feel: make feel [engage: func [f a e] [if a = 'up [hide-popup]]]]\n"
        "inform make face [size: 160x90 color: 90.60.30 edge: none pane: reduce [ok]]\n"
        "log 'returned\n"
        "system/lumo/do-events\n");
    const Window dialog = wait_titled("VANTO - Dialog");
    ASSERT_NE(dialog, 0u) << vanto.output();
    const Window main_window = find_titled("VANTO - Main");
    ASSERT_TRUE(test_support::wait_focus(display, dialog));
    EXPECT_TRUE(move_into(dialog, 40, 30));
    EXPECT_TRUE(click_until([&] { return read_file("log.txt").find("returned") != std::string::npos; }))
        << read_file("log.txt");
    EXPECT_TRUE(test_support::wait_focus(display, main_window)) << "the closed dialog left the focus elsewhere";
    EXPECT_EQ(xdotool("type x"), 0);
    EXPECT_EQ(wait_contents("log.txt", "returned\n[key #\"x\"]\n"), "returned\n[key #\"x\"]\n");
    // Another client takes the focus away; a press brings it back.
    XSetInputFocus(display, None, RevertToNone, CurrentTime);
    XSync(display, False);
    EXPECT_TRUE(move_into(main_window, 25, 17));
    EXPECT_TRUE(click_until([&] { return read_file("log.txt").find("[down none]") != std::string::npos; }))
        << read_file("log.txt");
    EXPECT_TRUE(test_support::wait_focus(display, main_window)) << "the press did not give the window the focus";
    EXPECT_EQ(xdotool("type y"), 0);
    const std::string all = "returned\n[key #\"x\"]\n[down none]\n[key #\"y\"]\n";
    EXPECT_EQ(wait_contents("log.txt", all), all);
    vanto.signal(SIGTERM);
    vanto.wait();
}

// A script run with no terminal (started from the desktop, its output in a
// file) is asked the security question in the dialog, and goes on by the
// answer; -w (no window) still ends it at the question.
TEST_F(X11Windows, WithoutATerminalTheSecurityQuestionIsAskedInItsDialog) {
    struct Case {
        const char* key;  // the answer's marked letter
        const char* log;  // what the script wrote after the question
        int exit_code;
    };
    const Case cases[] = {{"y", "read", 0}, {"n", "refused", 0}, {"q", "", 22}};
    const std::string script =
        "r: try [read %/etc/passwd]\n"
        "write %log.txt either error? r [\"refused\"] [\"read\"]\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        std::filesystem::remove(dir + "/log.txt");
        auto vanto = run(script, {}, {"-q"});
        const Window dialog = wait_titled("VANTO - Security Check");
        ASSERT_NE(dialog, 0u) << vanto.output();
        ASSERT_TRUE(test_support::wait_focus(display, dialog));
        EXPECT_EQ(xdotool(std::string("key ") + c.key), 0);
        EXPECT_EQ(vanto.wait(), c.exit_code) << vanto.output();
        EXPECT_EQ(read_file("log.txt"), c.log);
    }
    auto refused = run(script, {}, {"-qw"});
    refused.wait();
    EXPECT_NE(refused.output().find("VANTO - Security Violation"), std::string::npos) << refused.output();
    EXPECT_EQ(read_file("log.txt"), "");
}

// The pressed window gets the drag's moves and release wherever the pointer
// goes: the face pressed sees `away` outside the window and the release
// there as `up`, and is no longer engaged when the pointer comes back.
TEST_F(X11Windows, ADragReleasedOutsideTheWindowEnds) {
    auto vanto = run(
        "log: func [x] [write/append %log.txt join mold x newline]\n"
        "target: make face [offset: 10x10 size: 40x20 color: 200.0.0 edge: none feel: make face/feel [\n"
        "    engage: func [f a e] [if find [down up away over] a [log a]]]]\n"
        "win: make face [size: 80x50 color: 0.0.200 edge: none text: \"Drag\" pane: target]\n"
        "append system/lumo/screen-face/pane win\n"
        "show system/lumo/screen-face\n"
        "write %ready.txt \"ok\"\n"
        "system/lumo/do-events\n");
    const Window w = wait_titled("VANTO - Drag");
    ASSERT_NE(w, 0u) << vanto.output();
    ASSERT_TRUE(wait_file("ready.txt"));
    // Consecutive repeats (several moves) count once.
    auto steps = [&] {
        std::istringstream lines(read_file("log.txt"));
        std::string out, line, last;
        while (std::getline(lines, line))
            if (line != last) out += (last = line) + " ";
        return out;
    };
    auto wait_steps = [&](const std::string& expected) {
        const int64_t until = clock_ms() + NEVER_MS;
        while (steps() != expected && clock_ms() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return steps();
    };
    EXPECT_TRUE(move_into(w, 25, 17));
    EXPECT_EQ(xdotool("mousedown 1"), 0);
    EXPECT_EQ(wait_steps("down "), "down ");
    EXPECT_TRUE(move_into(w, 200, 17));
    EXPECT_EQ(wait_steps("down away "), "down away ");
    EXPECT_EQ(xdotool("mouseup 1"), 0);
    EXPECT_EQ(wait_steps("down away up "), "down away up ");
    EXPECT_TRUE(move_into(w, 30, 17));
    EXPECT_TRUE(move_into(w, 35, 18));
    EXPECT_EQ(xdotool("click 1"), 0);
    EXPECT_EQ(wait_steps("down away up down up "), "down away up down up ");
    vanto.signal(SIGTERM);
    vanto.wait();
}

struct TextProperty {
    std::string type;  // the atom's name; empty when the window has none
    std::string bytes;
};

TextProperty text_property(Display* display, Window w, const char* name) {
    TextProperty got;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, w, XInternAtom(display, name, False), 0, 1024, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        type) {
        char* type_name = XGetAtomName(display, type);
        got.type = type_name;
        XFree(type_name);
        got.bytes.assign(reinterpret_cast<const char*>(data), count);
    }
    if (data) XFree(data);
    return got;
}

// The top-level window whose _NET_WM_NAME starts with "VANTO - ".
Window find_named(Display* display) {
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; i++)
        if (text_property(display, children[i], "_NET_WM_NAME").bytes.rfind("VANTO - ", 0) == 0) found = children[i];
    if (children) XFree(children);
    return found;
}

// A title reaches the window manager as the characters its bytes show: UTF-8
// in _NET_WM_NAME always, and in WM_NAME Latin-1 where it can be, else UTF-8,
// each under the type that names it; a retitle sets both the same way.
TEST_F(X11Windows, TitlesReachTheWindowManagerInTheEncodingTheirTypeNames) {
    struct Case {
        const char* name;
        const char* locale;
        std::string text, retitle;  // the script's bytes; no retitle when empty
        std::string net_name, wm_type, wm_name;
    };
    const Case cases[] = {
        {"utf8 beyond latin-1", "C.UTF-8", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93", "",
         "VANTO - Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93", "UTF8_STRING", "VANTO - Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93"},
        {"utf8 within latin-1", "C.UTF-8", "Gr\xC3\xBC\xC3\x9F" "e", "", "VANTO - Gr\xC3\xBC\xC3\x9F" "e", "STRING",
         "VANTO - Gr\xFC\xDF" "e"},
        {"latin-1 locale", "C", "Gr\xFC\xDF" "e", "", "VANTO - Gr\xC3\xBC\xC3\x9F" "e", "STRING",
         "VANTO - Gr\xFC\xDF" "e"},
        {"retitled", "C.UTF-8", "Plain", "\xE6\x97\xA5\xE6\x9C\xAC", "VANTO - \xE6\x97\xA5\xE6\x9C\xAC", "UTF8_STRING",
         "VANTO - \xE6\x97\xA5\xE6\x9C\xAC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir + "/ready.txt");
        std::string script = "win: make face [size: 60x40 text: \"" + c.text + "\"]\n"
                             "append system/lumo/screen-face/pane win\n"
                             "show system/lumo/screen-face\n";
        if (!c.retitle.empty()) script += "win/text: \"" + c.retitle + "\" win/changes: 'text show win\n";
        script += "write %ready.txt \"ok\"\nwait 20\n";
        auto vanto = run(script, {std::string("LC_ALL=") + c.locale});
        ASSERT_TRUE(wait_file("ready.txt")) << vanto.output();
        XSync(display, False);
        const Window w = find_named(display);
        ASSERT_NE(w, 0u) << vanto.output();
        EXPECT_EQ(text_property(display, w, "_NET_WM_NAME").type, "UTF8_STRING");
        EXPECT_EQ(text_property(display, w, "_NET_WM_NAME").bytes, c.net_name);
        EXPECT_EQ(text_property(display, w, "WM_NAME").type, c.wm_type);
        EXPECT_EQ(text_property(display, w, "WM_NAME").bytes, c.wm_name);
        EXPECT_EQ(text_property(display, w, "WM_CLASS").bytes, std::string("vanto\0Vanto\0", 12));
        vanto.signal(SIGTERM);
        vanto.wait();
        // The server forgets the window once it has seen the client go.
        const int64_t until = clock_ms() + NEVER_MS;
        while (find_named(display) && clock_ms() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace
