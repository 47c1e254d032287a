/*
 * Feeds typed terminal bytes to the key translator and compares the output with the console's
 * sequences. One helper does the feeding, with a fresh state for a single string or with a state
 * the caller keeps, so that a sequence can be split over several feeds. A shared counter records
 * each Escape callback.
 */
#include "platform/tty_keys.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int escapes;

std::string keys_of(const std::string& typed, TtyKeys* state = nullptr) {
    TtyKeys local;
    TtyKeys& k = state ? *state : local;
    std::string out;
    // The lambda captures nothing, so it counts in the file-level variable. A test that reads the
    // count sets it to 0 first.
    tty_keys_feed(k, reinterpret_cast<const uint8_t*>(typed.data()), typed.size(), out, [] { escapes++; });
    return out;
}

TEST(TtyKeys, TerminalKeysBecomeTheConsolesSequences) {
    struct Case {
        const char* name;
        std::string typed;
        std::string keys;
    } cases[] = {
        {"plain text passes", "ab 1", "ab 1"},
        {"DEL is backspace", "\x7f", "\b"},
        {"Delete is DEL", "\x1b[3~", "\x7f"},
        {"cursor keys pass", "\x1b[A\x1b[B\x1b[C\x1b[D", "\x1b[A\x1b[B\x1b[C\x1b[D"},
        {"application cursor keys", "\x1bOA\x1bOD", "\x1b[A\x1b[D"},
        {"Home in its three forms", "\x1b[H\x1bOH\x1b[7~\x1b[1~", "\x1b[1~\x1b[1~\x1b[1~\x1b[1~"},
        {"End in its three forms", "\x1b[F\x1bOF\x1b[8~\x1b[4~", "\x1b[4~\x1b[4~\x1b[4~\x1b[4~"},
        {"Insert, Page Up and Page Down pass", "\x1b[2~\x1b[5~\x1b[6~", "\x1b[2~\x1b[5~\x1b[6~"},
        {"function keys are dropped", "\x1b[15~\x1bOP", ""},
        {"keys with modifiers are dropped", "\x1b[1;5A" "x", "x"},
        {"Alt with a key is dropped", "\x1bx" "y", "y"},
        {"a control byte inside a sequence ends it", "\x1b[1\ra", "\ra"},
    };
    for (const Case& c : cases) EXPECT_EQ(keys_of(c.typed), c.keys) << c.name;
}

TEST(TtyKeys, TextBytesPassUnchanged) {
    EXPECT_EQ(keys_of("\xc3\xa9\xe2\x9c\x93"), "\xc3\xa9\xe2\x9c\x93") << "UTF-8 characters stay their bytes";
    EXPECT_EQ(keys_of("\xf0\x9f\x98\x80" "a"), "\xf0\x9f\x98\x80" "a");
    EXPECT_EQ(keys_of("\xe9" "a"), "\xe9" "a") << "a Latin-1 byte";
    EXPECT_EQ(keys_of("\xc3\x1b[D"), "\xc3\x1b[D") << "a key after a cut sequence is still a key";
}

TEST(TtyKeys, ALoneEscapeIsTheEscapeKey) {
    TtyKeys k;
    escapes = 0;
    EXPECT_EQ(keys_of("a\x1b", &k), "a");
    EXPECT_TRUE(tty_keys_waiting(k));
    EXPECT_TRUE(tty_keys_timeout(k)) << "nothing followed in time";
    EXPECT_FALSE(tty_keys_waiting(k));
    // The first ESC is reported through the callback and the second one starts the cursor key. The
    // timeout above takes no callback, so the count is 1 and not 2.
    EXPECT_EQ(keys_of("\x1b\x1b[A", &k), "\x1b[A") << "an ESC that another ESC follows";
    EXPECT_EQ(escapes, 1);
    keys_of("\x1b[1", &k);
    EXPECT_FALSE(tty_keys_timeout(k)) << "a sequence cut short is no Escape";
    // The timeout must also forget the unfinished sequence. Were it still pending, the b would be
    // read as part of it and not come out.
    EXPECT_EQ(keys_of("b", &k), "b");
}

}  // namespace
