/*
 * Turns the console's settings into registry bytes and back. Loading starts from the defaults and
 * lets read_console_settings replace them value by value through a reader callback; saving builds
 * the byte strings and writes them in turn. Both directions share put32 and get32, which fix the
 * byte order. The font helpers convert between a stored LogFont and a family, pixel size and
 * weight.
 */
#include "host/console/settings.h"

#include <cstring>

#include "host/console/screen.h"
#include "platform/registry_store.h"

namespace {

constexpr const char* KEY = "Software\\Vanto\\Console";
// The program's major and minor version, as "Version" records them.
constexpr int32_t VERSION_MAJOR = 0;
constexpr int32_t VERSION_MINOR = 1;
constexpr int DEFAULT_PIXELS = 14;
constexpr int MOST_PIXELS = 200;
constexpr int LEAST_PIXELS = 4;
constexpr uint8_t FIXED_PITCH = 1;
// A window position below 0 would put the window out of sight.
constexpr int32_t OFF_SCREEN_PLACE = 30;
constexpr int32_t MOST_WINDOW_SIDE = 32767;

// Shifts an unsigned copy, low byte first: 400 (0x190) becomes 90 01 00 00, and -1 four FF bytes.
void put32(std::string& out, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; i++) out += static_cast<char>((u >> (8 * i)) & 0xFF);
}

// Checks no length: callers make sure that four bytes follow `at`. The cast to uint8_t stops a
// byte such as 0x90 from being sign-extended.
int32_t get32(const std::string& in, size_t at) {
    uint32_t u = 0;
    for (int i = 0; i < 4; i++) u |= uint32_t{static_cast<uint8_t>(in[at + i])} << (8 * i);
    return static_cast<int32_t>(u);
}

// Writes 5 × 4 + 8 + 32 = 60 bytes, the size that read_console_settings demands; font_from reads
// the same fields at offsets 0, 20 and 28, so change both together.
std::string font_bytes(const LogFont& f) {
    std::string out;
    for (int32_t v : {f.height, f.width, f.escapement, f.orientation, f.weight}) put32(out, v);
    for (uint8_t b : {f.italic, f.underline, f.strike_out, f.char_set, f.out_precision, f.clip_precision, f.quality,
                      f.pitch_and_family})
        out += static_cast<char>(b);
    out.append(f.face_name, sizeof f.face_name);
    return out;
}

LogFont font_from(const std::string& in) {
    LogFont f{};
    f.height = get32(in, 0);
    f.width = get32(in, 4);
    f.escapement = get32(in, 8);
    f.orientation = get32(in, 12);
    f.weight = get32(in, 16);
    uint8_t* bytes[] = {&f.italic, &f.underline, &f.strike_out, &f.char_set, &f.out_precision, &f.clip_precision,
                        &f.quality, &f.pitch_and_family};
    for (size_t i = 0; i < 8; i++) *bytes[i] = static_cast<uint8_t>(in[20 + i]);
    std::memcpy(f.face_name, in.data() + 28, sizeof f.face_name);
    // The name always ends within its field.
    f.face_name[sizeof f.face_name - 1] = 0;
    return f;
}

std::string pair_bytes(int32_t a, int32_t b) {
    std::string out;
    put32(out, a);
    put32(out, b);
    return out;
}

std::string int_bytes(int32_t v) {
    std::string out;
    put32(out, v);
    return out;
}

bool side_fits(int32_t v) { return v > 0 && v <= MOST_WINDOW_SIDE; }

bool registry_reader(const char* name, std::string& bytes, void*) {
    const auto value = registry_get_value(RegistryRoot::current_user, KEY, name);
    if (!value) return false;
    bytes = value->data;
    return true;
}

}  // namespace

// ConsoleSettings gives its font no initial value, so it is zeroed first; that also leaves zeros
// after the copied name.
ConsoleSettings default_console_settings() {
    ConsoleSettings s;
    s.font = LogFont{};
    s.font.height = DEFAULT_PIXELS;
    s.font.width = 9;
    s.font.weight = FONT_WEIGHT_NORMAL;
    s.font.pitch_and_family = FIXED_PITCH;
    std::strcpy(s.font.face_name, "Fixedsys");
    return s;
}

std::string font_family(const LogFont& font) {
    const std::string name(font.face_name, strnlen(font.face_name, sizeof font.face_name));
    return name.empty() || name == "Fixedsys" ? "monospace" : name;
}

