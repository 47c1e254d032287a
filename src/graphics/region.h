// Regions: sets of whole-unit rectangles, kept as horizontal bands sorted by
// y, each band a list of disjoint x spans sorted by x, all bounds inclusive.
// The compositor makes and frees many small regions per redraw, so heads and
// nodes come from private free lists and never go back to the heap.
//
// After every operation: bands are sorted and do not overlap; a band's spans
// are sorted, disjoint and not touching; every band has a span; two bands
// that touch vertically never have equal span lists (they are merged).
#pragma once
#include <cstdint>

// One record for bands and spans: a band's `spans` is its first span (null
// in a span); low/high are rows of a band, columns of a span.
struct RegionNode {
    RegionNode* spans;
    RegionNode* next;
    int32_t low, high;
};

struct Region {
    RegionNode* bands;  // null: empty
};

Region* region_new();
void region_free(Region* r);
void region_clear(Region* r);
void region_copy(Region* dst, const Region* src);
inline bool region_empty(const Region* r) { return r->bands == nullptr; }

// The rectangle [x, x+w-1] x [y, y+h-1]; a width or height below 1 is empty.
void region_add_rect(Region* r, int32_t x, int32_t y, int32_t w, int32_t h);
void region_subtract_rect(Region* r, int32_t x, int32_t y, int32_t w, int32_t h);
void region_clip_rect(Region* r, int32_t x, int32_t y, int32_t w, int32_t h);
bool region_overlaps_rect(const Region* r, int32_t x, int32_t y, int32_t w, int32_t h);

void region_union(Region* a, const Region* b);
void region_subtract(Region* a, const Region* b);
void region_intersect(Region* a, const Region* b);
void region_translate(Region* r, int32_t dx, int32_t dy);

// Every rectangle (x1, y1, x2, y2 inclusive), bands top to bottom and spans
// left to right.
template <class F>
void region_each(const Region* r, F&& f) {
    for (const RegionNode* b = r->bands; b; b = b->next)
        for (const RegionNode* s = b->spans; s; s = s->next) f(s->low, b->low, s->high, b->high);
}

// A region owned by a C++ scope: freed however the scope ends, so an error
// raised by a feel in the middle of a redraw gives every temporary back.
struct RegionHold {
    Region* r;
    RegionHold() : r(region_new()) {}
    ~RegionHold() { region_free(r); }
    RegionHold(const RegionHold&) = delete;
    RegionHold& operator=(const RegionHold&) = delete;
    Region* operator->() const { return r; }
    operator Region*() const { return r; }
};
