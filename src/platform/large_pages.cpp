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

void* map_huge_area(size_t size) {
    // Mapped with a huge page of slack, then trimmed to an aligned start.
    const size_t mapped = size + HUGE_PAGE;
    void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    const uintptr_t base = reinterpret_cast<uintptr_t>(p);
    const uintptr_t area = (base + HUGE_PAGE - 1) & ~(uintptr_t{HUGE_PAGE} - 1);
    if (area > base) munmap(p, area - base);
    if (base + mapped > area + size) munmap(reinterpret_cast<void*>(area + size), base + mapped - area - size);
    madvise(reinterpret_cast<void*>(area), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(area);
}

void* grow_huge_area(void* area, size_t old_size, size_t size) {
    // In place when the addresses after it are free: the grown part keeps the advice.
    if (mremap(area, old_size, size, 0) != MAP_FAILED) return area;
    // Else its pages move to the start of a fresh aligned area, huge pages whole.
    void* fresh = map_huge_area(size);
    if (!fresh) return nullptr;
    if (mremap(area, old_size, old_size, MREMAP_MAYMOVE | MREMAP_FIXED, fresh) == MAP_FAILED) {
        munmap(fresh, size);
        return nullptr;
    }
    return fresh;
}

void unmap_huge_area(void* area, size_t size) { munmap(area, size); }