// Drops the height's sign (-12 gives 12) and clamps: 2 gives 4, 500 gives 200. The negation is
// done in 64 bits because the lowest int32_t has no positive counterpart.
int font_pixels(const LogFont& font) {
    const int64_t h = font.height < 0 ? -int64_t{font.height} : int64_t{font.height};
    if (h == 0) return DEFAULT_PIXELS;
    return static_cast<int>(h < LEAST_PIXELS ? LEAST_PIXELS : h > MOST_PIXELS ? MOST_PIXELS : h);
}

bool font_bold(const LogFont& font) { return font.weight >= FONT_WEIGHT_BOLD; }

// Clearing the name first keeps it terminated: a family of 40 characters is cut to 31 and the last
// byte stays 0. The pixel size is stored unclamped, as font_pixels clamps it on use.
void set_font_face(LogFont& font, const std::string& family, int pixels, bool bold) {
    std::memset(font.face_name, 0, sizeof font.face_name);
    std::memcpy(font.face_name, family.data(), family.size() < sizeof font.face_name ? family.size() : sizeof font.face_name - 1);
    font.height = pixels;
    font.width = 0;
    font.weight = bold ? FONT_WEIGHT_BOLD : FONT_WEIGHT_NORMAL;
    font.pitch_and_family = FIXED_PITCH;
}

// `s` must come in filled, since what is not reached stays as it was. A wrong length ends the
// reading; a right length with a number out of range only skips that value.
void read_console_settings(ConsoleSettings& s, SettingReader read, void* data) {
    std::string v;
    if (!read("Version", v, data) || v.size() != 8) return;
    if (!read("Font", v, data) || v.size() != sizeof(LogFont)) return;
    s.font = font_from(v);
    if (!read("Window Position", v, data) || v.size() != 8) return;
    s.placed = true;
    // Each coordinate is judged alone: -5 and 200 become 30 and 200.
    s.left = get32(v, 0) < 0 ? OFF_SCREEN_PLACE : get32(v, 0);
    s.top = get32(v, 4) < 0 ? OFF_SCREEN_PLACE : get32(v, 4);
    if (!read("Window Size", v, data) || v.size() != 8) return;
    if (side_fits(get32(v, 0)) && side_fits(get32(v, 4))) {
        s.sized = true;
        s.window_width = get32(v, 0);
        s.window_height = get32(v, 4);
    }
    if (!read("Buffer Lines", v, data) || v.size() != 4) return;
    // The lines are tested with the width already in `s`, then the width with the lines just
    // settled, so a value is taken only if the pair it makes fits.
    if (screen_size_fits(s.width, get32(v, 0))) s.lines = get32(v, 0);
    if (!read("Window Width", v, data) || v.size() != 4) return;
    if (screen_size_fits(get32(v, 0), s.lines)) s.width = get32(v, 0);
    if (!read("Window Show", v, data) || v.size() != 2) return;
    const int16_t show = static_cast<int16_t>(static_cast<uint8_t>(v[0]) | static_cast<uint8_t>(v[1]) << 8);
    s.show = show == SHOW_MAXIMIZED ? SHOW_MAXIMIZED : SHOW_NORMAL;
    if (!read("Wide As Window", v, data) || v.size() != 4) return;
    s.wide_as_window = get32(v, 0) != 0;
}

// `placed` and `sized` are not stored but derived again on reading: a window size written as 0 by
// 0 fails side_fits and reads back as not sized.
std::vector<std::pair<const char*, std::string>> console_setting_values(const ConsoleSettings& s) {
    const auto show = static_cast<uint16_t>(s.show == SHOW_MAXIMIZED ? SHOW_MAXIMIZED : SHOW_NORMAL);
    return {
        {"Version", pair_bytes(VERSION_MAJOR, VERSION_MINOR)},
        {"Font", font_bytes(s.font)},
        {"Window Position", pair_bytes(s.left, s.top)},
        {"Window Size", pair_bytes(s.window_width, s.window_height)},
        {"Window Show", std::string{static_cast<char>(show & 0xFF), static_cast<char>(show >> 8)}},
        {"Buffer Lines", int_bytes(s.lines)},
        {"Window Width", int_bytes(s.width)},
        {"Wide As Window", int_bytes(s.wide_as_window)},
    };
}

ConsoleSettings load_console_settings() {
    ConsoleSettings s = default_console_settings();
    read_console_settings(s, registry_reader, nullptr);
    return s;
}

// Stops at the first failure; the values written before it stay in the registry.
bool save_console_settings(const ConsoleSettings& s) {
    if (!registry_create_key(RegistryRoot::current_user, KEY)) return false;
    for (const auto& [name, bytes] : console_setting_values(s))
        if (!registry_set_value(RegistryRoot::current_user, KEY, name, RegistryType::binary, bytes)) return false;
    return true;
}
