// Key objects: plain script objects whose number fields hold big numbers as
// big-endian binary! magnitudes (zero as the integer! 0, absent as none),
// read into and written back from the library's numbers around one native
// call.
#pragma once
#include <openssl/bn.h>
#include <openssl/evp.h>

#include <memory>

#include "runtime/value.h"

struct BignumFree {
    void operator()(BIGNUM* n) const { BN_clear_free(n); }
};
using Bignum = std::unique_ptr<BIGNUM, BignumFree>;

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

struct PkeyContextFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using PkeyContext = std::unique_ptr<EVP_PKEY_CTX, PkeyContextFree>;

// A number from a value: none gives null (305 naming it when required), an
// integer! its unsigned 32-bit word, a binary! its bytes from the position;
// any other datatype raises 305.
Bignum value_to_bignum(const Value& v, bool required);
// Absent: none; zero: the integer! 0; else a binary! of its bytes.
void bignum_to_value(const BIGNUM* n, Value& cell);

// The field of a key object by name; null when the object has none.
Value* key_field(const Value& object, const char* name);
// A field read as a number (an absent field reads as none).
Bignum key_number(const Value& object, const char* name, bool required);
void set_key_number(const Value& object, const char* name, const BIGNUM* n);

// A Montgomery cache is six fields under a prefix (ri rr n ni n0 flags).
// The library cannot save its contexts, so a cache is only checked: when
// its ri is set, ri, n0 and flags must be integer! and rr, n, ni numbers
// (305). Writing one back stores none in all six.
void check_mont_cache(const Value& object, const char* prefix);
void clear_mont_cache(const Value& object, const char* prefix);

// A new key object cloned from the system/standard prototype of that name.
Value make_key_object(const char* prototype);

// A library number parameter of a key, or null when it has none.
Bignum pkey_number(const EVP_PKEY* key, const char* param);
// A key from named numbers (null numbers are left out); null when refused.
struct PkeyParam {
    const char* name;
    const BIGNUM* number;
};
Pkey pkey_from_numbers(const char* type, int selection, const PkeyParam* params, int count);
