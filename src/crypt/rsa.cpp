// The RSA natives: key objects, key generation, and the four directions of
// the raw operation with the padding codes scripts name.
#include <openssl/core_names.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <vector>

#include "boot_index.h"
#include "crypt/bignum_fields.h"
#include "crypt/crypt_init.h"
#include "runtime/boot.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/native_provider.h"
#include "runtime/symbols.h"

namespace {

// Padding codes: the library's numbering, plus 5, block type 1 in all four
// directions. Codes 2 and 5 are built here over the unpadded operation.
enum RsaPadding : int { PAD_PKCS1 = 1, PAD_SSLV23 = 2, PAD_NONE = 3, PAD_OAEP = 4, PAD_TYPE1 = 5 };
// With a 128-byte modulus this leaves at most 117 bytes of data for one block of type 1 or 2.
constexpr size_t PKCS1_OVERHEAD = 11;  // 00, type, eight padding bytes at least, 00
constexpr size_t ROLLBACK_BYTES = 8;   // the SSL rollback marker: eight 03 bytes before the 00

// The eight number fields, in the order of the library's parameters.
struct RsaField {
    const char* field;
    const char* param;
};
const RsaField rsa_fields[8] = {
    {"n", OSSL_PKEY_PARAM_RSA_N},           {"e", OSSL_PKEY_PARAM_RSA_E},
    {"d", OSSL_PKEY_PARAM_RSA_D},           {"p", OSSL_PKEY_PARAM_RSA_FACTOR1},
    {"q", OSSL_PKEY_PARAM_RSA_FACTOR2},     {"dmp1", OSSL_PKEY_PARAM_RSA_EXPONENT1},
    {"dmq1", OSSL_PKEY_PARAM_RSA_EXPONENT2}, {"iqmp", OSSL_PKEY_PARAM_RSA_COEFFICIENT1},
};
const char* const rsa_caches[3] = {"n-", "p-", "q-"};

// Runs after each write of the number fields, in generation and in the raw operation alike, so
// that no cache outlives the numbers it was stored beside.
void clear_rsa_caches(const Value& object) {
    for (const char* prefix : rsa_caches) clear_mont_cache(object, prefix);
}

// Takes the whole argument frame: args[4] tells whether a padding was named at all, and args[5] is
// read only then. No named padding means block type 1, while an explicit none means the unpadded
// operation, so the two cases must not be merged.
int padding_code(const Value* args) {
    if (!is_truthy(args[4])) return PAD_TYPE1;
    const Value& type = args[5];
    if (type.type == T_NONE) return PAD_NONE;
    // Both sides go through canonical_symbol, so a word matches by its canonical symbol and not by
    // the exact symbol it was written with.
    const uint32_t symbol = canonical_symbol(word_symbol(type));
    if (symbol == canonical_symbol(boot_word_symbols[BW_PKCS1])) return PAD_PKCS1;
    if (symbol == canonical_symbol(boot_word_symbols[BW_OAEP])) return PAD_OAEP;
    if (symbol == canonical_symbol(boot_word_symbols[BW_SSL])) return PAD_SSLV23;
    raise_invalid_arg(type);
}

// A block of k bytes: 00, type, padding, 00, data; false when the data is
// too long. Type 2 padding is random and non-zero; the SSL form ends it with
// the rollback marker.
bool pad_block(uint8_t* block, size_t k, const uint8_t* data, size_t length, int type, bool rollback) {
    // Adding on the left avoids the wrap that k - 11 would suffer for a tiny k. Passing this test
    // also guarantees at least eight padding bytes below.
    if (length + PKCS1_OVERHEAD > k) return false;
    // The three fixed bytes are the leading 00, the type and the closing 00. For k = 128 and 20
    // bytes of data the fill is 105: padding at 2 to 106, the 00 at 107 and the data at 108 to
    // 127.
    const size_t fill = k - 3 - length;
    block[0] = 0;
    block[1] = static_cast<uint8_t>(type);
    uint8_t* padding = block + 2;
    if (type == 1) {
        std::fill(padding, padding + fill, 0xFF);
    } else {
        if (RAND_bytes(padding, static_cast<int>(fill)) != 1) return false;
        // A zero inside type 2 padding would be taken for the separator by unpad_block, which
        // stops at the first 00 and would return padding as data. Each zero byte is therefore
        // drawn again until it is something else.
        for (size_t i = 0; i < fill; i++)
            while (padding[i] == 0)
                if (RAND_bytes(padding + i, 1) != 1) return false;
        // The marker replaces the last eight padding bytes, directly before the separator. The
        // fill is never below eight, so the start of the range cannot fall before the padding.
        if (rollback) std::fill(padding + fill - ROLLBACK_BYTES, padding + fill, 0x03);
    }
    padding[fill] = 0;
    std::copy(data, data + length, padding + fill + 1);
    return true;
}

// The data of a padded block, or -1 when it does not check. The SSL form
// refuses a block carrying the rollback marker.
long unpad_block(const uint8_t* block, size_t k, int type, bool rollback, uint8_t* out) {
    if (k < PKCS1_OVERHEAD || block[0] != 0 || block[1] != type) return -1;
    // The scan starts after the type byte and stops at the first 00. For type 1 any byte other
    // than FF before that point rejects the block.
    size_t i = 2;
    for (; i < k && block[i] != 0; i++)
        if (type == 1 && block[i] != 0xFF) return -1;
    const size_t fill = i - 2;
    // Reaching k means that no separator was found. The minimum of eight also keeps i -
    // ROLLBACK_BYTES in the next step at index 2 or above.
    if (i == k || fill < 8) return -1;
    if (rollback) {
        bool marked = true;
        for (size_t j = i - ROLLBACK_BYTES; j < i; j++) marked = marked && block[j] == 0x03;
        if (marked) return -1;
    }
    // An empty message is valid and gives 0, which is why failure has to be -1. The result is at
    // most k - 11, so an output buffer of k bytes is always large enough.
    const size_t length = k - i - 1;
    std::copy(block + i + 1, block + k, out);
    return static_cast<long>(length);
}

enum RsaDirection { PUBLIC_ENCRYPT, PRIVATE_ENCRYPT, PUBLIC_DECRYPT, PRIVATE_DECRYPT };

// The library's operation in one direction with one of its own paddings;
// the output length, or -1.
long library_operation(EVP_PKEY* key, RsaDirection direction, int padding, const uint8_t* in, size_t length,
                       uint8_t* out, size_t room) {
    // The context is held by an owner, so every return below releases it.
    PkeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!context) return -1;
    EVP_PKEY_CTX* c = context.get();
    int ok = 0;
    // With no digest set, signing pads and transforms the raw input, and verify-recover hands back
    // what was signed. That makes the two calls the private encryption and the public decryption
    // scripts ask for.
    switch (direction) {
    case PUBLIC_ENCRYPT: ok = EVP_PKEY_encrypt_init(c); break;
    case PRIVATE_ENCRYPT: ok = EVP_PKEY_sign_init(c); break;
    case PUBLIC_DECRYPT: ok = EVP_PKEY_verify_recover_init(c); break;
    case PRIVATE_DECRYPT: ok = EVP_PKEY_decrypt_init(c); break;
    }
    // The padding can be set only after the init call has fixed the kind of operation.
    if (ok != 1 || EVP_PKEY_CTX_set_rsa_padding(c, padding) != 1) return -1;
    // Goes in as the room in the output buffer and comes back as the number of bytes written.
    size_t written = room;
    switch (direction) {
    case PUBLIC_ENCRYPT: ok = EVP_PKEY_encrypt(c, out, &written, in, length); break;
    case PRIVATE_ENCRYPT: ok = EVP_PKEY_sign(c, out, &written, in, length); break;
    case PUBLIC_DECRYPT: ok = EVP_PKEY_verify_recover(c, out, &written, in, length); break;
    case PRIVATE_DECRYPT: ok = EVP_PKEY_decrypt(c, out, &written, in, length); break;
    }
    return ok == 1 ? static_cast<long>(written) : -1;
}

