// The console window's settings as the registry keeps them: eight binary
// values under Software\Vanto\Console of the current user, little-endian.
// Values that do not fit are never taken: a size outside its range leaves
// the default, so no setting can ask for a buffer the console cannot hold.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The font as the settings store it: the layout of a Windows LOGFONT, 60
// bytes (five 32-bit fields, eight bytes, a face name of 32).
struct LogFont {
    int32_t height;
    int32_t width;
    int32_t escapement;
    int32_t orientation;
    int32_t weight;
    uint8_t italic;
    uint8_t underline;
    uint8_t strike_out;
    uint8_t char_set;
    uint8_t out_precision;
    uint8_t clip_precision;
    uint8_t quality;
    uint8_t pitch_and_family;
    char face_name[32];
};
static_assert(sizeof(LogFont) == 60);

constexpr int32_t FONT_WEIGHT_NORMAL = 400;
constexpr int32_t FONT_WEIGHT_BOLD = 700;
constexpr int16_t SHOW_NORMAL = 1;
constexpr int16_t SHOW_MAXIMIZED = 3;

struct ConsoleSettings {
    LogFont font;
    bool placed = false;  // a position was read; else the window manager chooses
    int32_t left = 0;
    int32_t top = 0;
    bool sized = false;   // a window size was read
    int32_t window_width = 0;
    int32_t window_height = 0;
    int16_t show = SHOW_NORMAL;
    int32_t lines = 400;
    int32_t width = 80;
    int32_t wide_as_window = 1;
};

ConsoleSettings default_console_settings();

// The family to ask for: the face name, but "monospace" for the old default
// "Fixedsys" or an empty name; the pixel size from the height.
std::string font_family(const LogFont& font);
int font_pixels(const LogFont& font);
bool font_bold(const LogFont& font);
void set_font_face(LogFont& font, const std::string& family, int pixels, bool bold);

// One stored value by its name; false when it cannot be read.
using SettingReader = bool (*)(const char* name, std::string& bytes, void* data);
// Reads the values in the settings' order; only when "Version" reads are the
// others read, and the first that cannot be read (or has the wrong size)
// ends the reading with what was read so far.
void read_console_settings(ConsoleSettings& s, SettingReader read, void* data);
// The values to write, in the order they are written.
std::vector<std::pair<const char*, std::string>> console_setting_values(const ConsoleSettings& s);

// The same through the registry store; a failure leaves the defaults (or
// ends the writing).
ConsoleSettings load_console_settings();
bool save_console_settings(const ConsoleSettings& s);
