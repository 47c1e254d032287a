// Large areas of data on huge pages: a buffer of megabytes filled by a read
// takes a page fault per 4 kB otherwise, which costs more than the copy.
#pragma once
#include <cstddef>

// Smaller areas stay on ordinary pages: a huge page half used would cost memory.
constexpr size_t LARGE_PAGE_AREA = size_t{4} << 20;

// Asks that the whole huge pages inside [data, data + size) be backed by
// huge pages where the system allows it; nothing is done for a small area.
void advise_large_pages(void* data, size_t size);

// The size and alignment of one huge page.
constexpr size_t HUGE_PAGE = size_t{2} << 20;

// Asks that the huge page at `aligned` (a multiple of HUGE_PAGE) be one: for
// an area whose first megabytes are always written, where 512 faults on
// fresh 4 kB pages cost far more than one on a huge page.
void advise_huge_page(void* aligned);

// Areas of whole huge pages mapped on their own, for data that grows by
// doubling: writing one takes a fault per huge page instead of one per 4 kB
// page, and growing one moves its pages instead of copying them, so the old
// and the new size are never both resident. Sizes are multiples of
// HUGE_PAGE. Null when the system has no room (the area then stays as it was).
void* map_huge_area(size_t size);
void* grow_huge_area(void* area, size_t old_size, size_t size);
void unmap_huge_area(void* area, size_t size);

// Maps the whole pages inside [data, data + size) at once, writable: an area
// about to be written through takes one call instead of a fault per page.
void populate_pages(void* data, size_t size);
