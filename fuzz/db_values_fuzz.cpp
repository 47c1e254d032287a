// libFuzzer target: arbitrary text as SQL for the oracle placeholder scan,
// and as fetched column data of every odbc kind and oracle column type. Any
// error the language defines is fine; a crash, a sanitizer report, a
// placeholder outside the text or one that starts elsewhere than a ':' or
// '&' is a finding.
#include <cstddef>
#include <cstdint>

#include "database/odbc.h"
#include "database/oracle_sql.h"
#include "fuzz_boot.h"

namespace {

bool boot() {
    boot_for_fuzzing();
    return true;
}

constexpr int oracle_types[] = {1, 2, 3, 4, 7, 12, 23, 24, 68, 95, 96, 112, 113, 184, 185, 186, 187, 188};

int db_input(void* p) {
    const auto* input = static_cast<const FuzzInput*>(p);
    const uint8_t* data = input->data;
    const uint32_t n = input->size;
    uint32_t last_end = 0;
    for (const OraclePlaceholder& ph : oracle_placeholders(data, n)) {
        if (ph.start < last_end || ph.length < 2 || ph.start + ph.length > n) __builtin_trap();
        if (data[ph.start] != ':' && data[ph.start] != '&') __builtin_trap();
        last_end = ph.start + ph.length;
    }
    try {
        for (int type : oracle_types) oracle_column_value(type, data, n);
        for (int kind = COLUMN_LOGIC; kind <= COLUMN_STRING; kind++)
            for (bool long_column : {false, true})
                odbc_column_value(static_cast<OdbcColumnKind>(kind), long_column, data, static_cast<OdbcLength>(n));
    } catch (const ScriptError&) {
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = boot();
    (void)ready;
    return run_fuzz_input(data, size, db_input);
}
