// Raw window input through the window procedure to queued events, and queued
// events through `do` to the faces' feels, in the booted system with
// headless windows: the input is injected as the display would deliver it.
#include <gtest/gtest.h>

#include <string>

#include "graphics/face_font.h"
#include "graphics/window_proc.h"
#include "support/headless_window.h"

namespace {

using test_support::global_value;
using test_support::raw_input;

// Each test gets a fresh 200x100 window holding faces A (10x10, 40x40) and B
// (60x10, 40x40) whose feels log into `log`; the queue starts empty.
class Events : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(eval_script(R"(
            log: copy []
            logger: make face/feel [
                engage: func [f a e] [append log reduce [f/text a e/offset]]
                over: func [f into? o] [append log reduce [f/text either into? ['over] ['away]]]
            ]
            a: make face [offset: 10x10 size: 40x40 text: "A" feel: logger]
            b: make face [offset: 60x10 size: 40x40 text: "B" feel: logger]
            win: make face [offset: 0x0 size: 200x100 pane: reduce [a b]]
            screen: system/lumo/screen-face
            screen/feel: make screen/feel [detect: none]
            append screen/pane win show screen
            system/lumo/focal-face: system/lumo/caret: none
            ev: none
            none)"),
                  "none");
        record = test_support::open_window_record(window_face());
        ASSERT_NE(record, nullptr);
        window = rec_handle(record);
        ASSERT_NE(headless_window(window), nullptr);
        test_support::drop_queued_events();
    }
    void TearDown() override { eval_script("remove find screen/pane win show screen"); }

    static Value window_face() { return *global_value("win"); }

    void inject(const RawInput& in) { headless_inject(window, in); }

    // The queued events as [type offset key shift control double-click] rows.
    std::string queued() {
        std::string out;
        Value e;
        while (take_event(e)) {
            set_global("ev", e);
            out += eval_script("reduce [ev/type ev/offset ev/key ev/shift ev/control ev/double-click]");
        }
        return out;
    }
    // Runs every queued event through `do`, as the event loop does; answers the log.
    std::string dispatched() {
        test_support::dispatch_queued_events();
        return eval_script("log");
    }
    static void set_global(const char* name, const Value& v) { *global_value(name) = v; }

    Record record = nullptr;
    uint32_t window = 0;
};

TEST_F(Events, ButtonsCaptureAndDoubleClicks) {
    struct Case {
        const char* name;
        std::vector<RawInput> input;
        const char* events;
    };
    const Case cases[] = {
        {"a double click flags its second down",
         {raw_input(RAW_BUTTON_DOWN, 5, 6), raw_input(RAW_BUTTON_UP, 5, 6), raw_input(RAW_BUTTON_DOWN, 6, 6), raw_input(RAW_BUTTON_UP, 6, 6)},
         "[down 5x6 none false false false][up 5x6 none false false false]"
         "[down 6x6 none false false true][up 6x6 none false false false]"},
        {"the right button while the left is held posts nothing",
         {raw_input(RAW_BUTTON_DOWN, 30, 7), raw_input(RAW_BUTTON_DOWN, 31, 7, 3), raw_input(RAW_BUTTON_UP, 31, 7, 3),
          raw_input(RAW_BUTTON_UP, 32, 7)},
         "[down 30x7 none false false false][up 32x7 none false false false]"},
        {"leaving the window while dragging posts up, then inactive",
         {raw_input(RAW_BUTTON_DOWN, 90, 8), raw_input(RAW_FOCUS_OUT, 95, 9)},
         "[down 90x8 none false false false][up 95x9 none false false false]"
         "[inactive 0x0 none false false false]"},
        {"a frame drag posts one resize when it ends",
         {raw_input(RAW_SIZE_MOVE_START), raw_input(RAW_RESIZED, 210, 100), raw_input(RAW_RESIZED, 220, 100), raw_input(RAW_SIZE_MOVE_END)},
         "[resize 0x0 none false false false]"},
    };
    for (const Case& c : cases) {
        inject(raw_input(RAW_FOCUS_IN));
        queued();
        for (const RawInput& in : c.input) inject(in);
        EXPECT_EQ(queued(), c.events) << c.name;
    }
}

// The window face's own size and offset carry flags of the face's fields;
// showing it again unchanged must not resize or move its window (a pop-up
// that closes on outside events would close at once).
TEST_F(Events, ShowingAnUnchangedWindowFacePostsNoResizeOrMove) {
    eval_script("show win");
    EXPECT_EQ(queued(), "");
}

TEST_F(Events, WheelAndKeys) {
    RawInput notch = raw_input(RAW_WHEEL);
    notch.amount = -1;
    inject(notch);
    notch.modifiers = RAW_CONTROL;
    inject(notch);
    RawInput del = raw_input(RAW_KEY, 0, 0, 0, RAW_SHIFT);
    del.key = KEY_DELETE;
    inject(del);
    EXPECT_EQ(queued(),
              "[scroll-line 0x-3 none false false false][scroll-page 0x-1 none false true false]"
              "[key 0x0 #\"^~\" true false false]");
}

