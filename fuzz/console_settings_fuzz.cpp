// libFuzzer target: the console window's settings reader. The input is cut
// into eight stored values (a length byte, then that many bytes); a crash, a
// sanitizer report, or settings that ask for a buffer or font the console
// cannot hold is a finding.
#include <cstdlib>
#include <string>
#include <vector>

#include "host/console/screen.h"
#include "host/console/settings.h"

namespace {

struct Stored {
    std::vector<std::string> values;
    size_t next = 0;
};

bool read_value(const char*, std::string& bytes, void* data) {
    auto* s = static_cast<Stored*>(data);
    if (s->next >= s->values.size()) return false;
    bytes = s->values[s->next++];
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Stored stored;
    for (size_t at = 0; at < size && stored.values.size() < 8;) {
        const size_t n = data[at++] % 64;
        const size_t take = n < size - at ? n : size - at;
        stored.values.emplace_back(reinterpret_cast<const char*>(data + at), take);
        at += take;
    }
    ConsoleSettings s = default_console_settings();
    read_console_settings(s, read_value, &stored);
    if (!screen_size_fits(s.width, s.lines)) std::abort();
    const int pixels = font_pixels(s.font);
    if (pixels < 4 || pixels > 200 || font_family(s.font).size() > 31) std::abort();
    if (s.sized && (s.window_width <= 0 || s.window_height <= 0)) std::abort();
    if (s.placed && (s.left < 0 || s.top < 0)) std::abort();
    // What is read is written back as the same eight values of their sizes.
    const size_t sizes[] = {8, 60, 8, 8, 2, 4, 4, 4};
    const auto values = console_setting_values(s);
    for (size_t i = 0; i < values.size(); i++)
        if (values[i].second.size() != sizes[i]) std::abort();
    return 0;
}
