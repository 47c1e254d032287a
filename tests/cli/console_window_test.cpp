// The console window on an X server the test starts (Xvfb, no TCP): the
// window's name and width, typed commands, and closing it.
// gtest first: X11 defines None as a macro.
#include <gtest/gtest.h>

#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "support/vanto_process.h"

namespace {

using test_support::clock_ms;
using test_support::VantoProcess;

struct Xvfb {
    pid_t pid = -1;
    std::string display;

    Xvfb() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1280x1024x24",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) display = ":" + number;
    }
    ~Xvfb() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

std::string window_name(Display* d, Window w) {
    char* name = nullptr;
    std::string s;
    if (XFetchName(d, w, &name) && name) s = name;
    if (name) XFree(name);
    return s;
}

Window find_window(Display* d, const std::string& name) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n);
        Window found = 0;
        for (unsigned i = 0; i < n && !found; i++) {
            XWindowAttributes a;
            if (window_name(d, children[i]) == name && XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable)
                found = children[i];
        }
        if (children) XFree(children);
        if (found) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

bool file_holds(const std::string& path, const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        std::ifstream in(path);
        std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (s == text) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void type(const std::string& display, const std::string& text) {
    const std::string command = "DISPLAY=" + display + " xdotool type --delay 5 '" + text + "' && DISPLAY=" + display +
                                " xdotool key Return";
    [[maybe_unused]] const int r = std::system(command.c_str());
}

TEST(ConsoleWindow, AWindowOfEightyColumnsTakesTypedCommandsAndCloses) {
    Xvfb x;
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    const std::string home = testing::TempDir() + "vanto_window_" + std::to_string(getpid());
    mkdir(home.c_str(), 0700);
    mkdir((home + "/config").c_str(), 0700);
    VantoProcess p({"-q"}, "",
                   {"DISPLAY=" + x.display, "VANTO_CONSOLE=x11", "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config"});
    Display* d = XOpenDisplay(x.display.c_str());
    ASSERT_NE(d, nullptr);
    const Window w = find_window(d, "VANTO");
    ASSERT_NE(w, 0u) << "no window named VANTO";

    XftFont* font = XftFontOpenName(d, DefaultScreen(d), "monospace:pixelsize=14");
    ASSERT_NE(font, nullptr);
    XWindowAttributes a;
    XGetWindowAttributes(d, w, &a);
    EXPECT_EQ(a.width, 80 * font->max_advance_width + 6) << "80 columns of the 14-pixel monospace font and a scroll bar";
    XftFontClose(d, font);

    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
    type(x.display, "write %" + home + "/typed.txt {hi}");
    EXPECT_TRUE(file_holds(home + "/typed.txt", "hi")) << "the typed command ran";

    type(x.display, "wait 10");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = w;
    close.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    const int64_t sent = clock_ms();
    XSendEvent(d, w, False, NoEventMask, &close);
    XFlush(d);
    EXPECT_EQ(p.wait(), 0) << p.output();
    EXPECT_LT(p.ended_at - sent, 1000) << "closing the window ends the wait at once";
    XCloseDisplay(d);
    std::system(("rm -rf '" + home + "'").c_str());
}

TEST(ConsoleWindow, WithoutADisplayTheConsoleStaysOnTheStandardHandles) {
    VantoProcess p({"-q"}, "print 1 + 1\n", {"DISPLAY=", "VANTO_CONSOLE=x11"});
    EXPECT_EQ(p.wait(), 0);
    EXPECT_NE(p.output().find(">> 2\n"), std::string::npos) << p.output();
}

}  // namespace
