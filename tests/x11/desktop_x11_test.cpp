// The desktop and the editor on a real X server: what the window shows,
// a click on an icon, the window manager's close and typing into the editor.
#include "support/x11_fixture.h"

#include <signal.h>
#include <sys/wait.h>

#include <set>

namespace {

class DesktopX11 : public test_support::X11Fixture {
protected:
    // A Lumo root of the test's own, offline with preferences set, and a
    // local script that leaves launched.txt when it runs.
    static constexpr const char* offline_root =
        "lumo-root: join what-dir %root/ make-dir/deep join lumo-root %desktop/\n"
        "ctx-prefs/prefs-file: join lumo-root %desktop/prefs.vt\n"
        "write ctx-prefs/prefs-file {auto-connect: false^/}\n"
        "ctx-prefs/load-prefs d: ctx-dudorid d/load-site d/init-files\n"
        "write join lumo-root %local/run.vt {VANTO []^/write join system/script/path %launched.txt {ran}}\n";
    // The desktop on a root of the test's own, offline and with preferences
    // set, showing the local folder; launching asks for nothing. Once shown it writes its backing image,
    // the bars' sizes and where the first icon's middle is.
    test_support::VantoProcess desktop() {
        return run(std::string(offline_root) +
            "write join lumo-root %local/index.vt {VANTO [Type: 'index]^/title {Local Files}^/file %run.vt {Run}^/}\n"
            "d/build-window\n"
            "append d/window/pane make face [size: 1x1 color: none edge: none rate: 5\n"
            "    feel: make feel [engage: func [f a e /local p] [if all [a = 'time not exists? %ready.txt] [\n"
            "        write/binary %pixels.bin to binary! to image! d/window\n"
            "        write %sizes.txt reform [d/top-bar/size/y d/side-bar/size/x d/bottom-bar/size/y d/window/size]\n"
            "        p: (win-offset? d/icon-faces/1) + (d/icon-faces/1/size / 2)\n"
            "        write %icon.txt reform [p/x p/y]\n"
            "        write %ready.txt {ok}]]]]\n"
            "desktop join lumo-root %local/index.vt\n",
            {}, {"-qw", "--secure", "allow"});
    }
};

// A user's walk: the desktop over a local folder, its Preferences and an
// editor; the pointer goes over every face of each window and presses it.
// The script writes, when asked through want.txt, the middle of every face
// of the window named there and how to press it: "click", "hold" (pressed,
// moved off and released there, for what would end the program) or "last"
// (a click that leaves the window or its view, pressed after the others).
// Every window that opens on a press is closed as a window manager would.
class DesktopWalk : public DesktopX11 {
protected:
    static int64_t clock_ms() { return test_support::clock_ms(); }
    test_support::VantoProcess walker() {
        return run(std::string(offline_root) +
            "write join lumo-root %local/notes.txt {notes}\n"
            "write join lumo-root %local/index.vt {VANTO [Type: 'index]^/title {Local Files}^/"
            "file %run.vt {Run} info {Runs}^/file %notes.txt {Notes}^/link http://vanto-test.invalid/ {Page}^/}\n"
            "walked: func [f out /local pane] [pane: get in f 'pane if object? :pane [pane: reduce [pane]]\n"
            "    if block? :pane [foreach g pane [if all [object? g g/show?] [append out g walked g out]]] out]\n"
            "in-face?: func [f outer] [while [f] [if same? f outer [return true] f: f/parent-face] false]\n"
            "kind: func [f] [case [\n"
            "    any [all [find d/services f f/text = {Quit}] all [in f 'style f/style = 'btn-cancel]\n"
            "         foreach b d/side-bar/pane [if all [b/data/item = 'console in-face? f b] [break/return true]]] [{hold}]\n"
            "    any [same? f d/back-arrow all [in f 'style f/style = 'btn f/text = {Save}] f/data = 'quit] [{last}]\n"
            "    true [{click}]]]\n"
            "windows: func [] [reduce [{desktop} d/window {prefs} d/user-win {editor} ed/win]]\n"
            "answer: func [name /local out w p] [out: copy {} w: select windows name\n"
            "    foreach f walked w copy [] [p: (win-offset? f) + (f/size / 2) repend out [p/x { } p/y { } kind f newline]]\n"
            "    write %faces.txt out delete %want.txt]\n"
            "d/build-window\n"
            "append d/window/pane make face [size: 1x1 color: none edge: none rate: 25 ticks: 0\n"
            "    feel: make feel [engage: func [f a e] [if a = 'time [\n"
            "        f/ticks: f/ticks + 1 write %ticks.txt form f/ticks\n"
            "        if f/ticks = 1 [set-user ed: ctx-edit/open-editor join lumo-root %local/notes.txt write %ready.txt {ok}]\n"
            "        if exists? %want.txt [answer read %want.txt]]]]]\n"
            "desktop join lumo-root %local/index.vt\n",
            {browser_stand_in()}, {"-qw", "--secure", "allow"});
    }
    // Links and folders open through xdg-open: a stand-in that logs them.
    std::string browser_stand_in() {
        std::filesystem::create_directories(dir + "/bin");
        const std::string opener = dir + "/bin/xdg-open";
        std::ofstream(opener) << "#!/bin/sh\necho \"$@\" >> \"$HOME/opened.txt\"\n";
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
        return "PATH=" + dir + "/bin:" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    }
    struct Press {
        int x, y;
        std::string kind;
    };
    std::vector<Press> faces_of(const std::string& name) {
        std::filesystem::remove(dir + "/faces.txt");
        std::ofstream(dir + "/want.txt") << name;
        std::vector<Press> out;
        // The script writes the list, then takes the question back.
        const int64_t until = clock_ms() + NEVER_MS;
        while (std::filesystem::exists(dir + "/want.txt") && clock_ms() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::istringstream in(read_file("faces.txt"));
        for (Press p; in >> p.x >> p.y >> p.kind;) out.push_back(p);
        return out;
    }
    int ticks() { return std::atoi(read_file("ticks.txt").c_str()); }
    // xdotool bounded in time: a --sync wait for a window that a press has
    // just closed would otherwise wait for ever.
    int xdo(const std::string& arguments) {
        const std::string command = "DISPLAY=" + server->display + " timeout 10 xdotool " + arguments + " >/dev/null 2>&1";
        return std::system(command.c_str());
    }
    // The top-level windows titled by the program that the walk did not start with.
    std::vector<Window> others(const std::set<Window>& known) {
        std::vector<Window> out;
        Window root_return, parent, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) return out;
        for (unsigned i = 0; i < count; i++) {
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) && name) {
                if (std::string(name).rfind("VANTO - ", 0) == 0 && !known.count(children[i])) out.push_back(children[i]);
                XFree(name);
            }
        }
        if (children) XFree(children);
        return out;
    }
    // Lets the program serve what a press did: closes each window it opened
    // until the desktop's timer has ticked twice with none left open.
    void settle(const std::set<Window>& known) {
        const int64_t until = clock_ms() + NEVER_MS;
        int from = ticks();
        while (clock_ms() < until) {
            const std::vector<Window> opened = others(known);
            for (Window w : opened) close_request(w);
            if (!opened.empty()) from = ticks();
            else if (ticks() >= from + 2) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "the program did not settle";
    }
    bool alive(const test_support::VantoProcess& vanto) {
        int status = 0;
        return waitpid(vanto.pid, &status, WNOHANG) == 0;
    }
    std::string at(int x, int y) { return " " + std::to_string(x) + " " + std::to_string(y); }
    // Moves over every face of the window, then presses each.
    void walk(const std::string& name, Window w, const std::set<Window>& known, test_support::VantoProcess& vanto) {
        const std::vector<Press> faces = faces_of(name);
        ASSERT_FALSE(faces.empty()) << name << "\n" << vanto.output();
        const std::string id = std::to_string(w);
        xdo("windowraise " + id);
        xdo("windowfocus --sync " + id);
        for (const Press& p : faces) xdo("mousemove --sync --window " + id + at(p.x, p.y));
        settle(known);
        for (const char* pass : {"click", "hold", "last"}) {
            for (const Press& p : faces) {
                if (p.kind != pass || !alive(vanto)) continue;
                // Gone once a press closed it (Save, Quit): nothing left to press.
                if (find_titled_id(w) == 0) return;
                xdo("windowraise " + id);
                xdo("windowfocus --sync " + id);
                xdo("mousemove --sync --window " + id + at(p.x, p.y));
                if (p.kind == "hold") {
                    xdo("mousedown 1");
                    xdo("mousemove --sync --window " + id + at(p.x, p.y > 100 ? p.y - 40 : p.y + 60));
                    xdo("mouseup 1");
                } else {
                    xdo("click 1");
                }
                settle(known);
                EXPECT_TRUE(alive(vanto)) << name << " at" << at(p.x, p.y) << "\n" << vanto.output();
            }
        }
    }
    // The window itself while it is still a top-level window of the server.
    Window find_titled_id(Window w) {
        Window root_return, parent, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) return 0;
        for (unsigned i = 0; i < count; i++)
            if (children[i] == w) found = w;
        if (children) XFree(children);
        if (!found) return 0;
        XWindowAttributes a{};
        return XGetWindowAttributes(display, w, &a) && a.map_state == IsViewable ? w : 0;
    }
};

