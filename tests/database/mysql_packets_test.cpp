// The mysql device's byte-level parts without a server: the old password
// hash and scramble, packet framing, length-coded fields, column
// descriptors, row values and the statement text with its escapes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "database/mysql.h"
#include "runtime/memory.h"
#include "runtime/series.h"
#include "support/hex_text.h"

namespace {

// Feeds hand-built byte strings to the hashing, parsing and statement-building functions of the
// mysql device and compares the results with fixed vectors. The parser tests set whole input
// against input cut short, because the parsers get a pointer and a size and must refuse or ask for
// more instead of reading on. The statement tests turn runtime values into SQL text and check it
// byte for byte, with and without backslash escapes. Small helpers convert between strings, raw
// bytes and hex.
std::string hex(const uint8_t* bytes, size_t n) {
    std::string out;
    char two[3];
    for (size_t i = 0; i < n; i++) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
    }
    return out;
}

// The pointer is good only while the string lives. A temporary is enough inside one full
// expression, as in bytes(std::string("secret")), but a MysqlReader keeps its pointers, so the
// string behind it needs a name.
const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Both halves are padded to 8 digits, so leading zeros stay visible; 16 digits and the NUL fill
// text exactly.
std::string hash_text(const std::string& password) {
    uint32_t h[2];
    mysql_hash_323(bytes(password), password.size(), h);
    char text[17];
    std::snprintf(text, sizeof text, "%08x%08x", h[0], h[1]);
    return text;
}

TEST(MysqlLogin, OldHashAndScrambleVectors) {
    EXPECT_EQ(hash_text("x"), "606706156665cd86");
    EXPECT_EQ(hash_text("secret"), "428567f408994404");
    // Blanks and tabs do not count.
    EXPECT_EQ(hash_text(" se\tcret "), "428567f408994404");
    // A Latin-1 byte above 0x7F is taken unsigned, as the server's own
    // OLD_PASSWORD() hashes "s\xe9cret".
    EXPECT_EQ(hash_text("s\xe9" "cret"), "41368b5027ce7920");
    // With this salt the password "secret" gives the same eight bytes that the login packet
    // carries in MysqlFake.LoginPacketAndResults.
    const uint8_t salt[8] = {0x60, 0x4F, 0x4B, 0x6B, 0x58, 0x57, 0x2D, 0x79};
    uint8_t out[8];
    mysql_scramble_323(out, salt, bytes(std::string("secret")), 6);
    EXPECT_EQ(hex(out, 8), "4040464551504347");
}

TEST(MysqlLogin, GreetingIsBoundsChecked) {
    // The pieces are the protocol byte, the version and its NUL (13 bytes together), a 4-byte
    // number, the 8-byte salt, then a NUL, two flag bytes and the character set, 29 bytes in all.
    // The explicit lengths are needed because a plain literal would stop at its first NUL.
    std::string greeting = std::string("\x0a" "5.5.5-10.11\0", 13) + std::string("\x06\0\0\0", 4) + "2cyZ6?w[" +
                           std::string("\0\xfe\xf7\x08", 4);
    MysqlGreeting g{};
    ASSERT_TRUE(mysql_parse_greeting(bytes(greeting), greeting.size(), g));
    EXPECT_EQ(g.protocol, 10);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(g.salt), 8), "2cyZ6?w[");
    EXPECT_EQ(g.charset, 8);
    const struct {
        const char* name;
        std::string payload;
    } bad[] = {
        {"protocol 8", std::string("\x08") + greeting.substr(1)},
        {"shorter than 16 bytes", greeting.substr(0, 15)},
        {"no NUL after the version", std::string("\x0a") + std::string(30, 'v')},
        {"cut off in the salt", std::string("\x0a" "1\0", 3) + std::string(13, 'x')},
    };
    // The salt case is exactly 16 bytes long, so a check of the minimum length alone would let it
    // through; it has to fail on the fields after the version.
    for (const auto& c : bad) EXPECT_FALSE(mysql_parse_greeting(bytes(c.payload), c.payload.size(), g)) << c.name;
}

// The header is the payload length in three bytes, low byte first, then the sequence number: "abc"
// with 1 becomes 03 00 00 01 61 62 63. Nothing is split here, so a payload must not exceed
// 0xFFFFFF bytes; longer ones are built from several calls.
std::string packet(const std::string& payload, uint8_t sequence) {
    const size_t n = payload.size();
    return std::string{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF), static_cast<char>((n >> 16) & 0xFF),
                       static_cast<char>(sequence)} +
           payload;
}

