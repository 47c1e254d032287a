/*
 * Tests the flag SERIES_SOLE_BODY, which lets a function take a literal block as its own instead
 * of copying it. The first test runs mark_sole_bodies over scanned code and lists the marked
 * blocks, then writes the code as an image part and lists them again after reading it back. The
 * second sets the flag by hand and makes two functions from the same blocks, to show that only the
 * first may keep them.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/context.h"
#include "runtime/prescanned.h"
#include "runtime/scan.h"
#include "support/eval_world.h"

namespace {

using test_support::show;

class SoleBodies : public test_support::EvalWorld {};

// The blocks marked as sole bodies at any depth of `s`, molded, in order.
std::string marked_blocks(const Series* s) {
    // A marked block comes before the marked ones inside it, and unmarked blocks are searched too.
    // The flag of `s` itself is not reported. The recursion needs blocks that don't contain
    // themselves, as is the case for scanned source.
    std::string out;
    for (uint32_t i = 0; i < s->tail; i++) {
        const Value& v = *block_at(s, i);
        if (!is_block_type(v.type)) continue;
        if (series_of(v)->flags & SERIES_SOLE_BODY) out += (out.empty() ? "" : " ") + show(v);
        const std::string inner = marked_blocks(series_of(v));
        if (!inner.empty()) out += (out.empty() ? "" : " ") + inner;
    }
    return out;
}

TEST_F(SoleBodies, AreTheLiteralsOfFunctionsMadeInCodeThatRunsOnce) {
    const struct {
        const char* name;
        const char* code;
        const char* marked;
    } rows[] = {
        {"a func's spec and body", "f: func [a] [a + 1]", "[a] [a + 1]"},
        {"does, has and function build their own spec", "d: does [1] h: has [x] [2] g: function [a] [y] [3]",
         "[1] [2] [3]"},
        {"in the objects the code makes", "o: context [f: func [a] [b]] p: make object! [d: does [2]]",
         "[a] [b] [2]"},
        {"in objects made from prototypes, not from datatypes",
         "p: make proto [f: does [1]] q: make a/b [g: does [2]] r: make block! [h: does [3]]", "[1] [2]"},
        {"the specs of natives and actions", "a: native [x [integer!]] b: action [\"Doc.\" y]", "[x [integer!]] [\"Doc.\" y]"},
        {"in the bodies of use and do bind", "use [x] [f: func [a] [x]] use y [d: does [y]] do bind [g: does [1]] o",
         "[a] [x] [y] [1]"},
        {"a use or do bind without its block", "use [x] body d: does [1] do bind b o", "[1]"},
        {"a function's body may run again", "f: func [] [g: func [a] [b]]", "[] [g: func [a] [b]]"},
        {"so may an object made there", "f: does [context [g: does [1]]]", "[context [g: does [1]]]"},
        {"and a loop's or a condition's body", "loop 2 [f: does [1]] if x [g: does [2]]", ""},
        {"a block of data", "b: [func [a] [b]] c: [context [d: does [1]]]", ""},
        {"a maker without its blocks", "f: func [a] body g: does", ""},
        {"the block after a maker's blocks", "f: does [1] [2]", "[1]"},
    };
    init_scan_stack();
    for (const auto& row : rows) {
        const Value code = *scan_source(row.code);
        // The global keeps the scanned block reachable while the calls below allocate.
        set_global("sole-bodies-code", code);
        Series* s = series_of(code);
        mark_sole_bodies(s);
        EXPECT_EQ(marked_blocks(s), row.marked) << row.name << ": " << row.code;

        // The marks must survive the image format, so the same list is expected of the block read
        // back. The reader points into `part`, which therefore has to outlive it.
        std::string part;
        ASSERT_TRUE(write_image_part(part, code)) << row.code;
        ImageReader r{reinterpret_cast<const uint8_t*>(part.data()),
                      reinterpret_cast<const uint8_t*>(part.data() + part.size())};
        EXPECT_EQ(marked_blocks(series_of(*read_image_part(r))), row.marked) << row.name << ", read back";
    }
}

TEST_F(SoleBodies, TheFirstFunctionKeepsTheBlocksAndASecondCopiesThem) {
    Series* s = code("[a] [a + 1]");
    const Value spec = *block_at(s, 0), body = *block_at(s, 1);
    // Sets the marks that mark_sole_bodies would give to the literals of `func [a] [a + 1]`.
    series_of(spec)->flags |= SERIES_SOLE_BODY;
    series_of(body)->flags |= SERIES_SOLE_BODY;
    // The order matters: `f` is made first and takes the very blocks, `g` finds them taken and has
    // to copy.
    set_global("f", *make_function(spec, body, global_context));
    set_global("g", *make_function(spec, body, global_context));
    const Value f = get_global("f"), g = get_global("g");
    EXPECT_EQ(func_spec(f), spec.w1);
    EXPECT_EQ(func_body(f), body.w1);
    // Running `f` both before and after `g` shows that neither disturbs the other's argument: 1 +
    // 1, 10 + 1 and 2 + 1 give 2, 11 and 3.
    EXPECT_NE(func_body(g), body.w1);
    // The copy was made of a block bound to the first function's frame.
    EXPECT_EQ(show(run("reduce [f 1 g 10 f 2]")), "[2 11 3]");
}

}  // namespace
