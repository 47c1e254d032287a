/*
 * Checks how console settings become named, stored byte strings and how they are read back, with a
 * std::map in place of the real store. console_setting_values supplies the bytes of a complete
 * first run, a test then changes or erases entries, and read_console_settings fetches them by name
 * through the read_stored callback. What could not be taken shows up as a field still holding its
 * default. The last test covers the font helpers, which turn the stored font record into a family,
 * a pixel size and a weight.
 */
#include "host/console/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

// Writes the lowest byte of each value first, so 1000 becomes E8 03 00 00. Shifting the unsigned
// form keeps negative values well defined: -5 becomes FB FF FF FF.
std::string int32s(std::initializer_list<int32_t> values) {
    std::string out;
    for (int32_t v : values)
        for (int i = 0; i < 4; i++) out += static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    return out;
}

using Stored = std::map<std::string, std::string>;

// The data pointer must be a Stored map. A name that is not in it returns false and leaves bytes
// untouched, which is how a test makes a value missing.
bool read_stored(const char* name, std::string& bytes, void* data) {
    const auto& stored = *static_cast<const Stored*>(data);
    const auto it = stored.find(name);
    if (it == stored.end()) return false;
    bytes = it->second;
    return true;
}

// The values a first run writes, as they are stored.
Stored written() {
    Stored stored;
    for (const auto& [name, bytes] : console_setting_values(default_console_settings())) stored[name] = bytes;
    return stored;
}

TEST(ConsoleSettings, TheEightValuesAndTheirSizes) {
    // The 60 bytes of the font are 28 bytes of numbers and flags followed by a face name field of
    // 32.
    const size_t sizes[] = {8, 60, 8, 8, 2, 4, 4, 4};
    const char* names[] = {"Version", "Font", "Window Position", "Window Size", "Window Show", "Buffer Lines",
                           "Window Width", "Wide As Window"};
    const auto values = console_setting_values(default_console_settings());
    ASSERT_EQ(values.size(), 8u);
    for (size_t i = 0; i < values.size(); i++) {
        EXPECT_STREQ(values[i].first, names[i]);
        EXPECT_EQ(values[i].second.size(), sizes[i]) << names[i];
    }
    // Little-endian: the font height 14 leads the LOGFONT, "Fixedsys" at byte 28.
    EXPECT_EQ(values[1].second.substr(0, 4), int32s({14}));
    EXPECT_EQ(values[1].second.substr(28, 8), "Fixedsys");
}

TEST(ConsoleSettings, ReadingTakesWhatFitsAndStopsAtTheFirstMissingValue) {
    struct Case {
        const char* name;
        const char* value;
        std::string bytes;  // empty: the value is missing
        int32_t lines, width, left;
        bool sized;
    } cases[] = {
        {"sizes that fit are taken", "Buffer Lines", int32s({1000}), 1000, 80, 30, true},
        {"lines past 99999 leave the default", "Buffer Lines", int32s({100000}), 400, 80, 30, true},
        {"a width past 4096 leaves the default", "Window Width", int32s({5000}), 400, 80, 30, true},
        {"no line count below 1", "Buffer Lines", int32s({0}), 400, 80, 30, true},
        {"a negative position becomes 30", "Window Position", int32s({-5, 40}), 400, 80, 30, true},
        {"a missing size ends the reading there", "Window Size", "", 400, 80, 30, false},
        {"a value of the wrong size counts as missing", "Window Size", int32s({1}), 400, 80, 30, false},
    };
    for (const Case& c : cases) {
        Stored stored = written();
        stored["Window Position"] = int32s({30, 50});
        stored["Window Size"] = int32s({646, 447});
        stored["Buffer Lines"] = int32s({2000});
        // Empty bytes stand for a missing value, so the entry is erased and read_stored reports
        // false for it.
        if (c.bytes.empty()) stored.erase(c.value);
        else stored[c.value] = c.bytes;
        // The 2000 lines stored above would break the 400 expected by the cases about other
        // values, so those get 400 back.
        if (std::string(c.value) != "Buffer Lines") stored["Buffer Lines"] = int32s({400});
        ConsoleSettings s = default_console_settings();
        read_console_settings(s, read_stored, &stored);
        EXPECT_EQ(s.lines, c.lines) << c.name;
        EXPECT_EQ(s.width, c.width) << c.name;
        EXPECT_EQ(s.left, c.left) << c.name;
        EXPECT_EQ(s.sized, c.sized) << c.name;
    }
    // Each size alone fits, together they would make a buffer past 64 MiB.
    Stored stored = written();
    // 99999 x 4096 is 409,595,904, far above the 67,108,864 of 64 MiB, while 99999 x 80 is
    // 7,999,920. The line count is kept and the width gives way.
    stored["Buffer Lines"] = int32s({99999});
    stored["Window Width"] = int32s({4096});
    ConsoleSettings s = default_console_settings();
    read_console_settings(s, read_stored, &stored);
    EXPECT_EQ(s.lines, 99999);
    EXPECT_EQ(s.width, 80) << "the width that would pass 64 MiB is not taken";
    Stored none;
    s = default_console_settings();
    read_console_settings(s, read_stored, &none);
    EXPECT_FALSE(s.placed) << "without Version nothing is read";
}

TEST(ConsoleSettings, TheFontBecomesAFamilyPixelsAndWeight) {
    LogFont f = default_console_settings().font;
    EXPECT_EQ(font_family(f), "monospace") << "Fixedsys";
    EXPECT_EQ(font_pixels(f), 14);
    EXPECT_FALSE(font_bold(f));
    set_font_face(f, "Liberation Mono", 18, true);
    EXPECT_EQ(font_family(f), "Liberation Mono");
    EXPECT_EQ(font_pixels(f), 18);
    EXPECT_EQ(f.weight, 700);
    // The sign does not reach the pixel size: the default 14 gives 14 and -20 gives 20.
    f.height = -20;
    EXPECT_EQ(font_pixels(f), 20) << "a character height";
    // Fills the whole field and leaves no terminating zero. Of the 32 bytes, 31 may come back as
    // the name.
    std::memset(f.face_name, 'x', sizeof f.face_name);
    Stored stored = written();
    std::string bytes = console_setting_values(ConsoleSettings{f}).at(1).second;
    stored["Font"] = bytes;
    ConsoleSettings s = default_console_settings();
    read_console_settings(s, read_stored, &stored);
    EXPECT_EQ(font_family(s.font), std::string(31, 'x')) << "a face name always ends within its field";
}

}  // namespace
