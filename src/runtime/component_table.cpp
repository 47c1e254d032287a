// The component table: per component, in load order, its native table (one
// entry per native spec of its script, in the same order) and its init
// predicate. The natives of the host, graphical and encryption subsystems are
// bound to the stand-in until they are built; their subsystems provide both
// the natives and the inits by name.
#include "runtime/components.h"
#include "runtime/natives/native_table.h"

namespace {

const NativeEntry registry_natives[] = {
    {"create-reg", native_unavailable}, {"exists-reg?", native_unavailable}, {"delete-reg", native_unavailable},
    {"set-reg", native_unavailable},    {"get-reg", native_unavailable},     {"list-reg", native_unavailable},
};
const NativeEntry shell_natives[] = {{"call", native_unavailable}};
const NativeEntry draw_natives[] = {{"draw", native_unavailable}};
const NativeEntry lumo_natives[] = {
    {"init-lumo-system", native_unavailable}, {"show", native_unavailable},
    {"hide", native_unavailable},             {"size-text", native_unavailable},
    {"textinfo", native_unavailable},         {"offset-to-caret", native_unavailable},
    {"caret-to-offset", native_unavailable},  {"local-request-file", native_unavailable},
    {"rgb-to-hsv", native_unavailable},       {"hsv-to-rgb", native_unavailable},
};
const NativeEntry lumotop_natives[] = {
    {"seal-text", native_unavailable}, {"open-sealed", native_unavailable}, {"write-stderr", native_unavailable}};
const NativeEntry crypt_natives[] = {{"crypt-strength?", native_unavailable}};
const NativeEntry dhdsa_natives[] = {
    {"dh-make-key", native_unavailable},        {"dh-generate-key", native_unavailable},
    {"dh-compute-key", native_unavailable},     {"dsa-make-key", native_unavailable},
    {"dsa-generate-key", native_unavailable},   {"dsa-make-signature", native_unavailable},
    {"dsa-verify-signature", native_unavailable},
};
const NativeEntry rsa_natives[] = {
    {"rsa-make-key", native_unavailable}, {"rsa-generate-key", native_unavailable}, {"rsa-encrypt", native_unavailable},
};

template <size_t N>
constexpr ComponentRecord with_natives(const char* name, const NativeEntry (&natives)[N]) {
    return ComponentRecord{name, natives, static_cast<uint32_t>(N), nullptr};
}
constexpr ComponentRecord plain(const char* name) { return ComponentRecord{name, nullptr, 0, nullptr}; }

}  // namespace

const ComponentRecord component_table[COMPONENT_COUNT] = {
    plain("mezz"),
    with_natives("registry", registry_natives),
    plain("getprefs"),
    plain("install"),
    plain("protocols"),
    plain("odbc"),
    plain("library"),
    plain("oracle"),
    plain("mysql"),
    with_natives("shell", shell_natives),
    plain("graphics"),
    with_natives("draw", draw_natives),
    with_natives("lumo", lumo_natives),
    with_natives("lumotop", lumotop_natives),
    plain("sound"),
    with_natives("crypt", crypt_natives),
    plain("bignum"),
    with_natives("dhdsa", dhdsa_natives),
    with_natives("rsa", rsa_natives),
    plain("fastcgi"),
    plain("sysport"),
    plain("crypt2"),
    plain("ssl"),
};