// Which codes each direction accepts, the library's ones and the two built here.
bool accepts(RsaDirection direction, int code) {
    switch (direction) {
    case PUBLIC_ENCRYPT:
    case PRIVATE_DECRYPT: return code >= PAD_PKCS1 && code <= PAD_TYPE1;
    default: return code == PAD_PKCS1 || code == PAD_NONE || code == PAD_TYPE1;
    }
}

// Codes 1, 3 and 4 go straight to the library. Codes 2 and 5 build or check the block here and
// have the library do only the unpadded transformation, with both input and output k bytes long.
// The caller provides k bytes of room in out.
long rsa_operation(EVP_PKEY* key, RsaDirection direction, int code, const uint8_t* in, size_t length,
                   uint8_t* out, size_t k) {
    if (!accepts(direction, code)) return -1;
    if (code == PAD_PKCS1) return library_operation(key, direction, RSA_PKCS1_PADDING, in, length, out, k);
    if (code == PAD_NONE) return library_operation(key, direction, RSA_NO_PADDING, in, length, out, k);
    if (code == PAD_OAEP) return library_operation(key, direction, RSA_PKCS1_OAEP_PADDING, in, length, out, k);
    std::vector<uint8_t> block(k);
    const int type = code == PAD_TYPE1 ? 1 : 2;
    const bool rollback = code == PAD_SSLV23;
    if (direction == PUBLIC_ENCRYPT || direction == PRIVATE_ENCRYPT) {
        if (!pad_block(block.data(), k, in, length, type, rollback)) return -1;
        return library_operation(key, direction, RSA_NO_PADDING, block.data(), k, out, k);
    }
    // Unpadding reads all k bytes, so anything but a full block from the library counts as
    // failure.
    if (library_operation(key, direction, RSA_NO_PADDING, in, length, block.data(), k) != static_cast<long>(k))
        return -1;
    return unpad_block(block.data(), k, type, rollback, out);
}

