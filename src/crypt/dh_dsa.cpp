// The Diffie-Hellman and DSA natives: parameters (with progress output),
// key pairs, the shared secret, signatures over a digest the script made.
#include <openssl/core_names.h>
#include <openssl/dh.h>
#include <openssl/dsa.h>

#include <exception>
#include <vector>

#include "crypt/bignum_fields.h"
#include "crypt/crypt_init.h"
#include "runtime/errors.h"
#include "runtime/eval.h"
#include "runtime/memory.h"
#include "runtime/native_provider.h"
#include "runtime/print.h"

namespace {

constexpr int32_t DH_DEFAULT_GENERATOR = 5;

// Progress of parameter generation, one mark per stage. Nothing may unwind
// through the library, so an Escape (or any error) is kept and the library
// told to stop; the native raises it once the library has returned.
int keygen_progress(EVP_PKEY_CTX* context) {
    auto* pending = static_cast<std::exception_ptr*>(EVP_PKEY_CTX_get_app_data(context));
    try {
        switch (EVP_PKEY_CTX_get_keygen_info(context, 0)) {
        case 0: print_bytes(".", 1); break;
        case 1: print_bytes("+", 1); break;
        case 3: print_newline(); break;
        default: print_bytes("*", 1); break;
        }
        poll_console();
    } catch (...) {
        *pending = std::current_exception();
        return 0;
    }
    return 1;
}

// Parameters of a key type; the context's own settings are made by `setup`.
template <typename Setup>
Pkey generate_parameters(const char* type, Setup setup) {
    // The order is fixed: init, then the settings, then the callback, then generation. A failed
    // step skips the ones after it, and the failures meet in one test at the end.
    PkeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    std::exception_ptr pending;
    EVP_PKEY* made = nullptr;
    bool ok = context && EVP_PKEY_paramgen_init(context.get()) == 1 && setup(context.get());
    if (ok) {
        // pending lives on this stack frame, which outlasts the paramgen call that uses it;
        // keygen_progress reaches it through the app data.
        EVP_PKEY_CTX_set_app_data(context.get(), &pending);
        EVP_PKEY_CTX_set_cb(context.get(), keygen_progress);
        ok = EVP_PKEY_paramgen(context.get(), &made) == 1;
    }
    // Owned before anything raises, so the parameters are freed on either error.
    Pkey parameters(made);
    // The kept exception goes first: a stopped generation also reports failure, and an Escape
    // would otherwise turn into ERR_NO_RETURN.
    if (pending) std::rethrow_exception(pending);
    if (!ok) raise_error(ERR_NO_RETURN);
    return parameters;
}

// A key pair drawn by the library from domain parameters; null on failure.
Pkey generate_pair(const char* type, const PkeyParam* params, int count) {
    const Pkey domain = pkey_from_numbers(type, EVP_PKEY_KEY_PARAMETERS, params, count);
    if (!domain) return nullptr;
    PkeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, domain.get(), nullptr));
    EVP_PKEY* made = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_generate(context.get(), &made) != 1)
        return nullptr;
    return Pkey(made);
}

// The public key of a given private key: g^priv mod p, in constant time
// for the secret exponent.
Bignum public_from_private(const BIGNUM* g, BIGNUM* priv, const BIGNUM* p) {
    // With g 5, p 23 and a private key of 6, 5^6 is 15625 and the public key is 8.
    Bignum pub(BN_new());
    BN_CTX* scratch = BN_CTX_new();
    // The flag is set on the caller's own number, so priv is not const. It must be set before
    // BN_mod_exp, which chooses its method by it.
    BN_set_flags(priv, BN_FLG_CONSTTIME);
    const bool ok = pub && scratch && !BN_is_zero(p) && BN_mod_exp(pub.get(), g, priv, p, scratch) == 1;
    BN_CTX_free(scratch);
    return ok ? std::move(pub) : nullptr;
}

// ---- DH ---------------------------------------------------------------------

Value* dh_make_key(Value* args, Cursor&) {
    if (!is_truthy(args[0])) {
        args[0] = make_key_object("crypt-dh");
        return &args[0];
    }
    const int32_t length = as_integer(args[1]);
    const int32_t generator = as_integer(args[2]);
    // length is the size of p in bits. Only p and g are put in the new object; the key pair comes
    // from dh-generate-key.
    const Pkey parameters = generate_parameters("DH", [&](EVP_PKEY_CTX* c) {
        return EVP_PKEY_CTX_set_dh_paramgen_prime_len(c, length) == 1 &&
               EVP_PKEY_CTX_set_dh_paramgen_generator(c, generator) == 1;
    });
    const Bignum p = pkey_number(parameters.get(), OSSL_PKEY_PARAM_FFC_P);
    const Bignum g = pkey_number(parameters.get(), OSSL_PKEY_PARAM_FFC_G);
    args[0] = make_key_object("crypt-dh");
    set_key_number(args[0], "p", p.get());
    set_key_number(args[0], "g", g.get());
    return &args[0];
}

