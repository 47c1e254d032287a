#include "runtime/components.h"

#include <gtest/gtest.h>

#include "runtime/catch_frame.h"
#include "runtime/context.h"
#include "runtime/memory.h"
#include "runtime/mold.h"
#include "runtime/scan.h"

namespace {

struct HeaderCase {
    const char* name;
    const char* header;  // the header block's contents
    bool accepted;
};

const HeaderCase header_cases[] = {
    {"all_four_fields", "Title: \"t\" Date: 15-Dec-2026 Name: 'mezz Version: 1.0.0", true},
    {"extra_fields_are_fine", "Title: \"t\" Date: 1-Jan-2000 Name: 'x Version: 1.2.3 Author: \"a\"", true},
    {"version_as_string", "Title: \"t\" Date: 15-Dec-2026 Name: 'mezz Version: \"1.0\"", false},
    {"title_missing", "Date: 15-Dec-2026 Name: 'mezz Version: 1.0.0", false},
    {"date_as_string", "Title: \"t\" Date: \"today\" Name: 'mezz Version: 1.0.0", false},
    {"name_as_string", "Title: \"t\" Date: 15-Dec-2026 Name: \"mezz\" Version: 1.0.0", false},
    {"title_as_word", "Title: 't Date: 15-Dec-2026 Name: 'mezz Version: 1.0.0", false},
};

TEST(ComponentHeader, NeedsTitleDateNameAndVersion) {
    for (const HeaderCase& c : header_cases) {
        const uint32_t depth = protect_depth();
        const Value block = *scan_source(c.header);
        save_value(block);
        const Value header = *make_object(&block, 0, 0, OBJECT_EVALUATE);
        save_value(header);
        EXPECT_EQ(component_header_ok(header), c.accepted)
            << c.name << ": " << reinterpret_cast<const char*>(bytes_at(mold_value(header), 0));
        restore_protect_depth(depth);
    }
}

}  // namespace