TEST_F(Events, AFontNameKeepsItsFirst31Characters) {
    const std::string name(40, 'x');
    eval_script(("lf: make face/font [name: \"" + name + "\" size: 12]").c_str());
    const FontCacheEntry* entry = get_font(nullptr, *global_value("lf"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->name, name.substr(0, 31));
}

TEST_F(Events, FeelsSeeTheDispatch) {
    struct Case {
        const char* name;
        const char* setup;
        std::vector<RawInput> input;
        const char* log;
    };
    const Case cases[] = {
        // Offsets are relative to A inside its edge (2x2); B still gets over.
        {"a press on A released on B: down, away, up relative to A", "",
         {raw_input(RAW_BUTTON_DOWN, 20, 20), raw_input(RAW_MOTION, 70, 20), raw_input(RAW_BUTTON_UP, 70, 20)},
         "[\"A\" down 8x8 \"B\" over \"A\" away 58x8 \"A\" up 58x8]"},
        {"a move with nothing engaged calls over", "", {raw_input(RAW_MOTION, 20, 20), raw_input(RAW_MOTION, 70, 20)},
         "[\"A\" over \"A\" away \"B\" over]"},
        {"an up with nothing engaged is dropped", "", {raw_input(RAW_BUTTON_DOWN, 150, 50), raw_input(RAW_BUTTON_UP, 20, 20)},
         "[]"},
        // The pressed window gets the drag's moves and release wherever they are.
        {"a drag released left of the window: away, up, and then no longer engaged", "",
         {raw_input(RAW_BUTTON_DOWN, 20, 20), raw_input(RAW_MOTION, -30, 20), raw_input(RAW_BUTTON_UP, -30, 20),
          raw_input(RAW_MOTION, 20, 20)},
         "[\"A\" down 8x8 \"A\" away -42x8 \"A\" up -42x8 \"A\" over]"},
        {"a right drag released right of the window: away, alt-up", "",
         {raw_input(RAW_BUTTON_DOWN, 20, 20, 3), raw_input(RAW_MOTION, 250, 120), raw_input(RAW_BUTTON_UP, 250, 120, 3)},
         "[\"A\" alt-down 8x8 \"A\" away 238x108 \"A\" alt-up 238x108]"},
        {"with nothing engaged a point outside the window finds no face", "",
         {raw_input(RAW_MOTION, -5, 20), raw_input(RAW_BUTTON_UP, -5, 20), raw_input(RAW_MOTION, 20, 120)}, "[]"},
        {"a screen detect answering none swallows every event",
         "screen/feel: make screen/feel [detect: func [f e] [none]]",
         {raw_input(RAW_BUTTON_DOWN, 20, 20), raw_input(RAW_MOTION, 70, 20), raw_input(RAW_BUTTON_UP, 70, 20)}, "[]"},
    };
    for (const Case& c : cases) {
        eval_script("clear log screen/feel: make screen/feel [detect: none]");
        eval_script(c.setup);
        inject(raw_input(RAW_FOCUS_IN));
        inject(raw_input(RAW_MOTION, 199, 99));
        dispatched();
        eval_script("clear log");
        for (const RawInput& in : c.input) inject(in);
        EXPECT_EQ(dispatched(), c.log) << c.name;
    }
}

TEST_F(Events, KeysNeedACaretScrollsDoNot) {
    eval_script("logger/engage: func [f a e] [append log reduce [f/text a]] system/lumo/focal-face: b");
    inject(raw_input(RAW_FOCUS_IN));
    dispatched();
    eval_script("clear log");
    RawInput key = raw_input(RAW_CHAR);
    key.key = 'q';
    inject(key);
    RawInput notch = raw_input(RAW_WHEEL);
    notch.amount = 1;
    inject(notch);
    EXPECT_EQ(dispatched(), "[\"B\" scroll-line]");
    eval_script("clear log system/lumo/caret: b/text");
    inject(key);
    EXPECT_EQ(dispatched(), "[\"B\" key]");
}

TEST_F(Events, RateFacesAreEngagedByTheirIntervals) {
    eval_script(R"(
        ticks: make block! 0
        ticker: make face/feel [engage: func [f a e] [if a = 'time [append ticks f/text]]]
        foreach [label per-second] ["ten" 10 "one" 1 "every" 0] [
            append win/pane make face [offset: 0x60 size: 5x5 text: label rate: per-second feel: ticker]
        ]
        show win)");
    // Two seconds of time events, 20 ms apart, as the window's timer posts
    // them; each is handled before the next (a queued one would be replaced).
    const uint32_t start = lumo_tick();
    for (uint32_t n = 1; n <= 100; n++) {
        post_event(record, EV_TIME, 0, 0, 0, 0, 0, start + 20 * n);
        dispatched();
    }
    // One queued before the last was handled carries an older time: not due.
    post_event(record, EV_TIME, 0, 0, 0, 0, 0, start + 20 * 50);
    dispatched();
    auto count = [](const char* name) {
        return std::stoi(eval_script((std::string("length? remove-each t copy ticks [t <> \"") + name + "\"]").c_str()));
    };
    EXPECT_NEAR(count("ten"), 20, 1);
    EXPECT_NEAR(count("one"), 2, 1);
    EXPECT_EQ(count("every"), 100);
    eval_script("clear skip win/pane 2 show win");
}

}  // namespace
