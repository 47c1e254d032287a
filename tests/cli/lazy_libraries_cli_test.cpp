// The libraries that a plain start-up does not need stay unmapped until a
// script first uses what needs them; the script reads its own memory map.
#include <gtest/gtest.h>

#include <string>

#include "cli/program_run.h"

namespace {

using namespace cli_test;

// Prints the block of the lazily loaded libraries that the process maps.
const char* const mapped_probe =
    "mapped: does [maps: read %/proc/self/maps out: copy [] foreach name [\"libX11\" \"libXft\" \"libasound\" "
    "\"libfontconfig\" \"libfreetype\" \"libpng16\" \"libjpeg\" \"libssl\" \"libcrypto\" \"libodbc\" \"libffi\"] "
    "[if find maps join \"/\" [name \".\"] [append out name]] print mold out]\n";

TEST(LazyLibraries, PlainStartUpMapsNone) {
    const std::string script = write_temp("plain.vt", std::string("VANTO []\n") + mapped_probe + "mapped\n");
    const ProgramRun run = run_vanto("-qw --secure allow " + script, "");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output, "[]\n");
}

struct FirstUse {
    const char* name;
    const char* use;
    const char* library;  // mapped once the use has run
};

const FirstUse first_uses[] = {
    {"checksum_loads_libcrypto", "checksum/method \"abc\" 'sha1", "libcrypto"},
    {"saving_a_png_loads_libpng", "save/png copy #{} make image! 2x2", "libpng16"},
    {"loading_a_jpeg_loads_libjpeg", "attempt [load #{FFD8FFE000104A464946}]", "libjpeg"},
    {"drawn_text_loads_freetype", "draw 20x20 [text \"a\"]", "libfreetype"},
    {"playing_a_sound_loads_alsa",
     "p: open sound:// insert p make sound [data: #{80808080} rate: 11025 bits: 8 channels: 1] close p", "libasound"},
    {"an_odbc_port_loads_the_driver_manager", "attempt [open odbc://nosuch]", "libodbc"},
    {"a_routine_loads_libffi",
     "add: make routine! [a [int] b [int] return: [int]] load/library %" FFITEST_LIBRARY " \"ffi_add\" add 1 2",
     "libffi"},
};

class LazyFirstUse : public testing::TestWithParam<FirstUse> {};

TEST_P(LazyFirstUse, MapsItsLibrary) {
    const FirstUse& c = GetParam();
    const std::string script =
        write_temp(std::string(c.name) + ".vt", std::string("VANTO []\n") + mapped_probe + "mapped\n" + c.use + "\nmapped\n");
    const ProgramRun run = run_vanto("-qws " + script, "");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    const std::string quoted = std::string("\"") + c.library + "\"";
    ASSERT_EQ(run.output.rfind("[]\n", 0), 0u) << "mapped before the use: " << run.output;
    EXPECT_NE(run.output.find(quoted, 3), std::string::npos) << c.use << "\noutput: " << run.output;
}

INSTANTIATE_TEST_SUITE_P(Cli, LazyFirstUse, testing::ValuesIn(first_uses),
                         [](const testing::TestParamInfo<FirstUse>& i) { return std::string(i.param.name); });

}  // namespace
