// Native windows behind one table of functions: X11 when DISPLAY is set and
// opens, else a headless back end whose windows are only their state (tests
// drive it by injecting input). A window is a 32-bit id (0: none); the
// graphical system never sees a native handle.
//
// Pixels handed to `blit` are the backing image's, T<<24 | R<<16 | G<<8 | B,
// rows top to bottom without padding. Raw input goes to the one handler set
// with `set_raw_input_handler`; it runs on the interpreter thread inside the
// event loop's pumps and only records state and queues events.
#pragma once
#include <cstdint>
#include <string>

constexpr uint32_t WINDOW_RESIZE = 0x04;     // the user may resize it
constexpr uint32_t WINDOW_NO_TITLE = 0x08;   // no title bar
constexpr uint32_t WINDOW_NO_BORDER = 0x10;  // no frame either

struct WindowSpec {
    int32_t x, y;          // screen position of the client area
    int32_t width, height; // client size in pixels, at least 1x1
    uint32_t style;        // WINDOW_* bits
    int32_t min_width, min_height;  // 0: no minimum
    uint32_t owner;        // the owning window's id, 0 for none
    std::string title;     // UTF-8
};

enum RawKind : uint8_t {
    RAW_BUTTON_DOWN,  // button 1 (left) or 3 (right) at (x, y)
    RAW_BUTTON_UP,
    RAW_MOTION,       // pointer at (x, y)
    RAW_LEAVE,        // the pointer left the window, last at (x, y)
    RAW_WHEEL,        // `amount` notches, positive toward the user
    RAW_KEY,          // a special key: `key` is one of the KEY_* codes
    RAW_CHAR,         // a character `key` (Latin-1)
    RAW_CLOSE,        // the user asked to close the window
    RAW_MOVED,        // client area now at (x, y) on the screen
    RAW_RESIZED,      // client size now (x, y)
    RAW_MINIMIZED,
    RAW_MAXIMIZED,
    RAW_FOCUS_IN,
    RAW_FOCUS_OUT,
    RAW_EXPOSE,       // the rectangle (x, y, width, height) needs painting
    RAW_SIZE_MOVE_START,  // a drag of the frame began
    RAW_SIZE_MOVE_END,    // and ended
};

// Special keys, as the event's key codes.
enum SpecialKey : uint32_t {
    KEY_RIGHT = 13, KEY_LEFT = 15, KEY_DOWN = 26, KEY_UP = 28, KEY_HOME = 42, KEY_END = 43,
    KEY_PAGE_UP = 44, KEY_PAGE_DOWN = 45, KEY_INSERT = 46, KEY_F1 = 48,  // F1..F12: 48..59
    KEY_DELETE = 0x17F,  // posted as the character 127 (never turned into 8)
};

constexpr uint8_t RAW_SHIFT = 16;
constexpr uint8_t RAW_CONTROL = 32;

struct RawInput {
    RawKind kind;
    uint8_t modifiers;  // RAW_SHIFT, RAW_CONTROL
    uint8_t button;     // 1 or 3
    uint32_t key;
    int32_t x, y;
    int32_t width, height;
    int32_t amount;
};

using RawInputHandler = void (*)(uint32_t window, const RawInput& input);

struct WindowBackend {
    const char* name;
    uint32_t (*open)(const WindowSpec& spec);  // 0 when it cannot
    void (*destroy)(uint32_t window);
    void (*show_mode)(uint32_t window, int mode);  // 0 minimize, 1 restore, 2 maximize
    void (*resize)(uint32_t window, int32_t width, int32_t height);
    void (*move)(uint32_t window, int32_t x, int32_t y);
    void (*focus)(uint32_t window);
    void (*set_title)(uint32_t window, const std::string& title);
    bool (*client_size)(uint32_t window, int32_t& width, int32_t& height);
    // The rectangle (x, y, w, h) of the pixels (image_width wide) to the same
    // place in the window; the caller clips it to the image.
    void (*blit)(uint32_t window, const uint32_t* pixels, int32_t image_width, int32_t x, int32_t y, int32_t w,
                 int32_t h);
    void (*screen_size)(int32_t& width, int32_t& height);
};

// X11 when the display opens, else headless; chosen once.
const WindowBackend& face_window_backend();
void set_raw_input_handler(RawInputHandler handler);
// The handler, for back ends.
void deliver_raw_input(uint32_t window, const RawInput& input);