TEST(MysqlPackets, FramingAndContinuations) {
    MysqlPacket p;
    size_t consumed = 0, need = 0;
    const std::string two = packet("abc", 1) + packet("de", 2);
    ASSERT_EQ(mysql_take_packet(bytes(two), two.size(), p, consumed, need), SCAN_WHOLE);
    EXPECT_EQ(std::string(p.payload.begin(), p.payload.end()), "abc");
    EXPECT_EQ(p.sequence, 1);
    // 4 header bytes and 3 of payload; the second packet stays in the buffer for the next call.
    EXPECT_EQ(consumed, 7u);

    // need is the total counted from the start of the buffer, not the number of missing bytes.
    // With 2 bytes only the header can be asked for, 4; with 5 the length 3 is known, so it is 4 +
    // 3 = 7.
    EXPECT_EQ(mysql_take_packet(bytes(two), 2, p, consumed, need), SCAN_PARTIAL);
    EXPECT_EQ(need, 4u);
    EXPECT_EQ(mysql_take_packet(bytes(two), 5, p, consumed, need), SCAN_PARTIAL);
    EXPECT_EQ(need, 7u);

    // An empty packet is an error at the start but valid as the end of a continued one, as the
    // "ended" case below shows.
    const std::string zero = packet("", 1);
    EXPECT_EQ(mysql_take_packet(bytes(zero), zero.size(), p, consumed, need), SCAN_BAD_LENGTH);

    // A piece of 0xFFFFFF bytes goes on in the next packet; an empty one ends it.
    const std::string whole(0xFFFFFF, 'a');
    const std::string joined = packet(whole, 3) + packet("tail", 4) + packet("x", 5);
    ASSERT_EQ(mysql_take_packet(bytes(joined), joined.size(), p, consumed, need), SCAN_WHOLE);
    EXPECT_EQ(p.payload.size(), 0xFFFFFFu + 4);
    EXPECT_EQ(std::string(p.payload.end() - 4, p.payload.end()), "tail");
    // The sequence reported is that of the last piece, since the next packet is numbered from
    // there. The "x" packet behind it is not joined, because a piece shorter than 0xFFFFFF ends
    // the chain.
    EXPECT_EQ(p.sequence, 4);
    const std::string ended = packet(whole, 3) + packet("", 4);
    ASSERT_EQ(mysql_take_packet(bytes(ended), ended.size(), p, consumed, need), SCAN_WHOLE);
    EXPECT_EQ(p.payload.size(), 0xFFFFFFu);
    EXPECT_EQ(consumed, ended.size());
    // The buffer stops 2 bytes into the second header. That header's length is still unknown, so
    // need covers the full first piece and both headers, 4 + 0xFFFFFF + 4, and not yet the tail.
    EXPECT_EQ(mysql_take_packet(bytes(joined), 0xFFFFFF + 4 + 2, p, consumed, need), SCAN_PARTIAL);
    EXPECT_EQ(need, 0xFFFFFFu + 8);
}

TEST(MysqlPackets, LengthCodedNumbers) {
    const struct {
        std::string bytes;
        bool ok;
        uint32_t n;
        bool null;
        // How far the reader moved, prefix byte included. For 0xFE that is 9 although n takes only
        // the low four of the eight bytes: the 01 in the fifth does not show in 0x12345678.
        size_t used;
    } cases[] = {
        {"\xfa", true, 250, false, 1},
        {"\xfb", true, 0, true, 1},
        {"\xfc\x34\x12", true, 0x1234, false, 3},
        {"\xfd\x56\x34\x12", true, 0x123456, false, 4},
        {std::string("\xfe\x78\x56\x34\x12\x01\0\0\0", 9), true, 0x12345678, false, 9},
        {"\xfc\x34", false, 0, false, 0},
        {std::string("\xfe\1\0\0\0\0\0\0", 8), false, 0, false, 0},
        {"\xff", false, 0, false, 0},
        {"", false, 0, false, 0},
    };
    for (const auto& c : cases) {
        MysqlReader r{bytes(c.bytes), bytes(c.bytes) + c.bytes.size()};
        uint32_t n = 0;
        bool null = false;
        EXPECT_EQ(mysql_read_length(r, n, null), c.ok) << hex(bytes(c.bytes), c.bytes.size());
        // After a refusal the outputs and the reader's position are not part of what is tested.
        if (!c.ok) continue;
        EXPECT_EQ(n, c.n);
        EXPECT_EQ(null, c.null);
        EXPECT_EQ(static_cast<size_t>(r.at - bytes(c.bytes)), c.used);
    }
    // A text whose length runs past the packet is refused.
    const std::string past = "\x05" "abc";
    // The length byte says 5 and only 3 bytes follow.
    MysqlReader r{bytes(past), bytes(past) + past.size()};
    const uint8_t* data;
    uint32_t length;
    bool null;
    EXPECT_FALSE(mysql_read_text(r, data, length, null));
}

