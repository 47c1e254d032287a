// Loading a packed component in the booted system.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/compress.h"
#include "support/whole_system.h"

namespace {

// A packed script is unpacked into a text that the loader frees; collections
// while the script runs, with the freed header handed out again between them,
// must not meet it.
TEST(ComponentLoad, APackedComponentThatCollectsWhileItRunsLoads) {
    const char* script =
        "VANTO [Title: \"t\" Date: 1-Jan-2000 Name: 'collecting Version: 1.0.0]\n"
        "recycle kept: copy [] loop 2000 [append/only kept copy [1 2 3]] recycle collected-in-load: length? kept\n";
    const uint32_t depth = protect_depth();
    Series* text = make_bytes(reinterpret_cast<const uint8_t*>(script), static_cast<uint32_t>(std::strlen(script)));
    save_series(text);
    Series* packed = zlib_press(text, 0, true);
    save_series(packed);
    load_component(bytes_at(packed, 0), packed->tail, nullptr, 0);
    restore_protect_depth(depth);
    EXPECT_EQ(eval_script("collected-in-load"), "2000");
}

}  // namespace
