/*
 * Keeps sets of rectangles as sorted bands of rows, each owning a sorted list of column spans, and
 * edits them in place. A rectangle edit cuts bands at the rows where it begins and ends, changes
 * the spans of the bands between, drops bands left without spans and ends in coalesce, which joins
 * equal neighbours again. Union, subtraction and intersection walk one region's rectangles and
 * apply rectangle edits to another. All regions share two free lists, so calls must not run on
 * several threads at once.
 */
#include "graphics/region.h"

#include <climits>
#include <cstdlib>

namespace {

constexpr int REFILL = 10;

RegionNode* free_nodes = nullptr;
Region* free_heads = nullptr;  // chained through their `bands`

// Takes a record from the free list, after carving a new heap block of REFILL records when none is
// left. Running out of memory aborts, so callers never check for null.
RegionNode* node_new(int32_t low, int32_t high, RegionNode* next = nullptr, RegionNode* spans = nullptr) {
    if (!free_nodes) {
        auto* block = static_cast<RegionNode*>(std::malloc(sizeof(RegionNode) * REFILL));
        if (!block) std::abort();
        for (int i = 0; i < REFILL; i++) block[i].next = i + 1 < REFILL ? &block[i + 1] : nullptr;
        free_nodes = block;
    }
    RegionNode* n = free_nodes;
    free_nodes = n->next;
    *n = RegionNode{spans, next, low, high};
    return n;
}

void node_free(RegionNode* n) {
    n->next = free_nodes;
    free_nodes = n;
}

void spans_free(RegionNode* s) {
    while (s) {
        RegionNode* next = s->next;
        node_free(s);
        s = next;
    }
}

// Frees a band with its spans; answers the band after it.
RegionNode* band_free(RegionNode* b) {
    RegionNode* next = b->next;
    spans_free(b->spans);
    node_free(b);
    return next;
}

RegionNode* spans_copy(const RegionNode* s) {
    RegionNode* first = nullptr;
    RegionNode** link = &first;
    for (; s; s = s->next) {
        *link = node_new(s->low, s->high);
        link = &(*link)->next;
    }
    return first;
}

bool spans_equal(const RegionNode* a, const RegionNode* b) {
    for (; a && b; a = a->next, b = b->next)
        if (a->low != b->low || a->high != b->high) return false;
    return a == b;
}

// Spans of a band never touch, so a range is covered only if one single span covers it.
bool spans_contain(const RegionNode* s, int32_t x1, int32_t x2) {
    for (; s && s->low <= x1; s = s->next)
        if (s->high >= x2) return true;
    return false;
}

// [x1, x2] into a sorted list, merged with every span it meets or touches.
void spans_add(RegionNode** link, int32_t x1, int32_t x2) {
    while (*link && (*link)->high + int64_t{1} < x1) link = &(*link)->next;
    // The first span that ends at x1 - 1 or later. Adding [4, 4] to [1, 3], [5, 7] stops at [1,
    // 3], grows it to [1, 4] and then absorbs [5, 7], leaving [1, 7].
    RegionNode* s = *link;
    if (!s || s->low > x2 + int64_t{1}) {
        *link = node_new(x1, x2, s);
        return;
    }
    if (x1 < s->low) s->low = x1;
    if (x2 > s->high) s->high = x2;
    while (s->next && s->next->low <= s->high + int64_t{1}) {
        RegionNode* absorbed = s->next;
        if (absorbed->high > s->high) s->high = absorbed->high;
        s->next = absorbed->next;
        node_free(absorbed);
    }
}

// Cuts [x1, x2] out of the list and may leave it empty, in which case the caller must drop the
// band. Taking [3, 6] from [0, 9] leaves [0, 2] and [7, 9].
void spans_subtract(RegionNode** link, int32_t x1, int32_t x2) {
    while (*link) {
        RegionNode* s = *link;
        if (s->high < x1) {
            link = &s->next;
            continue;
        }
        if (s->low > x2) return;
        if (s->low < x1 && s->high > x2) {  // the cut falls inside: two pieces
            // The right piece takes s->high, so it must be made before the next line shortens s.
            s->next = node_new(x2 + 1, s->high, s->next);
            s->high = x1 - 1;
            return;
        }
        if (s->low < x1) {
            s->high = x1 - 1;
            link = &s->next;
        } else if (s->high > x2) {
            s->low = x2 + 1;
            return;
        } else {
            *link = s->next;
            node_free(s);
        }
    }
}

void spans_clip(RegionNode** link, int32_t x1, int32_t x2) {
    while (*link) {
        RegionNode* s = *link;
        if (s->high < x1 || s->low > x2) {
            *link = s->next;
            node_free(s);
            continue;
        }
        if (s->low < x1) s->low = x1;
        if (s->high > x2) s->high = x2;
        link = &s->next;
    }
}

// The band becomes [low, y-1]; a new band [y, high] with a copy of its spans
// follows it and is answered.
RegionNode* band_split(RegionNode* b, int32_t y) {
    // Needs b->low < y <= b->high, or one of the two bands would have no rows.
    RegionNode* lower = node_new(y, b->high, b->next, spans_copy(b->spans));
    b->high = y - 1;
    b->next = lower;
    return lower;
}

void coalesce(Region* r) {
    RegionNode* b = r->bands;
    while (b && b->next) {
        RegionNode* n = b->next;
        if (b->high + int64_t{1} == n->low && spans_equal(b->spans, n->spans)) {
            b->high = n->high;
            b->next = band_free(n);
        } else {
            b = n;
        }
    }
}

// Bounds of a rectangle as inclusive 32-bit coordinates; false when empty.
bool rect_bounds(int32_t x, int32_t y, int32_t w, int32_t h, int32_t& x2, int32_t& y2) {
    if (w < 1 || h < 1) return false;
    // Sums in 64 bits, then caps: x = 2147483640 with w = 100 gives 2147483739, which becomes
    // INT32_MAX rather than overflowing.
    const int64_t ex = int64_t{x} + w - 1, ey = int64_t{y} + h - 1;
    x2 = ex > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ex);
    y2 = ey > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ey);
    return true;
}

