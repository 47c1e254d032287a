// The registry store's file format on arbitrary bytes: a file either does
// not parse, or it is exactly the file that writing its tree gives back.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/registry_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!registry_file_consistent(std::string_view(reinterpret_cast<const char*>(data), size))) std::abort();
    return 0;
}
