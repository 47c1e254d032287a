/*
 * Calls system_device directly with small argument frames and observes it through its event queue.
 * Modes set with CMD_SET_MODES decide which window messages and tray events are queued as blocks,
 * and A_PICK takes them out in order. The queue and the icons live outside the fixture, so SetUp
 * clears what an earlier test may have left. Blocks scanned for a call are protected from then
 * until TearDown.
 */
#include "host/devices/system.h"

#include <gtest/gtest.h>

#include <string>

#include "host/ports/port.h"
#include "runtime/catch_frame.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/scan.h"
#include "runtime/series.h"
#include "support/molded_cases.h"

namespace {

using test_support::molded;

// The device's commands run straight on it: the modes need only the pairs
// cell, and pick only the queue.
struct SystemPort : ::testing::Test {
    uint32_t depth = 0;
    void SetUp() override {
        init_system_port();
        // Taken before the first pairs() call, so that TearDown releases every block saved during
        // the test.
        depth = protect_depth();
        clear_queue();
        set_modes("tray: [remove my-icon remove other]");
    }
    void TearDown() override {
        clear_queue();
        restore_protect_depth(depth);
    }
    static Value pairs(const char* text) {
        Value block = *scan_source(text);
        // Protects the new block, which just local variables refer to, while later scans and
        // device calls allocate.
        save_value(block);
        return block;
    }
    static void run(int command, const Value& arg) {
        // The argument travels in slot 1 of the frame; the remaining slots hold placeholders.
        Value frame[4] = {*none_value, arg, *unset_value, *unset_value};
        system_device(frame, command);
    }
    static void set_modes(const char* text) { run(CMD_SET_MODES, pairs(text)); }
    // Builds a pair such as [winmsg: none], unsets its value and lets CMD_GET_MODES write the
    // answer into that same cell, which is then molded.
    static std::string get_mode(const char* word) {
        const Value p = pairs((std::string(word) + ": none").c_str());
        set_unset(*block_at(series_of(p), 1));
        run(CMD_GET_MODES, p);
        return molded(*block_at(series_of(p), 1));
    }
    // Takes the oldest event out of the queue, so repeated calls walk through it; an empty queue
    // gives "none".
    static std::string pick() {
        Value frame[4] = {*none_value, *unset_value, *unset_value, *unset_value};
        return molded(*system_device(frame, A_PICK));
    }
    static void clear_queue() {
        Value frame[4] = {*none_value, *unset_value, *unset_value, *unset_value};
        system_device(frame, A_CLEAR);
    }
    static int error_of(const char* text) {
        // An error leaves system_device by an exception, so the state saved here is put back
        // before the code is returned. 0 means that the modes were accepted.
        const CatchState saved = CatchState::save();
        try {
            set_modes(text);
        } catch (const ScriptError& e) {
            saved.restore();
            return error_code(e.error);
        }
        return 0;
    }
};

TEST_F(SystemPort, WatchedMessagesQueueEachTimeAndOnlyWhenWatched) {
    // The repeated 513 is kept once in the list, yet each posted 513 is queued. 600 is not watched
    // at this point and is dropped when it is posted.
    set_modes("winmsg: [513 514 513]");
    EXPECT_EQ(get_mode("winmsg"), "[513 514]");
    post_window_message(513, 1, 2);
    post_window_message(600, 0, 0);
    post_window_message(513, 3, 4);
    EXPECT_EQ(pick(), "[winmsg 513 1 2]");
    EXPECT_EQ(pick(), "[winmsg 513 3 4]");
    EXPECT_EQ(pick(), "none");
    // A single integer is taken as a list of one and replaces the earlier list.
    set_modes("winmsg: 600");
    EXPECT_EQ(get_mode("winmsg"), "[600]");
    // The modes come evaluated: none is the value, not the word.
    const Value none_pair = pairs("winmsg: none");
    set_none(*block_at(series_of(none_pair), 1));
    run(CMD_SET_MODES, none_pair);
    EXPECT_EQ(get_mode("winmsg"), "[]");
    post_window_message(600, 0, 0);
    EXPECT_EQ(pick(), "none");
}

TEST_F(SystemPort, TheFixedModesAnswer) {
    EXPECT_EQ(get_mode("window"), "0");
    EXPECT_EQ(get_mode("endian"), "little");
    EXPECT_EQ(get_mode("tray"), "none");
    EXPECT_EQ(get_mode("system-modes"), "[window winmsg tray endian]");
}

TEST_F(SystemPort, TrayIconsKeepTheirIdsAcrossChanges) {
    set_modes(R"(tray: [add my-icon [help: "Hi" menu: [open: "Open" bar quit: "Quit"]] add other []])");
    // Ids count from 1 in the order the icons came.
    const Value quit = *block_at(series_of(pairs("quit")), 0);
    // my-icon has id 1 and other has id 2. No icon has id 9, so that event leaves nothing in the
    // queue.
    post_tray_event(1, "menu", &quit);
    post_tray_event(2, "activate", nullptr);
    post_tray_event(9, "activate", nullptr);
    EXPECT_EQ(pick(), "[tray my-icon menu quit]");
    EXPECT_EQ(pick(), "[tray other activate]");
    EXPECT_EQ(pick(), "none");
    // Adding a name again (in another case) changes the icon and keeps its id.
    set_modes(R"(tray: [add MY-ICON [help: "Changed"]])");
    post_tray_event(1, "activate", nullptr);
    EXPECT_EQ(pick(), "[tray my-icon activate]");
    set_modes("tray: [remove my-icon remove never-added]");
    post_tray_event(1, "activate", nullptr);
    EXPECT_EQ(pick(), "none");
    // A new icon takes a new id; closing the port empties the list.
    set_modes("tray: [add third []]");
    // Removing my-icon does not free its id: third gets 3 although just one other icon is left.
    post_tray_event(3, "activate", nullptr);
    EXPECT_EQ(pick(), "[tray third activate]");
    // The icon with id 2 was never removed by name, so its silence below shows that closing
    // emptied the list.
    run(CMD_CLOSE, *unset_value);
    post_tray_event(2, "activate", nullptr);
    EXPECT_EQ(pick(), "none");
}

TEST_F(SystemPort, BadModesAreInvalidArguments) {
    const char* rows[] = {
        "tray: [add my-icon]",
        "tray: [add my-icon \"spec\"]",
        "tray: [add [] []]",
        "tray: [remove]",
        "tray: [remove 1]",
        "tray: [show my-icon]",
        "tray: [\"add\"]",
        "tray: 1",
        "winmsg: [513 \"x\"]",
        "winmsg: \"513\"",
        "window: 1",
        "endian: 'big",
        "colour: 1",
    };
    for (const char* row : rows) EXPECT_EQ(error_of(row), ERR_INVALID_ARG) << row;
    // A rejected list leaves the watched messages as they were.
    set_modes("winmsg: [1 2]");
    // The 3 in front of the bad entry is not kept either: the list is taken whole or not at all.
    EXPECT_EQ(error_of("winmsg: [3 x]"), ERR_INVALID_ARG);
    EXPECT_EQ(get_mode("winmsg"), "[1 2]");
}

TEST_F(SystemPort, EscapeQueuesItsBlock) {
    queue_system_escape();
    EXPECT_EQ(pick(), "[escape]");
}

}  // namespace
