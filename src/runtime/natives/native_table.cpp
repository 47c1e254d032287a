// The boot native table: one entry per native spec of the boot block, in the
// same order. A native whose behaviour is not built yet is bound in its place
// to one function that answers that the feature is not available.
#include "runtime/natives/native_table.h"

#include "runtime/context.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/eval.h"
#include "runtime/natives/bits.h"
#include "runtime/natives/checksum.h"
#include "runtime/natives/cloak.h"
#include "runtime/natives/control.h"
#include "runtime/natives/host.h"
#include "runtime/natives/load.h"
#include "runtime/natives/math.h"
#include "runtime/natives/memory.h"
#include "runtime/natives/output.h"
#include "runtime/natives/parse.h"
#include "runtime/natives/reverse.h"
#include "runtime/natives/series.h"
#include "runtime/natives/sets.h"
#include "runtime/natives/system.h"
#include "runtime/natives/text.h"
#include "runtime/natives/words.h"

// The running native is the one whose argument frame is on top of the frame
// stack; its global word names it in the error (arg1 and where).
Value* native_unavailable(Value* args, Cursor&) {
    // Many table entries share this one function, so its address cannot tell which native was
    // called. The function frame of the running native can: the loop looks through the global
    // values for a native with the same frame and takes the word in that slot. The type is tested
    // before the frame is read, as other values need not have one. If two global words hold the
    // same native, the one with the lower slot is named. If none holds it, the word stays none and
    // the error is thrown all the same.
    const FrameId running = func_frame(native_of_args(args));
    Value word;
    set_none(word);
    const Series* values = frame_values(global_context);
    for (uint32_t i = 1; i < values->tail; i++) {
        const Value* v = block_at(values, i);
        if (v->type == T_NATIVE && func_frame(*v) == running) {
            set_unbound_word(word, T_WORD, word_symbol(*global_word_at(i)));
            break;
        }
    }
    Value error = *build_error(ERR_FEATURE_NA, &word, nullptr, nullptr);
    *error_field(error, ERROR_WHERE) = word;
    throw_error(error);
}

// Position matters here as well as the name, so a new native goes in at the place its spec has in
// the boot block, and a native that gets its own function keeps its slot: "now" stays between
// "not" and "parse". The declared size makes surplus entries a compile error, but too few would
// compile and leave zeroed entries at the end. The makers "action" and "infix" are absent because
// define_boot_makers defines them. Natives such as load and save reach files through the port
// layer, so they do not depend on the "read" and "write" entries.
const NativeEntry boot_native_table[BOOT_NATIVE_COUNT] = {
    {"alias", native_alias},
    {"all", native_all},
    {"any", native_any},
    {"as-string", native_as_string},
    {"as-binary", native_as_binary},
    {"bind", native_bind},
    {"bound?", native_bound_q},
    {"break", native_break},
    {"case", native_case},
    {"catch", native_catch},
    {"checksum", native_checksum},
    {"comment", native_comment},
    {"debase", native_debase},
    {"dehex", native_dehex},
    {"exclude", native_exclude},
    {"difference", native_difference},
    {"disarm", native_disarm},
    {"do", native_do},
    {"either", native_either},
    {"else", native_else},
    {"enbase", native_enbase},
    {"exit", native_exit},
    {"foreach", native_foreach},
    {"remove-each", native_remove_each},
    {"form", native_form},
    {"free", native_unavailable},
    {"get", native_get},
    {"get-env", native_get_env},
    {"halt", native_halt},
    {"if", native_if},
    {"in", native_in},
    {"intersect", native_intersect},
    {"load", native_load},
    {"loop", native_loop},
    {"minimum-of", native_minimum_of},
    {"maximum-of", native_maximum_of},
    {"replace-every", native_replace_every},
    {"mold", native_mold},
    {"new-line", native_new_line},
    {"new-line?", native_new_line_q},
    {"not", native_not},
    {"now", native_unavailable},
    {"parse", native_parse},
    {"prin", native_prin},
    {"print", native_print},
    {"quit", native_quit},
    {"recycle", native_recycle},
    {"reduce", native_reduce},
    {"compose", native_compose},
    {"construct", native_construct},
    {"repeat", native_repeat},
    {"return", native_return},
    {"reverse", native_reverse},
    {"save", native_save},
    {"script?", native_script_q},
    {"set", native_set},
    {"shift", native_shift},
    {"switch", native_switch},
    {"throw", native_throw},
    {"to-hex", native_to_hex},
    {"trace", native_trace},
    {"try", native_try},
    {"type?", native_type_q},
    {"union", native_union},
    {"unique", native_unique},
    {"unless", native_unless},
    {"unprotect", native_unprotect},
    {"unset", native_unset},
    {"until", native_until},
    {"use", native_use},
    {"value?", native_value_q},
    {"while", native_while},
    {"compress", native_compress},
    {"decompress", native_decompress},
    {"secure", native_unavailable},
    {"delete-entries", native_unavailable},
    {"open", native_unavailable},
    {"close", native_unavailable},
    {"read", native_unavailable},
    {"read-io", native_unavailable},
    {"write-io", native_unavailable},
    {"write", native_unavailable},
    {"update", native_unavailable},
    {"query", native_unavailable},
    {"wait", native_unavailable},
    {"exp", native_exp},
    {"log-10", native_log_10},
    {"log-2", native_log_2},
    {"log-e", native_log_e},
    {"square-root", native_square_root},
    {"cosine", native_cosine},
    {"sine", native_sine},
    {"tangent", native_tangent},
    {"arccosine", native_arccosine},
    {"arcsine", native_arcsine},
    {"arctangent", native_arctangent},
    {"input?", native_unavailable},
    {"protect", native_protect},
    {"lowercase", native_lowercase},
    {"uppercase", native_uppercase},
    {"entab", native_entab},
    {"detab", native_detab},
    {"connected?", native_unavailable},
    {"browse", native_unavailable},
    {"launch", native_unavailable},
    {"run", native_unavailable},
    {"set-browser-path", native_set_browser_path},
    {"stats", native_stats},
    {"get-modes", native_unavailable},
    {"set-modes", native_unavailable},
    {"to-local-file", native_unavailable},
    {"to-vanto-file", native_unavailable},
    {"encloak", native_encloak},
    {"decloak", native_decloak},
    {"create-link", native_unavailable},
    {"do-browser", native_do_browser},
};
