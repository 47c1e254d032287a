// A fixture for tests on a real X server: the suite starts its own Xvfb
// (ended by its pid), each test runs vanto on it in a temporary folder of its
// own, clicks and types with xdotool and reads the windows back as a second
// client.
// gtest first: Xlib defines macros (None, Bool) that its headers use as names.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/vanto_process.h"
#include "support/whole_file.h"
#include "support/xvfb.h"

namespace test_support {

// What a window manager sends when its close button is pressed.
inline void send_close_request(Display* display, Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, w, False, NoEventMask, &e);
    XFlush(display);
}

inline Window input_focus(Display* display) {
    Window w = 0;
    int revert = 0;
    XGetInputFocus(display, &w, &revert);
    return w;
}

// Waits until the window holds the input focus: the program gives it the
// focus once it has seen the window mapped, and keys faked before then go
// elsewhere.
inline bool wait_focus(Display* display, Window w) {
    const int64_t until = clock_ms() + 20000;
    while (clock_ms() < until) {
        if (input_focus(display) == w) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class X11Fixture : public testing::Test {
protected:
    // Every wait is bounded far above what it needs, so a slow machine passes;
    // the bound only catches a window that never comes.
    static constexpr int64_t NEVER_MS = 20000;
    static inline Xvfb* server = nullptr;

    static void SetUpTestSuite() { server = new Xvfb(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    // The windows a test reads belong to other clients, which may close one
    // between the listing and the read: that read fails with BadWindow,
    // which the caller sees as no property, instead of Xlib's exit.
    static int ignore_x_error(Display*, XErrorEvent*) { return 0; }

    void SetUp() override {
        if (!server || server->display.empty()) GTEST_SKIP() << "Xvfb did not start";
        XSetErrorHandler(ignore_x_error);
        display = XOpenDisplay(server->display.c_str());
        ASSERT_NE(display, nullptr);
        dir = testing::TempDir() + "vanto_x11_XXXXXX";
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
    }
    void TearDown() override {
        if (display) XCloseDisplay(display);
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }

    // Runs a script body in the test's folder, with that folder as home.
    VantoProcess run(const std::string& script, const std::vector<std::string>& env = {},
                     std::vector<std::string> options = {"-qw"}) {
        const std::string path = dir + "/script.vt";
        std::ofstream(path) << "VANTO []\nchange-dir " << '%' << dir << "/\n" << script;
        std::vector<std::string> all{"DISPLAY=" + server->display, "HOME=" + dir};
        all.insert(all.end(), env.begin(), env.end());
        options.push_back(path);
        return VantoProcess(options, "", all);
    }
    // A stand-in zenity in bin/: it records its arguments in zenity.args,
    // cancels when the file `cancel` exists, else runs `answer` (shell lines
    // printing the picked paths). Answers the PATH setting that finds it.
    std::string zenity_stand_in(const std::string& answer) {
        std::filesystem::create_directories(dir + "/bin");
        std::filesystem::create_directories(dir + "/work");
        const std::string zenity = dir + "/bin/zenity";
        std::ofstream(zenity) << "#!/bin/sh\n"
                                 "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$HOME/zenity.args\"; done\n"
                                 "[ -e \"$HOME/cancel\" ] && exit 1\n"
                              << answer;
        std::filesystem::permissions(zenity, std::filesystem::perms::owner_all);
        return "PATH=" + dir + "/bin:" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    }
    std::string read_file(const std::string& name) { return read_whole(dir + "/" + name); }
    bool wait_file(const std::string& name) {
        const int64_t until = clock_ms() + NEVER_MS;
        while (clock_ms() < until) {
            if (std::filesystem::exists(dir + "/" + name)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    std::string wait_contents(const std::string& name, const std::string& text) {
        const int64_t until = clock_ms() + NEVER_MS;
        std::string got;
        while (clock_ms() < until && (got = read_file(name)) != text)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return got;
    }
    Window find_titled(const std::string& title) {
        Window root_return, parent, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) return 0;
        Window found = 0;
        for (unsigned i = 0; i < count && !found; i++) {
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) && name) {
                if (title == name) found = children[i];
                XFree(name);
            }
        }
        if (children) XFree(children);
        return found;
    }
    Window wait_titled(const std::string& title) {
        const int64_t until = clock_ms() + NEVER_MS;
        while (clock_ms() < until) {
            if (Window w = find_titled(title)) return w;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }
    int xdotool(const std::string& arguments) {
        const std::string command = "DISPLAY=" + server->display + " xdotool " + arguments + " >/dev/null 2>&1";
        return std::system(command.c_str());
    }
    std::vector<uint32_t> capture(Window w, int x, int y, int width, int height) {
        std::vector<uint32_t> out;
        XImage* image = XGetImage(display, w, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                  AllPlanes, ZPixmap);
        if (!image) return out;
        for (int j = 0; j < height; j++)
            for (int i = 0; i < width; i++) out.push_back(static_cast<uint32_t>(XGetPixel(image, i, j)) & 0xFFFFFF);
        XDestroyImage(image);
        return out;
    }
    // The raw pixels of an image saved by the script: B, G, R, T per pixel.
    std::vector<uint32_t> read_pixels(const std::string& name) {
        std::ifstream in(dir + "/" + name, std::ios::binary);
        std::vector<uint32_t> out;
        unsigned char p[4];
        while (in.read(reinterpret_cast<char*>(p), 4)) out.push_back(uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
        return out;
    }
    // Moves the pointer to a point of the window and waits until it is there.
    bool move_into(Window w, int x, int y) {
        return xdotool("mousemove --sync --window " + std::to_string(w) + " " + std::to_string(x) + " " +
                       std::to_string(y)) == 0;
    }
    // A click, tried again while `done` does not hold: under load Xvfb at
    // times loses a faked press or release before any client sees it.
    template <typename Done>
    bool click_until(Done done) {
        for (int attempt = 0; attempt < 3; attempt++) {
            if (xdotool("click 1") != 0) return false;
            const int64_t until = clock_ms() + 3000;
            while (clock_ms() < until) {
                if (done()) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        return false;
    }
    bool click_until_file(const std::string& file) {
        return click_until([&] { return std::filesystem::exists(dir + "/" + file); });
    }
    // Polls the window until the rectangle shows `expected`.
    bool shows(Window w, int x, int y, int width, int height, const std::vector<uint32_t>& expected) {
        const int64_t until = clock_ms() + NEVER_MS;
        while (clock_ms() < until) {
            if (capture(w, x, y, width, height) == expected) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // How a window test starts: the script saves its window's backing image
    // to pixels.bin, then writes ready.txt (numbers the test needs, or any
    // text). Waits for ready.txt, finds the window titled "VANTO - <title>"
    // and waits until its top left shows that image, of the size given or
    // else of ready.txt's first two numbers. Answers the window (0 when a
    // step failed, the failure reported) and ready.txt's numbers.
    struct Shown {
        Window window = 0;
        std::vector<int> numbers;
    };
    Shown wait_shown(const std::string& title, const VantoProcess& vanto, int width = 0, int height = 0) {
        Shown got;
        if (!wait_file("ready.txt")) {
            ADD_FAILURE() << "no ready.txt\n" << vanto.output();
            return got;
        }
        std::istringstream words(read_file("ready.txt"));
        for (int n = 0; words >> n;) got.numbers.push_back(n);
        if (width == 0 && got.numbers.size() >= 2) {
            width = got.numbers[0];
            height = got.numbers[1];
        }
        const std::vector<uint32_t> expected = read_pixels("pixels.bin");
        if (expected.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
            ADD_FAILURE() << "pixels.bin holds " << expected.size() << " pixels, not " << width << "x" << height;
            return got;
        }
        got.window = wait_titled("VANTO - " + title);
        if (!got.window) {
            ADD_FAILURE() << "no window titled \"VANTO - " << title << "\"\n" << vanto.output();
            return got;
        }
        EXPECT_TRUE(shows(got.window, 0, 0, width, height, expected))
            << "the window's pixels differ from its backing image";
        return got;
    }
    // Asks the window to close as a window manager does.
    void close_request(Window w) { send_close_request(display, w); }

    Display* display = nullptr;
    std::string dir;
};

}  // namespace test_support
