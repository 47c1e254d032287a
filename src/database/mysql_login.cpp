// The login of the old protocol: the server's greeting, the login packet
// with the old password scramble, and the server's answer. Servers hash the
// password's bytes unsigned, so a Latin-1 password logs in as it does with
// their own clients.
#include <cmath>
#include <cstring>

#include "database/mysql.h"
#include "database/db_port.h"
#include "host/ports/port.h"
#include "runtime/series.h"

namespace {

constexpr uint64_t SEED_LIMIT = 0x3FFFFFFF;
constexpr char OLD_PASSWORD_PLUGIN[] = "mysql_old_password";

struct Draws {
    uint64_t seed1, seed2;
    double next() {
        seed1 = (seed1 * 3 + seed2) % SEED_LIMIT;
        seed2 = (seed1 + seed2 + 33) % SEED_LIMIT;
        return static_cast<double>(seed1) / static_cast<double>(SEED_LIMIT);
    }
};

std::string field_text(const Value& channel, uint32_t field) {
    const Value v = *port_field(channel, field);
    return is_string_type(v.type) ? db_text(v) : std::string();
}

void append_le(std::string& out, uint32_t n, int bytes) {
    for (int i = 0; i < bytes; i++) out += static_cast<char>((n >> (8 * i)) & 0xFF);
}

// The scramble answer: eight characters and a NUL, or the NUL alone without a password.
std::string scramble_answer(const uint8_t salt[8], const std::string& password) {
    std::string out;
    if (!password.empty()) {
        uint8_t scrambled[8];
        mysql_scramble_323(scrambled, salt, reinterpret_cast<const uint8_t*>(password.data()), password.size());
        out.append(reinterpret_cast<const char*>(scrambled), 8);
    }
    out += '\0';
    return out;
}

// A 0xFE answer asks for the old scramble again: the one byte alone with
// the greeting's salt, or naming the old-password plugin with a salt of its
// own. Any other plugin is one this client does not speak.
bool switch_salt(const MysqlPacket& answer, const MysqlConnState& state, uint8_t salt[8]) {
    const std::vector<uint8_t>& p = answer.payload;
    if (p.size() == 1) {
        std::memcpy(salt, state.salt, 8);
        return true;
    }
    const size_t name = sizeof OLD_PASSWORD_PLUGIN;  // with its NUL
    if (p.size() < 1 + name + 8 || std::memcmp(p.data() + 1, OLD_PASSWORD_PLUGIN, name) != 0) return false;
    std::memcpy(salt, p.data() + 1 + name, 8);
    return true;
}

}  // namespace

void mysql_hash_323(const uint8_t* text, size_t length, uint32_t result[2]) {
    uint32_t nr = 0x50305735, nr2 = 0x12345671, add = 7;
    for (size_t i = 0; i < length; i++) {
        const uint32_t c = text[i];
        if (c == ' ' || c == '\t') continue;
        nr ^= ((nr & 63) + add) * c + (nr << 8);
        nr2 += (nr2 << 8) ^ nr;
        add += c;
    }
    result[0] = nr & 0x7FFFFFFF;
    result[1] = nr2 & 0x7FFFFFFF;
}

void mysql_scramble_323(uint8_t out[8], const uint8_t salt[8], const uint8_t* password, size_t length) {
    size_t salt_length = 0;
    while (salt_length < 8 && salt[salt_length]) salt_length++;
    uint32_t hp[2], hs[2];
    mysql_hash_323(password, length, hp);
    mysql_hash_323(salt, salt_length, hs);
    Draws draws{(hp[0] ^ hs[0]) % SEED_LIMIT, (hp[1] ^ hs[1]) % SEED_LIMIT};
    for (int i = 0; i < 8; i++) out[i] = static_cast<uint8_t>(std::floor(draws.next() * 31) + 64);
    const auto extra = static_cast<uint8_t>(std::floor(draws.next() * 31));
    for (int i = 0; i < 8; i++) out[i] ^= extra;
}

