// Pop-ups, the window feel and the unfocus event function in the booted
// system with headless windows: input is injected as the display would
// deliver it and served by the event loop's own wait.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/headless_window.h"
#include "support/popup_input.h"

namespace {

using test_support::dispatch_queued_events;
using test_support::drop_queued_events;
using test_support::raw_char;
using test_support::raw_input;

// A main window 300x200 (its edge 2x2) with a logging button at 10x10, and a
// pop-up 120x60 whose OK button at 10x10 hides it.
class Popups : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(eval_script(R"(
            log: copy []
            clicker: make face/feel [engage: func [f a e] [if find [down up] a [append log reduce [f/text a]]]]
            btn: make face [offset: 10x10 size: 50x20 text: "btn" feel: clicker]
            win: make face [offset: 0x0 size: 300x200 text: "main" pane: reduce [btn]]
            ok: make face [offset: 10x10 size: 50x20 text: "OK" action: func [f v] [append log 'ok hide-popup]
                feel: make face/feel [engage: func [f a e] [if a = 'up [do-face f none]]]]
            pop: make face [offset: 400x10 size: 120x60 text: "pop" pane: reduce [ok]]
            screen: system/lumo/screen-face
            clear system/lumo/pop-list system/lumo/pop-face: none
            system/lumo/focal-face: system/lumo/caret: none
            lumo/new win
            system/lumo/open-events
            none)"),
                  "none");
        drop_queued_events();
        main_window = window_of("win");
        ASSERT_NE(main_window, 0u);
    }
    void TearDown() override {
        eval_script("clear system/lumo/pop-list system/lumo/pop-face: none unlumo/all");
        drop_queued_events();
    }

    // The back-end window of the window face a global word holds; 0 when it has none.
    static uint32_t window_of(const char* name) {
        const Record r = test_support::open_window_record(*test_support::global_value(name));
        return r ? rec_handle(r) : 0;
    }
    static void click(uint32_t window, int32_t x, int32_t y) {
        headless_inject(window, raw_input(RAW_FOCUS_IN));
        headless_inject(window, raw_input(RAW_BUTTON_DOWN, x, y));
        headless_inject(window, raw_input(RAW_BUTTON_UP, x, y));
    }
    // Serves the queued events as the event loop does, for at most a second.
    static std::string serve() { return eval_script("port? wait 1"); }
    // Runs what is still queued straight through the dispatch.
    static void drain() { dispatch_queued_events(); }

    uint32_t main_window = 0;
};

TEST_F(Popups, AModalPopUpDropsMainWindowClicksUntilItsButtonHidesIt) {
    eval_script("ev: none pop/feel: system/lumo/window-feel show-popup pop");
    const uint32_t popup = window_of("pop");
    ASSERT_NE(popup, 0u);
    EXPECT_EQ(eval_script("reduce [same? pop/feel system/lumo/popface-feel length? screen/pane]"), "[true 2]");
    click(main_window, 20, 20);
    click(popup, 20, 20);
    EXPECT_EQ(serve(), "true") << "the loop ends when the pop-up closes";
    EXPECT_EQ(eval_script("log"), "[ok]");
    EXPECT_EQ(eval_script("reduce [length? system/lumo/pop-list system/lumo/pop-face length? screen/pane]"),
              "[0 none 1]");
}

TEST_F(Popups, InformWithATimeOutHidesItsPopUp) {
    EXPECT_EQ(eval_script("inform/timeout pop 0.1 reduce [pop/text length? screen/pane empty? system/lumo/pop-list]"),
              "[\"Dialog\" 1 true]");
    EXPECT_EQ(eval_script("pop/offset = (screen/size - pop/size / 2)"), "true");
}

TEST_F(Popups, AnAwayPopUpClosesOnAnOutsidePressThatStillLands) {
    eval_script("ev: none show-popup/away pop");
    ASSERT_NE(window_of("pop"), 0u);
    EXPECT_EQ(eval_script("same? pop/feel system/lumo/popface-feel-away"), "true");
    click(main_window, 20, 20);
    EXPECT_EQ(serve(), "true");
    drain();
    EXPECT_EQ(eval_script("reduce [log length? system/lumo/pop-list length? screen/pane]"),
              "[[\"btn\" down \"btn\" up] 0 1]");
}

TEST_F(Popups, ClosingThePopUpWindowHidesIt) {
    eval_script("ev: none show-popup pop");
    const uint32_t popup = window_of("pop");
    ASSERT_NE(popup, 0u);
    headless_inject(popup, raw_input(RAW_CLOSE));
    EXPECT_EQ(serve(), "true");
    EXPECT_EQ(eval_script("reduce [length? system/lumo/pop-list length? screen/pane log]"), "[0 1 []]");
}

TEST_F(Popups, TheWindowFeelRunsTheFaceOfAKeycode) {
    eval_script(R"(ev: none win/feel: system/lumo/window-feel
        keyed: make btn [keycode: [#"k"] action: func [f v] [append log reduce ['key v]]]
        win/pane: reduce [keyed] show win)");
    headless_inject(main_window, raw_input(RAW_FOCUS_IN));
    headless_inject(main_window, raw_char('k'));
    headless_inject(main_window, raw_char('j'));
    drain();
    EXPECT_EQ(eval_script("log"), "[key #\"k\"]");
}

TEST_F(Popups, APressOutsideTheDirtyFocalFaceUnfocusesIt) {
    eval_script(R"(ev: none
        field: make face [offset: 100x100 size: 60x20 text: "typed" data: 'mine
            dirty?: true flags: [on-unfocus] action: func [f v] [append log reduce ['unfocus v]]]
        append win/pane field show win
        system/lumo/focal-face: field system/lumo/caret: field/text)");
    click(main_window, 110, 105);
    drain();
    EXPECT_EQ(eval_script("reduce [same? system/lumo/focal-face field log]"), "[true []]")
        << "a press inside keeps the focus";
    click(main_window, 20, 20);
    drain();
    EXPECT_EQ(eval_script("reduce [system/lumo/focal-face system/lumo/caret field/dirty? log]"),
              "[none none false [unfocus mine \"btn\" down \"btn\" up]]");
}

// A drop-down in a window too small to hold its list. With an action,
// TEXT's init gave a drop-down the hot feel, so it never opened. Its list is
// a window of its own below the face, so the small window does not clip it;
// the list's own loop ends at the pick or at a press outside, and the
// window's loop goes on until the window closes.
class DropDown : public Popups {
protected:
    void SetUp() override {
        alarm(60);  // a list whose pick never comes would wait for ever
        Popups::SetUp();
        ASSERT_EQ(test_support::bind_popup_input(), "none");
        // Its window is the only one, so that the loop ends when it closes.
        ASSERT_EQ(eval_script("unlumo/only win dwin: layout [at 20x20 dd: drop-down data [\"x\" \"y\" \"z\"] [append log value]]"
                              " dwin/offset: 0x0 lumo/new dwin none"),
                  "none");
        drop_queued_events();
        window = window_of("dwin");
        ASSERT_NE(window, 0u);
    }
    void TearDown() override {
        Popups::TearDown();
        alarm(0);
    }
    // Serves events until the drop-down's window closes; answers what wait answered.
    static std::string serve_until_closed() { return eval_script("port? wait 10"); }

    uint32_t window = 0;
};

TEST_F(DropDown, APickSetsTextAndDataRunsTheActionAndTheWindowGoesOn) {
    EXPECT_EQ(eval_script("reduce [dd/text same? dd/feel svvf/dropdown dwin/size/y < (dd/offset/y + dd/size/y + 64)]"),
              "[\"x\" true true]");
    eval_script("dd/action: func [f v] [append log v inject-input dwin [close]]"
                " feed: [[click (as-pair 10 2 + (dd/list/iter/size/y * 3 / 2))]]");
    click(window, 30, 30);
    EXPECT_EQ(serve_until_closed(), "true");
    EXPECT_EQ(eval_script("reduce [dd/text first dd/data log empty? system/lumo/pop-list found? find screen/pane dwin]"),
              "[\"y\" \"y\" [\"y\"] true false]")
        << "the window stayed open after the pick, until its close";
    EXPECT_EQ(eval_script("reduce [dd/list/size dd/list/offset = ((screen-offset? dd) + as-pair 0 dd/size/y)]"),
              "[100x64 true]");
}

TEST_F(DropDown, APressOutsideTheListClosesItWithoutAPick) {
    eval_script("insert-event-func away: func [face event] ["
                " if all [event/type = 'active same? event/face dd/list] [inject-input dwin [click 130x5 close]]"
                " event]");
    click(window, 30, 30);
    EXPECT_EQ(serve_until_closed(), "true");
    EXPECT_EQ(eval_script("remove-event-func :away reduce [dd/text log empty? system/lumo/pop-list]"),
              "[\"x\" [] true]");
}

}  // namespace
