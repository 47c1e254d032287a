// The RSA, DH and DSA natives against the openssl tool and Python's pow over
// the same numbers: keys and signatures cross between them both ways.
#include <openssl/core_names.h>
#include <openssl/dsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include <signal.h>

#include "crypt/program_run.h"

namespace crypt_test {
namespace {

// Script helpers: `show` prints a name and a value, binaries as hex;
// `code-of` answers the number of the error a block raises.
const char* const prelude =
    "code-of: func [block] [either error? set/any 'e try block [get in disarm e 'code] ['none]]\n"
    "show: func [name value] [\n"
    "    prin name prin \": \" print either binary? :value [enbase/base value 16] [mold :value]]\n";

std::string fixture(const std::string& name) { return std::string(VANTO_SOURCE_DIR) + "/tests/crypt/fixtures/" + name; }

// Big-endian with no leading zero bytes, so the length depends on the value: 5 gives the one byte
// 05 and zero gives an empty vector.
Bytes bn_bytes(const BIGNUM* n) {
    Bytes bytes(static_cast<size_t>(BN_num_bytes(n)));
    BN_bn2bin(n, bytes.data());
    return bytes;
}

Bytes key_param(EVP_PKEY* key, const char* name) {
    BIGNUM* n = nullptr;
    // The null pointer asks the library to allocate the number, which this function then has to
    // free. On failure n stays null, the test is marked failed and the caller gets no bytes.
    EXPECT_EQ(EVP_PKEY_get_bn_param(key, name, &n), 1) << name;
    Bytes bytes = n ? bn_bytes(n) : Bytes{};
    BN_free(n);
    return bytes;
}

// The printed values of a run, as hex text by name ("name:" lines).
std::map<std::string, std::string> run_values(const std::string& body) {
    const ProgramRun run = run_script(std::string(prelude) + body);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    std::map<std::string, std::string> values;
    size_t start = 0;
    while (start < run.output.size()) {
        size_t end = run.output.find('\n', start);
        if (end == std::string::npos) end = run.output.size();
        const std::string line = run.output.substr(start, end - start);
        // A value line has a colon just before its first space: "sig: 0A1B" stores 0A1B under sig.
        // Lines of another shape are passed over, and a name shown twice keeps its later value.
        const size_t space = line.find(' ');
        if (space != std::string::npos && space > 0 && line[space - 1] == ':')
            values[line.substr(0, space - 1)] = line.substr(space + 1);
        start = end + 1;
    }
    return values;
}

// One value a run shows: the script run first, the expression shown under the
// row's name, and what it shows (molded, binaries as hex); a row without an
// expected value is checked by its test.
struct Shown {
    // Runs on its own line ahead of the expression. Words it sets stay set for later rows, since
    // the rows make up one script, so their order matters.
    const char* before;
    const char* name;
    const char* expression;
    const char* expected;
    const char* why = "";
};

// Runs `setup`, then each row; checks the rows' expected values and answers them all.
std::map<std::string, std::string> run_shown(const std::string& setup, const std::vector<Shown>& rows) {
    std::string body = setup;
    for (const Shown& row : rows)
        body += std::string(row.before) + "\nshow '" + row.name + " " + row.expression + "\n";
    std::map<std::string, std::string> values = run_values(body);
    for (const Shown& row : rows) {
        if (row.expected) {
            // Indexing adds an empty string for a name the run did not print, so a script that
            // stopped early shows up as a mismatch and not as an exception.
            EXPECT_EQ(values[row.name], row.expected) << row.name << " " << row.why;
        }
    }
    return values;
}

// ---- RSA --------------------------------------------------------------------

struct RsaFixture {
    std::string fields;  // script lines setting the key object k
    Bytes n, e, d;
};

RsaFixture rsa_fixture() {
    FILE* file = std::fopen(fixture("rsa1024.pem").c_str(), "r");
    EVP_PKEY* key = file ? PEM_read_PrivateKey(file, nullptr, nullptr, nullptr) : nullptr;
    if (file) std::fclose(file);
    RsaFixture f;
    if (!key) {
        // Marks the test failed without leaving it; the caller goes on with empty fields and
        // numbers.
        ADD_FAILURE() << "fixture key unreadable";
        return f;
    }
    // Script field on the left, library parameter on the right: p and q are the two factors, dmp1
    // and dmq1 the private exponent reduced by p-1 and q-1, and iqmp the inverse of q modulo p.
    const std::pair<const char*, const char*> fields[] = {
        {"n", OSSL_PKEY_PARAM_RSA_N},           {"e", OSSL_PKEY_PARAM_RSA_E},
        {"d", OSSL_PKEY_PARAM_RSA_D},           {"p", OSSL_PKEY_PARAM_RSA_FACTOR1},
        {"q", OSSL_PKEY_PARAM_RSA_FACTOR2},     {"dmp1", OSSL_PKEY_PARAM_RSA_EXPONENT1},
        {"dmq1", OSSL_PKEY_PARAM_RSA_EXPONENT2}, {"iqmp", OSSL_PKEY_PARAM_RSA_COEFFICIENT1}};
    f.fields = "k: rsa-make-key\n";
    for (const auto& [field, param] : fields) f.fields += "k/" + std::string(field) + ": " + binary_literal(key_param(key, param)) + "\n";
    f.n = key_param(key, OSSL_PKEY_PARAM_RSA_N);
    f.e = key_param(key, OSSL_PKEY_PARAM_RSA_E);
    f.d = key_param(key, OSSL_PKEY_PARAM_RSA_D);
    EVP_PKEY_free(key);
    return f;
}

std::string python_pow(const Bytes& base, const Bytes& exponent, const Bytes& modulus, size_t width) {
    // Hex of whole bytes: the width of the modulus, or as many as the number needs.
    const std::string format = width ? "'%0" + std::to_string(width * 2) + "X' % r" : "(lambda h: '0' * (len(h) % 2) + h)('%X' % r)";
    // Python's integers give a result that does not depend on the library. %X prints capitals like
    // the script's hex, so the texts compare directly. A width of 128 pads to 256 digits, while
    // width 0 turns ABC into 0ABC.
    const std::string program = "r = pow(0x" + hex_text(base) + ", 0x" + hex_text(exponent) + ", 0x" +
                                hex_text(modulus) + "); print(" + format + ")";
    // The shell gets the program in double quotes, so the program itself may hold only single
    // quotes.
    const ProgramRun run = run_command("/usr/bin/python3 -c \"" + program + "\"");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    return run.output.substr(0, run.output.find('\n'));
}

TEST(RsaNatives, DefaultPrivateEncryptIsTheToolsRawSignature) {
    const RsaFixture f = rsa_fixture();
    // The zero inside the data checks that unpadding stops at the first zero after the FF filler
    // and keeps later ones.
    const Bytes data = {'v', 'a', 'n', 't', 'o', ' ', 's', 'i', 'g', 'n', 's', 0, 1, 2, 0xFF};
    const auto values = run_values(f.fields + "m: " + binary_literal(data) +
                                   "\nc: rsa-encrypt/private k m\nshow 'sig c\n"
                                   "show 'back rsa-encrypt/decrypt k c\n");
    const std::string data_file = write_temp("data", data);
    const std::string sig_file = temp_path("sig");
    const ProgramRun tool = run_command("openssl pkeyutl -sign -inkey " + fixture("rsa1024.pem") + " -in " +
                                        data_file + " -out " + sig_file);
    ASSERT_EQ(tool.exit_code, 0) << tool.output;
    // Type 1 filler is constant, not random, so the two signatures can be compared byte for byte.
    EXPECT_EQ(values.at("sig"), hex_text(read_file(sig_file)));
    EXPECT_EQ(values.at("back"), hex_text(data)) << "type 1 blocks both ways";
    std::remove(data_file.c_str());
    std::remove(sig_file.c_str());
}

TEST(RsaNatives, NoPaddingIsThePlainPower) {
    const RsaFixture f = rsa_fixture();
    // Without padding the input must be as long as the modulus yet smaller in value. The leading
    // 01 keeps it below a modulus whose top bit is set.
    Bytes m(f.n.size(), 0x5A);
    m[0] = 0x01;
    const auto values = run_values(f.fields + "m: " + binary_literal(m) +
                                   "\nc: rsa-encrypt/padding k m none\nshow 'c c\n"
                                   "show 's rsa-encrypt/private/padding k m none\n"
                                   "show 'back rsa-encrypt/decrypt/private/padding k c none\n");
    EXPECT_EQ(values.at("c"), python_pow(m, f.e, f.n, f.n.size()));
    EXPECT_EQ(values.at("s"), python_pow(m, f.d, f.n, f.n.size()));
    EXPECT_EQ(values.at("back"), hex_text(m));
}

TEST(RsaNatives, PaddingWordsRoundTripAndPkcs1IsRandomized) {
    const RsaFixture f = rsa_fixture();
    // Later rows decrypt the a, o and s set by earlier ones. Type 2 filler is random, so
    // encrypting m twice gives different blocks and only a round trip can be checked. PKCS1
    // padding takes at least 11 bytes, so a 128-byte modulus holds 117 at most and 200 zero bytes
    // are refused.
    run_shown(f.fields + "m: #{0102030405}\n",
              {{"a: rsa-encrypt/padding k m 'pkcs1 b: rsa-encrypt/padding k m 'pkcs1", "differ", "not equal? a b", "true"},
               {"", "pkcs1", "rsa-encrypt/decrypt/private/padding k a 'pkcs1", "0102030405"},
               {"o: rsa-encrypt/padding k m 'oaep", "oaep", "rsa-encrypt/decrypt/private/padding k o 'oaep", "0102030405"},
               {"s: rsa-encrypt/padding k m 'ssl", "ssl-as-pkcs1", "rsa-encrypt/decrypt/private/padding k s 'pkcs1",
                "0102030405", "the SSL form is a type 2 block"},
               {"", "ssl-marker", "code-of [rsa-encrypt/decrypt/private/padding k s 'ssl]", "308",
                "its own check refuses the rollback marker"},
               {"", "oaep-private", "code-of [rsa-encrypt/private/padding k m 'oaep]", "308"},
               {"", "too-long", "code-of [rsa-encrypt k head insert/dup copy #{} #{00} 200]", "308"}});
}

TEST(RsaNatives, KeyFieldsAreCheckedAndWrittenBack) {
    const RsaFixture f = rsa_fixture();
    // The rows change j step by step: n alone, then a text e, then an integer one. The result of
    // the call with -1 is ignored; what counts is that the field now reads 2^32 - 1, FFFFFFFF. For
    // k, cache fields of the wrong type are refused, while acceptable ones pass and n-mont-ri
    // reads none afterwards.
    run_shown(f.fields,
              {{"", "fresh", "all [object? j: rsa-make-key none? j/n none? j/e none? j/iqmp none? j/q-mont-flags]", "true"},
               {"j: rsa-make-key j/n: k/n", "no-e", "code-of [rsa-encrypt j #{01}]", "305"},
               {"j/e: \"text\"", "text-e", "code-of [rsa-encrypt j #{01}]", "305"},
               {"j/e: -1 try [rsa-encrypt j #{01}]", "minus-one", "j/e", "FFFFFFFF",
                "an integer! is read as unsigned 32 bits"},
               {"", "bad-word", "code-of [rsa-encrypt/padding k #{01} 'rot13]", "305"},
               {"", "private-needs-all", "code-of [rsa-encrypt/private j #{01}]", "305"},
               {"k/n-mont-ri: 1 k/n-mont-rr: \"x\"", "bad-cache", "code-of [rsa-encrypt k #{01}]", "305"},
               {"k/n-mont-rr: #{01} k/n-mont-n: #{02} k/n-mont-ni: 3 k/n-mont-n0: 4 k/n-mont-flags: 5 rsa-encrypt k #{01}",
                "cache-cleared", "none? k/n-mont-ri", "true"},
               {"k/e: 65537 rsa-encrypt k #{01}", "e-normalized", "k/e", "010001"}});
}

TEST(RsaNatives, GeneratedKeyOf512BitsWorks) {
    // 512 bits make a 64-byte modulus, which leaves room for the two message bytes.
    // rsa-generate-key fills the object it is passed, so k can be used right away.
    run_shown("k: rsa-make-key rsa-generate-key k 512 3\n",
              {{"", "n-length", "length? k/n", "64"},
               {"", "e", "k/e", "03"},
               {"", "all-set", "all [binary? k/d binary? k/p binary? k/q binary? k/dmp1 binary? k/dmq1 binary? k/iqmp]", "true"},
               {"", "back", "rsa-encrypt/decrypt/private k rsa-encrypt k #{CAFE}", "CAFE"},
               {"", "bad-size", "code-of [rsa-generate-key rsa-make-key 100 3]", "308"}});
}

// ---- DH ---------------------------------------------------------------------

TEST(DhNatives, TwoPartiesAgreeAndPublicKeysArePowers) {
    // a and b are made from dh, so they share p and g but get their own private keys. The private
    // key given to c makes its public key predictable. Peer values 1 and p-1 are refused because
    // they would confine the secret to 1 or p-1. p is odd, so taking 1 from its last byte cannot
    // borrow: FB becomes FA.
    auto values = run_shown(
        "dh: dh-make-key/generate 512 2\n",
        {{"", "p", "dh/p", nullptr},
         {"", "g", "dh/g", "02"},
         {"a: make dh [] b: make dh [] dh-generate-key a dh-generate-key b", "a-priv", "a/priv-key", nullptr},
         {"", "a-pub", "a/pub-key", nullptr},
         {"", "agree", "equal? dh-compute-key a b/pub-key dh-compute-key b a/pub-key", "true"},
         {"c: dh-make-key c/p: dh/p c/priv-key: #{1234567890} dh-generate-key c", "c-g", "c/g", "05",
          "a missing g defaults to 5"},
         {"", "c-pub", "c/pub-key", nullptr},
         {"", "c-cache", "none? c/mont-ri", "true"},
         {"", "peer-one", "code-of [dh-compute-key a #{01}]", "308"},
         {"x: copy a/p change back tail x to binary! to char! (last x) - 1", "peer-p-1", "code-of [dh-compute-key a x]",
          "308"},
         {"h: dh-make-key h/p: a/p h/g: a/g h/priv-key: a/priv-key h/pub-key: a/pub-key", "hand-filled",
          "equal? dh-compute-key h b/pub-key dh-compute-key b a/pub-key", "true", "no cache is needed"},
         {"h/mont-ri: 1", "bad-cache", "code-of [dh-compute-key h b/pub-key]", "305"},
         {"", "missing", "code-of [dh-compute-key dh-make-key b/pub-key]", "305"},
         {"", "small", "code-of [dh-make-key/generate 256 2]", "308"}});
    const Bytes p = hex_bytes(values["p"]);
    EXPECT_EQ(p.size(), 64u);
    // Width 0 because a public key is printed in as few whole bytes as it needs; a set width would
    // mismatch whenever the leading byte is zero.
    EXPECT_EQ(values["a-pub"], python_pow(hex_bytes(values["g"]), hex_bytes(values["a-priv"]), p, 0));
    // 5 is the default generator c was left with, and 1234567890 is its preset private key in hex.
    EXPECT_EQ(values["c-pub"], python_pow({5}, hex_bytes("1234567890"), p, 0));
}

// ---- DSA --------------------------------------------------------------------

const char* const dsa_fields[] = {"p", "q", "g", "pub-key", "priv-key"};
// Matched to dsa_fields by index. The private key must stay last, because the public half is taken
// as the first four entries.
const char* const dsa_params[] = {OSSL_PKEY_PARAM_FFC_P, OSSL_PKEY_PARAM_FFC_Q, OSSL_PKEY_PARAM_FFC_G,
                                  OSSL_PKEY_PARAM_PUB_KEY, OSSL_PKEY_PARAM_PRIV_KEY};

// A PEM file of the key in the printed values: the public half, or the whole key.
std::string dsa_key_file(const std::map<std::string, std::string>& values, bool with_private) {
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    std::vector<BIGNUM*> numbers;
    for (int i = 0; i < (with_private ? 5 : 4); i++) {
        const Bytes bytes = hex_bytes(values.at(dsa_fields[i]));
        numbers.push_back(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
        // The builder keeps a pointer to the number, so the numbers must live until the parameters
        // are built; they are freed at the end.
        OSSL_PARAM_BLD_push_BN(build, dsa_params[i], numbers.back());
    }
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_fromdata_init(context);
    // key stays null if the library rejects the values, which the check on key and file then
    // reports as a test failure.
    EVP_PKEY_fromdata(context, &key, with_private ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params);
    const std::string path = temp_path(with_private ? "dsa_private.pem" : "dsa_public.pem");
    FILE* file = std::fopen(path.c_str(), "w");
    EXPECT_TRUE(key && file);
    if (key && file) {
        if (with_private) PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
        else PEM_write_PUBKEY(file, key);
    }
    if (file) std::fclose(file);
    EVP_PKEY_free(key);
    EVP_PKEY_CTX_free(context);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    for (BIGNUM* n : numbers) BN_free(n);
    return path;
}

Bytes der_signature(const Bytes& r, const Bytes& s) {
    DSA_SIG* sig = DSA_SIG_new();
    // The signature object takes over both numbers, so DSA_SIG_free releases them and they must
    // not be freed separately.
    DSA_SIG_set0(sig, BN_bin2bn(r.data(), static_cast<int>(r.size()), nullptr),
                 BN_bin2bn(s.data(), static_cast<int>(s.size()), nullptr));
    unsigned char* der = nullptr;
    // With der null the library allocates the buffer, hence OPENSSL_free. DER integers are signed,
    // so an r starting with 80 gets a 00 in front. A negative length gives an empty result.
    const int length = i2d_DSA_SIG(sig, &der);
    Bytes bytes(der, der + (length > 0 ? length : 0));
    OPENSSL_free(der);
    DSA_SIG_free(sig);
    return bytes;
}

std::pair<Bytes, Bytes> signature_numbers(const Bytes& der) {
    const unsigned char* p = der.data();
    DSA_SIG* sig = d2i_DSA_SIG(nullptr, &p, static_cast<long>(der.size()));
    EXPECT_NE(sig, nullptr);
    if (!sig) return {};
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    DSA_SIG_get0(sig, &r, &s);
    // r and s still belong to the signature, so they are copied out before it is freed.
    std::pair<Bytes, Bytes> numbers{bn_bytes(r), bn_bytes(s)};
    DSA_SIG_free(sig);
    return numbers;
}

TEST(DsaNatives, SignaturesCrossWithTheToolBothWays) {
    // Signing draws a random number, so the two sides are compared by verifying and not by bytes.
    // The foreach line shows the five key fields that dsa_key_file later reads by name. The
    // changed digest has its first byte set to 00, or to 01 if it was 00, so it always differs.
    auto values = run_shown(
        "d: dsa-make-key/generate 1024\n"
        "dsa-generate-key d\n"
        "digest: checksum/secure \"a message worth signing\"\n"
        "sig: dsa-make-signature/sign d digest\n"
        "foreach w [p q g pub-key priv-key] [show w get in d w]\n",
        {{"", "digest", "digest", nullptr},
         {"", "r", "sig/r", nullptr},
         {"", "s", "sig/s", nullptr},
         {"", "own", "dsa-verify-signature d digest sig", "true"},
         {"changed: copy digest change changed either zero? first changed [#{01}] [#{00}]", "changed",
          "dsa-verify-signature d changed sig", "false"},
         {"", "kinv", "none? d/kinv", "true"},
         {"", "small", "code-of [dsa-generate-key dsa-make-key/generate 512]", "314",
          "the library refuses DSA keys below 1024 bits"},
         {"e: dsa-make-signature", "empty", "all [none? e/r none? e/s]", "true"}});
    EXPECT_EQ(hex_bytes(values.at("p")).size(), 128u);
    EXPECT_EQ(hex_bytes(values.at("q")).size(), 20u);

    const Bytes digest = hex_bytes(values.at("digest"));
    // pkeyutl takes this input as the digest itself, so the file holds the digest and not the
    // message.
    const std::string digest_file = write_temp("digest", digest);
    const std::string public_file = dsa_key_file(values, false);
    // The script keeps r and s apart as plain bytes; the tool reads them as one DER sequence.
    const std::string sig_file = write_temp("ours.der", der_signature(hex_bytes(values.at("r")), hex_bytes(values.at("s"))));
    const ProgramRun verified = run_command("openssl pkeyutl -verify -pubin -inkey " + public_file + " -in " +
                                            digest_file + " -sigfile " + sig_file);
    EXPECT_EQ(verified.exit_code, 0) << verified.output;

    const std::string private_file = dsa_key_file(values, true);
    const std::string theirs_file = temp_path("theirs.der");
    const ProgramRun signed_run = run_command("openssl pkeyutl -sign -inkey " + private_file + " -in " + digest_file +
                                              " -out " + theirs_file);
    ASSERT_EQ(signed_run.exit_code, 0) << signed_run.output;
    const auto [r, s] = signature_numbers(read_file(theirs_file));
    std::string setting = "d: dsa-make-key\n";
    // Only the first four fields are set: without priv-key this object can still verify, and the
    // last row expects signing with it to be refused.
    for (int i = 0; i < 4; i++) setting += "d/" + std::string(dsa_fields[i]) + ": #{" + values.at(dsa_fields[i]) + "}\n";
    Bytes changed = digest;
    // Flips the top bit of the first byte, so 3C would become BC and the signature no longer
    // matches.
    changed[0] ^= 0x80;
    run_shown(setting + "sig: dsa-make-signature\nsig/r: " + binary_literal(r) + " sig/s: " + binary_literal(s) +
                  "\ndigest: " + binary_literal(digest) + " changed: " + binary_literal(changed) + "\n",
              {{"", "theirs", "dsa-verify-signature d digest sig", "true"},
               {"", "changed", "dsa-verify-signature d changed sig", "false"},
               {"sig/s: none", "no-s", "code-of [dsa-verify-signature d #{00} sig]", "305"},
               {"", "no-private", "code-of [dsa-make-signature/sign d #{00}]", "305"}});
    for (const std::string& f : {digest_file, public_file, sig_file, private_file, theirs_file}) std::remove(f.c_str());
}

}  // namespace
}  // namespace crypt_test
