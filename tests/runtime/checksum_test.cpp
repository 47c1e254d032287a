/*
 * Checks the checksum native against fixed values, together with the hash and digest functions
 * under it. A small call object fills the native's argument frame by hand, its setters switch
 * refinements on, and run gives the result as text, so integers and binaries compare alike. Other
 * tests call the internet checksum, the table hash, MD4 and the digest method table directly,
 * where exact bits, piecewise input or table contents matter.
 */
#include "runtime/checksum.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/digest.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/natives/checksum.h"
#include "runtime/symbols.h"
#include "support/hex_text.h"

namespace {

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
uint32_t size(const std::string& s) { return static_cast<uint32_t>(s.size()); }

std::string hex(const uint8_t* p, uint32_t n) { return "#{" + test_support::hex_text(p, n) + "}"; }

// The molded form of a checksum result: an integer or a binary.
std::string molded(const Value& v) {
    if (v.type == T_INTEGER) return std::to_string(as_integer(v));
    if (v.type == T_BINARY) {
        const Series* s = series_of(v);
        // The bytes are taken from the value's index on, not from the head of its series.
        return hex(bytes_at(s, index_of(v)), units_left(s, index_of(v)));
    }
    // This text matches none of the expected values, so a result of a wrong type fails with its
    // type number in the message.
    return "<type " + std::to_string(v.type) + ">";
}

// The argument frame of checksum: data /tcp /secure /hash size /method word /key key-value.
struct ChecksumCall {
    // The native finds its arguments by position, so this order must stay that of its frame. COUNT
    // comes last and is therefore the number of slots, 9.
    enum { DATA, TCP, SECURE, HASH, SIZE, METHOD, WORD, KEY, KEY_VALUE, COUNT };
    Value args[COUNT];
    // Read before the constructor's body runs, so it is the depth without this call's own values.
    // The destructor returns to it whether only the data was saved or a key as well.
    uint32_t depth = protect_depth();

