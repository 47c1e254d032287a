// The program's own read-only data: pages that will not be read again are
// given back, so that data read once at start-up does not stay resident.
#pragma once
#include <cstddef>

// The whole pages inside [data, data + size) leave memory; read again, they
// come back from the program file.
void release_program_pages(const void* data, size_t size);
