// Large areas of data on huge pages: a buffer of megabytes filled by a read
// takes a page fault per 4 kB otherwise, which costs more than the copy.
#pragma once
#include <cstddef>

// Smaller areas stay on ordinary pages: a huge page half used would cost memory.
constexpr size_t LARGE_PAGE_AREA = size_t{4} << 20;

// Asks that the whole huge pages inside [data, data + size) be backed by
// huge pages where the system allows it; nothing is done for a small area.
void advise_large_pages(void* data, size_t size);

// Maps the whole pages inside [data, data + size) at once, writable: an area
// about to be written through takes one call instead of a fault per page.
void populate_pages(void* data, size_t size);