TEST(MysqlPackets, ColumnDescriptors) {
    const struct {
        const char* name;
        std::string payload;
        bool ok;
        // In the second case 01 't' and 01 'i' are the names, 03 announces three length bytes 0b
        // 00 00 = 11, and 01 announces the type byte 3. The cases that end right after the type
        // are accepted, so the flags are not required.
        uint32_t display, type;
    } cases[] = {
        {"3-byte flags as current servers send", std::string("\0\x01" "1\x03\x01\0\0\x01\x03\x03\x81\0\0", 13), true, 1, 3},
        {"2-byte flags", std::string("\x01t\x01i\x03\x0b\0\0\x01\x03\x02\x01\0", 13), true, 11, 3},
        {"a count byte of 0 is the value 255", std::string("\0\0\0\x01\x0c", 5), true, 255, 12},
        {"a four-byte length", std::string("\0\0\x04\xff\xff\xff\0\x01\xfc", 9), true, 0xFFFFFF, 252},
        {"cut in the name", std::string("\x05" "ab", 3), false, 0, 0},
        {"cut in the length", std::string("\0\0\x03\x01", 4), false, 0, 0},
        {"no type", std::string("\0\0\x01\x05", 4), false, 0, 0},
    };
    for (const auto& c : cases) {
        MysqlColumn column{};
        EXPECT_EQ(mysql_parse_column(bytes(c.payload), c.payload.size(), column), c.ok) << c.name;
        if (!c.ok) continue;
        EXPECT_EQ(column.display_length, c.display) << c.name;
        EXPECT_EQ(column.type, c.type) << c.name;
    }
}

// The Value only refers to a series made in the runtime. Both tests that call this take a GcHold
// first; a new caller should do the same.
Value text(const std::string& s, uint8_t type = T_STRING) {
    Value v;
    set_series(v, type, series_id(make_bytes(s.data(), static_cast<uint32_t>(s.size()))));
    return v;
}

// Leaves out the last parameter of mysql_build_statement, which means that backslash escapes are
// in force; tests of the other mode call that function directly with false.
std::string built(const std::string& sql, const std::vector<Value>& arguments) {
    return mysql_build_statement(bytes(sql), static_cast<uint32_t>(sql.size()), arguments);
}

TEST(MysqlStatement, MarkersTakeArgumentsInOrder) {
    GcHold hold;
    Value five, none, yes, day, noon, cash;
    set_integer(five, 5);
    set_none(none);
    set_logic(yes, true);
    set_date(day, pack_date(6, 3, 2025), 9 * 3600 + 5 * 60 + 7);
    set_time(noon, 12 * 3600 + 30 * 60, 0);
    set_money(cash, 12.5);
    // A marker without an argument stays in the text as it is. Numbers are quoted like text; in
    // the next line only none goes in bare, as NULL.
    EXPECT_EQ(built("select ? + ?", {five}), "select '5' + ?");
    EXPECT_EQ(built("insert into t values (?, ?, ?)", {none, yes, text("x")}), "insert into t values (NULL, '1', 'x')");
    // The date's 32707 seconds come out as 09:05:07 after a slash, while a time with no seconds is
    // shortened to 12:30. A date without a time has no slash part.
    EXPECT_EQ(built("? ? ?", {day, noon, cash}), "'2025-03-06/09:05:07' '12:30' '12.5'");
    Value plain_day;
    set_date(plain_day, pack_date(31, 12, 1999));
    EXPECT_EQ(built("?", {plain_day}), "'1999-12-31'");
    // A '?' inside a literal or an identifier is not a marker.
    EXPECT_EQ(built("select '?', \"a?\", `c?`, ?", {five}), "select '?', \"a?\", `c?`, '5'");
    EXPECT_EQ(built("select 'it''s ?', 'x\\'?', ?", {five}), "select 'it''s ?', 'x\\'?', '5'");
    // Nor is one inside a comment, nor a quote there; /*! holds code.
    EXPECT_EQ(built("select /* ' ? */ ?, # '?\n?", {five, five}), "select /* ' ? */ '5', # '?\n'5'");
    // Two dashes start a comment only with a blank after them. In --? they are two minus signs, so
    // the marker behind them takes the second argument.
    EXPECT_EQ(built("select -- '?\n?, --?", {five, five}), "select -- '?\n'5', --'5'");
    EXPECT_EQ(built("select /*! ? */", {five}), "select /*! '5' */");
    // Without backslash escapes a backslash in a literal ends nothing.
    const std::string quoted = "'a\\' ?";
    EXPECT_EQ(mysql_build_statement(bytes(quoted), static_cast<uint32_t>(quoted.size()), {five}, false), "'a\\' '5'");
    // Arguments past the markers are left over.
    EXPECT_EQ(built("select 1", {five, five}), "select 1");
}

