// Lookup requests with a resolver of the test's own: a lookup blocks until
// the test lets it answer, so the order of answer and free is the test's.
#include "host/net/dns_requests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/event_loop.h"
#include "platform/resolver.h"

namespace {

std::mutex gate_lock;
std::condition_variable gate;
// The waiting lookup reads this under gate_lock; the two atomics below are polled by the test
// without the lock.
bool slow_released;
std::atomic<bool> slow_started;
std::atomic<bool> slow_answered;

// "slow" answers 1.1.1.1 once released; any other name 2.2.2.2 at once.
bool test_name_to_address(const std::string& name, uint32_t* address) {
    if (name == "slow") {
        // Set before blocking, so a test can wait until the lookup is really under way.
        slow_started = true;
        std::unique_lock<std::mutex> guard(gate_lock);
        // The condition is tested before sleeping, so a release that came earlier is not missed,
        // and a chance wakeup does not let the lookup through.
        gate.wait(guard, [] { return slow_released; });
        *address = 0x01010101;
        slow_answered = true;
        return true;
    }
    *address = 0x02020202;
    return name != "missing";
}

bool test_address_to_name(uint32_t, std::string* name) {
    *name = "reverse.invalid";
    return true;
}

class DnsRequests : public testing::Test {
protected:
    void SetUp() override {
        init_dns_requests();
        saved = set_resolver_functions({test_name_to_address, test_address_to_name});
        slow_released = false;
        slow_started = false;
        slow_answered = false;
    }
    void TearDown() override {
        // A lookup still held at the gate would otherwise never return; one test ends with such a
        // request pending.
        release_slow();
        set_resolver_functions(saved);
        // Goes through the whole id range, used or not, so the next test counts from 1 again.
        for (int id = 1; id <= 255; id++) free_dns_request(id);
    }
    static void release_slow() {
        std::lock_guard<std::mutex> guard(gate_lock);
        slow_released = true;
        gate.notify_all();
    }
    ResolverFunctions saved{};
};

TEST_F(DnsRequests, ASynchronousLookupAnswersAndLeavesNoRequest) {
    EXPECT_EQ(lookup_address_of_name("fast"), 0x02020202u);
    EXPECT_EQ(lookup_address_of_name("missing"), 0u);
    std::string name;
    EXPECT_TRUE(lookup_name_of_address(0x7F000005, &name));
    EXPECT_EQ(name, "reverse.invalid");
    EXPECT_EQ(dns_request_count(), 0u);
}

TEST_F(DnsRequests, AFreedRequestsLateAnswerIsIgnored) {
    const int id = new_dns_request();
    ASSERT_GT(id, 0);
    ASSERT_TRUE(start_forward_lookup(id, "slow"));
    while (!slow_started) run_loop(1);
    // Freed while its lookup is blocked: the request stops counting at once, though the answer is
    // still to come.
    free_dns_request(id);
    EXPECT_EQ(dns_request_count(), 0u);

    // The id is free again; the new request's answer must be its own.
    const int again = new_dns_request();
    // The same id is needed for this test, since only then could the late answer be taken for the
    // new request's.
    EXPECT_EQ(again, id);
    ASSERT_TRUE(start_forward_lookup(again, "fast"));
    wait_dns_request(again);
    release_slow();
    while (!slow_answered) run_loop(10);
    // The flag is set just before the lookup returns, so the loop gets some more turns in which
    // the late answer could arrive.
    for (int i = 0; i < 5; i++) run_loop(20);
    const Value answer = dns_result(again, false);
    ASSERT_EQ(answer.type, T_TUPLE);
    EXPECT_EQ(tuple_parts(answer)[0], 2);
    EXPECT_EQ(dns_request_count(), 1u);
}

TEST_F(DnsRequests, IdsAreTheLowestFreeAndEndAt255) {
    for (int want = 1; want <= 255; want++) ASSERT_EQ(new_dns_request(), want);
    // All 255 ids are taken, so the next request is refused with -1.
    EXPECT_EQ(new_dns_request(), -1);
    free_dns_request(200);
    EXPECT_EQ(new_dns_request(), 200);
}

TEST_F(DnsRequests, AnAnswerIsGivenOnce) {
    const int id = new_dns_request();
    ASSERT_TRUE(start_forward_lookup(id, "fast"));
    // With true the call waits for the answer, so no separate wait is needed.
    EXPECT_EQ(dns_result(id, true).type, T_TUPLE);
    const Value second = dns_result(id, true);
    ASSERT_EQ(second.type, T_INTEGER);
    // The answer has been handed out, so -1 comes back in place of an address.
    EXPECT_EQ(as_integer(second), -1);
    const int pending = new_dns_request();
    ASSERT_TRUE(start_forward_lookup(pending, "slow"));
    const Value early = dns_result(pending, false);
    ASSERT_EQ(early.type, T_INTEGER);
    // With false the call does not wait, and -3 says that the lookup is still running.
    EXPECT_EQ(as_integer(early), -3);
}

}  // namespace
