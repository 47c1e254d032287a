// The text and output natives that make new series, under a collection at
// every allocation: a result the native forgot to keep is freed and shows
// as a wrong text or a collector fault.
#include "runtime/natives/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "runtime/natives/output.h"
#include "runtime/natives/reverse.h"
#include "runtime/series_types.h"
#include "support/eval_world.h"
#include "support/molded_cases.h"
#include "support/torture.h"

namespace {

using namespace test_support;

// Sets up the text natives, then turns on a collection at each allocation, so that a new series is
// only as safe as the native's own hold on it.
class TextTorture : public EvalWorld {
protected:
    void SetUp() override {
        EvalWorld::SetUp();
        for (int t = T_STRING; t <= T_TAG; t++) datatype_action_table[t] = series_type_dispatch;
        for (int t = T_BLOCK; t <= T_LIT_PATH; t++) datatype_action_table[t] = series_type_dispatch;
        // The detab case needs next and head to start behind the first character and then show the
        // whole string.
        action("next", "series", A_NEXT);
        action("head", "series", A_HEAD);
        native("detab", "string [any-string!] /size number [integer!]", native_detab);
        native("dehex", "value [any-string!]", native_dehex);
        native("enbase", "value [any-string!] /base base-value", native_enbase);
        native("debase", "value [any-string!] /base base-value", native_debase);
        native("to-hex", "value [integer!]", native_to_hex);
        native("form", "value", native_form);
        native("mold", "value /only /all /flat", native_mold);
        // Last in SetUp, so that the registrations above run without forced collections.
        torture.emplace();
    }
    void TearDown() override {
        // Leaves torture mode before the base class cleans up.
        torture.reset();
        EvalWorld::TearDown();
    }
    std::optional<TortureMode> torture;
};

TEST_F(TextTorture, NewSeriesSurviveACollectionAtEveryAllocation) {
    // With detab, columns start at 0 behind the x, so the two tabs become 4 + 4 = 8 spaces;
    // counted from the head the first would give only 3. In dehex %20 becomes a space, while %zz
    // is not hexadecimal and stays as written. The letter a is 97, hence 01100001 in base 2.
    // Molded text that contains quotes is shown in braces.
    check_molded_cases([this](const char* code) { return run(code); }, {
        {"detab counts columns from the index and keeps what stands before it", "head detab next \"x\t\ty\"", "\"x        y\""},
        {"dehex", "dehex \"a%20b%zz\"", "\"a b%zz\""},
        {"enbase in 64", "enbase \"abc\"", "\"YWJj\""},
        {"enbase in 16", "enbase/base \"abc\" 16", "\"616263\""},
        {"enbase in 2", "enbase/base \"a\" 2", "\"01100001\""},
        {"debase", "debase \"YWJj\"", "#{616263}"},
        {"to-hex", "to-hex 255", "#000000FF"},
        {"form of a block", "form [a \"b\" [c d]]", "\"a b c d\""},
        {"mold of a block", "mold [a \"b\"]", "{[a \"b\"]}"},
        {"mold/only of a block", "mold/only [a [b]]", "\"a [b]\""},
        {"mold/all", "mold/all [1 \"x\"]", "{[1 \"x\"]}"},
    });
}

}  // namespace
