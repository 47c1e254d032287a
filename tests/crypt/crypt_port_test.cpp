// Random messages, written into crypt ports in pieces split at random
// points, against `openssl enc -nopad` over the same bytes: every row, both
// modes and both directions.
#include <random>

#include "crypt/program_run.h"

namespace crypt_test {
namespace {

// Builds one script holding many cipher cases, runs it once through the interpreter and compares
// each printed result with what openssl enc makes of the same key and message. A row supplies both
// sides of a case: word, key length and block size for the port, cipher names and key bytes for
// the tool. The loops append a case to the script and run the tool at once; the script runs only
// after they end. The case number pairs a script line with its queued result, so both must be
// added in the same pass.
struct Row {
    const char* word;
    uint32_t key_length;
    uint32_t block;            // 0 for the stream cipher
    const char* chain_name;    // openssl enc names
    const char* ecb_name;      // null for the stream cipher
    uint32_t tool_key_length;  // the key bytes the tool is given
};

// des2 and des3 are single DES under their first key.
const Row rows[] = {
    {"blowfish", 16, 8, "bf-cbc", "bf-ecb", 16},
    {"rijndael", 16, 16, "aes-128-cbc", "aes-128-ecb", 16},
    {"rijndael", 24, 16, "aes-192-cbc", "aes-192-ecb", 24},
    {"rijndael", 32, 16, "aes-256-cbc", "aes-256-ecb", 32},
    {"des", 8, 8, "des-cbc", "des-ecb", 8},
    {"des2", 16, 8, "des-cbc", "des-ecb", 8},
    {"des3", 24, 8, "des-cbc", "des-ecb", 8},
    {"arcfour", 16, 0, "rc4", nullptr, 16},
};

Bytes random_bytes(std::mt19937& random, size_t n) {
    Bytes bytes(n);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// DES keys with odd parity, so the tool and the port run the same key bytes.
void set_parity(Bytes& key) {
    // The low bit is rebuilt from the upper seven so that the byte has an odd count of ones: 0x03
    // stays at one bit as 0x02, while 0x06 has two and becomes 0x07.
    for (uint8_t& b : key) b = static_cast<uint8_t>((b & 0xFE) | (__builtin_parity(b & 0xFE) ^ 1));
}

struct Case {
    std::string script;  // prints "case-N: hex"
    std::string expected;
    std::string name;
};

TEST(CryptPort, RandomSplitsMatchTheToolForEveryRowModeAndDirection) {
    // A constant seed gives the same keys, messages and splits on each run, so a failing case can
    // be repeated.
    std::mt19937 random(20261215);
    std::string script =
        "run: func [spec pieces /local p out] [p: open spec foreach piece pieces [insert p piece]\n"
        "    update p out: copy p close p out]\n";
    std::vector<std::pair<std::string, std::string>> expected;  // name, hex
    int n = 0;
    for (const Row& row : rows) {
        for (int mode = 0; mode < 2; mode++) {
            const bool ecb = mode == 1;
            // The stream cipher skips the second mode, so its two directions and the four cases of
            // each block row make 30.
            if (ecb && !row.ecb_name) continue;
            for (int encrypt = 0; encrypt < 2; encrypt++) {
                Bytes key = random_bytes(random, row.key_length);
                if (row.block == 8 && std::string(row.word).rfind("des", 0) == 0) set_parity(key);
                const Bytes iv = random_bytes(random, row.block);
                const size_t blocks = 1 + random() % 40;
                // Neither side pads, so a block cipher needs whole blocks, here 1 to 40. That also
                // lets random bytes serve as ciphertext when decrypting.
                const Bytes message = random_bytes(random, row.block ? blocks * row.block : 1 + random() % 300);
                std::string pieces = "[";
                for (size_t at = 0; at < message.size();) {
                    // A draw of 0 to 36 can fall short of a block, cross a boundary or be zero.
                    // Zero writes an empty piece and leaves the position alone, so the loop draws
                    // again.
                    const size_t length = std::min<size_t>(message.size() - at, random() % 37);
                    pieces += " " + binary_literal(Bytes(message.begin() + at, message.begin() + at + length));
                    at += length;
                }
                pieces += "]";
                const std::string name = "case-" + std::to_string(n++);
                script += "prin \"" + name + ": \" print enbase/base run [scheme: 'crypt direction: '" +
                          (encrypt ? "encrypt" : "decrypt") + " key: " + binary_literal(key) + " algorithm: '" +
                          row.word + " block-chaining: '" + (ecb ? "ecb" : "cbc") +
                          (row.block ? " init-vector: " + binary_literal(iv) : "") + "] " + pieces + " 16\n";

                const std::string in = write_temp(name + ".in", message);
                const std::string out = temp_path(name + ".out");
                // Blowfish, single DES and RC4 come from the legacy provider. Naming a provider
                // stops the default one from loading by itself, so it is named too, for AES.
                std::string command = "openssl enc -provider legacy -provider default -nopad -" +
                                      std::string(ecb ? row.ecb_name : row.chain_name) + (encrypt ? " -e" : " -d") +
                                      " -K " + hex_text(Bytes(key.begin(), key.begin() + row.tool_key_length));
                if (row.block && !ecb) command += " -iv " + hex_text(iv);
                const ProgramRun tool = run_command(command + " -in " + in + " -out " + out);
                ASSERT_EQ(tool.exit_code, 0) << command << "\n" << tool.output;
                expected.emplace_back(name + " (" + row.word + (ecb ? " ecb " : " cbc ") +
                                          (encrypt ? "encrypt)" : "decrypt)"),
                                      hex_text(read_file(out)));
                std::remove(in.c_str());
                std::remove(out.c_str());
            }
        }
    }
    const ProgramRun run = run_script(script);
    ASSERT_EQ(run.exit_code, 0) << run.output;
    for (size_t i = 0; i < expected.size(); i++) {
        // The colon ends the number, so the tag for case-1 does not match inside case-10.
        const std::string tag = "case-" + std::to_string(i) + ": ";
        const size_t at = run.output.find(tag);
        ASSERT_NE(at, std::string::npos) << expected[i].first << "\n" << run.output;
        const size_t end = run.output.find('\n', at);
        EXPECT_EQ(run.output.substr(at + tag.size(), end - at - tag.size()), expected[i].second) << expected[i].first;
    }
}

}  // namespace
}  // namespace crypt_test
