#include "host/security_check.h"

#include <string>

#include "host/console/question.h"
#include "host/paths.h"
#include "host/security.h"
#include "host/security_prompt.h"
#include "runtime/boot.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace {

bool may_ask = true;  // false while an UnaskedAccess lives

constexpr uint32_t TEXT_ASKS = 1;        // "Script requests permission to "
constexpr uint32_t TEXT_VIOLATION = 3;   // "VANTO - Security Violation"
constexpr uint32_t TEXT_UNKNOWN = 4;     // the target that is not a text
constexpr uint32_t TEXT_FIRST_KIND = 6;  // the action's own text, by kind

std::string target_text(const Value& target) {
    return is_string_type(target.type) ? value_text(target) : boot_text(TEXT_UNKNOWN);
}

uint8_t category_level(SecurityKind kind, SecurityCategory category, const Value& target, const std::string& text) {
    switch (category) {
    case SECURE_NET: return security_policy.net;
    case SECURE_LIBRARY: return security_policy.library;
    case SECURE_SHELL: return security_policy.shell;
    case SECURE_REGISTRY: return security_policy.registry;
    case SECURE_FILE: break;
    }
    // A target that is no path meets the default.
    const uint16_t packed = is_string_type(target.type) ? file_access_level(text) : security_policy.file;
    return kind == SECURITY_READ ? read_level(packed) : write_level(packed);
}

// The error names what it refused, as the question shows it: the report
// prints it to the same terminal.
[[noreturn]] void refuse(const std::string& shown) {
    Value text;
    set_series(text, T_STRING, series_id(make_cstr(shown_escaped(shown).c_str())));
    raise_error_arg(ERR_SECURITY, text);
}

}  // namespace

void check_security(SecurityKind kind, SecurityCategory category, const Value& target) {
    // Copied first: the target may be a temporary that the next allocation collects.
    const std::string shown = target_text(target);
    const uint8_t level = category_level(kind, category, target, shown);
    if (level <= LEVEL_ALLOW) return;
    if (level == LEVEL_THROW || !may_ask) refuse(shown);
    GcHold hold;
    if (level != LEVEL_ASK || !someone_to_ask()) quit_program(boot_text_value(TEXT_VIOLATION));
    const std::string text = std::string(boot_text(TEXT_ASKS)) + boot_text(TEXT_FIRST_KIND + kind) + shown;
    switch (ask_dialog(text)) {
    case ASK_YES: return;
    case ASK_ALLOW_ALL: allow_everything(); return;
    case ASK_NO: refuse(shown);
    case ASK_QUIT: quit_asked();
    }
}

UnaskedAccess::UnaskedAccess() : outer(may_ask) { may_ask = false; }
UnaskedAccess::~UnaskedAccess() { may_ask = outer; }