// Keeps a private key the object already has and works out its public key; otherwise draws a new
// pair. In both cases a pub-key already there is replaced.
Value* dh_generate_key(Value* args, Cursor&) {
    const Value object = args[0];
    Value* g_field = key_field(object, "g");
    if (g_field && g_field->type == T_NONE) set_integer(*g_field, DH_DEFAULT_GENERATOR);
    const Bignum g = key_number(object, "g", true);
    const Bignum p = key_number(object, "p", true);
    Bignum priv = key_number(object, "priv-key", false);
    Bignum pub = key_number(object, "pub-key", false);
    check_mont_cache(object, "");

    if (priv) {
        pub = public_from_private(g.get(), priv.get(), p.get());
        if (!pub) raise_error(ERR_OUT_OF_RANGE);
    } else {
        const PkeyParam params[] = {{OSSL_PKEY_PARAM_FFC_P, p.get()}, {OSSL_PKEY_PARAM_FFC_G, g.get()}};
        const Pkey pair = generate_pair("DH", params, 2);
        if (!pair) raise_error(ERR_OUT_OF_RANGE);
        priv = pkey_number(pair.get(), OSSL_PKEY_PARAM_PRIV_KEY);
        pub = pkey_number(pair.get(), OSSL_PKEY_PARAM_PUB_KEY);
    }
    // By now both keys are at hand, so a failed generation has raised before either was stored.
    // The hold covers the values made for the four numbers.
    GcHold hold;
    set_key_number(object, "priv-key", priv.get());
    set_key_number(object, "pub-key", pub.get());
    set_key_number(object, "g", g.get());
    set_key_number(object, "p", p.get());
    clear_mont_cache(object, "");
    return unset_value;
}

// Combines the object's private key with the peer's public key; the peer does the reverse and gets
// the same number. With p 23 and g 5, private keys 6 and 15 have public keys 8 and 19, and 19^6
// and 8^15 both leave 2.
Value* dh_compute_key(Value* args, Cursor&) {
    const Value object = args[0];
    const Bignum priv = key_number(object, "priv-key", true);
    const Bignum pub = key_number(object, "pub-key", true);
    const Bignum g = key_number(object, "g", true);
    const Bignum p = key_number(object, "p", true);
    check_mont_cache(object, "");
    const Bignum peer = value_to_bignum(args[1], true);

    // A peer key of 0, 1 or p-1 (or outside the group) would force the secret.
    Bignum highest(BN_dup(p.get()));
    // highest is p-2 and both ends are tested: with p 23, a peer key from 2 to 21 passes, while 1
    // and 22 are refused. A negative number fails the first comparison.
    if (!highest || !BN_sub_word(highest.get(), 2) || BN_cmp(peer.get(), BN_value_one()) <= 0 ||
        BN_cmp(peer.get(), highest.get()) > 0)
        raise_error(ERR_NO_RETURN);

    const PkeyParam own[] = {{OSSL_PKEY_PARAM_FFC_P, p.get()}, {OSSL_PKEY_PARAM_FFC_G, g.get()},
                             {OSSL_PKEY_PARAM_PUB_KEY, pub.get()}, {OSSL_PKEY_PARAM_PRIV_KEY, priv.get()}};
    const PkeyParam theirs[] = {{OSSL_PKEY_PARAM_FFC_P, p.get()}, {OSSL_PKEY_PARAM_FFC_G, g.get()},
                                {OSSL_PKEY_PARAM_PUB_KEY, peer.get()}};
    const Pkey key = pkey_from_numbers("DH", EVP_PKEY_KEYPAIR, own, 4);
    const Pkey peer_key = pkey_from_numbers("DH", EVP_PKEY_PUBLIC_KEY, theirs, 3);
    if (!key || !peer_key) raise_error(ERR_NO_RETURN);
    PkeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    std::vector<uint8_t> secret(static_cast<size_t>(BN_num_bytes(p.get())));
    size_t length = secret.size();
    // With padding off, leading zero bytes are dropped and the secret may be shorter than p.
    // length is set to the true count, and the binary is made from it.
    if (!context || EVP_PKEY_derive_init(context.get()) != 1 || EVP_PKEY_CTX_set_dh_pad(context.get(), 0) != 1 ||
        EVP_PKEY_derive_set_peer(context.get(), peer_key.get()) != 1 ||
        EVP_PKEY_derive(context.get(), secret.data(), &length) != 1)
        raise_error(ERR_NO_RETURN);
    set_series(args[0], T_BINARY, series_id(make_bytes(secret.data(), static_cast<uint32_t>(length))));
    return &args[0];
}

