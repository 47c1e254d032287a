// The parse native runs the dialect under a catch frame of its own, so that
// a break, return or throw raised inside an action comes back as its result.
#include "runtime/natives/parse.h"

#include "runtime/catch_frame.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/parse.h"

namespace {

enum ParseArg { INPUT, RULES, ALL, CASE };

Value* run_parse(Value* args) {
    const Value& input = args[INPUT];
    const Value& rules = args[RULES];
    const uint32_t flags = (is_truthy(args[ALL]) ? PARSE_ALL : 0) | (is_truthy(args[CASE]) ? PARSE_CASE : 0);
    if (rules.type != T_BLOCK) {
        if (!is_string_type(input.type)) raise_type_words_error(ERR_EXPECT_SET, T_STRING, input.type);
        return parse_split(input, rules, flags);
    }
    if (input.type == T_LIST) raise_error(ERR_FEATURE_NA);
    if (!is_string_type(input.type) && !is_block_type(input.type))
        raise_type_words_error(ERR_EXPECT_SET, T_STRING, input.type);
    const int64_t end = parse_series(input, rules, flags, 0);
    return end >= 0 && end >= series_of(input)->tail ? true_value : false_value;
}

}  // namespace

Value* native_parse(Value* args, Cursor&) {
    const CatchState saved = CatchState::save();
    try {
        return run_parse(args);
    } catch (const ScriptError& e) {
        saved.restore();
        if (error_code(e.error) > 2) throw;
        *result_value = e.error;
        return result_value;
    }
}