TEST(MysqlStatement, EscapesOfEachSpecialByte) {
    GcHold hold;
    const struct {
        // A single quote is doubled, while a double quote gets a backslash. A zero byte stays
        // itself behind the backslash, so "n\0l" grows from 3 bytes to 6 with the two outer
        // quotes.
        std::string in, out;
    } cases[] = {
        {"it's", "'it''s'"},
        {"a\\b", "'a\\\\b'"},
        {std::string("n\0l", 3), std::string("'n\\\0l'", 6)},
        {"cr\r\nlf", "'cr\\r\\nlf'"},
        {"tab\t", "'tab\\t'"},
        {"\x1a", "'\\Z'"},
        {"say \"hi\"", "'say \\\"hi\\\"'"},
        {"caf\xe9", "'caf\xe9'"},
    };
    for (const auto& c : cases) EXPECT_EQ(built("?", {text(c.in)}), c.out) << c.in;
    // Under NO_BACKSLASH_ESCAPES quotes are doubled and every other byte stays.
    const std::string raw = std::string("it's a\\b \"q\" n\0l\r\n\x1a", 19);
    // The only change is the doubled quote, which takes the 19 bytes to 20; the backslash, NUL,
    // line ends and 0x1A pass through.
    EXPECT_EQ(mysql_build_statement(bytes("?"), 1, {text(raw)}, false), "'" + std::string("it''s a\\b \"q\" n\0l\r\n\x1a", 20) + "'");
    // Any series of text goes from its position.
    Value at = text("#skipme");
    set_index(at, 1);
    EXPECT_EQ(built("?", {at}), "'skipme'");
    EXPECT_EQ(built("?", {text("\x01\x02", T_BINARY)}), "'\x01\x02'");
}

