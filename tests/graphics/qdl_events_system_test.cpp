// QDL widgets in a headless window, driven by raw input as the display would
// deliver it: clicks, drags and keys reach the styles' feels through `do`.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/window_proc.h"
#include "graphics/window_record.h"
#include "host/event_queue.h"
#include "platform/headless_backend.h"
#include "support/raw_input.h"
#include "support/whole_system.h"

namespace {

using test_support::raw;

// A field at 20x20, a second field at 20x52, a button at 20x84 and a
// scroller 16x100 at 240x20; the button's action logs the first field.
class QdlEvents : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(eval_script(R"(
            log: copy [] ev: none
            win: layout [
                f1: field "hello" f2: field "two"
                b: button "OK" [append log get-face f1]
                at 240x20 sc: scroller 16x100 [append log 'step]
            ]
            win/offset: 0x0
            screen: system/lumo/screen-face
            screen/feel: make screen/feel [detect: none]
            append screen/pane win show screen
            unfocus
            none)"),
                  "none");
        for (uint32_t slot = 0; slot < WINDOW_SLOTS && !record; slot++) {
            Record candidate = record_at(slot);
            if (candidate && face_in_record(candidate, *find_global_value(intern_symbol("win")))) record = candidate;
        }
        ASSERT_NE(record, nullptr);
        window = rec_handle(record);
        ASSERT_NE(headless_window(window), nullptr);
        inject(raw(RAW_FOCUS_IN));
        dispatch();
    }
    void TearDown() override { eval_script("unfocus remove find screen/pane win show screen"); }

    void inject(const RawInput& in) { headless_inject(window, in); }
    void click(int32_t x, int32_t y) {
        inject(raw(RAW_BUTTON_DOWN, x, y));
        inject(raw(RAW_BUTTON_UP, x, y));
    }
    void type(const std::string& text, uint8_t modifiers = 0) {
        for (char c : text) inject(raw(RAW_CHAR, 0, 0, modifiers, static_cast<unsigned char>(c)));
    }
    // Runs every queued event through `do`, as the event loop does.
    void dispatch() {
        Value e;
        while (take_event(e)) {
            *find_global_value(intern_symbol("ev")) = e;
            eval_script("do ev");
        }
    }
    std::string eval(const char* code) {
        dispatch();
        return eval_script(code);
    }

    Record record = nullptr;
    uint32_t window = 0;
};

TEST_F(QdlEvents, ClicksAndKeysEditFields) {
    // A click focuses the field with its text selected; typing replaces it.
    click(40, 30);
    type("ab c");
    EXPECT_EQ(eval("reduce [same? f1 system/lumo/focal-face f1/text]"), "[true \"ab c\"]");
    // Control+Backspace takes the word before the caret.
    inject(raw(RAW_CHAR, 0, 0, RAW_CONTROL, 8));
    EXPECT_EQ(eval("f1/text"), "\"ab \"");
    // Tab moves to the next tabbed field.
    type("\t");
    EXPECT_EQ(eval("same? f2 system/lumo/focal-face"), "true");
    // Shift+Tab goes back; Enter in f1 goes on to f2.
    inject(raw(RAW_CHAR, 0, 0, RAW_SHIFT, 9));
    type("\r");
    EXPECT_EQ(eval("same? f2 system/lumo/focal-face"), "true");
    // A button click reads the first field.
    click(60, 95);
    EXPECT_EQ(eval("log"), "[\"ab \"]");
}

TEST_F(QdlEvents, ClickPlacesTheCaretAndADragSelects) {
    eval_script("focus f1 unlight-text");
    const std::string c1 = eval_script("first caret-to-offset f1 skip f1/text 1");
    const std::string c4 = eval_script("first caret-to-offset f1 skip f1/text 4");
    const int x1 = 20 + std::stoi(c1) + 1, x4 = 20 + std::stoi(c4) + 1;
    click(x1, 32);
    EXPECT_EQ(eval("reduce [index? system/lumo/caret system/lumo/highlight-start]"), "[2 none]");
    inject(raw(RAW_BUTTON_DOWN, x1, 32));
    inject(raw(RAW_MOTION, x4, 32));
    inject(raw(RAW_BUTTON_UP, x4, 32));
    EXPECT_EQ(eval("copy/part system/lumo/highlight-start system/lumo/highlight-end"), "\"ell\"");
}

TEST_F(QdlEvents, ScrollerArrowRepeatsOnTicks) {
    eval_script("sc/step: 0.01 clear log");
    // The lower arrow's centre: the scroller is 16 wide, its arrows 16x16.
    inject(raw(RAW_BUTTON_DOWN, 248, 112));
    EXPECT_EQ(eval("reduce [length? log sc/pane/3/rate]"), "[1 4]");
    const uint32_t start = lumo_tick();
    uint32_t at = start;
    auto tick = [&](uint32_t ms) {
        at += ms;
        post_event(record, EV_TIME, 0, 0, 0, 0, 0, at);
        dispatch();
    };
    tick(250);  // arms
    EXPECT_EQ(eval("reduce [length? log sc/pane/3/rate]"), "[1 4]");
    tick(250);  // sets the speed
    EXPECT_EQ(eval("reduce [length? log sc/pane/3/rate]"), "[1 20]");
    for (int n = 0; n < 10; n++) tick(50);  // every tick steps
    EXPECT_EQ(eval("length? log"), "11");
    inject(raw(RAW_BUTTON_UP, 248, 112));
    for (int n = 0; n < 5; n++) tick(50);
    EXPECT_EQ(eval("reduce [length? log sc/pane/3/rate]"), "[11 none]");
}

}  // namespace
