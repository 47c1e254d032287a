#include "platform/large_pages.h"

#include <sys/mman.h>

#include <cstdint>

void advise_large_pages(void* data, size_t size) {
    if (size < LARGE_PAGE_AREA) return;
    constexpr uintptr_t huge = uintptr_t{2} << 20;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(data) + huge - 1) & ~(huge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(huge - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

void advise_huge_page(void* aligned) { madvise(aligned, HUGE_PAGE, MADV_HUGEPAGE); }

void populate_pages(void* data, size_t size) {
    constexpr uintptr_t page = 4096;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(page - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
}