bool mysql_parse_greeting(const uint8_t* payload, size_t n, MysqlGreeting& greeting) {
    if (n < 16 || payload[0] < 9) return false;
    greeting.protocol = payload[0];
    const auto* nul = static_cast<const uint8_t*>(std::memchr(payload + 1, 0, n - 1));
    if (!nul) return false;
    // After the version: the thread id (4), the salt (8), a filler and the capabilities (2).
    const size_t at = static_cast<size_t>(nul - payload) + 1;
    if (n - at < 4 + 8 + 1 + 2) return false;
    std::memcpy(greeting.salt, payload + at + 4, 8);
    greeting.capabilities = payload[at + 13] | uint32_t{payload[at + 14]} << 8;
    greeting.charset = n - at > 15 ? payload[at + 15] : 0;
    // The status word, then the capabilities' high word.
    if (n - at >= 20) greeting.capabilities |= (payload[at + 18] | uint32_t{payload[at + 19]} << 8) << 16;
    return true;
}

void mysql_handshake(const Value& channel) {
    mysql_new_channel_locals(channel);
    MysqlPacket packet;
    mysql_read_packet(channel, packet);
    if (mysql_is_error_packet(packet)) mysql_raise_server_error(channel, packet);
    MysqlGreeting greeting{};
    if (!mysql_parse_greeting(packet.payload.data(), packet.payload.size(), greeting)) mysql_raise(channel, "Bad handshake");
    MysqlConnState state = mysql_state(channel);
    state.protocol = greeting.protocol;
    std::memcpy(state.salt, greeting.salt, 8);
    state.charset = greeting.charset;
    mysql_set_state(channel, state);

    const std::string user = field_text(channel, PORT_USER);
    const std::string password = field_text(channel, PORT_PASS);
    const std::string database = field_text(channel, PORT_TARGET);
    std::string login;
    // Long password, found rows, connect with a database; protocol 9 asks for all but the first.
    constexpr uint32_t FLAGS = 11;
    if (greeting.capabilities & MYSQL_CLIENT_PROTOCOL_41) {
        // The 4.1 login, still with the old scramble: its answers carry the
        // session's status, and with tracking its changed variables.
        const uint32_t flags = FLAGS | MYSQL_CLIENT_PROTOCOL_41 | MYSQL_CLIENT_TRANSACTIONS |
                               (greeting.capabilities & MYSQL_CLIENT_SESSION_TRACK);
        append_le(login, flags, 4);
        append_le(login, 1u << 30, 4);
        login += static_cast<char>(greeting.charset ? greeting.charset : 8);
        login.append(23, '\0');
        state.link = MYSQL_LINK_41;
        if (flags & MYSQL_CLIENT_SESSION_TRACK) state.link |= MYSQL_LINK_TRACKS;
        mysql_set_state(channel, state);
    } else {
        append_le(login, greeting.protocol >= 10 ? FLAGS : 0xFFFE, 2);
        append_le(login, static_cast<uint32_t>(user.size() + password.size() + 11), 3);
    }
    login += user;
    login += '\0';
    login += scramble_answer(greeting.salt, password);
    login += database;
    login += '\0';
    mysql_write_packet(channel, reinterpret_cast<const uint8_t*>(login.data()), login.size());

    mysql_read_packet(channel, packet);
    if (!packet.payload.empty() && packet.payload[0] == 254) {
        uint8_t salt[8];
        if (!switch_salt(packet, state, salt)) mysql_raise(channel, "Bad handshake");
        const std::string answer = scramble_answer(salt, password);
        mysql_write_packet(channel, reinterpret_cast<const uint8_t*>(answer.data()), answer.size());
        mysql_read_packet(channel, packet);
    }
    if (mysql_is_error_packet(packet)) mysql_raise_server_error(channel, packet);
    if (packet.payload.empty() || packet.payload[0] != 0) mysql_raise(channel, "Bad handshake");
    mysql_track_session(channel);
    // init_connect has run by now, and may have changed what the greeting said.
    mysql_learn_session(channel);
}
