// gtest first: Xlib defines macros (None, Bool) that its headers use as names.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/x11/display.h"

namespace {

// The connection is opened once per process, so each case runs in a child.
void expect_headless() {
    const bool absent = x11_display() == nullptr && !x11_connected() && !x11_pump() && x11_visual() == nullptr;
    std::exit(absent ? 0 : 1);
}

TEST(X11Display, WithoutDisplayThereIsNoConnectionAndNoWarning) {
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            expect_headless();
        },
        testing::ExitedWithCode(0), "^$");
}

TEST(X11Display, ADisplayThatDoesNotOpenWarnsOnce) {
    EXPECT_EXIT(
        {
            setenv("DISPLAY", ":987", 1);
            x11_display();
            expect_headless();
        },
        testing::ExitedWithCode(0), "^Cannot open display :987; windows are headless\n$");
}

}  // namespace
