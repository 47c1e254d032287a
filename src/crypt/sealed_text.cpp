// Sealed text: a string encrypted under the user's own key (AES-256-GCM), so
// that stored passwords are neither readable nor changeable without the key.
// A sealed value is the 12-byte nonce, the ciphertext and the 16-byte tag.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <vector>

#include "crypt/crypt_init.h"
#include "platform/lazy_library.h"
#include "platform/user_key.h"
#include "runtime/boot.h"
#include "runtime/datatypes.h"
#include "runtime/memory.h"
#include "runtime/native_provider.h"
#include "runtime/series.h"

namespace {

// Twelve bytes is the default nonce length of GCM in the library, so the context needs no call to
// set another length.
constexpr int NONCE_SIZE = 12;
constexpr int TAG_SIZE = 16;

struct ContextFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct CipherFree {
    void operator()(EVP_CIPHER* c) const { EVP_CIPHER_free(c); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

// The key is wiped however the operation ends.
struct Key {
    uint8_t bytes[USER_KEY_SIZE] = {};
    // Members are initialised in order, so the buffer is zeroed before user_key fills it. The
    // library is opened first, and if that fails the key is not asked for.
    bool ok = lazy_library_open(crypto_library) && user_key(bytes);
    ~Key() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

// Sets up one direction, 1 to seal and 0 to open, and returns null when any step fails. The
// fetched cipher may be released on return because the context keeps its own reference.
Context gcm_context(const uint8_t* key, const uint8_t* nonce, int encrypt) {
    std::unique_ptr<EVP_CIPHER, CipherFree> cipher(EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr));
    Context context(EVP_CIPHER_CTX_new());
    if (!cipher || !context ||
        EVP_CipherInit_ex2(context.get(), cipher.get(), key, nonce, encrypt, nullptr) != 1)
        return nullptr;
    return context;
}

// Overwrites the argument cell with the result, so callers take what they need from the argument
// beforehand, through argument_bytes.
Value* bytes_answer(Value& cell, uint8_t type, const uint8_t* data, size_t size) {
    set_series(cell, type, series_id(make_bytes(data, static_cast<uint32_t>(size))));
    return &cell;
}

std::vector<uint8_t> argument_bytes(const Value& v) {
    const Series* s = series_of(v);
    // A position beyond the tail counts as the tail and gives an empty vector.
    const uint32_t index = index_of(v) < s->tail ? index_of(v) : s->tail;
    return std::vector<uint8_t>(bytes_at(s, index), bytes_at(s, s->tail));
}

// seal-text text: the sealed binary, or none when there is no usable key.
Value* seal_text(Value* args, Cursor&) {
    Key key;
    if (!key.ok) return none_value;
    const std::vector<uint8_t> text = argument_bytes(args[0]);
    // Five bytes of text give 33 bytes: the nonce at 0 to 11, the ciphertext at 12 to 16 and the
    // tag at 17 to 32.
    std::vector<uint8_t> out(NONCE_SIZE + text.size() + TAG_SIZE);
    // The nonce is drawn anew for each call, because GCM loses its protection when a nonce repeats
    // under one key. It is written straight into the head of the output, where opening finds it.
    if (RAND_bytes(out.data(), NONCE_SIZE) != 1) return none_value;
    Context context = gcm_context(key.bytes, out.data(), 1);
    int n = 0, last = 0;
    // GCM ciphertext is as long as the text, so the tag's place is known in advance. The tag can
    // be fetched only after the final call.
    if (!context ||
        EVP_CipherUpdate(context.get(), out.data() + NONCE_SIZE, &n, text.data(), static_cast<int>(text.size())) != 1 ||
        EVP_CipherFinal_ex(context.get(), out.data() + NONCE_SIZE + n, &last) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, TAG_SIZE, out.data() + NONCE_SIZE + text.size()) != 1)
        return none_value;
    return bytes_answer(args[0], T_BINARY, out.data(), out.size());
}

// open-sealed data: the text, or none when the data was not sealed under this key.
Value* open_sealed(Value* args, Cursor&) {
    const std::vector<uint8_t> data = argument_bytes(args[0]);
    // Anything under 28 bytes cannot hold a nonce and a tag, and would make the subtraction below
    // wrap around.
    if (data.size() < NONCE_SIZE + TAG_SIZE) return none_value;
    Key key;
    if (!key.ok) return none_value;
    const size_t length = data.size() - NONCE_SIZE - TAG_SIZE;
    std::vector<uint8_t> tag(data.end() - TAG_SIZE, data.end());
    // The extra byte keeps the buffer non-empty when the sealed text was empty.
    std::vector<uint8_t> out(length + 1);
    Context context = gcm_context(key.bytes, data.data(), 0);
    int n = 0, last = 0;
    // The tag must be set before the final call, since that call compares it. Until it succeeds,
    // the bytes in out are unverified and must not be handed on.
    const bool ok = context &&
                    EVP_CipherUpdate(context.get(), out.data(), &n, data.data() + NONCE_SIZE,
                                     static_cast<int>(length)) == 1 &&
                    EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, TAG_SIZE, tag.data()) == 1 &&
                    EVP_CipherFinal_ex(context.get(), out.data() + n, &last) == 1;
    if (!ok) {
        OPENSSL_cleanse(out.data(), out.size());
        return none_value;
    }
    Value* answer = bytes_answer(args[0], T_STRING, out.data(), length);
    // The text now lives in the answer, so the working copy is wiped here as it is on the failure
    // path.
    OPENSSL_cleanse(out.data(), out.size());
    return answer;
}

const NativeEntry sealed_natives[] = {{"seal-text", seal_text}, {"open-sealed", open_sealed}};

}  // namespace

void provide_sealed_text_natives() { provide_natives(sealed_natives); }
