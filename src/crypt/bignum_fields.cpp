/*
 * Carries big numbers between the fields of script key objects and OpenSSL. Numbers read by
 * key_number can feed pkey_from_numbers, and those that pkey_number takes out of a key can go back
 * through set_key_number. Both directions rest on one pair of conversions, which copy the bytes,
 * so a field and a library number share no memory. Bad field values raise script errors, while a
 * refusal by the library comes back as null.
 */
#include "crypt/bignum_fields.h"

#include <openssl/core_names.h>
#include <openssl/param_build.h>

#include <string>
#include <vector>

#include "runtime/boot.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace {

struct ParamBuildFree {
    void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); }
};
struct ParamFree {
    void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};

// The order matters: check_mont_cache picks the integer! fields by their index here, 0, 4 and 5.
const char* const mont_suffixes[6] = {"ri", "rr", "n", "ni", "n0", "flags"};

Value* cache_field(const Value& object, const char* prefix, int i) {
    return key_field(object, (std::string(prefix) + "mont-" + mont_suffixes[i]).c_str());
}

}  // namespace

Bignum value_to_bignum(const Value& v, bool required) {
    if (v.type == T_NONE) {
        if (required) raise_invalid_arg(v);
        return nullptr;
    }
    Bignum n;
    if (v.type == T_INTEGER) {
        n.reset(BN_new());
        if (n) BN_set_word(n.get(), v.w1);
    } else if (v.type == T_BINARY) {
        const Series* s = series_of(v);
        // A position past the tail is clamped to it, so the length is never negative; no bytes
        // left reads as the number zero.
        const uint32_t index = index_of(v) < s->tail ? index_of(v) : s->tail;
        n.reset(BN_bin2bn(bytes_at(s, index), static_cast<int>(s->tail - index), nullptr));
    } else {
        raise_invalid_arg(v);
    }
    // Catches a failed allocation in either branch above, so null is returned only for an optional
    // none.
    if (!n) raise_error(ERR_NO_MEMORY);
    return n;
}

void bignum_to_value(const BIGNUM* n, Value& cell) {
    if (!n) {
        set_none(cell);
    } else if (BN_is_zero(n)) {
        // Zero has no magnitude bytes and would otherwise become an empty binary!.
        set_integer(cell, 0);
    } else {
        // Sized to the magnitude without leading zeros: 65537 takes three bytes, 01 00 01.
        std::vector<uint8_t> bytes(static_cast<size_t>(BN_num_bytes(n)));
        BN_bn2bin(n, bytes.data());
        set_series(cell, T_BINARY, series_id(make_bytes(bytes.data(), static_cast<uint32_t>(bytes.size()))));
    }
}

Value* key_field(const Value& object, const char* name) { return object_field(object, name); }

Bignum key_number(const Value& object, const char* name, bool required) {
    const Value* field = key_field(object, name);
    return value_to_bignum(field ? *field : *none_value, required);
}

void set_key_number(const Value& object, const char* name, const BIGNUM* n) {
    // The value is made before the field is looked up, so its allocation cannot fall between the
    // lookup and the store. An object without the field is left as it is.
    Value made;
    bignum_to_value(n, made);
    // The object is an argument of the running native, so it stays rooted.
    if (Value* field = key_field(object, name)) *field = made;
}

void check_mont_cache(const Value& object, const char* prefix) {
    const Value* ri = cache_field(object, prefix, 0);
    if (!ri || ri->type == T_NONE) return;
    for (int i = 0; i < 6; i++) {
        const Value* field = cache_field(object, prefix, i);
        const Value v = field ? *field : *none_value;
        if (i == 0 || i == 4 || i == 5) {
            if (v.type != T_INTEGER) raise_invalid_arg(v);
        } else {
            // Called only for the errors it raises; the number is freed at once.
            value_to_bignum(v, true);
        }
    }
}

void clear_mont_cache(const Value& object, const char* prefix) {
    for (int i = 0; i < 6; i++)
        if (Value* field = cache_field(object, prefix, i)) set_none(*field);
}

Value make_key_object(const char* prototype) {
    const Value* proto = object_field(*system_field(SYS_STANDARD), prototype);
    if (!proto || proto->type != T_OBJECT) raise_error(ERR_BAD_INTERNAL);
    GcHold hold;
    const FrameId copy = clone_frame(frame_of(*proto), false);
    // Slot 0 is set to the copy itself, so that it refers to the new object and not to the
    // prototype.
    Value self;
    set_object(self, copy, object_body(*proto));
    *block_at(frame_values(copy), 0) = self;
    return self;
}

Bignum pkey_number(const EVP_PKEY* key, const char* param) {
    // Starting from null makes the library allocate the number, which the returned Bignum then
    // owns.
    BIGNUM* n = nullptr;
    if (EVP_PKEY_get_bn_param(key, param, &n) != 1) return nullptr;
    return Bignum(n);
}

Pkey pkey_from_numbers(const char* type, int selection, const PkeyParam* params, int count) {
    std::unique_ptr<OSSL_PARAM_BLD, ParamBuildFree> build(OSSL_PARAM_BLD_new());
    if (!build) return nullptr;
    // The builder keeps only pointers to the numbers, so they must stay alive until
    // OSSL_PARAM_BLD_to_param has copied them.
    for (int i = 0; i < count; i++)
        if (params[i].number && !OSSL_PARAM_BLD_push_BN(build.get(), params[i].name, params[i].number))
            return nullptr;
    std::unique_ptr<OSSL_PARAM, ParamFree> list(OSSL_PARAM_BLD_to_param(build.get()));
    PkeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    EVP_PKEY* key = nullptr;
    if (!list || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &key, selection, list.get()) != 1)
        return nullptr;
    return Pkey(key);
}
