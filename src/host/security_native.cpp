// The `secure` native and the security layer's start-up steps.
#include "host/security.h"
#include "runtime/memory.h"
#include "runtime/native_provider.h"
#include "runtime/security_hooks.h"

namespace {

Value* native_secure(Value* args, Cursor&) { return answer_value(set_security(args[0])); }

// The old packed level is read before the change and returned, so a caller can later hand it to
// set_file_default.
uint16_t allow_all_files_at_start() {
    const uint16_t before = security_policy.file;
    allow_all_files();
    return before;
}

// Overwrites all three nibbles without merging: a 0 nibble is stored as 0, where
// merge_security_level would keep the old one. Path rules stay as they are.
void set_file_default(uint16_t level) { security_policy.file = level; }

}  // namespace

void provide_security_natives() {
    security_boot_hooks = SecurityBootHooks{init_security, allow_all_files_at_start, set_file_default};
    static const NativeEntry natives[] = {
        {"secure", native_secure},
    };
    provide_natives(natives);
}
