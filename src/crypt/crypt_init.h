// The encryption subsystem at start-up: it provides its natives before the
// boot binds the component tables.
#pragma once

void init_crypt();

// Each family of natives, from its own file.
void provide_crypt_natives();
void provide_rsa_natives();
void provide_dh_dsa_natives();
// The desktop preferences' sealing of stored passwords.
void provide_sealed_text_natives();
// The ssl component's init, which registers the ssl and tls devices.
void provide_ssl_device();
