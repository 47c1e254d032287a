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
#include <memory>
#include <string>
#include <thread>

#include "platform/registry_store.h"
#include "support/shell_command.h"
#include "support/vanto_process.h"
#include "support/whole_file.h"
#include "support/x11_fixture.h"

namespace {

using test_support::clock_ms;
using test_support::VantoProcess;

struct Xvfb : test_support::Xvfb {
    Xvfb() : test_support::Xvfb("1280x1024x24") {}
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
        if (test_support::read_whole(path) == text) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Waits until the file exists: a command typed ahead of a key shows by it
// that it is running, so the key cannot reach the line being edited.
bool file_made(const std::string& path) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        if (access(path.c_str(), F_OK) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Waits until a window other than `from` holds the input focus (a dialog
// takes it once the program has seen it mapped, and a key sent earlier goes
// to the window behind); answers that window, or 0.
Window focus_away_from(Display* d, Window from) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        const Window w = test_support::input_focus(d);
        if (w != from && w != 0 && w != PointerRoot) return w;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

// The width a character is drawn at; a monospace font's widest glyph can
// be wider (25 pixels against 8 for the 14-pixel monospace font here).
int drawn_advance(Display* d, XftFont* font) {
    XGlyphInfo glyph{};
    XftTextExtents8(d, font, reinterpret_cast<const FcChar8*>("M"), 1, &glyph);
    return glyph.xOff;
}

void type(const std::string& display, const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    const std::string command = "DISPLAY=" + display + " xdotool type --delay 5 " + quoted + " && DISPLAY=" + display +
                                " xdotool key Return";
    [[maybe_unused]] const int r = std::system(command.c_str());
}

TEST(ConsoleWindow, AWindowOfEightyColumnsTakesTypedCommandsAndCloses) {
    Xvfb x;
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    const std::string home = testing::TempDir() + "vanto_window_" + std::to_string(getpid());
    mkdir(home.c_str(), 0700);
    mkdir((home + "/config").c_str(), 0700);
    VantoProcess p({"-qv"}, "",
                   {"DISPLAY=" + x.display, "VANTO_CONSOLE=x11", "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config"});
    Display* d = XOpenDisplay(x.display.c_str());
    ASSERT_NE(d, nullptr);
    const Window w = find_window(d, "VANTO");
    ASSERT_NE(w, 0u) << "no window named VANTO";

    XftFont* font = XftFontOpenName(d, DefaultScreen(d), "monospace:pixelsize=14");
    ASSERT_NE(font, nullptr);
    XWindowAttributes a;
    XGetWindowAttributes(d, w, &a);
    EXPECT_EQ(a.width, 80 * drawn_advance(d, font) + 6) << "80 columns of the 14-pixel monospace font and a scroll bar";
    XftFontClose(d, font);

    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
    type(x.display, "write %" + home + "/typed.txt {hi}");
    EXPECT_TRUE(file_holds(home + "/typed.txt", "hi")) << "the typed command ran";

    type(x.display, "write %" + home + "/waiting.txt {} wait 10");
    ASSERT_TRUE(file_made(home + "/waiting.txt")) << "the wait runs";
    const int64_t sent = clock_ms();
    test_support::send_close_request(d, w);
    EXPECT_EQ(p.wait(), 0) << p.output();
    EXPECT_LT(p.ended_at - sent, 1000) << "closing the window ends the wait at once";
    XCloseDisplay(d);
    std::system(("rm -rf '" + home + "'").c_str());
}

void key(const std::string& display, const std::string& keys) {
    [[maybe_unused]] const int r = std::system(("DISPLAY=" + display + " xdotool key --delay 20 " + keys).c_str());
}

std::string run_text(const std::string& command) { return test_support::read_command(command).output; }

// vanto's console window on an X server of the test's own, with a home and
// a settings directory that start empty (or hold what an earlier run left).
struct WindowSession {
    Xvfb x;
    std::string home;
    std::unique_ptr<VantoProcess> p;
    Display* d = nullptr;
    Window w = 0;
    XftFont* font = nullptr;
    int cell_width = 0;
    int cell_height = 0;
    int grid_top = 0;

    WindowSession() {
        static int serial = 0;
        home = testing::TempDir() + "vanto_window_" + std::to_string(getpid()) + "_" + std::to_string(serial++);
        mkdir(home.c_str(), 0700);
        mkdir((home + "/config").c_str(), 0700);
    }
    ~WindowSession() {
        stop();
        std::system(("rm -rf '" + home + "'").c_str());
    }
    // -v: the console alone, without the desktop that a display would open.
    bool start(const std::vector<std::string>& args = {"-qv"}) {
        if (x.display.empty()) return false;
        p = std::make_unique<VantoProcess>(args, "",
                                           std::vector<std::string>{"DISPLAY=" + x.display, "VANTO_CONSOLE=x11",
                                                                    "HOME=" + home,
                                                                    "XDG_CONFIG_HOME=" + home + "/config"});
        if (!d) d = XOpenDisplay(x.display.c_str());
        if (!d) return false;
        w = find_window(d, "VANTO");
        if (!w) return false;
        if (!font) font = XftFontOpenName(d, DefaultScreen(d), "DejaVu Sans Mono:pixelsize=14");
        if (!font) return false;
        cell_width = drawn_advance(d, font);
        cell_height = font->ascent + font->descent;
        XWindowAttributes a;
        XGetWindowAttributes(d, w, &a);
        // Below the menu bar: 25 rows and the horizontal scroll bar.
        grid_top = a.height - 6 - 25 * cell_height;
        XSetInputFocus(d, w, RevertToParent, CurrentTime);
        XSync(d, False);
        return true;
    }
    int stop() {
        int code = -1;
        if (p) {
            close_window();
            code = p->wait();
            p.reset();
        }
        return code;
    }
    void close_window() {
        test_support::send_close_request(d, w);
    }
    int width() {
        XWindowAttributes a;
        XGetWindowAttributes(d, w, &a);
        return a.width;
    }
    void enter(const std::string& text) { type(x.display, text); }
    bool clipboard_taken() {
        const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            if (XGetSelectionOwner(d, clipboard) != 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Waits until a menu shows, painted in the menu bar's colour: the
    // program paints it after taking the keyboard, so a key sent then
    // reaches the menu and not the console.
    bool menu_shown() {
        const unsigned long face = pixel(w, width() - 2, 2);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            Window root, parent, *children = nullptr;
            unsigned n = 0;
            XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n);
            bool shown = false;
            for (unsigned i = 0; i < n && !shown; i++) {
                XWindowAttributes a;
                shown = XGetWindowAttributes(d, children[i], &a) && a.override_redirect && a.map_state == IsViewable &&
                        pixel(children[i], 2, 2) == face;
            }
            if (children) XFree(children);
            if (shown) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    unsigned long pixel(Window of, int x_at, int y_at) {
        XImage* image = XGetImage(d, of, x_at, y_at, 1, 1, AllPlanes, ZPixmap);
        if (!image) return ~0ul;
        const unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return p;
    }
    void click(int x_at, int y_at, int button = 1) {
        [[maybe_unused]] const int r = std::system(("DISPLAY=" + x.display + " xdotool mousemove --window " +
                                                    std::to_string(w) + " " + std::to_string(x_at) + " " +
                                                    std::to_string(y_at) + " click " + std::to_string(button))
                                                       .c_str());
    }

    // The row's cells on screen against the test's own rendering of the
    // text (black on white, the cell at `swapped` and the run from
    // `selected_from` to `selected_to` white on black); "" when they match,
    // else the first cell that differs.
    std::string row_differs(int row, const std::string& text, int swapped = -1, int selected_from = -1,
                            int selected_to = -1) {
        const int n = static_cast<int>(text.size());
        const int y = grid_top + row * cell_height;
        const Pixmap pixmap = XCreatePixmap(d, w, static_cast<unsigned>(n * cell_width),
                                            static_cast<unsigned>(cell_height),
                                            static_cast<unsigned>(DefaultDepth(d, DefaultScreen(d))));
        const Colormap colormap = DefaultColormap(d, DefaultScreen(d));
        XftDraw* draw = XftDrawCreate(d, pixmap, DefaultVisual(d, DefaultScreen(d)), colormap);
        XftColor black, white;
        XftColorAllocName(d, DefaultVisual(d, DefaultScreen(d)), colormap, "black", &black);
        XftColorAllocName(d, DefaultVisual(d, DefaultScreen(d)), colormap, "white", &white);
        // As the window draws: run by run of cells alike, the run's
        // ground first, then its glyphs (which may reach past their cells).
        auto swap_at = [&](int c) { return c == swapped || (c >= selected_from && c < selected_to); };
        for (int start = 0; start < n;) {
            int end = start + 1;
            while (end < n && swap_at(end) == swap_at(start)) end++;
            const bool swap = swap_at(start);
            XftDrawRect(draw, swap ? &black : &white, start * cell_width, 0,
                        static_cast<unsigned>((end - start) * cell_width), static_cast<unsigned>(cell_height));
            for (int c = start; c < end; c++)
                XftDrawString8(draw, swap ? &white : &black, font, c * cell_width, font->ascent,
                               reinterpret_cast<const FcChar8*>(text.data() + c), 1);
            start = end;
        }
        XSync(d, False);
        XImage* want = XGetImage(d, pixmap, 0, 0, static_cast<unsigned>(n * cell_width),
                                 static_cast<unsigned>(cell_height), AllPlanes, ZPixmap);
        XImage* got = XGetImage(d, w, 0, y, static_cast<unsigned>(n * cell_width), static_cast<unsigned>(cell_height),
                                AllPlanes, ZPixmap);
        std::string differs = got ? "" : "no image";
        for (int c = 0; c < n && differs.empty(); c++)
            for (int py = 0; py < cell_height && differs.empty(); py++)
                for (int px = c * cell_width; px < (c + 1) * cell_width && differs.empty(); px++)
                    if (XGetPixel(want, px, py) != XGetPixel(got, px, py))
                        differs = "row " + std::to_string(row) + " cell " + std::to_string(c) + " ('" + text[c] + "')";
        if (got) XDestroyImage(got);
        XDestroyImage(want);
        XftDrawDestroy(draw);
        XFreePixmap(d, pixmap);
        return differs;
    }
    // Waits until the row shows the text.
    std::string row_shows(int row, const std::string& text, int swapped = -1, int selected_from = -1,
                          int selected_to = -1) {
        std::string differs;
        for (int tries = 0; tries < 100; tries++) {
            differs = row_differs(row, text, swapped, selected_from, selected_to);
            if (differs.empty()) return differs;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return differs;
    }
};

// The banner's two lines, the empty line after it and the desktop hint with
// its own empty line stand above the first prompt.
constexpr int BANNER_ROWS = 5;

TEST(ConsoleWindow, CellsMatchTheTestsOwnRenderingOfTextSelectionAndCaret) {
    WindowSession s;
    ASSERT_TRUE(s.start()) << "no window";
    s.enter("print \"hi\"");
    EXPECT_EQ(s.row_shows(BANNER_ROWS, ">> print \"hi\""), "");
    EXPECT_EQ(s.row_shows(BANNER_ROWS + 1, "hi"), "");
    EXPECT_EQ(s.row_shows(BANNER_ROWS + 2, ">>    ", 3), "") << "the caret is the cell swapped";
    // A drag over two rows: the selection is drawn swapped and copied with
    // its rows joined by LF, without the spaces that end a row.
    const int y0 = s.grid_top + BANNER_ROWS * s.cell_height + s.cell_height / 2;
    [[maybe_unused]] int r = std::system(("DISPLAY=" + s.x.display + " xdotool mousemove --window " + std::to_string(s.w) +
                                          " 3 " + std::to_string(y0) + " mousedown 1 mousemove --window " +
                                          std::to_string(s.w) + " " + std::to_string(2 * s.cell_width + 3) + " " +
                                          std::to_string(y0 + s.cell_height) + " mouseup 1")
                                             .c_str());
    EXPECT_EQ(s.row_shows(BANNER_ROWS, ">> print \"hi\"", -1, 0, 13), "") << "the first row selected to its end";
    EXPECT_EQ(s.row_shows(BANNER_ROWS + 1, "hi  ", -1, 0, 2), "");
    key(s.x.display, "ctrl+c");
    std::string copied;
    for (int tries = 0; tries < 50 && copied.empty(); tries++) {
        copied = run_text("DISPLAY=" + s.x.display + " timeout 5 xclip -selection clipboard -o 2>/dev/null");
        if (copied.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(copied, ">> print \"hi\"\nhi");
    EXPECT_EQ(s.stop(), 0);
}

// Under a UTF-8 locale a selection is copied as UTF-8, wide characters
// once, and a typed character arrives as its UTF-8 bytes.
TEST(ConsoleWindow, Utf8TextIsTypedShownAndCopiedAsItIs) {
    setenv("LANG", "C.UTF-8", 1);
    WindowSession s;
    ASSERT_TRUE(s.start()) << "no window";
    s.enter("print to string! #{C3A965CC81E29C93E697A5E69CAC21}");
    // A second line's file shows that the first has been printed.
    s.enter("write %" + s.home + "/printed.txt {}");
    ASSERT_TRUE(file_made(s.home + "/printed.txt")) << "the lines ran";
    const int y = s.grid_top + (BANNER_ROWS + 1) * s.cell_height + s.cell_height / 2;
    [[maybe_unused]] int r = std::system(("DISPLAY=" + s.x.display + " xdotool mousemove --window " + std::to_string(s.w) +
                                          " 1 " + std::to_string(y) + " mousedown 1 mousemove --window " +
                                          std::to_string(s.w) + " " + std::to_string(8 * s.cell_width + 1) + " " +
                                          std::to_string(y) + " mouseup 1")
                                             .c_str());
    key(s.x.display, "ctrl+c");
    std::string copied;
    for (int tries = 0; tries < 50 && copied.empty(); tries++) {
        copied = run_text("DISPLAY=" + s.x.display + " timeout 5 xclip -selection clipboard -o 2>/dev/null");
        if (copied.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(copied, "ée\xcc\x81✓日本!") << "eight cells: é, e with its combining accent, ✓, two of two, !";
    // xdotool types a character the keymap lacks by remapping a spare key:
    // slowly, so that a slow build looks each key up before the next remap.
    const std::string display = "DISPLAY=" + s.x.display + " ";
    r = std::system((display + "xdotool type --delay 5 'write %" + s.home + "/typed.txt mold to binary! {' && " + display +
                     "xdotool type --delay 400 'é✓' && " + display + "xdotool key --delay 400 EuroSign && " +
                     display + "xdotool type '}' && " + display + "xdotool key Return")
                        .c_str());
    // The euro sign comes by the older keysym of its own that keyboard layouts give.
    EXPECT_TRUE(file_holds(s.home + "/typed.txt", "#{C3A9E29C93E282AC}")) << "the typed characters' bytes";
    EXPECT_EQ(s.stop(), 0);
}

// A character the console's font lacks is drawn from the first font that
// has it: the ideograph shows as Droid Sans Fallback draws it at the
// console's size and baseline, not as the font's missing-glyph box.
TEST(ConsoleWindow, ACharacterTheFontLacksComesFromAFallbackFont) {
    setenv("LANG", "C.UTF-8", 1);
    setenv("FONTCONFIG_FILE", VANTO_SOURCE_DIR "/tests/support/fallback_fonts.conf", 1);
    WindowSession s;
    ASSERT_TRUE(s.start()) << "no window";
    s.enter("print to string! #{E697A5}");
    s.enter("write %" + s.home + "/printed.txt {}");
    ASSERT_TRUE(file_made(s.home + "/printed.txt")) << "the lines ran";
    XftFont* fallback = XftFontOpenName(s.d, DefaultScreen(s.d), "Droid Sans Fallback:pixelsize=14");
    ASSERT_NE(fallback, nullptr);
    const int width = 2 * s.cell_width;
    const Pixmap pixmap = XCreatePixmap(s.d, s.w, static_cast<unsigned>(width), static_cast<unsigned>(s.cell_height),
                                        static_cast<unsigned>(DefaultDepth(s.d, DefaultScreen(s.d))));
    const Colormap colormap = DefaultColormap(s.d, DefaultScreen(s.d));
    XftDraw* draw = XftDrawCreate(s.d, pixmap, DefaultVisual(s.d, DefaultScreen(s.d)), colormap);
    XftColor black, white;
    XftColorAllocName(s.d, DefaultVisual(s.d, DefaultScreen(s.d)), colormap, "black", &black);
    XftColorAllocName(s.d, DefaultVisual(s.d, DefaultScreen(s.d)), colormap, "white", &white);
    XftDrawRect(draw, &white, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(s.cell_height));
    const FcChar32 code = 0x65E5;
    XftDrawString32(draw, &black, fallback, 0, s.font->ascent, &code, 1);
    XSync(s.d, False);
    XImage* want = XGetImage(s.d, pixmap, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(s.cell_height),
                             AllPlanes, ZPixmap);
    const int y = s.grid_top + (BANNER_ROWS + 1) * s.cell_height;
    bool same = false;
    for (int tries = 0; tries < 100 && !same; tries++) {
        XImage* got = XGetImage(s.d, s.w, 0, y, static_cast<unsigned>(width), static_cast<unsigned>(s.cell_height),
                                AllPlanes, ZPixmap);
        same = got != nullptr;
        for (int py = 0; py < s.cell_height && same; py++)
            for (int px = 0; px < width && same; px++) same = XGetPixel(want, px, py) == XGetPixel(got, px, py);
        if (got) XDestroyImage(got);
        if (!same) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(same) << "the ideograph's two cells differ from Droid Sans Fallback's glyph";
    XDestroyImage(want);
    XftDrawDestroy(draw);
    XFreePixmap(s.d, pixmap);
    XftFontClose(s.d, fallback);
    EXPECT_EQ(s.stop(), 0);
}

TEST(ConsoleWindow, PastedLinesRunAndCtrlPageUpPagesBack) {
    WindowSession s;
    ASSERT_TRUE(s.start()) << "no window";
    const std::string paste = "DISPLAY=" + s.x.display + " sh -c 'printf \"write %%" + s.home + "/p1.txt {1}\\r\\nwrite %%" +
                              s.home + "/p2.txt {2}\\r\\n\" |"
                              " xclip -selection clipboard -i' &";
    [[maybe_unused]] int r = std::system(paste.c_str());
    ASSERT_TRUE(s.clipboard_taken()) << "xclip holds the lines";
    key(s.x.display, "ctrl+v");
    EXPECT_TRUE(file_holds(s.home + "/p1.txt", "1")) << "the first pasted line ran";
    EXPECT_TRUE(file_holds(s.home + "/p2.txt", "2")) << "and the second";
    s.enter("repeat i 60 [print join {row-} i]");
    // Rows: the two pasted commands, the repeat, 60 printed, the prompt:
    // the view's 25 rows end at buffer row 63, so one page up starts at
    // row 14, "row-12".
    EXPECT_EQ(s.row_shows(24, ">>      ", 3), "") << "the view follows the cursor";
    key(s.x.display, "ctrl+Prior");
    EXPECT_EQ(s.row_shows(0, "row-12"), "") << "a page towards the top";
    EXPECT_EQ(s.stop(), 0);
}

TEST(ConsoleWindow, TheSettingsKeepTheirSizesAndAreReadAtStart) {
    WindowSession s;
    ASSERT_TRUE(s.start()) << "no window";
    s.enter("repeat i 30 [print join {row-} i]");
    ASSERT_EQ(s.row_shows(24, ">>      ", 3), "");
    // File, Settings, Lines 5: the rows up to the cursor's stay.
    s.click(10, s.grid_top / 2);
    ASSERT_TRUE(s.menu_shown()) << "the File menu";
    key(s.x.display, "s");
    ASSERT_NE(focus_away_from(s.d, s.w), 0u) << "the settings take the keys";
    key(s.x.display, "BackSpace BackSpace BackSpace 5 Return");
    EXPECT_EQ(s.row_shows(0, "row-27"), "") << "the last five rows are kept";
    EXPECT_EQ(s.row_shows(3, "row-30"), "");
    EXPECT_EQ(s.stop(), 0);

    setenv("XDG_CONFIG_HOME", (s.home + "/config").c_str(), 1);
    const char* key_path = "Software\\Vanto\\Console";
    const std::pair<const char*, size_t> sizes[] = {
        {"Version", 8}, {"Font", 60}, {"Window Position", 8}, {"Window Size", 8}, {"Window Show", 2},
        {"Buffer Lines", 4}, {"Window Width", 4}, {"Wide As Window", 4},
    };
    for (const auto& [name, size] : sizes) {
        const auto value = registry_get_value(RegistryRoot::current_user, key_path, name);
        ASSERT_TRUE(value) << name;
        EXPECT_EQ(value->data.size(), size) << name;
    }
    EXPECT_EQ(registry_get_value(RegistryRoot::current_user, key_path, "Buffer Lines")->data, std::string("\5\0\0\0", 4));
    // A buffer 40 wide that does not follow the window: the next start
    // wraps a longer line at 40.
    const std::string forty("\x28\0\0\0", 4), zero(4, '\0');
    ASSERT_TRUE(registry_set_value(RegistryRoot::current_user, key_path, "Window Width", RegistryType::binary, forty));
    ASSERT_TRUE(registry_set_value(RegistryRoot::current_user, key_path, "Wide As Window", RegistryType::binary, zero));
    unsetenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(s.start()) << "no window the second time";
    s.enter("print \"" + std::string(50, 'x') + "\"");
    // The command wraps too: its 59 characters take rows 0 and 1, once the
    // five-line buffer has let the banner go.
    EXPECT_EQ(s.row_shows(2, std::string(40, 'x') + " "), "") << "the stored width was read";
    EXPECT_EQ(s.row_shows(3, std::string(10, 'x') + " "), "");
    EXPECT_EQ(s.stop(), 0);
}

TEST(ConsoleWindow, EscapeStopsARunAndTheQuestionsNoIsASecurityError) {
    WindowSession s;
    ASSERT_TRUE(s.start({"-qv", "--secure", "allow"})) << "no window";
    s.enter("write %" + s.home + "/waiting.txt {} wait 20");
    ASSERT_TRUE(file_made(s.home + "/waiting.txt")) << "the wait runs";
    key(s.x.display, "Escape");
    EXPECT_EQ(s.row_shows(BANNER_ROWS + 1, "(escape)"), "");
    s.enter("secure [shell ask] e: disarm try [call {true}] write %" + s.home + "/code.txt form e/code");
    const Window question = find_window(s.d, "VANTO - Security Check");
    ASSERT_NE(question, 0u) << "the question is shown";
    ASSERT_TRUE(test_support::wait_focus(s.d, question)) << "the question takes the keys";
    key(s.x.display, "n");
    EXPECT_TRUE(file_holds(s.home + "/code.txt", "514")) << "No: the security error";
    EXPECT_EQ(s.stop(), 0);
}

// The end of the session cancels a question left showing, as its Quit
// would: the program ends instead of waiting for an answer.
TEST(ConsoleWindow, TheEndOfTheSessionEndsAQuestionShowing) {
    struct Case {
        const char* how;
        int signal;  // 0: the console window closed
        int exit_code;
    };
    for (const Case& c : {Case{"a termination", SIGTERM, 143}, Case{"the console window closed", 0, 22}}) {
        WindowSession s;
        ASSERT_TRUE(s.start({"-qv", "--secure", "allow"})) << "no window";
        s.enter("secure [shell ask] call {true}");
        ASSERT_NE(find_window(s.d, "VANTO - Security Check"), 0u) << c.how << ": the question is shown";
        if (c.signal) {
            s.p->signal(c.signal);
        } else {
            s.close_window();
        }
        EXPECT_EQ(s.p->wait(), c.exit_code) << c.how << ": " << s.p->output();
        s.p.reset();
    }
}

TEST(ConsoleWindow, AFatalErrorIsShownInAVantoErrorBoxAndOnStandardError) {
    WindowSession s;
    ASSERT_TRUE(s.start()) << "no window";
    s.enter("b: [e: try b do b] do b");
    const Window box = find_window(s.d, "VANTO Error");
    ASSERT_NE(box, 0u) << "the box is shown";
    ASSERT_TRUE(test_support::wait_focus(s.d, box)) << "the box takes the keys";
    key(s.x.display, "Return");
    EXPECT_EQ(s.p->wait(), 100);
    EXPECT_NE(s.p->output().find("Stack overflow"), std::string::npos) << s.p->output();
    s.p.reset();
}

TEST(ConsoleWindow, WithoutADisplayTheConsoleStaysOnTheStandardHandles) {
    VantoProcess p({"-q"}, "print 1 + 1\n", {"DISPLAY=", "VANTO_CONSOLE=x11"});
    EXPECT_EQ(p.wait(), 0);
    EXPECT_NE(p.output().find(">> 2\n"), std::string::npos) << p.output();
}

}  // namespace
