/*
 * Rounds a byte range inward to whole pages and drops them, so that neighbouring data on the edge
 * pages stays put.
 */
#include "platform/program_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

void release_program_pages(const void* data, size_t size) {
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    // With 4096-byte pages, data at 0x1100 of size 0x2000 releases just 0x2000 to 0x3000.
    const uintptr_t first = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(page - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}
