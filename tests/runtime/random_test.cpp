/*
 * Recomputes draws independently of the generator: a 32-bit draw takes two steps of a linear
 * congruential recurrence and joins the upper halves of both. The generator keeps one global
 * state, so each test seeds it first and puts the saved state back at its end.
 */
#include "runtime/random.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The generator's own recurrence, written out for the first draws.
uint32_t expected_draw(uint32_t& state) {
    // From state 1 the two steps give 1103527590 and 2524885223. Their upper halves, 16838 and
    // 38526, join to 1103533694, the first draw the test below expects.
    const uint32_t s1 = state * 1103515245u + 12345u;
    const uint32_t s2 = s1 * 1103515245u + 12345u;
    state = s2;
    return (s1 & 0xFFFF0000u) | (s2 >> 16);
}

TEST(Random, FollowsTheRecurrence) {
    const uint32_t saved = set_random_seed(1);
    EXPECT_EQ(random_number(false), 1103533694u) << "first draw from state 1";
    uint32_t state = random_state;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(random_number(false), expected_draw(state));
    set_random_seed(saved);
}

TEST(Random, SeedAnswersTheOldState) {
    const uint32_t saved = set_random_seed(42);
    EXPECT_EQ(set_random_seed(43), 42u);
    set_random_seed(saved);
}

TEST(Random, SecureDrawsAreReproducibleFromTheSeed) {
    const uint32_t saved = set_random_seed(5);
    const uint32_t a = random_number(true);
    // Reseeding puts both draws on the same state, so only the flag can make them differ.
    set_random_seed(5);
    const uint32_t plain = random_number(false);
    set_random_seed(5);
    EXPECT_EQ(random_number(true), a);
    EXPECT_NE(a, plain) << "the secure draw was not hashed";
    set_random_seed(saved);
}

TEST(Random, Ranges) {
    const uint32_t saved = set_random_seed(3);
    EXPECT_EQ(random_range(0, false), 0);
    for (int i = 0; i < 200; ++i) {
        const int32_t one = random_range(1, false);
        const int32_t minus = random_range(-1, false);
        const int32_t widest = random_range(INT32_MIN, false);
        const int32_t top = random_range(INT32_MAX, false);
        EXPECT_EQ(one, 1);
        EXPECT_EQ(minus, -1);
        EXPECT_TRUE(widest <= -1) << widest;
        EXPECT_TRUE(top >= 1) << top;
    }
    set_random_seed(saved);
}

}  // namespace
