// create-reg, exists-reg?, delete-reg, set-reg, get-reg and list-reg. Each
// asks the security policy first, on every call; failures of the store
// answer false or none, never an error of their own.
#include "host/registry/registry_natives.h"

#include "host/paths.h"
#include "host/ports/port.h"
#include "host/security_check.h"
#include "platform/registry_store.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/native_provider.h"
#include "runtime/natives/host.h"
#include "runtime/series.h"

namespace {

constexpr size_t VALUE_LIMIT = 256;      // bytes get-reg reads of a value
constexpr size_t EXPANDED_LIMIT = 1023;  // bytes of the expanded text

// The six root refinements follow a native's fixed arguments; the first
// given wins, none given is the current user.
RegistryRoot chosen_root(const Value* refinements) {
    // The order must match the order of the refinements in the natives' argument lists, since the
    // position alone selects the root.
    static const RegistryRoot roots[] = {
        RegistryRoot::classes_root, RegistryRoot::current_user,   RegistryRoot::local_machine,
        RegistryRoot::users,        RegistryRoot::current_config, RegistryRoot::dynamic_data,
    };
    for (int i = 0; i < 6; i++)
        if (refinement_given(refinements[i])) return roots[i];
    return RegistryRoot::current_user;
}

// The key path's text, after the policy allowed reaching it.
std::string checked_key(const Value& key) {
    // The natives below get their key through here before they touch the store, so the check
    // precedes any read or change.
    check_security(SECURITY_REGISTRY, SECURE_REGISTRY, key);
    return value_text(key);
}

Value* logic_answer(bool b) { return b ? true_value : false_value; }

Value* native_create_reg(Value* args, Cursor&) {
    // chosen_root needs the first slot after the fixed arguments: args + 1 with a key alone, args
    // + 2 for get-reg, args + 3 for set-reg.
    const std::string key = checked_key(args[0]);
    return logic_answer(registry_create_key(chosen_root(args + 1), key));
}

Value* native_exists_reg(Value* args, Cursor&) {
    const std::string key = checked_key(args[0]);
    return logic_answer(registry_key_exists(chosen_root(args + 1), key));
}

Value* native_delete_reg(Value* args, Cursor&) {
    const std::string key = checked_key(args[0]);
    return logic_answer(registry_delete_key(chosen_root(args + 1), key));
}

Value* native_set_reg(Value* args, Cursor&) {
    const std::string key = checked_key(args[0]);
    const std::string name = value_text(args[1]);
    const Value value = args[2];
    const std::string data = value_text(value);
    // Binary is decided first, so a binary whose text starts with '%' stays binary. Text such as
    // "%HOME%/x" is stored as expandable, and empty text falls through to string.
    const RegistryType type = value.type == T_BINARY              ? RegistryType::binary
                              : !data.empty() && data[0] == '%' ? RegistryType::expandable
                                                                : RegistryType::string;
    if (!registry_set_value(chosen_root(args + 3), key, name, type, data)) return none_value;
    // Success answers the value as it was passed, not the text that was stored.
    return answer_value(value);
}

Value* native_get_reg(Value* args, Cursor&) {
    const std::string key = checked_key(args[0]);
    const auto value = registry_get_value(chosen_root(args + 2), key, value_text(args[1]));
    // An oversized value gives none and is not cut short: 256 bytes pass, 257 do not. The expanded
    // text has its own limit below, since a short value can grow a lot.
    if (!value || value->data.size() > VALUE_LIMIT) return none_value;
    // Expansion doesn't look at the stored type, so a plain string holding a variable is expanded
    // too.
    const std::string text = expand_environment(value->data);
    if (text.size() > EXPANDED_LIMIT) return none_value;
    Value v;
    set_string(&v, text.data(), static_cast<uint32_t>(text.size()));
    return answer_value(v);
}

Value* native_list_reg(Value* args, Cursor&) {
    const std::string key = checked_key(args[0]);
    const RegistryRoot root = chosen_root(args + 1);
    // The key is args[0] and the six roots fill args[1] to args[6], which leaves args[7] for the
    // refinement that asks for value names instead of subkeys.
    const auto names = refinement_given(args[7]) ? registry_list_values(root, key) : registry_list_keys(root, key);
    // A failed listing answers none, while a key without entries goes on and answers an empty
    // block.
    if (!names) return none_value;
    // Until answer_value takes it, the block is known only to local variables, so the hold has to
    // span the whole loop that creates strings and appends them.
    GcHold hold;
    Series* block = make_block(nullptr, static_cast<uint32_t>(names->size()));
    for (const std::string& n : *names) {
        Value v;
        set_string(&v, n.data(), static_cast<uint32_t>(n.size()));
        append_value(block, v);
    }
    Value answer;
    set_series(answer, T_BLOCK, series_id(block));
    return answer_value(answer);
}

const NativeEntry registry_natives[] = {
    {"create-reg", native_create_reg}, {"exists-reg?", native_exists_reg}, {"delete-reg", native_delete_reg},
    {"set-reg", native_set_reg},       {"get-reg", native_get_reg},       {"list-reg", native_list_reg},
};

}  // namespace

void provide_registry_natives() { provide_natives(registry_natives); }
