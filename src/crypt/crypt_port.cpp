// The Encryption component's native.
#include "boot_index.h"
#include "crypt/crypt_init.h"
#include "runtime/datatypes.h"
#include "runtime/native_provider.h"
#include "runtime/symbols.h"

namespace {

Value* crypt_strength(Value* args, Cursor&) {
    make_word_cell(args[0], boot_word_symbols[BW_FULL]);
    return &args[0];
}

const NativeEntry crypt_natives[] = {{"crypt-strength?", crypt_strength}};

}  // namespace

void provide_crypt_natives() { provide_natives(crypt_natives); }
