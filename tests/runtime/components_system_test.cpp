// Loading a packed component in the booted system.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "support/whole_system.h"

namespace {

// The unpacked text is freed once scanned: a collection while the script
// runs must not find it on the protect stack, its header by then reused.
TEST(ComponentLoad, APackedScriptsTextIsFreedOffTheProtectStack) {
    const std::string text =
        "VANTO [Title: \"t\" Date: 1-Jan-2000 Name: 'packed-test Version: 1.0.0]\n"
        "kept: copy [] loop 64 [append/only kept make block! 4] recycle\n";
    uLongf size = compressBound(text.size());
    std::vector<uint8_t> packed(size + 4);
    ASSERT_EQ(compress(packed.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size()), Z_OK);
    for (int i = 0; i < 4; i++) packed[size + i] = static_cast<uint8_t>(text.size() >> (8 * i));
    packed.resize(size + 4);
    load_component(packed.data(), static_cast<uint32_t>(packed.size()));
    EXPECT_EQ(eval_script("length? kept"), "64");
}

}  // namespace
