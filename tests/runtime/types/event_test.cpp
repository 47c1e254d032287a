/*
 * Checks how an event's packed fields are read by path, by ordinal and by pick, and how events
 * compare, are made and refuse changes. Each row runs one action through event_type_dispatch, and
 * its answer or error number is compared as text. Words such as the field names come from the boot
 * word table, which EventWords fills before the rows are built and restores afterwards.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "runtime/context.h"
#include "runtime/datatypes.h"
#include "runtime/symbols.h"
#include "support/series_args.h"

namespace {

using namespace series_args;

// The event type whose type field reads "key"; the key field is answered for it and is none for
// type 0.
constexpr uint8_t KEY = 5;

Value event(uint8_t type, uint8_t key_char, uint8_t key_word, int16_t x, int16_t y, uint32_t time, uint8_t modifiers) {
    Value e;
    set_event(e, type, key_char, key_word, 0, x, y, time, modifiers);
    return e;
}

// The frame is taken by value, so putting the event into cell 0 leaves the row's own arguments as
// they were.
std::string run(const Value& e, int action, Args a = Args()) {
    a.at(0, e);
    return outcome([&] { return event_type_dispatch(a.cell, action); });
}

// The boot words the event fields are named by, for the length of a test.
struct EventWords {
    // Each number is an index into boot_word_symbols, and the name is what that slot stands for
    // during the test.
    static constexpr struct {
        uint32_t n;
        const char* name;
    } words[] = {{216, "pane"},  {235, "type"},    {236, "time"}, {237, "offset"},      {238, "shift"},
                 {239, "control"}, {240, "face"}, {246, "key"},  {253, "double-click"}};
    uint32_t saved[std::size(words)];
    EventWords() {
        for (size_t i = 0; i < std::size(words); i++) {
            // The old symbol must be read before the slot is overwritten, or the destructor would
            // have nothing to put back.
            saved[i] = boot_word_symbols[words[i].n];
            boot_word_symbols[words[i].n] = intern_symbol(words[i].name);
        }
    }
    ~EventWords() {
        for (size_t i = 0; i < std::size(words); i++) boot_word_symbols[words[i].n] = saved[i];
    }
};

TEST(Event, Fields) {
    const EventWords names;
    const Value key_a = event(KEY, 'a', 0, 10, 20, 1234, EVENT_SHIFT);
    // A character of 0 makes the key number count: 1 is the first face word, "pane". The negative
    // offsets check that both halves are read as signed.
    const Value key_word = event(KEY, 0, 1, -3, -4, 0, EVENT_CONTROL | EVENT_DOUBLE_CLICK);
    // Carries a character although its type is not a key event, so the key must come from the type
    // check and not from the character alone.
    const Value down = event(0, 'a', 0, 0, 0, 0, 0);
    // In a path, an unset third cell means reading; any value there is an attempt to change the
    // event, error 311. Pick counts from 1, with false standing for the second field. The equal
    // row differs from key_a in the shift bit alone, so the modifiers take no part in equality,
    // while the time does.
    const struct {
        const char* name;
        Value e;
        int action;
        Args args;
        const char* answer;
    } rows[] = {
        {"the key of a character key", key_a, A_PATH, Args().at(1, word("key")).at(2, unset_cell()), "#\"a\""},
        {"the type word", key_a, A_PATH, Args().at(1, word("type")).at(2, unset_cell()), "key"},
        {"the offset, x low and y high", key_a, A_PATH, Args().at(1, word("offset")).at(2, unset_cell()), "10x20"},
        {"negative offsets", key_word, A_THIRD, Args(), "-3x-4"},
        {"shift from bit 16", key_a, A_PATH, Args().at(1, word("shift")).at(2, unset_cell()), "true"},
        {"control from bit 32", key_word, A_SIXTH, Args(), "true"},
        {"double-click from bit 64", key_word, A_PICK, Args().at(1, integer(8)), "true"},
        {"a key word names a face word", key_word, A_SECOND, Args(), "pane"},
        {"no key outside key events", down, A_SECOND, Args(), "none"},
        {"the time", key_a, A_FOURTH, Args(), "1234"},
        {"no window record: no face", key_a, A_SEVENTH, Args(), "none"},
        {"pick by logic false is the key", key_a, A_PICK, Args().at(1, logic_value(false)), "#\"a\""},
        {"pick past the fields is none", key_a, A_PICK, Args().at(1, integer(9)), "none"},
        {"a path by number", key_a, A_PATH, Args().at(1, integer(4)).at(2, unset_cell()), "1234"},
        {"events cannot be changed", key_a, A_PATH, Args().at(1, word("time")).at(2, integer(0)), "error 311"},
        {"an unknown field", key_a, A_PATH, Args().at(1, word("size")).at(2, unset_cell()), "error 311"},
        {"equal by payload", key_a, A_EQUAL, Args().at(1, event(KEY, 'a', 0, 10, 20, 1234, 0)), "true"},
        {"another time differs", key_a, A_EQUAL, Args().at(1, event(KEY, 'a', 0, 10, 20, 1, 0)), "false"},
        {"not equal to another datatype", key_a, A_NOT_EQUAL, Args().at(1, integer(1)), "true"},
        {"make gives a down event", key_a, A_MAKE, Args().at(1, block("")), "down"},
        {"to is not served", key_a, A_TO, Args().at(1, block("")), "error 312"},
    };
    for (const auto& r : rows) {
        std::string got = run(r.e, r.action, r.args);
        // Make answers an event, not a field, so the action is run again for its value and the
        // first field, the type, is read from that.
        if (r.action == A_MAKE) {
            Args a = r.args;
            a.at(0, r.e);
            Value made = *event_type_dispatch(a.cell, A_MAKE);
            got = run(made, A_FIRST);
        }
        EXPECT_EQ(got, r.answer) << r.name;
    }
}

}  // namespace
