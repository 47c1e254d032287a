/*
 * Checks the table of boot natives against the names of the boot block and against the functions
 * they are to run. The first test pairs both arrays by position, so it fails on a wrong order as
 * well as on a wrong name. The others find entries by name through entry_named and compare
 * function pointers, telling natives with their own function from those that share one.
 */
#include "runtime/natives/native_table.h"

#include <gtest/gtest.h>

#include <cstring>

#include "runtime/natives/checksum.h"
#include "runtime/natives/control.h"
#include "runtime/natives/math.h"
#include "runtime/natives/parse.h"
#include "runtime/natives/system.h"
#include "runtime/natives/words.h"

namespace {

TEST(NativeTable, NamesFollowTheNativeSpecsOfTheBootBlock) {
    for (uint32_t i = 0; i < BOOT_NATIVE_COUNT; i++) {
        // Stops the test at the first null name, so a name list shorter than the table is reported
        // by the spec where it ends.
        ASSERT_NE(boot_native_names[i], nullptr) << "spec " << i;
        EXPECT_STREQ(boot_native_table[i].name, boot_native_names[i]) << "entry " << i;
        EXPECT_NE(boot_native_table[i].function, nullptr) << boot_native_table[i].name << " has a function";
    }
    // Reads the slot after the last counted name: a name there would mean a spec without a table
    // entry.
    EXPECT_EQ(boot_native_names[BOOT_NATIVE_COUNT], nullptr) << "the boot block has 114 native specs";
}

// Answers null for a name the table lacks, so a caller that follows the pointer at once, as the
// last test does, must ask for a name that is in it.
const NativeEntry* entry_named(const char* name) {
    for (const NativeEntry& e : boot_native_table)
        if (std::strcmp(e.name, name) == 0) return &e;
    return nullptr;
}

struct BoundCase {
    const char* name;
    NativeFunc function;
};

const BoundCase bound_cases[] = {
    {"checksum", native_checksum}, {"compress", native_compress}, {"decompress", native_decompress},
    {"exp", native_exp},           {"square-root", native_square_root}, {"arctangent", native_arctangent},
    {"do", native_do},             {"halt", native_halt},         {"prin", native_prin},
    {"print", native_print},       {"quit", native_quit},         {"unset", native_unset},
    {"if", native_if},             {"foreach", native_foreach},   {"try", native_try},
    {"alias", native_alias},       {"set", native_set},           {"get", native_get},
    {"bind", native_bind},         {"use", native_use},           {"protect", native_protect},
    {"parse", native_parse},
};

TEST(NativeTable, BuiltNativesAreBoundForReal) {
    for (const BoundCase& c : bound_cases) {
        const NativeEntry* e = entry_named(c.name);
        ASSERT_NE(e, nullptr) << c.name;
        EXPECT_EQ(e->function, c.function) << c.name << " is bound to its own function";
    }
}

TEST(NativeTable, UnbuiltNativesShareOneStandIn) {
    const NativeFunc stand_in = entry_named("free")->function;
    for (const char* name : {"open", "wait", "create-link"})
        EXPECT_EQ(entry_named(name)->function, stand_in) << name;
    // Without this check the test would also pass if the whole table held one and the same
    // function.
    EXPECT_NE(entry_named("print")->function, stand_in);
}

}  // namespace