// ---- DSA --------------------------------------------------------------------

struct DsaSigFree {
    void operator()(DSA_SIG* s) const { DSA_SIG_free(s); }
};
using DsaSig = std::unique_ptr<DSA_SIG, DsaSigFree>;

// The numbers of a DSA key object; the private key is required for signing.
struct DsaNumbers {
    Bignum priv, pub, p, q, g;
};

DsaNumbers read_dsa_key(const Value& object, bool sign) {
    DsaNumbers n;
    n.priv = key_number(object, "priv-key", sign);
    n.pub = key_number(object, "pub-key", true);
    n.p = key_number(object, "p", true);
    n.q = key_number(object, "q", true);
    n.g = key_number(object, "g", true);
    // A precomputed kinv and r are consumed by the library's signing: they are
    // only checked here and come back as none.
    key_number(object, "kinv", false);
    key_number(object, "r", false);
    check_mont_cache(object, "");
    return n;
}

Pkey dsa_key(const DsaNumbers& n) {
    // The private entry stays in the list with a null number when there is no private key; the
    // selection then asks for a public key only.
    const PkeyParam params[] = {{OSSL_PKEY_PARAM_FFC_P, n.p.get()},     {OSSL_PKEY_PARAM_FFC_Q, n.q.get()},
                                {OSSL_PKEY_PARAM_FFC_G, n.g.get()},     {OSSL_PKEY_PARAM_PUB_KEY, n.pub.get()},
                                {OSSL_PKEY_PARAM_PRIV_KEY, n.priv.get()}};
    return pkey_from_numbers("DSA", n.priv ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params, 5);
}

// Callers run it before they raise for a failed signature or check, so kinv and r are cleared then
// too.
void write_dsa_key(const Value& object, const DsaNumbers& n) {
    GcHold hold;
    set_key_number(object, "priv-key", n.priv.get());
    set_key_number(object, "pub-key", n.pub.get());
    set_key_number(object, "p", n.p.get());
    set_key_number(object, "q", n.q.get());
    set_key_number(object, "g", n.g.get());
    set_key_number(object, "kinv", nullptr);
    set_key_number(object, "r", nullptr);
    clear_mont_cache(object, "");
}

Value* dsa_make_key(Value* args, Cursor&) {
    if (!is_truthy(args[0])) {
        args[0] = make_key_object("crypt-dsa");
        return &args[0];
    }
    const int32_t length = as_integer(args[1]);
    // The size of q goes with that of p: 1024 bits gives a 160-bit q, 2048 bits and more a 256-bit
    // one.
    const Pkey parameters = generate_parameters("DSA", [&](EVP_PKEY_CTX* c) {
        return EVP_PKEY_CTX_set_dsa_paramgen_bits(c, length) == 1 &&
               EVP_PKEY_CTX_set_dsa_paramgen_q_bits(c, length >= 2048 ? 256 : 160) == 1;
    });
    const Bignum p = pkey_number(parameters.get(), OSSL_PKEY_PARAM_FFC_P);
    const Bignum q = pkey_number(parameters.get(), OSSL_PKEY_PARAM_FFC_Q);
    const Bignum g = pkey_number(parameters.get(), OSSL_PKEY_PARAM_FFC_G);
    args[0] = make_key_object("crypt-dsa");
    set_key_number(args[0], "p", p.get());
    set_key_number(args[0], "q", q.get());
    set_key_number(args[0], "g", g.get());
    return &args[0];
}

// Follows dh_generate_key: a private key at hand is kept and its public key computed, else a pair
// is drawn. q is required in both cases but only enters the drawing.
Value* dsa_generate_key(Value* args, Cursor&) {
    const Value object = args[0];
    DsaNumbers n;
    n.p = key_number(object, "p", true);
    n.q = key_number(object, "q", true);
    n.g = key_number(object, "g", true);
    n.priv = key_number(object, "priv-key", false);
    n.pub = key_number(object, "pub-key", false);
    key_number(object, "kinv", false);
    key_number(object, "r", false);
    check_mont_cache(object, "");
    if (n.priv) {
        n.pub = public_from_private(n.g.get(), n.priv.get(), n.p.get());
        if (!n.pub) raise_error(ERR_OUT_OF_RANGE);
    } else {
        const PkeyParam params[] = {{OSSL_PKEY_PARAM_FFC_P, n.p.get()},
                                    {OSSL_PKEY_PARAM_FFC_Q, n.q.get()},
                                    {OSSL_PKEY_PARAM_FFC_G, n.g.get()}};
        const Pkey pair = generate_pair("DSA", params, 3);
        if (!pair) raise_error(ERR_OUT_OF_RANGE);
        n.priv = pkey_number(pair.get(), OSSL_PKEY_PARAM_PRIV_KEY);
        n.pub = pkey_number(pair.get(), OSSL_PKEY_PARAM_PUB_KEY);
    }
    write_dsa_key(object, n);
    return unset_value;
}