TEST_F(DesktopWalk, EveryFaceOfTheDesktopPreferencesAndAnEditorTakesThePointerAndPresses) {
    auto vanto = walker();
    ASSERT_TRUE(wait_file("ready.txt")) << vanto.output();
    const Window desk = wait_titled("VANTO - Dudorid");
    const Window prefs = wait_titled("VANTO - Preferences");
    const Window edit = wait_titled("VANTO - Edit: notes.txt");
    ASSERT_TRUE(desk && prefs && edit) << vanto.output();
    const std::set<Window> known{desk, prefs, edit};
    walk("editor", edit, known, vanto);
    walk("prefs", prefs, known, vanto);
    walk("desktop", desk, known, vanto);
    EXPECT_TRUE(alive(vanto)) << vanto.output();
    EXPECT_EQ(vanto.output(), "") << "nothing printed, no error";
    vanto.signal(SIGTERM);
    vanto.wait();
}

TEST_F(DesktopX11, TheWindowShowsExactlyItsBackingImage) {
    auto vanto = desktop();
    wait_shown("Dudorid", vanto, 640, 480);
    EXPECT_EQ(read_file("sizes.txt"), "24 100 48 640x480");
    vanto.signal(SIGTERM);
    vanto.wait();
}

TEST_F(DesktopX11, AClickOnAFileIconLaunchesItAndTheCloseRequestQuits) {
    auto vanto = desktop();
    const Window w = wait_titled("VANTO - Dudorid");
    ASSERT_NE(w, 0u) << vanto.output();
    ASSERT_TRUE(wait_file("ready.txt")) << vanto.output();
    int x = 0, y = 0;
    std::istringstream(read_file("icon.txt")) >> x >> y;
    EXPECT_TRUE(move_into(w, x, y));
    EXPECT_TRUE(click_until([&] { return read_file("root/local/launched.txt") == "ran"; })) << vanto.output();
    close_request(w);
    EXPECT_EQ(vanto.wait(), 0) << vanto.output();
}

TEST_F(DesktopX11, TypingInTheEditorAndCtrlSSave) {
    std::ofstream(dir + "/notes.txt") << "old";
    auto vanto = run(
        "lumo-root: what-dir\n"
        "ed: ctx-edit/open-editor %notes.txt\n"
        "write %ready.txt {ok}\n"
        "do-events\n");
    const Window w = wait_titled("VANTO - Edit: notes.txt");
    ASSERT_NE(w, 0u) << vanto.output();
    ASSERT_TRUE(wait_file("ready.txt"));
    ASSERT_TRUE(test_support::wait_focus(display, w)) << "the window never took the keys";
    EXPECT_EQ(xdotool("type --delay 20 ' new'"), 0);
    EXPECT_EQ(xdotool("key ctrl+s"), 0);
    EXPECT_EQ(wait_contents("notes.txt", "old new"), "old new");
    vanto.signal(SIGTERM);
    vanto.wait();
}

}  // namespace