// Splits the bands that the rows [y1, y2] cut, so that each band lies wholly
// inside or wholly outside them.
void split_at_rows(Region* r, int32_t y1, int32_t y2) {
    for (RegionNode* b = r->bands; b && b->low <= y2; b = b->next) {
        if (b->high < y1) continue;
        if (b->low < y1) b = band_split(b, y1);
        if (b->high > y2) band_split(b, y2 + 1);
    }
}

}  // namespace

Region* region_new() {
    if (!free_heads) {
        auto* block = static_cast<Region*>(std::malloc(sizeof(Region) * REFILL));
        if (!block) std::abort();
        for (int i = 0; i < REFILL; i++)
            block[i].bands = i + 1 < REFILL ? reinterpret_cast<RegionNode*>(&block[i + 1]) : nullptr;
        free_heads = block;
    }
    Region* r = free_heads;
    // The head's only field doubles as the free-list link, so it must be read before it is reset
    // to make an empty region.
    free_heads = reinterpret_cast<Region*>(r->bands);
    r->bands = nullptr;
    return r;
}

void region_free(Region* r) {
    if (!r) return;
    region_clear(r);
    r->bands = reinterpret_cast<RegionNode*>(free_heads);
    free_heads = r;
}

void region_clear(Region* r) {
    RegionNode* b = r->bands;
    while (b) b = band_free(b);
    r->bands = nullptr;
}

void region_copy(Region* dst, const Region* src) {
    if (dst == src) return;
    region_clear(dst);
    RegionNode** link = &dst->bands;
    for (const RegionNode* b = src->bands; b; b = b->next) {
        *link = node_new(b->low, b->high, nullptr, spans_copy(b->spans));
        link = &(*link)->next;
    }
}

// Walks down the rows, making bands where none exist and widening the spans of those that do. With
// a band on rows 5 to 6, adding rows 3 to 8 makes bands 3-4 and 7-8 and adds the columns to the
// band between.
void region_add_rect(Region* r, int32_t x, int32_t y, int32_t w, int32_t h) {
    int32_t x2, y2;
    if (!rect_bounds(x, y, w, h, x2, y2)) return;
    RegionNode** link = &r->bands;
    while (*link && (*link)->high < y) link = &(*link)->next;
    // 64 bits, because the row after a band that ends at INT32_MAX must still compare greater than
    // y2.
    int64_t row = y;
    while (row <= y2) {
        RegionNode* b = *link;
        const auto top = static_cast<int32_t>(row);
        if (!b || b->low > y2) {
            *link = node_new(top, y2, b, node_new(x, x2));
            break;
        }
        if (b->low > top) {  // the gap above the band
            RegionNode* gap = node_new(top, b->low - 1, b, node_new(x, x2));
            *link = gap;
            link = &gap->next;
            row = b->low;
            continue;
        }
        if (!spans_contain(b->spans, x, x2)) {
            if (b->low < top) b = band_split(b, top);
            if (b->high > y2) band_split(b, y2 + 1);
            spans_add(&b->spans, x, x2);
        }
        row = int64_t{b->high} + 1;
        link = &b->next;
    }
    coalesce(r);
}

