// A per-user secret key for sealing stored passwords: 32 random bytes in
// $XDG_CONFIG_HOME/vanto/prefs.key, made on first use. The protection is the
// file's permissions: the file is 0600 in a 0700 folder, and a key file that
// another user owns or may read is never used.
#pragma once
#include <cstdint>

constexpr uint32_t USER_KEY_SIZE = 32;

// Fills `key` with the user's key, making it when there is none yet; false
// when it cannot be read or made safely.
bool user_key(uint8_t key[USER_KEY_SIZE]);
