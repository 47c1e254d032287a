// What a terminal sends for keys, made into the console's key bytes: the
// editing keys become the sequences the line editor knows (ESC [ A..D,
// ESC [ n ~), DEL becomes BS and Delete DEL; every other byte comes as it
// is (a UTF-8 character stays its bytes). A lone ESC is the Escape key;
// what the console has no use for (function keys, keys with Alt or other
// modifiers) is dropped.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct TtyKeys {
    uint8_t state = 0;
    std::string sequence;  // the parameters of ESC [ so far
};

// Normalised key bytes go to `out`; each lone ESC (one that another ESC
// followed) calls `escape`.
void tty_keys_feed(TtyKeys& keys, const uint8_t* bytes, size_t n, std::string& out, void (*escape)());
// Whether an ESC is waiting for what follows it; the caller times it.
bool tty_keys_waiting(const TtyKeys& keys);
// The time ran out: a lone ESC is the Escape key (true); a sequence cut
// short is dropped.
bool tty_keys_timeout(TtyKeys& keys);
