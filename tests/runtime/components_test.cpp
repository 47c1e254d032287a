/*
 * Checks the rules a component's header must meet, the agreement between the component table and
 * the packed scripts, and the effect of an init predicate that refuses. Header cases are scanned
 * and evaluated into real objects, while the table checks walk arrays that share one index. The
 * loading test needs no booted system because its predicates refuse first.
 */
#include "runtime/components.h"

#include "boot_index.h"

#include <gtest/gtest.h>

#include <cstring>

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

// Each refused row spoils one field and leaves the other three good, so a failure points at the
// check for that field.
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
        // The depth is taken before the row protects anything, so restoring it at the end releases
        // both the block and the object.
        const uint32_t depth = protect_depth();
        const Value block = *scan_source(c.header);
        // The block must be protected before the object is made from it, because making and
        // evaluating the object allocates.
        save_value(block);
        const Value header = *make_object(&block, 0, 0, OBJECT_EVALUATE);
        save_value(header);
        EXPECT_EQ(component_header_ok(header), c.accepted)
            << c.name << ": " << reinterpret_cast<const char*>(bytes_at(mold_value(header), 0));
        restore_protect_depth(depth);
    }
}

struct NativeCountCase {
    const char* component;
    uint32_t natives;
};

// Only components with natives are listed. A component that gains its first native fails the table
// test until it gets a row here.
const NativeCountCase native_count_cases[] = {
    {"registry", 6}, {"shell", 1}, {"draw", 1}, {"lumo", 10}, {"lumotop", 3}, {"crypt", 1}, {"dhdsa", 7}, {"rsa", 3},
};

uint32_t expected_native_count(const char* component) {
    for (const NativeCountCase& c : native_count_cases)
        if (std::strcmp(c.component, component) == 0) return c.natives;
    // A name without a row is expected to have no natives.
    return 0;
}

TEST(ComponentTable, RecordsFollowThePackedScriptsWithTheirNativeTables) {
    for (int i = 0; i < COMPONENT_COUNT; i++) {
        const ComponentRecord& r = component_table[i];
        EXPECT_STREQ(r.name, component_scripts[i].name) << "record " << i;
        // Compares addresses: the lookup has to return the very entry of the array, not an equal
        // one.
        EXPECT_EQ(find_component_script(r.name), &component_scripts[i]) << r.name;
        EXPECT_EQ(r.native_count, expected_native_count(r.name)) << r.name;
        // The bound is one-sided, so a table may hold more entries than its script has specs, but
        // not fewer.
        EXPECT_LE(component_native_counts[i], r.native_count) << r.name << ": every native spec of its script has an entry";
        for (uint32_t n = 0; n < r.native_count; n++)
            EXPECT_NE(r.natives[n].function, nullptr) << r.name << " native " << r.natives[n].name;
    }
    EXPECT_EQ(find_component_script("no-such-component"), nullptr);
}

// The predicate takes no arguments, so it counts its calls in a global, which the test resets
// before loading.
int refusals;
bool refuse() {
    refusals++;
    return false;
}

TEST(ComponentTable, AComponentWhoseInitAnswersFalseIsNotLoaded) {
    // The predicate refuses before anything is read, so nothing of the system is touched.
    const ComponentRecord table[] = {{"mezz", nullptr, 0, refuse}, {"no-such-component", nullptr, 0, refuse}};
    refusals = 0;
    load_components(table, 2);
    // Both predicates must have been asked, so one refusal does not end the walk through the
    // table.
    EXPECT_EQ(refusals, 2);
}

}  // namespace
