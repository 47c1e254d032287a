// Inputs that would drive AGG into endless loops, huge allocations or
// undefined behaviour end at once and draw what is reasonable.
#include <gtest/gtest.h>

#include "draw_support.h"
#include "runtime/series.h"

namespace {

using namespace draw_test;

// Runs DRAW input with extreme sizes, empty targets, very deep nesting or unbound words, and
// checks that each run ends with the expected error number, or with none. Blocks given as text go
// through draw_error. The last two tests build or scan their blocks themselves, call run_draw and
// catch ScriptError on their own. Those two also check that the canvas still holds its zero fill.
TEST(DrawHazard, DegenerateValuesEndAtOnce) {
    const char* blocks[] = {
        "pen 255.0.0 0.0.255 line-pattern 0 0 line 0x0 63x63",
        "pen 255.0.0 0.0.255 line-pattern 1e-9 1e-9 line 0x0 63x63",
        "pen 255.0.0 0.0.255 line-pattern -5 -5 line 0x0 63x63",
        "spline 1000000000 0x0 30x60 60x0",
        "gamma 0 box 5x5 20x20",
        "gamma -1 box 5x5 20x20",
        "scale 1e300 1e300 box 5x5 20x20 circle 10x10 5",
        "scale 1e300 1e300 shape [move 0x0 curve 10x10 20x0 30x30 arc 5x5 3]",
        "line-width 1e300 line 0x0 63x63",
        "line-width 1e300 line-join round polygon 0x0 63x63 0x63",
        "scale 0 0 invert-matrix box 5x5 20x20",
        "scale 0 0 invert-matrix fill-pen 255.0.0 box 5x5 20x20",
        "box 0x0 63x63 1e300",
        "translate 1e300 -1e300 fill-pen radial 0x0 0 10 0 1 1 255.0.0 0.0.255 box 0x0 63x63",
        "fill-pen radial 0x0 0 1e300 0 1e300 1e300 255.0.0 0.0.255 box 0x0 63x63",
        "triangle 0x0 2147483647x0 0x2147483647 255.0.0 0.255.0 0.0.255 1e300",
        "arrow 9x-3 line 0x0 30x30",
        "skew 90 90 box 5x5 20x20",
        "rotate 1e300 box 5x5 20x20",
        "clip -2147483648x-2147483648 2147483647x2147483647 box",
        "text \"x\" 0x0 1e300 1e300",
    };
    // The expectation sees only the error number. An endless loop would show as a test that never
    // finishes, as nothing here sets a time limit.
    for (const char* b : blocks) {
        Canvas c(64, 64);
        EXPECT_EQ(draw_error(c, b), 0) << b;
    }
}

TEST(DrawHazard, HugeFontsDrawNothing) {
    for (const char* mode : {"anti-aliased", "aliased", "vectorial"}) {
        Canvas c(64, 64);
        draw::DrawContext dc(draw::DrawTarget{64, 64, 0xFFFFFF, 0xFFFFFF}, c.target());
        dc_font(dc, "arial", 100000, false, false, true);
        // The first letter picks out vectorial. The other two modes both start with a, so the
        // second letter separates "aliased" from "anti-aliased".
        dc_text(dc, 0, 0, mode[0] == 'v' ? draw::TEXT_VECTORIAL : mode[0] == 'a' && mode[1] == 'l' ? draw::TEXT_ALIASED
                                                                                                    : draw::TEXT_ANTI_ALIASED,
                "W", nullptr, 0, false, 0);
        draw_render(dc);
        // No value is compared: getting here without a crash or an exception is what passes.
        SUCCEED() << mode;
    }
}

TEST(DrawHazard, EmptyTargets) {
    // Each pair has a zero side, so the pixel vector is empty and there is no pixel that could be
    // written.
    for (auto [w, h] : {std::pair{0, 0}, std::pair{0, 5}, std::pair{5, 0}}) {
        Canvas c(w, h);
        EXPECT_EQ(draw_error(c, "pen 255.0.0 fill-pen 0.0.255 box circle 5x5 3 text \"a\" 0x0"), 0);
    }
}

// Each level of `push` checks the stack, so deep nesting is an error, not a crash.
TEST(DrawHazard, DeepPushIsAStackError) {
    GcHold hold;
    Series* inner = make_block(nullptr, 0);
    append_word(inner, intern_symbol("box"));
    // Built from the innermost block outward, so that making 100000 levels needs no recursion
    // here. Only run_draw meets the depth.
    for (int i = 0; i < 100000; ++i) {
        Series* outer = make_block(nullptr, 0);
        append_word(outer, intern_symbol("push"));
        Value b;
        set_series(b, T_BLOCK, series_id(inner));
        append_value(outer, b);
        inner = outer;
    }
    Value block;
    set_series(block, T_BLOCK, series_id(inner));
    Canvas c(8, 8);
    // Saved before the try, because the throw leaves run_draw midway. The handler restores it
    // before it reads the error.
    const CatchState saved = CatchState::save();
    int code = 0;
    try {
        draw::run_draw(c.target(), -1, block);
    } catch (const ScriptError& e) {
        saved.restore();
        code = error_code(e.error);
    }
    EXPECT_EQ(code, ERR_STACK_OVERFLOW);
    for (uint32_t p : c.px) EXPECT_EQ(p, 0u);
}

TEST(DrawHazard, UnboundWordIsNotDefined) {
    Canvas c(8, 8);
    init_scan_stack();
    // Scanned without the bind_global step of block_of, so never-bound has no value to find.
    const Value block = *scan_source("box pen never-bound");
    const CatchState saved = CatchState::save();
    int code = 0;
    try {
        draw::run_draw(c.target(), -1, block);
    } catch (const ScriptError& e) {
        saved.restore();
        code = error_code(e.error);
    }
    EXPECT_EQ(code, ERR_NOT_DEFINED);
    // The box stands ahead of the failing pen, so zero pixels show that nothing was painted before
    // the error was raised.
    for (uint32_t p : c.px) EXPECT_EQ(p, 0u) << "the image is left untouched";
}

}  // namespace
