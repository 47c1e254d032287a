/*
 * Checks the operations on a region, a set of cells kept as a list of row bands that each hold a
 * list of column spans. The fixed cases compare the exact band text from bands(), while the random
 * ones replay each change on a bitset and compare the cells region_each reports. Rectangles go in
 * as a corner and a size, but bands, spans and region_each give inclusive ends. The operations
 * change their first region in place, so an operand needed again is copied first.
 */
#include "graphics/region.h"

#include <gtest/gtest.h>

#include <bitset>
#include <random>
#include <sstream>
#include <string>

namespace {

// "y1-y2:x1-x2,x1-x2;" per band.
std::string bands(const Region* r) {
    // Both ends are inclusive, so a 10x10 rectangle at 0,0 prints as "0-9:0-9;". An empty region
    // prints as an empty string.
    std::ostringstream out;
    for (const RegionNode* b = r->bands; b; b = b->next) {
        out << b->low << '-' << b->high << ':';
        for (const RegionNode* s = b->spans; s; s = s->next) out << s->low << '-' << s->high << (s->next ? "," : "");
        out << ';';
    }
    return out.str();
}

// The invariants that every operation keeps.
void expect_well_formed(const Region* r) {
    for (const RegionNode* b = r->bands; b; b = b->next) {
        ASSERT_LE(b->low, b->high);
        ASSERT_NE(b->spans, nullptr) << bands(r);
        for (const RegionNode* s = b->spans; s; s = s->next) {
            ASSERT_LE(s->low, s->high);
            if (s->next) {
                // Strictly less leaves at least one free cell between spans: 0-2 may be followed
                // by 4-5, but 0-2 and 3-5 must have been merged into 0-5.
                ASSERT_LT(s->high + 1, s->next->low) << "spans touch: " << bands(r);
            }
        }
        if (!b->next) continue;
        ASSERT_LT(b->high, b->next->low) << bands(r);
        // Equal spans are allowed in two bands with a free row between them; only touching bands
        // must differ.
        if (b->high + 1 != b->next->low) continue;
        bool same = true;
        const RegionNode *s = b->spans, *t = b->next->spans;
        for (; s && t; s = s->next, t = t->next) same = same && s->low == t->low && s->high == t->high;
        // Both lists must have run out together, or one is merely a prefix of the other and the
        // bands differ.
        ASSERT_FALSE(same && !s && !t) << "touching equal bands: " << bands(r);
    }
}

TEST(Region, EdgeCases) {
    RegionHold r;
    region_add_rect(r, 0, 0, 10, 10);
    region_add_rect(r, 10, 0, 10, 10);
    EXPECT_EQ(bands(r), "0-9:0-19;") << "side by side rectangles merge into one span";

    region_clear(r);
    region_add_rect(r, 0, 0, 10, 5);
    region_add_rect(r, 0, 5, 10, 5);
    EXPECT_EQ(bands(r), "0-9:0-9;") << "stacked rectangles coalesce into one band";

    // The hole covers rows 3-5 and columns 3-5, so the single band splits in three and only the
    // middle one has two spans.
    region_subtract_rect(r, 3, 3, 3, 3);
    EXPECT_EQ(bands(r), "0-2:0-9;3-5:0-2,6-9;6-9:0-9;");

    region_clip_rect(r, 0, 0, 0, 5);
    EXPECT_TRUE(region_empty(r)) << "a zero-width clip empties";

    region_add_rect(r, 0, 0, 10, 10);
    RegionHold empty;
    region_intersect(r, empty);
    EXPECT_TRUE(region_empty(r)) << "intersecting with an empty region empties";

    region_add_rect(r, 5, 5, 0, 3);
    region_add_rect(r, 5, 5, 3, -1);
    EXPECT_TRUE(region_empty(r)) << "a rectangle below 1 wide or high adds nothing";
}

TEST(Region, OverlapTranslateAndTheSetOperations) {
    RegionHold a, b;
    region_add_rect(a, 0, 0, 10, 10);
    region_add_rect(b, 5, 5, 10, 10);
    // Region a ends at cell 9,9, which is the one cell shared here. The next two rectangles start
    // at column 10 and row 10, touching a without overlapping it.
    EXPECT_TRUE(region_overlaps_rect(a, 9, 9, 5, 5));
    EXPECT_FALSE(region_overlaps_rect(a, 10, 0, 5, 10));
    EXPECT_FALSE(region_overlaps_rect(a, 0, 10, 10, 1));

    RegionHold u;
    region_copy(u, a);
    region_union(u, b);
    EXPECT_EQ(bands(u), "0-4:0-9;5-9:0-14;10-14:5-14;");
    RegionHold i;
    region_copy(i, a);
    region_intersect(i, b);
    EXPECT_EQ(bands(i), "5-9:5-9;");
    region_subtract(a, b);
    EXPECT_EQ(bands(a), "0-4:0-9;5-9:0-4;");
    region_translate(a, -1, 2);
    EXPECT_EQ(bands(a), "2-6:-1-8;7-11:-1-3;");
    // The same region is both operands, so the subtraction must cope with reading the list it is
    // changing.
    region_subtract(a, a);
    EXPECT_TRUE(region_empty(a));
}

// Random operations on 64x64 against a grid of bits: the region must hold
// exactly the grid's cells and keep its invariants after every step.
TEST(Region, RandomOperationsAgreeWithABitGrid) {
    constexpr int N = 64;
    // The fixed seed repeats the same sequence on every run, so a reported step number can be
    // reproduced.
    std::mt19937 random(12345);
    std::bitset<N * N> grid;
    RegionHold r;
    for (int step = 0; step < 10000; step++) {
        const int op = static_cast<int>(random() % 10);
        // Corners run from -4 to 67 and sizes from -1 to 18, so rectangles also hang over the
        // grid's edges, miss it or are empty.
        const int x = static_cast<int>(random() % (N + 8)) - 4, y = static_cast<int>(random() % (N + 8)) - 4;
        const int w = static_cast<int>(random() % 20) - 1, h = static_cast<int>(random() % 20) - 1;
        auto inside = [&](int cx, int cy) { return cx >= x && cx < x + w && cy >= y && cy < y + h; };
        auto grid_at = [&](int cx, int cy) { return cx >= 0 && cy >= 0 && cx < N && cy < N && grid[cy * N + cx]; };
        if (op < 5) {
            // Only cells on the grid are tracked, so the rectangle is clipped to it.
            const int cx = x < 0 ? 0 : x, cy = y < 0 ? 0 : y;
            // With x 60 and w 18 the width becomes 64 - 60 = 4. A rectangle wholly off the grid
            // gets a size below 1, which adds nothing and runs no loop below.
            const int cw = (x + w > N ? N : x + w) - cx, ch = (y + h > N ? N : y + h) - cy;
            region_add_rect(r, cx, cy, cw, ch);
            for (int j = cy; j < cy + ch; j++)
                for (int k = cx; k < cx + cw; k++) grid[j * N + k] = true;
        } else if (op < 8) {
            region_subtract_rect(r, x, y, w, h);
            for (int j = 0; j < N; j++)
                for (int k = 0; k < N; k++)
                    if (inside(k, j)) grid[j * N + k] = false;
        } else if (op == 8) {
            if (random() % 4) continue;  // clips empty the region fast; keep them rare
            region_clip_rect(r, x, y, w + 30, h + 30);
            for (int j = 0; j < N; j++)
                for (int k = 0; k < N; k++)
                    if (!(k >= x && k < x + w + 30 && j >= y && j < y + h + 30)) grid[j * N + k] = false;
        } else {
            // An empty rectangle leaves this false, so the region must report no overlap for it
            // either.
            bool any = false;
            for (int j = y; j < y + h; j++)
                for (int k = x; k < x + w; k++) any = any || grid_at(k, j);
            ASSERT_EQ(region_overlaps_rect(r, x, y, w, h), any) << "step " << step;
            // The query changes neither region nor grid, so there is nothing new to compare.
            continue;
        }
        expect_well_formed(r);
        std::bitset<N * N> seen;
        bool outside = false;
        region_each(r, [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
            for (int j = y1; j <= y2; j++)
                for (int k = x1; k <= x2; k++) {
                    // A stray cell is only flagged here: its index could land in another row or
                    // past the bitset, and an ASSERT would leave just the lambda.
                    if (k < 0 || j < 0 || k >= N || j >= N) {
                        outside = true;
                    } else {
                        seen[j * N + k] = true;
                    }
                }
        });
        ASSERT_FALSE(outside) << "step " << step;
        ASSERT_EQ(seen, grid) << "step " << step << ": " << bands(r);
    }
}

TEST(Region, IntersectAndUnionOfRandomRegionsAgreeWithBitGrids) {
    constexpr int N = 32;
    std::mt19937 random(777);
    for (int round = 0; round < 200; round++) {
        std::bitset<N * N> ga, gb;
        RegionHold a, b;
        for (int k = 0; k < 6; k++) {
            // The pairs hold pointers, so each pass fills the real grid and region although the
            // pair itself is copied.
            for (auto [g, r] : {std::pair{&ga, a.r}, std::pair{&gb, b.r}}) {
                const int x = static_cast<int>(random() % N), y = static_cast<int>(random() % N);
                // The size is at least 1 and ends at the grid's edge at most: x 30 allows a width
                // of 1 or 2. No clipping is needed.
                const int w = static_cast<int>(random() % (N - x)) + 1, h = static_cast<int>(random() % (N - y)) + 1;
                region_add_rect(r, x, y, w, h);
                for (int j = y; j < y + h; j++)
                    for (int i = x; i < x + w; i++) (*g)[j * N + i] = true;
            }
        }
        auto grid_of = [&](const Region* r) {
            std::bitset<N * N> g;
            region_each(r, [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
                for (int j = y1; j <= y2; j++)
                    for (int i = x1; i <= x2; i++) g[j * N + i] = true;
            });
            return g;
        };
        RegionHold i, u, d;
        region_copy(i, a);
        region_intersect(i, b);
        region_copy(u, a);
        region_union(u, b);
        // The difference works on a copy too, since a and b must stay as built for all three
        // results.
        region_copy(d, a);
        region_subtract(d, b);
        expect_well_formed(i);
        expect_well_formed(u);
        expect_well_formed(d);
        ASSERT_EQ(grid_of(i), ga & gb);
        ASSERT_EQ(grid_of(u), ga | gb);
        ASSERT_EQ(grid_of(d), ga & ~gb);
    }
}

}  // namespace