// The count must follow the same rules as the substitution in mysql_build_statement, or it would
// differ from the places that get filled. The case with both kinds of comment has five question
// marks and two markers.
TEST(MysqlStatement, MarkersAreCountedAsTheServerReadsThem) {
    const struct {
        const char* sql;
        bool backslash;
        size_t markers;
    } cases[] = {
        {"select ?, ?", true, 2},
        {"select '?' , \"?\", `?`", true, 0},
        {"name = '?' and id = ?", true, 1},
        {"select 'a\\', ?'", true, 0},   // the backslash keeps the literal open
        {"select 'a\\', ?", false, 1},   // without backslash escapes it ends there
        {"select 'it''s ?', ?", true, 1},
        {"select /* ? */ ? -- ?\n, ? # ?", true, 2},
        {"select /*! ? */", true, 1},
        {"select '?", true, 0},
        {"", true, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mysql_count_markers(bytes(c.sql), static_cast<uint32_t>(std::strlen(c.sql)), c.backslash), c.markers)
            << c.sql;
}

std::string unhex(const std::string& h) {
    const std::vector<uint8_t> b = test_support::hex_bytes(h);
    return std::string(b.begin(), b.end());
}

// OK packets as MariaDB sends them to a client that asked for session tracking.
TEST(MysqlPackets, OkPacketsTellTheSession) {
    const struct {
        const char* name;
        const char* hex;
        bool ok;
        uint16_t status;
        const char* charset;
        // Two separate signals: state_changed says that something changed without telling what,
        // tracking_changed that the variable choosing what is reported was itself set.
        bool state_changed, tracking_changed;
    } cases[] = {
        {"nothing changed", "00000002000000", true, 0x0002, "", false, false},
        {"NO_BACKSLASH_ESCAPES in the status", "00000002020000", true, 0x0202, "", false, false},
        {"a client character set named",
         "00000000400000001b0019146368617261637465725f7365745f636c69656e740367626b", true, 0x4000, "gbk", false, false},
        {"a change that names nothing", "000000004000000003020131", true, 0x4000, "", true, false},
        {"flagged, with nothing reported", "000000004000000000", true, 0x4000, "", false, false},
        {"the tracking itself changed",
         "00000000400000002300211e73657373696f6e5f747261636b5f73797374656d5f7661726961626c6573012a", true, 0x4000, "",
         false, true},
        {"a message, no change", "0001000200000005616c6c6f6b", true, 0x0002, "", false, false},
        {"cut in the status", "0000000040", false, 0, "", false, false},
        {"an entry past the end", "00000000400000000500190a", false, 0x4000, "", false, false},
        {"not an OK packet", "fe00000200", false, 0, "", false, false},
    };
    for (const auto& c : cases) {
        // In the gbk case the seven bytes up to the warning count and an empty message are
        // followed by 1b = 27 bytes of changes: type 00, length 19 = 25, then 14 = 20 bytes of
        // "character_set_client" and 03 bytes of "gbk".
        const std::string payload = unhex(c.hex);
        MysqlAnswer answer;
        EXPECT_EQ(mysql_parse_ok(bytes(payload), payload.size(), true, answer), c.ok) << c.name;
        if (!c.ok) continue;
        EXPECT_EQ(answer.status, c.status) << c.name;
        EXPECT_EQ(answer.charset_client, c.charset) << c.name;
        EXPECT_EQ(answer.state_changed, c.state_changed) << c.name;
        EXPECT_EQ(answer.tracking_changed, c.tracking_changed) << c.name;
    }
    // Without tracking what follows the status is a message, not read.
    const std::string untracked = unhex("0000000000000068656c6c6f");
    MysqlAnswer answer;
    // Seven bytes of header and then a bare "hello". Taken as a length, its first byte 0x68 would
    // ask for 104 bytes where 4 are left.
    EXPECT_TRUE(mysql_parse_ok(bytes(untracked), untracked.size(), false, answer));
}

TEST(MysqlPackets, EndMarkersAndColumnsOfThe41Protocol) {
    const struct {
        const char* hex;
        bool end;
        uint16_t status;
    } ends[] = {
        {"fe00000202", true, 0x0202},
        {"fe", true, 0},
        {"fe0000000000000000", false, 0},  // nine bytes: a row whose first value is long
        {"0161", false, 0},
    };
    for (const auto& e : ends) {
        MysqlPacket packet;
        const std::string payload = unhex(e.hex);
        packet.payload.assign(payload.begin(), payload.end());
        // 0xFE also opens an eight-byte length, so the first byte alone does not decide; the
        // packet's size does. A lone fe is still an end and reports status 0.
        EXPECT_EQ(mysql_is_end_marker_41(packet), e.end) << e.hex;
        if (e.end) {
            EXPECT_EQ(mysql_end_status(packet), e.status) << e.hex;
        }
    }
    const std::string column = unhex("036465660000001640406368617261637465725f7365745f636c69656e74000c1c000c000000fd0000270000");
    MysqlColumn parsed{};
    ASSERT_TRUE(mysql_parse_column_41(bytes(column), column.size(), parsed));
    // The fixed part is the last 12 bytes: character set 1c00, length 0c000000 = 12, type fd =
    // 253, then flags, decimals and filler.
    EXPECT_EQ(parsed.display_length, 12u);
    EXPECT_EQ(parsed.type, 253u);
    // The cuts fall inside the first text "def", right after the 22-byte column name, and just
    // before the 12 fixed bytes, where the count byte 0c promises data that is not there.
    for (size_t cut : {size_t{3}, size_t{30}, column.size() - 12})
        EXPECT_FALSE(mysql_parse_column_41(bytes(column), cut, parsed)) << cut;
}

TEST(MysqlStatement, CharsetsAndIdentifiers) {
    for (uint32_t unsafe : {1u, 84u, 13u, 88u, 28u, 87u, 95u, 96u, 248u, 249u, 250u}) EXPECT_TRUE(mysql_charset_unsafe(unsafe));
    for (uint32_t safe : {8u, 33u, 45u, 63u, 0u}) EXPECT_FALSE(mysql_charset_unsafe(safe));
    for (const char* name : {"t", "Tab_1", "$x9"}) EXPECT_TRUE(mysql_plain_identifier(name)) << name;
    // A qualified name such as db.t is refused as well, because the dot is not among the accepted
    // characters, and so is an empty name.
    for (const char* name : {"", "a b", "t;drop", "a'b", "a`b", "db.t"}) EXPECT_FALSE(mysql_plain_identifier(name)) << name;
}

}  // namespace