void region_subtract_rect(Region* r, int32_t x, int32_t y, int32_t w, int32_t h) {
    int32_t x2, y2;
    if (!rect_bounds(x, y, w, h, x2, y2) || !region_overlaps_rect(r, x, y, w, h)) return;
    split_at_rows(r, y, y2);
    RegionNode** link = &r->bands;
    while (*link && (*link)->low <= y2) {
        RegionNode* b = *link;
        // After the split a band that reaches y lies wholly within the rows, so cutting its spans
        // affects no row outside.
        if (b->high >= y) spans_subtract(&b->spans, x, x2);
        if (!b->spans) {
            *link = band_free(b);
        } else {
            link = &b->next;
        }
    }
    coalesce(r);
}

void region_clip_rect(Region* r, int32_t x, int32_t y, int32_t w, int32_t h) {
    int32_t x2, y2;
    if (!rect_bounds(x, y, w, h, x2, y2)) {
        region_clear(r);
        return;
    }
    RegionNode** link = &r->bands;
    while (*link) {
        RegionNode* b = *link;
        if (b->high < y || b->low > y2) {
            *link = band_free(b);
            continue;
        }
        if (b->low < y) b->low = y;
        if (b->high > y2) b->high = y2;
        spans_clip(&b->spans, x, x2);
        if (!b->spans) {
            *link = band_free(b);
        } else {
            link = &b->next;
        }
    }
    // Clipping can make neighbours equal: spans [0, 5] and [0, 9] both become [0, 5] under columns
    // 0 to 5.
    coalesce(r);
}

bool region_overlaps_rect(const Region* r, int32_t x, int32_t y, int32_t w, int32_t h) {
    int32_t x2, y2;
    if (!rect_bounds(x, y, w, h, x2, y2)) return false;
    for (const RegionNode* b = r->bands; b; b = b->next) {
        if (b->high < y) continue;
        if (b->low > y2) return false;
        const RegionNode* s = b->spans;
        while (s && s->high < x) s = s->next;
        if (s && s->low <= x2) return true;
    }
    return false;
}

void region_union(Region* a, const Region* b) {
    // Adding a region to itself changes nothing, and the walk below must not run over a list that
    // is being edited.
    if (a == b) return;
    region_each(b, [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        region_add_rect(a, x1, y1, x2 - x1 + 1, y2 - y1 + 1);
    });
}

void region_subtract(Region* a, const Region* b) {
    if (a == b) {
        region_clear(a);
        return;
    }
    region_each(b, [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        region_subtract_rect(a, x1, y1, x2 - x1 + 1, y2 - y1 + 1);
    });
}

// Clips a fresh copy of a to each rectangle of b and gathers the pieces in result. a must stay
// unchanged until the walk ends, since every piece starts from it.
void region_intersect(Region* a, const Region* b) {
    if (a == b) return;
    Region* result = region_new();
    Region* piece = region_new();
    region_each(b, [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        region_copy(piece, a);
        region_clip_rect(piece, x1, y1, x2 - x1 + 1, y2 - y1 + 1);
        region_union(result, piece);
    });
    region_free(piece);
    region_clear(a);
    a->bands = result->bands;
    // a owns these bands now; without this line region_free would put them on the free list as
    // well.
    result->bands = nullptr;
    region_free(result);
}

// One shift for all bounds keeps order, gaps and equality, so no coalesce is needed.
void region_translate(Region* r, int32_t dx, int32_t dy) {
    for (RegionNode* b = r->bands; b; b = b->next) {
        b->low += dy;
        b->high += dy;
        for (RegionNode* s = b->spans; s; s = s->next) {
            s->low += dx;
            s->high += dx;
        }
    }
}