    ChecksumCall(const std::string& data, uint8_t type = T_STRING) {
        // None marks a refinement as unused, so a call that sets nothing takes the native's
        // default.
        for (Value& v : args) set_none(v);
        set_string(&args[DATA], data.data(), size(data));
        // The cell is built as a string and then only its type is changed, so the same bytes can
        // be passed as a binary.
        args[DATA].type = type;
        save_value(args[DATA]);
    }
    ~ChecksumCall() { restore_protect_depth(depth); }
    ChecksumCall& tcp() { return flag(TCP); }
    ChecksumCall& secure() { return flag(SECURE); }
    ChecksumCall& hash(int32_t n) {
        set_integer(args[SIZE], n);
        return flag(HASH);
    }
    ChecksumCall& method(const char* name) {
        make_word_cell(args[WORD], intern_symbol(name));
        return flag(METHOD);
    }
    ChecksumCall& key(const std::string& k) {
        set_string(&args[KEY_VALUE], k.data(), size(k));
        save_value(args[KEY_VALUE]);
        return flag(KEY);
    }
    // The reference returned lets setters be chained on a temporary object, which lives until the
    // end of the whole expression and so through run as well.
    ChecksumCall& flag(int n) {
        set_logic(args[n], true);
        return *this;
    }
    std::string run() {
        // The arguments are already in the frame, so the cursor refers to no code.
        Cursor cursor{nullptr, 0};
        return molded(*native_checksum(args, cursor));
    }
    int raised() {
        try {
            run();
        } catch (const ScriptError& e) {
            return error_code(e.error);
        }
        // A result of 0 means that nothing was raised, so a test that expects an error code fails.
        return 0;
    }
};

TEST(Checksum, Crc24IsTheDefault) {
    struct Case {
        const char* name;
        std::string data;
        std::string expected;
    } cases[] = {
        {"empty text gives 0", "", "0"},
        {"one letter", "a", "9657536"},
        {"no case folding", "A", "10464553"},
        {"three letters", "abc", "1664899"},
    };
    for (const Case& c : cases) EXPECT_EQ(ChecksumCall(c.data).run(), c.expected) << c.name;
}

TEST(Checksum, Crc24ReadsFromTheIndex) {
    ChecksumCall call("xxabc");
    // Index 2 passes over xx, so the result has to equal that of abc in the test above.
    set_index(call.args[ChecksumCall::DATA], 2);
    EXPECT_EQ(call.run(), "1664899");
}

TEST(Checksum, InternetChecksum) {
    // The result is the complement of a 16-bit sum whose carries are added back in. For FFFF and
    // 0001 the sum 10000 folds to 0001, and its complement FFFE is 65534. A single 01 counts as
    // 0100, and 65535 - 256 is 65279. Data with zero bytes is given with its length, since a plain
    // literal would end at the first zero.
    struct Case {
        const char* name;
        std::string data;
        std::string expected;
    } cases[] = {
        {"one word", std::string("\x00\x01", 2), "65534"},
        {"odd byte is the high byte", "\x01", "65279"},
        {"odd byte as a padded word", std::string("\x01\x00", 2), "65279"},
        {"empty", "", "65535"},
        {"carry folded back in", std::string("\xFF\xFF\x00\x01", 4), "65534"},
        {"all ones sums to zero", "\xFF\xFF\xFF\xFF", "0"},
        {"RFC 1071 example", std::string("\x00\x01\xF2\x03\xF4\xF5\xF6\xF7", 8), std::to_string(0xFFFF & ~0xDDF2)},
    };
    for (const Case& c : cases) EXPECT_EQ(ChecksumCall(c.data, T_BINARY).tcp().run(), c.expected) << c.name;
}

TEST(Checksum, InternetChecksumKeepsEveryCarry) {
    // 70,000 words of FFFF overflow a 32-bit sum; one's-complement arithmetic still gives 0.
    const std::string ones(140000, '\xFF');
    // The sum is 70,000 times 65,535, or 4,587,450,000, which is more than 32 bits hold. Losing
    // that one carry would leave FFFE after folding and give 1 instead of 0.
    EXPECT_EQ(internet_checksum(bytes(ones), size(ones)), 0u);
}

TEST(Checksum, HashIntoRange) {
    // The expected values are the hash of the data modulo the size. For abc, 2873057822 modulo
    // 1000 is 822; for a, 3051543865 modulo 97 is 10. A size below 1 is raised to 1, which also
    // keeps the modulo from dividing by zero.
    struct Case {
        const char* name;
        std::string data;
        int32_t size;
        std::string expected;
    } cases[] = {
        {"size 1 gives 0", "a", 1, "0"},
        {"size 0 counts as 1", "a", 0, "0"},
        {"negative size counts as 1", "a", -5, "0"},
        {"one byte", "a", 97, "10"},
        {"folded case", "A", 97, "10"},
        {"tail of three", "abc", 1000, "822"},
        {"tail of three folded", "ABC", 1000, "822"},
        {"one full block", "abcdefghijkl", 1000, "1"},
        {"block and tail", "The quick brown fox jumps", 97, "56"},
    };
    for (const Case& c : cases) EXPECT_EQ(ChecksumCall(c.data).hash(c.size).run(), c.expected) << c.name;
}

// The full 32 bits are compared here, because the range test sees only remainders. Both spellings
// of hello world! give one value since letter case is folded. At 12 bytes that text is one full
// block without a tail, while the 23 letters up to w are a block and the longest tail, 11 bytes.
TEST(Checksum, HashBytesExactValues) {
    struct Case {
        std::string data;
        uint32_t expected;
    } cases[] = {
        {"", 2912551993u},
        {"a", 3051543865u},
        {"hello world!", 2654647227u},
        {"HELLO WORLD!", 2654647227u},
        {"The quick brown fox jumps", 131186057u},
        // Every length of a tail, each of whose bytes has its own place.
        {"ab", 2862082076u},
        {"abc", 2873057822u},
        {"abcd", 1698405158u},
        {"abcde", 533095931u},
        {"abcdef", 2338351274u},
        {"abcdefg", 16340018u},
        {"abcdefgh", 3790110379u},
        {"abcdefghi", 352640451u},
        {"abcdefghij", 2165497756u},
        {"abcdefghijk", 2825139346u},
        {"abcdefghijklmnopqrstuvw", 3057244651u},
        {"Zy9 xW", 557256626u},
    };
    for (const Case& c : cases) EXPECT_EQ(hash_bytes(bytes(c.data), size(c.data)), c.expected) << '"' << c.data << '"';
}

TEST(Checksum, Digests) {
    struct Case {
        const char* name;
        std::string data;
        const char* method;  // null: checksum/secure
        std::string expected;
    } cases[] = {
        {"secure is SHA-1", "abc", nullptr, "#{A9993E364706816ABA3E25717850C26C9CD0D89D}"},
        {"sha1", "abc", "sha1", "#{A9993E364706816ABA3E25717850C26C9CD0D89D}"},
        {"md5", "abc", "md5", "#{900150983CD24FB0D6963F7D28E17F72}"},
        {"md4", "abc", "md4", "#{A448017AAF21D8525FC10AE87AA6729D}"},
        {"method word in any case", "abc", "MD5", "#{900150983CD24FB0D6963F7D28E17F72}"},
        {"sha1 of nothing", "", "sha1", "#{DA39A3EE5E6B4B0D3255BFEF95601890AFD80709}"},
    };
    for (const Case& c : cases) {
        ChecksumCall call(c.data);
        if (c.method) call.method(c.method);
        else call.secure();
        EXPECT_EQ(call.run(), c.expected) << c.name;
    }
}

TEST(Checksum, UnknownMethodIsInvalidArg) {
    // The name makes a valid word, but it is not one of the three in the method table, so the
    // native refuses it with an error instead of falling back to a default.
    EXPECT_EQ(ChecksumCall("abc").method("sha256").raised(), ERR_INVALID_ARG);
}

TEST(Checksum, Md4TestSuite) {
    struct Case {
        std::string data;
        std::string expected;
    } cases[] = {
        {"", "#{31D6CFE0D16AE931B73C59D7E0C089C0}"},
        {"a", "#{BDE52CB31DE33E46245E05FBDBD6FB24}"},
        {"abc", "#{A448017AAF21D8525FC10AE87AA6729D}"},
        {"message digest", "#{D9130A8164549FE818874806E1C7014B}"},
        {"abcdefghijklmnopqrstuvwxyz", "#{D79E1C308AA5BBCDEEA8ED63DF412DA9}"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "#{043F8582F241DB351CE627E153E7F0E4}"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "#{E33B4DDC9C38F2199C3E7B164FCC0536}"},
    };
    for (const Case& c : cases) {
        uint8_t out[16];
        // The function returns the buffer it wrote to, so its result can go straight into hex.
        EXPECT_EQ(hex(md4_digest(bytes(c.data), size(c.data), out), 16), c.expected) << '"' << c.data << '"';
    }
}

TEST(Checksum, Md4WithoutOutputUsesItsOwnBuffer) {
    const uint8_t* out = md4_digest(bytes("abc"), 3, nullptr);
    // A null result has to stop the test here, since the next line reads 16 bytes through the
    // pointer.
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(hex(out, 16), "#{A448017AAF21D8525FC10AE87AA6729D}");
}

TEST(Checksum, MethodTableRows) {
    struct Row {
        const char* name;
        uint32_t digest_length, block_length, context_size;
    } rows[] = {{"sha1", 20, 64, 96}, {"md4", 16, 64, 88}, {"md5", 16, 64, 92}};
    // Rows are compared by index, so the order of the table is checked along with its contents.
    for (int i = 0; i < DIGEST_METHOD_COUNT; i++) {
        const DigestMethod& m = digest_method_table[i];
        EXPECT_STREQ(m.name, rows[i].name) << "row " << i;
        EXPECT_EQ(m.digest_length, rows[i].digest_length) << m.name;
        EXPECT_EQ(m.block_length, rows[i].block_length) << m.name;
        EXPECT_EQ(m.context_size(), rows[i].context_size) << m.name;
    }
}

TEST(Checksum, IncrementalDigestEqualsOneShot) {
    // Pieces that straddle the 64-byte block and the 56-byte padding edge.
    std::string data;
    for (int i = 0; i < 300; i++) data += static_cast<char>('a' + i % 26);
    for (const DigestMethod& m : digest_method_table) {
        // Cuts of 0 and 300 make one of the two updates empty. A cut of 130 leaves 2 bytes after
        // two whole blocks, which the second update must complete before it goes on.
        for (uint32_t cut : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 130u, 300u}) {
            // The context's size differs by method, so a buffer is made for each round and handled
            // as plain bytes. Its contents mean nothing before init; the updates follow in data
            // order, and final writes the digest.
            std::string context(m.context_size(), '\0');
            auto* ctx = reinterpret_cast<uint8_t*>(context.data());
            uint8_t whole[MAX_DIGEST_LENGTH], pieces[MAX_DIGEST_LENGTH];
            m.one_shot(bytes(data), size(data), whole);
            m.init(ctx);
            m.update(ctx, bytes(data), cut);
            m.update(ctx, bytes(data) + cut, size(data) - cut);
            m.final(pieces, ctx);
            // Both output arrays have room for the longest digest, so only the method's own length
            // is compared; the bytes after it are not set.
            EXPECT_EQ(hex(pieces, m.digest_length), hex(whole, m.digest_length)) << m.name << " cut at " << cut;
        }
    }
}

