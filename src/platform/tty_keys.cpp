/*
 * Turns a terminal's input bytes into a smaller set of key codes. tty_keys_feed runs a state
 * machine whose state lives in TtyKeys, so a sequence split between two reads goes on where it
 * stopped; csi_final and ss3_final translate complete sequences. A last ESC may be a key or the
 * start of a sequence: tty_keys_waiting shows that something is open, and tty_keys_timeout settles
 * it.
 */
#include "platform/tty_keys.h"

#include <cstdlib>

namespace {

enum State : uint8_t { GROUND, AFTER_ESC, CSI, SS3 };

constexpr uint8_t BS = 8, ESC = 27, DEL = 127;
constexpr size_t MOST_PARAMETERS = 16;

void key_sequence(std::string& out, char final) {
    out += static_cast<char>(ESC);
    out += '[';
    out += final;
}

void numbered_key(std::string& out, char digit) {
    out += static_cast<char>(ESC);
    out += '[';
    out += digit;
    out += '~';
}

// Without parameters, arrows pass and H and F become 1~ and 4~. With them only a number and ~
// count: 3~ gives byte 127, while 1;5C is dropped.
void csi_final(TtyKeys& k, uint8_t c, std::string& out) {
    const std::string& p = k.sequence;
    if (p.empty()) {
        if (c >= 'A' && c <= 'D') key_sequence(out, static_cast<char>(c));
        if (c == 'H') numbered_key(out, '1');
        if (c == 'F') numbered_key(out, '4');
        return;
    }
    if (c != '~' || p.find_first_not_of("0123456789") != std::string::npos) return;
    switch (std::atoi(p.c_str())) {
    case 1: case 7: numbered_key(out, '1'); break;
    case 2: numbered_key(out, '2'); break;
    case 3: out += static_cast<char>(DEL); break;
    case 4: case 8: numbered_key(out, '4'); break;
    case 5: numbered_key(out, '5'); break;
    case 6: numbered_key(out, '6'); break;
    default: break;
    }
}

void ss3_final(uint8_t c, std::string& out) {
    if (c >= 'A' && c <= 'D') key_sequence(out, static_cast<char>(c));
    if (c == 'H') numbered_key(out, '1');
    if (c == 'F') numbered_key(out, '4');
}

// A byte outside a sequence.
void ground(TtyKeys& k, uint8_t c, std::string& out) {
    if (c == ESC) {
        k.state = AFTER_ESC;
        return;
    }
    // DEL becomes BS here, so that 127 in the output stands for the 3~ sequence alone.
    out += static_cast<char>(c == DEL ? BS : c);
}

}  // namespace

void tty_keys_feed(TtyKeys& k, const uint8_t* bytes, size_t n, std::string& out, void (*escape)()) {
    for (size_t i = 0; i < n; i++) {
        const uint8_t c = bytes[i];
        switch (k.state) {
        case GROUND: ground(k, c, out); break;
        case AFTER_ESC:
            if (c == '[') {
                k.state = CSI;
                k.sequence.clear();
            } else if (c == 'O') {
                k.state = SS3;
            } else if (c == ESC) {
                // The first ESC was a key of its own; the second may still start a sequence, so
                // the state stays.
                escape();
            } else {
                // Alt with a key: not for the console.
                k.state = GROUND;
            }
            break;
        case CSI:
            if (c >= 0x20 && c <= 0x3F) {
                if (k.sequence.size() < MOST_PARAMETERS) k.sequence += static_cast<char>(c);
            } else {
                // Reset first, because ground may set AFTER_ESC when an ESC breaks off the
                // sequence.
                k.state = GROUND;
                if (c >= 0x40 && c <= 0x7E) {
                    csi_final(k, c, out);
                } else {
                    ground(k, c, out);
                }
            }
            break;
        case SS3:
            k.state = GROUND;
            ss3_final(c, out);
            break;
        default: k.state = GROUND; break;
        }
    }
}

bool tty_keys_waiting(const TtyKeys& k) { return k.state != GROUND; }

bool tty_keys_timeout(TtyKeys& k) {
    // True only for an ESC with nothing after it; an unfinished CSI or SS3 sequence is dropped
    // with false.
    const bool lone = k.state == AFTER_ESC;
    k.state = GROUND;
    return lone;
}