// The bytes from the value's position to the tail. A position past the tail is brought back to it,
// so tail 20 and index 25 give length 0. The pointer leads into the series, so callers copy the
// bytes before they go on.
const uint8_t* data_bytes(const Value& v, size_t& length) {
    const Series* s = series_of(v);
    const uint32_t index = index_of(v) < s->tail ? index_of(v) : s->tail;
    length = s->tail - index;
    return bytes_at(s, index);
}

// Signs the digest as given, with no hashing of its own, and turns the library's DER answer into
// an object with r and s. The key object is in args[1], the digest in args[2].
Value* dsa_make_signature(Value* args, Cursor&) {
    if (!is_truthy(args[0])) {
        args[0] = make_key_object("crypt-dsa-sig");
        return &args[0];
    }
    const Value object = args[1];
    const DsaNumbers n = read_dsa_key(object, true);
    size_t length = 0;
    const uint8_t* bytes = data_bytes(args[2], length);
    const std::vector<uint8_t> digest(bytes, bytes + length);

    const Pkey key = dsa_key(n);
    // A null key is carried along rather than raised at once: no context is made, sig stays null,
    // and the key object is still written back before the error.
    PkeyContext context(key ? EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr) : nullptr);
    std::vector<uint8_t> der(key ? static_cast<size_t>(EVP_PKEY_get_size(key.get())) : 0);
    size_t der_length = der.size();
    DsaSig sig;
    if (context && EVP_PKEY_sign_init(context.get()) == 1 &&
        EVP_PKEY_sign(context.get(), der.data(), &der_length, digest.data(), digest.size()) == 1) {
        // The parser moves the pointer it is given, so it gets a variable of its own.
        const uint8_t* p = der.data();
        sig.reset(d2i_DSA_SIG(nullptr, &p, static_cast<long>(der_length)));
    }
    write_dsa_key(object, n);
    if (!sig) raise_error(ERR_OUT_OF_RANGE);
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    // r and s still belong to sig, which must live until both have been set in the object.
    DSA_SIG_get0(sig.get(), &r, &s);
    args[0] = make_key_object("crypt-dsa-sig");
    GcHold hold;
    set_key_number(args[0], "r", r);
    set_key_number(args[0], "s", s);
    return &args[0];
}

// Re-encodes r and s as DER, the form the library verifies, and answers true or false only when
// the check itself could run.
Value* dsa_verify_signature(Value* args, Cursor&) {
    const Value object = args[0];
    const DsaNumbers n = read_dsa_key(object, false);
    Bignum r = key_number(args[2], "r", true);
    Bignum s = key_number(args[2], "s", true);
    size_t length = 0;
    const uint8_t* bytes = data_bytes(args[1], length);
    const std::vector<uint8_t> digest(bytes, bytes + length);

    DsaSig sig(DSA_SIG_new());
    // Ownership passes to sig only if this succeeds. Until then r and s free themselves;
    // afterwards both must be released, or each number would be freed twice.
    if (!sig || DSA_SIG_set0(sig.get(), r.get(), s.get()) != 1) raise_error(ERR_NO_MEMORY);
    r.release();
    s.release();
    unsigned char* der = nullptr;
    const int der_length = i2d_DSA_SIG(sig.get(), &der);
    const Pkey key = dsa_key(n);
    PkeyContext context(key ? EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr) : nullptr);
    // Starting at -1, a skipped step counts as an error. Of the library's answers, 1 is a good
    // signature, 0 a wrong one and a negative value a failure, which raises.
    int verified = -1;
    if (der_length > 0 && context && EVP_PKEY_verify_init(context.get()) == 1)
        verified = EVP_PKEY_verify(context.get(), der, static_cast<size_t>(der_length), digest.data(), digest.size());
    OPENSSL_free(der);
    write_dsa_key(object, n);
    if (verified < 0) raise_error(ERR_OUT_OF_RANGE);
    return verified == 1 ? true_value : false_value;
}

const NativeEntry dh_dsa_natives[] = {
    {"dh-make-key", dh_make_key},
    {"dh-generate-key", dh_generate_key},
    {"dh-compute-key", dh_compute_key},
    {"dsa-make-key", dsa_make_key},
    {"dsa-generate-key", dsa_generate_key},
    {"dsa-make-signature", dsa_make_signature},
    {"dsa-verify-signature", dsa_verify_signature},
};

}  // namespace

void provide_dh_dsa_natives() { provide_natives(dh_dsa_natives); }
