/*
 * Calls the native that stores a browser command directly, without an evaluator, and reads back
 * the previous command that each call answers.
 */
#include "runtime/natives/host.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/memory.h"

namespace {

std::string text_of(const Value& v) {
    const Series* s = series_of(v);
    // The text runs from the value's own index to the tail and is not taken as zero-terminated.
    return std::string(reinterpret_cast<const char*>(bytes_at(s, index_of(v))), s->tail - index_of(v));
}

Value text(const char* t, uint8_t type = T_STRING) {
    Value v;
    set_string(&v, t, static_cast<uint32_t>(std::char_traits<char>::length(t)));
    v.type = type;
    return v;
}

// set-browser-path is unset once start-up is over, so its contract is held here.
Value set_browser_path(const Value& path) {
    Value args[1] = {path};
    Cursor none{nullptr, 0};
    return *native_set_browser_path(args, none);
}

TEST(BrowserPath, AnswersThePreviousCommandAsAFile) {
    // The stored command outlives a call, so it is cleared first to give a known start whatever
    // ran before.
    set_browser_path(*none_value);
    EXPECT_EQ(set_browser_path(text("firefox %1")).type, T_NONE) << "nothing stored at first";
    const Value previous = set_browser_path(text("/usr/bin/browser", T_FILE));
    ASSERT_EQ(previous.type, T_FILE) << "a stored command comes back as a file";
    EXPECT_EQ(text_of(previous), "firefox %1");
    EXPECT_EQ(text_of(set_browser_path(text(""))), "/usr/bin/browser") << "an empty value clears it";
    EXPECT_EQ(set_browser_path(*none_value).type, T_NONE);
}

}  // namespace