Value* rsa_make_key(Value* args, Cursor&) {
    args[0] = make_key_object("crypt-rsa");
    return &args[0];
}

Value* rsa_generate_key(Value* args, Cursor&) {
    const Value object = args[0];
    Bignum exponent(BN_new());
    // The exponent is taken from the argument's raw word as an unsigned number, for example 65537.
    if (!exponent || !BN_set_word(exponent.get(), args[2].w1)) raise_error(ERR_NO_MEMORY);
    PkeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* made = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), as_integer(args[1])) != 1 ||
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(context.get(), exponent.get()) != 1 ||
        EVP_PKEY_generate(context.get(), &made) != 1)
        raise_error(ERR_NO_RETURN);
    // From here the owner frees the generated key. The object receives the numbers, not the
    // library's key.
    const Pkey key(made);
    for (const RsaField& f : rsa_fields) set_key_number(object, f.field, pkey_number(key.get(), f.param).get());
    clear_rsa_caches(object);
    return unset_value;
}

Value* rsa_encrypt(Value* args, Cursor&) {
    // A copy is needed because args[0] is overwritten with the answer at the end.
    const Value object = args[0];
    const bool decrypt = is_truthy(args[2]);
    const bool with_private = is_truthy(args[3]);
    const int code = padding_code(args);

    Bignum numbers[8];
    // The last argument is true for n and e in every case, and for the other six only when the
    // private key is to be used.
    for (int i = 0; i < 8; i++) numbers[i] = key_number(object, rsa_fields[i].field, i < 2 || with_private);
    for (const char* prefix : rsa_caches) check_mont_cache(object, prefix);

    PkeyParam params[8];
    for (int i = 0; i < 8; i++) params[i] = {rsa_fields[i].param, numbers[i].get()};
    // A public operation needs n and e alone; the other numbers go back unchanged.
    const Pkey key = with_private ? pkey_from_numbers("RSA", EVP_PKEY_KEYPAIR, params, 8)
                                  : pkey_from_numbers("RSA", EVP_PKEY_PUBLIC_KEY, params, 2);

    const Series* data = series_of(args[1]);
    // A position past the tail is pulled back to it, which makes the input empty and keeps the
    // range below from running backwards.
    const uint32_t index = index_of(args[1]) < data->tail ? index_of(args[1]) : data->tail;
    const std::vector<uint8_t> in(bytes_at(data, index), bytes_at(data, data->tail));
    // k is the byte length of the modulus: a 1024-bit n gives 128. It sizes the padded block as
    // well as the output.
    const size_t k = static_cast<size_t>(BN_num_bytes(numbers[0].get()));
    std::vector<uint8_t> out(k ? k : 1);
    // The two flags are independent: decrypting without the private flag recovers data that was
    // encrypted with the private key.
    const RsaDirection direction = decrypt ? (with_private ? PRIVATE_DECRYPT : PUBLIC_DECRYPT)
                                           : (with_private ? PRIVATE_ENCRYPT : PUBLIC_ENCRYPT);
    const long length = key ? rsa_operation(key.get(), direction, code, in.data(), in.size(), out.data(), k) : -1;

    GcHold hold;
    // The numbers are written back and the caches cleared before a failure is raised, so the key
    // object ends in the same state whether or not the operation worked.
    for (int i = 0; i < 8; i++) set_key_number(object, rsa_fields[i].field, numbers[i].get());
    clear_rsa_caches(object);
    if (length < 0) raise_error(ERR_NO_RETURN);
    set_series(args[0], T_BINARY, series_id(make_bytes(out.data(), static_cast<uint32_t>(length))));
    return &args[0];
}

const NativeEntry rsa_natives[] = {
    {"rsa-make-key", rsa_make_key},
    {"rsa-generate-key", rsa_generate_key},
    {"rsa-encrypt", rsa_encrypt},
};

}  // namespace

void provide_rsa_natives() { provide_natives(rsa_natives); }
