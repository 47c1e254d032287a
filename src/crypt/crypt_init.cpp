/*
 * Registers the crypt natives and the ssl device, one family after another.
 */
#include "crypt/crypt_init.h"

void init_crypt() {
    provide_crypt_natives();
    provide_rsa_natives();
    provide_dh_dsa_natives();
    provide_sealed_text_natives();
    provide_ssl_device();
}
