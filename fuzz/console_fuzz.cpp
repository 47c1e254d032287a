// libFuzzer target: the console's input and output paths. The first byte
// picks one:
//   0: output bytes through the VT interpreter onto a screen buffer of a
//      size the next bytes give, resized now and then;
//   1: keys through the line editor on such a screen;
//   2: terminal bytes through the key normaliser.
// A crash, a sanitizer report, a cursor outside the buffer, or a normalised
// key stream holding an ESC that starts none of the console's key sequences
// is a finding.
#include <cstdlib>
#include <string>

#include "fuzz_boot.h"
#include "host/console/backend.h"
#include "host/console/console.h"
#include "host/console/screen.h"
#include "host/console/vt.h"
#include "platform/tty_keys.h"

namespace {

ScreenBuffer screen;

void check_screen() {
    const ScreenBuffer& s = screen;
    if (s.cursor_column < 0 || s.cursor_column >= s.width || s.cursor_row < 0 || s.cursor_row >= s.lines) std::abort();
    if (s.top < 0 || s.top > screen_row_range(s) || s.left < 0 || s.left > screen_column_range(s)) std::abort();
}

void size_screen(const uint8_t*& p, const uint8_t* end) {
    const int32_t width = p < end ? 1 + *p++ % 40 : 10;
    const int32_t lines = p < end ? 1 + *p++ % 30 : 10;
    const int32_t rows = p < end ? 1 + *p++ % 30 : 5;
    screen = ScreenBuffer{};
    screen.visible_rows = rows;
    screen.visible_columns = width;
    screen_make(screen, width, lines);
    set_screen_ops_buffer(&screen);
}

void nothing() {}
const ConsoleBackend buffer_backend = {
    "buffer", &buffer_screen_ops, nothing, nothing, nothing, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, true, true,
};

void vt_bytes(const uint8_t* p, const uint8_t* end) {
    static const VtHooks hooks = {[] { return 4; }, [](const char*, size_t) {}, [] {}, [] { return false; }};
    VtState vt;
    size_screen(p, end);
    for (; p < end; p++) {
        // A byte 0xFF followed by two more re-makes the buffer at a new size.
        if (*p == 0xFF && end - p > 2) {
            screen_resize(screen, 1 + p[1] % 40, 1 + p[2] % 30);
            p += 2;
        } else {
            vt_output(vt, buffer_screen_ops, hooks, *p);
        }
        check_screen();
    }
}

bool line_end_queued() {
    for (size_t i = 0; i < queued_console_keys(); i++)
        if (peek_console_key(i) == '\r') return true;
    return false;
}

// Every line is ended twice over, so a key sequence left open swallows one
// end and no read waits for keys that never come.
void edited_keys(const uint8_t* p, const uint8_t* end) {
    size_screen(p, end);
    use_console_backend(&buffer_backend);
    console_init();
    clear_console_keys();
    push_console_keys(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p));
    push_console_keys("\r\r", 2);
    Series* target = make_series(64, 1);
    while (console_key_waiting()) {
        if (!line_end_queued()) push_console_keys("\r\r", 2);
        target->tail = 0;
        read_console_input(target, 1 + (end - p) % 50, true, false);
        check_screen();
    }
    free_series(target);
}

bool known_key(const std::string& s, size_t at) {
    if (s.compare(at, 2, "\x1b[") != 0 || at + 2 >= s.size()) return false;
    const char c = s[at + 2];
    if (c >= 'A' && c <= 'D') return true;
    return at + 3 < s.size() && s[at + 3] == '~' && std::string("12456").find(c) != std::string::npos;
}

void terminal_bytes(const uint8_t* p, const uint8_t* end) {
    TtyKeys keys;
    std::string out;
    while (p < end) {
        const size_t chunk = 1 + *p++ % 8;
        const size_t n = chunk < static_cast<size_t>(end - p) ? chunk : static_cast<size_t>(end - p);
        tty_keys_feed(keys, p, n, out, [] {});
        p += n;
        if (p < end && *p == 0xFE) tty_keys_timeout(keys);
    }
    for (size_t at = out.find('\x1b'); at != std::string::npos; at = out.find('\x1b', at + 1))
        if (!known_key(out, at)) std::abort();
}

int console_input(void* data) {
    const auto* in = static_cast<const FuzzInput*>(data);
    if (in->size == 0) return 0;
    const uint8_t* p = in->data + 1;
    const uint8_t* end = in->data + in->size;
    switch (in->data[0] % 3) {
    case 0: vt_bytes(p, end); break;
    case 1: edited_keys(p, end); break;
    default: terminal_bytes(p, end); break;
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool booted = (boot_for_fuzzing(), true);
    (void)booted;
    return run_fuzz_input(data, size, console_input);
}