TEST(Checksum, Hmac) {
    // Keys of 64 and 65 bytes stand on the two sides of the block length, where the treatment of
    // the key changes.
    struct Case {
        const char* name;
        std::string key;
        const char* method;  // null: sha1 by default
        std::string expected;
    } cases[] = {
        {"HMAC-SHA1", "key", nullptr, "#{104152C5BFDCA07BC633EEBD46199F0255C9F49D}"},
        {"HMAC-MD5", "key", "md5", "#{9D5C73EF85594D34EC4438B7C97E51D8}"},
        {"empty key", "", nullptr, "#{257D2C35443AF1E2FE590BCF71D7CFC2E7253310}"},
        {"64-byte key used as it is", std::string(64, 'k'), nullptr, "#{FD6AC0544A139C8A65AF3B45CD347D1F8D6FC5C2}"},
        {"65-byte key hashed first", std::string(65, 'k'), nullptr, "#{CE69E0604A581A20B9758FAFEA17888F2FBF15EC}"},
        {"65-byte key hashed first, MD5", std::string(65, 'k'), "md5", "#{B7D1158AE12147F7FAA37BC828CC7321}"},
    };
    for (const Case& c : cases) {
        ChecksumCall call("data");
        // An empty key still switches the refinement on, so that row gives a keyed digest and not
        // the plain SHA-1 of the data.
        call.key(c.key);
        if (c.method) call.method(c.method);
        EXPECT_EQ(call.run(), c.expected) << c.name;
    }
}

}  // namespace
