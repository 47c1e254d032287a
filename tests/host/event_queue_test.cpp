/*
 * Queues events and takes them back out as cells, checking the packed fields, the merging of time
 * events and the activity flag. Queue and flag are shared by the whole process, so each test first
 * brings them to a known state.
 */
#include "host/event_queue.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/memory.h"

namespace {

// Empties the queue at both ends of a test, so that no event passes from one test to another.
struct Drained {
    Drained() { drain(); }
    ~Drained() { drain(); }
    static std::vector<Value> drain() {
        std::vector<Value> out;
        Value v;
        while (take_event(v)) out.push_back(v);
        return out;
    }
};

TEST(EventQueue, TheCellCarriesEveryFieldWhereTheDatatypeReadsIt) {
    Drained d;
    // A key event in window 3 with shift and double-click; the low four
    // modifier bits are the cell's own and are dropped.
    queue_event(3, 5, 'a', 7, -2, 300, 16 | 64 | 0x0F, 123456);
    Value e;
    ASSERT_TRUE(take_event(e));
    EXPECT_EQ(e.type, T_EVENT);
    EXPECT_EQ(event_type(e), 5);
    EXPECT_EQ(event_key_char(e), 'a');
    EXPECT_EQ(event_key_word(e), 7);
    EXPECT_EQ(event_window(e), 3);
    EXPECT_EQ(event_x(e), -2);
    EXPECT_EQ(event_y(e), 300);
    EXPECT_EQ(event_time(e), 123456u);
    EXPECT_EQ(e.flags, 16 | 64);
    // x fills the low 16 bits and y the high 16: -2 is FFFE and 300 is 012C, together 012CFFFE.
    EXPECT_EQ(e.w2, (300u << 16) | 0xFFFEu);
    EXPECT_FALSE(take_event(e));
}

TEST(EventQueue, ANewTimeEventReplacesTheOldestQueuedOneAtTheEnd) {
    Drained d;
    queue_event(0, 8, 0, 0, 0, 0, 0, 1);  // time
    queue_event(0, 0, 0, 0, 5, 5, 0, 2);  // down
    queue_event(0, 8, 0, 0, 0, 0, 0, 3);  // time again
    queue_event(0, 8, 0, 0, 0, 0, 0, 4);
    // Of four queued events two remain: the down event and the latest time event, now behind it.
    EXPECT_EQ(queued_event_count(), 2u);
    const std::vector<Value> events = Drained::drain();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(event_type(events[0]), 0);
    EXPECT_EQ(event_type(events[1]), 8);
    EXPECT_EQ(event_time(events[1]), 4u);
}

TEST(EventQueue, ActivityIsAnsweredOnceAfterEachDispatch) {
    // Clears a flag that an earlier test may have left set.
    take_event_activity();
    EXPECT_FALSE(take_event_activity());
    set_event_activity();
    // Setting the flag twice still gives a single true answer, since it is not a counter.
    set_event_activity();
    EXPECT_TRUE(take_event_activity());
    EXPECT_FALSE(take_event_activity());
}

}  // namespace
