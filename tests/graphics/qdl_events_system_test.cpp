// QDL widgets in a headless window, driven by raw input as the display would
// deliver it: clicks, drags and keys reach the styles' feels through `do`.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "graphics/window_proc.h"
#include "support/headless_window.h"

namespace {

using test_support::raw_char;
using test_support::raw_input;

// A field at 20x20, a second field at 20x52, a button at 20x84 and a
// scroller 16x100 at 240x20, a choice at 20x150 and a drop-down at
// 130x84; the button's action logs the first field.
class QdlEvents : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(eval_script(R"(
            log: copy [] ev: none
            win: layout [
                f1: field "hello" f2: field "two"
                b: button "OK" [append log get-face f1]
                at 240x20 sc: scroller 16x100 [append log 'step]
                at 20x150 ch: choice "one" "two" "three" [append log value]
                at 130x84 dd: drop-down data ["x" "y" "z"] [append log value]
            ]
            win/offset: 0x0
            screen: system/lumo/screen-face
            screen/feel: make screen/feel [detect: none]
            append screen/pane win show screen
            unfocus
            none)"),
                  "none");
        record = test_support::open_window_record(*test_support::global_value("win"));
        ASSERT_NE(record, nullptr);
        window = rec_handle(record);
        ASSERT_NE(headless_window(window), nullptr);
        inject(raw_input(RAW_FOCUS_IN));
        dispatch();
    }
    void TearDown() override {
        // A menu's loop ends at the press: its release is still queued.
        dispatch();
        eval_script("clear system/lumo/pop-list system/lumo/pop-face: none unfocus remove find screen/pane win show screen");
    }

    void inject(const RawInput& in) { headless_inject(window, in); }
    void click(int32_t x, int32_t y) {
        inject(raw_input(RAW_BUTTON_DOWN, x, y));
        inject(raw_input(RAW_BUTTON_UP, x, y));
    }
    void type(const std::string& text, uint8_t modifiers = 0) {
        for (char c : text) inject(raw_char(static_cast<unsigned char>(c), modifiers));
    }
    // Runs every queued event through `do`, as the event loop does.
    void dispatch() { test_support::dispatch_queued_events(); }
    // A point the script computes, as "x y".
    std::pair<int32_t, int32_t> point(const std::string& code) {
        const std::string got = eval_script(("form " + code).c_str());
        int32_t x = 0, y = 0;
        std::sscanf(got.c_str(), "\"%dx%d\"", &x, &y);
        return {x, y};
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
    inject(raw_char(8, RAW_CONTROL));
    EXPECT_EQ(eval("f1/text"), "\"ab \"");
    // Tab moves to the next tabbed field.
    type("\t");
    EXPECT_EQ(eval("same? f2 system/lumo/focal-face"), "true");
    // Shift+Tab goes back; Enter in f1 goes on to f2.
    inject(raw_char(9, RAW_SHIFT));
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
    inject(raw_input(RAW_BUTTON_DOWN, x1, 32));
    inject(raw_input(RAW_MOTION, x4, 32));
    inject(raw_input(RAW_BUTTON_UP, x4, 32));
    EXPECT_EQ(eval("copy/part system/lumo/highlight-start system/lumo/highlight-end"), "\"ell\"");
}

TEST_F(QdlEvents, ScrollerArrowRepeatsOnTicks) {
    eval_script("sc/step: 0.01 clear log");
    // The lower arrow's centre: the scroller is 16 wide, its arrows 16x16.
    inject(raw_input(RAW_BUTTON_DOWN, 248, 112));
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
    inject(raw_input(RAW_BUTTON_UP, 248, 112));
    for (int n = 0; n < 5; n++) tick(50);
    EXPECT_EQ(eval("reduce [length? log sc/pane/3/rate]"), "[11 none]");
}

// A choice menu in the window runs its own event loop: the input it answers
// is queued before it opens. Item n's centre, from the menu's placement rule.
const char* const item_centre =
    "item-centre: func [style n items /local es s y] [\n"
    "    es: style/edge/size s: style/size - (2 * es)\n"
    "    y: system/lumo/qdl/choice-start style/offset/y s/y index? any [find items style/text items] length? items win/size/y\n"
    "    as-pair style/offset/x + es/x + (s/x / 2) y + es/y + (n - 1 * s/y) + (s/y / 2)\n"
    "]\n";

TEST_F(QdlEvents, AChoiceMenuPicksTheItemUnderThePress) {
    eval_script(item_centre);
    const auto [x, y] = point("item-centre ch 3 ch/texts");
    click(30, 160);
    inject(raw_input(RAW_MOTION, x, y));
    inject(raw_input(RAW_MOTION, x + 1, y));
    click(x + 1, y);
    EXPECT_EQ(eval("reduce [ch/text log empty? system/lumo/pop-list]"), "[\"three\" [\"three\"] true]");
}

TEST_F(QdlEvents, ChooseGivesTheActionItsItemAndStyleFaces) {
    eval_script(item_centre);
    eval_script("items: [\"a\" \"OK\" \"c\"]");
    const auto [x, y] = point("item-centre b 1 items");
    inject(raw_input(RAW_MOTION, x, y));
    inject(raw_input(RAW_MOTION, x + 1, y));
    click(x + 1, y);
    EXPECT_EQ(eval_script("choose/style/window items func [f s] [append log reduce [f/text s/text]] b win log"),
              "[\"a\" \"OK\"]");
    // A press outside the menu closes it without a call.
    eval_script("clear log");
    click(300, 10);
    EXPECT_EQ(eval_script("choose/style/window items func [f s] [append log f/text] b win reduce [log empty? system/lumo/pop-list]"),
              "[[] true]");
    // A press on a header closes it without a call too.
    const auto [hx, hy] = point("item-centre b 1 [\"OK\" \"x\" \"y\"]");
    inject(raw_input(RAW_MOTION, hx, hy));
    inject(raw_input(RAW_MOTION, hx + 1, hy));
    click(hx + 1, hy);
    EXPECT_EQ(eval_script("choose/style/window [\"OK\" [\"x\" \"y\"]] func [f s] [append log f/text] b win log"), "[]");
}

}  // namespace
