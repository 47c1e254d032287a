// A value's molded text, the form the script cases compare against. Free of
// gtest, so the fuzz targets share it with the tests.
#pragma once
#include <string>

#include "runtime/memory.h"
#include "runtime/mold.h"

namespace test_support {

// The collector is held off while the text is formed: the value may be
// referenced from nowhere else.
inline std::string molded(const Value& v) {
    GcHold hold;
    const Series* s = mold_value(v);
    return std::string(reinterpret_cast<const char*>(bytes_at(s, 0)), s->tail);
}

}  // namespace test_support
