/*
 * Checks that a library which cannot be loaded gives a repeatable false when asked for, while a
 * lookup that fails ends the program with code 100 and a message.
 */
#include "platform/lazy_library.h"

#include <gtest/gtest.h>

namespace {

TEST(LazyLibrary, MissingLibraryAnswersFalseEachTime) {
    LazyLibrary missing{"libvanto-missing.so.0", {}, nullptr};
    EXPECT_FALSE(lazy_library_open(missing));
    EXPECT_FALSE(lazy_library_open(missing));
}

TEST(LazyLibrary, ForwarderOfMissingLibraryEndsTheProgramNamingIt) {
    LazyLibrary missing{"libvanto-missing.so.0", {}, nullptr};
    // The exit happens in a child process, so the test program itself carries on.
    EXPECT_EXIT(lazy_library_symbol(missing, "anything"), testing::ExitedWithCode(100),
                "Cannot load libvanto-missing.so.0");
}

TEST(LazyLibrary, MissingSymbolEndsTheProgramNamingIt) {
    EXPECT_EXIT(lazy_library_symbol(crypto_library, "vanto_no_such_function"), testing::ExitedWithCode(100),
                "Cannot load vanto_no_such_function");
}

}  // namespace
