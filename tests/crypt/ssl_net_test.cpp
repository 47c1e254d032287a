// ssl and tls ports against openssl s_server peers on 127.0.0.1, each first
// checked by s_client. The certificates are made here: a CA the scripts
// trust (SSL_CERT_FILE names it), a server certificate for localhost and
// 127.0.0.1, one for another name, and one from a CA nobody trusts.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "crypt/program_run.h"
#include "support/peer.h"
#include "support/shell_command.h"
#include "support/vanto_process.h"

namespace {

using test_support::Peer;

const std::string& cert_dir() {
    static const std::string dir = [] {
        std::string d = testing::TempDir() + "vanto_ssl_XXXXXX";
        if (!mkdtemp(d.data())) return std::string();
        const std::string script = d + "/make.sh";
        std::ofstream(script) << R"SH(set -e
cd "$(dirname "$0")"
ca() { openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout $1.key -out $1.pem \
  -days 2 -subj "/CN=$1" -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign; }
leaf() { openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout $1.key -out $1.csr -subj "/CN=$3"
  printf "subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n" "$4" > $1.ext
  openssl x509 -req -in $1.csr -CA $2.pem -CAkey $2.key -CAcreateserial -out $1.pem -days 2 -extfile $1.ext; }
ca ca
ca rogue
leaf server ca localhost DNS:localhost,IP:127.0.0.1
leaf other ca other.invalid DNS:other.invalid
leaf stranger rogue localhost DNS:localhost,IP:127.0.0.1
leaf client ca client DNS:client
)SH";
        const test_support::CommandRun run = test_support::run_command("sh " + script);
        if (run.exit_code != 0) {
            ADD_FAILURE() << "certificates not made:\n" << run.output;
            return std::string();
        }
        return d;
    }();
    return dir;
}

// An s_server with a certificate of cert_dir() (checked against `ca` for
// `name`), passing on the extra arguments.
std::unique_ptr<Peer> tls_server(const std::string& cert, const std::vector<std::string>& server_args,
                                 const std::string& ca = "ca", const std::string& name = "localhost",
                                 const std::vector<std::string>& client_args = {}) {
    const std::string& d = cert_dir();
    std::vector<std::string> args{"--cert", d + "/" + cert + ".pem", "--key", d + "/" + cert + ".key",
                                  "--ca",   d + "/" + ca + ".pem",   "--name", name};
    for (const std::string& a : server_args) args.push_back("--server-arg=" + a);
    for (const std::string& a : client_args) args.push_back("--client-arg=" + a);
    return std::make_unique<Peer>("tls_peer.py", args);
}

// The script's output; the trust store is the test CA alone.
std::string run_script(const std::string& body) {
    const std::string path = cert_dir() + "/script.vt";
    std::ofstream(path) << "VANTO [Title: \"ssl test\"]\n"
                           "code: func [block] [either error? set/any 'e try block [e: disarm e reduce [e/code e/arg1]] [none]]\n"
                           "read-all: func [p n /local buf] [buf: copy \"\" while [n > length? buf] [if 0 >= read-io p buf n - length? buf [break]] buf]\n"
                           "field: func [p n] [to integer! reverse copy/part skip p/state/misc/1 n 4]\n"
                        << body << "\n";
    const test_support::CommandRun run = test_support::run_command(
        "cd " + cert_dir() + " && HOME=" + cert_dir() + " SSL_CERT_FILE=" + cert_dir() + "/ca.pem SSL_CERT_DIR=" +
        cert_dir() + "/none " + VANTO_BINARY + " -qw " + path);
    return run.output;
}

std::string port_text(const Peer& peer) { return std::to_string(peer.port()); }

class SslPort : public testing::Test {
protected:
    void SetUp() override {
        if (!test_support::in_private_network()) GTEST_SKIP() << "no network namespace";
        ASSERT_FALSE(cert_dir().empty());
    }
};

// Without `secure` an ssl port is its tcp sub-port; a tls port too, and it
// never becomes secure, neither open nor at open (which then leaves the
// sub-port closed). An echo peer answers a handshake with the client's own
// hello.
TEST_F(SslPort, PassesPlainTrafficThrough) {
    Peer echo("echo.py");
    ASSERT_TRUE(echo.ready()) << echo.output();
    const std::string at = "127.0.0.1:" + port_text(echo);
    EXPECT_EQ(run_script("foreach scheme [ssl tls] [\n"
                         "  p: open to url! join scheme [\"://\" \"" + at + "\"]\n"
                         "  print write-io p \"hello\" 5\n"
                         "  print read-all p 5\n"
                         "  insert p \"two^/lines^/\"\n"
                         "  print equal? read-all p 12 \"two^M^/lines^M^/\"\n"
                         "  print [query p get-modes p 'secure get-modes p 'no-delay]\n"
                         "  print mold code [set-modes p [secure: true]]\n"
                         "  print [get-modes p 'secure p/sub-port/scheme]\n"
                         "  close p\n"
                         "]\n"
                         "p: make port! to url! join \"tls://\" \"" + at + "\"\n"
                         "set-modes p [secure: true]\n"
                         "print [first code [open p] get-modes p 'secure zero? p/sub-port/state/flags and 512]\n"
                         "print mold code [open ssl://]\n"),
              "5\nhello\ntrue\ntrue false false\n[612 \"unexpected message\"]\nfalse tcp\n"
              "5\nhello\ntrue\ntrue false false\n[328 tls]\nfalse tcp\n328 false true\n[328 ssl]\n");
}

// `secure` set on an open port, or before opening it (the handshake then
// runs in open); TLS 1.2 and 1.3 both; data goes both ways through the
// library, enough of it that the collector runs inside the BIO.
TEST_F(SslPort, SecuresAnOpenPortOrOneAboutToOpen) {
    std::unique_ptr<Peer> v12 = tls_server("server", {"-rev", "-tls1_2"});
    std::unique_ptr<Peer> v13 = tls_server("server", {"-rev", "-tls1_3"});
    ASSERT_TRUE(v12->ready()) << v12->output();
    ASSERT_TRUE(v13->ready()) << v13->output();
    EXPECT_EQ(run_script("p: open ssl://localhost:" + port_text(*v12) + "\n"
                         "set-modes p [secure: true]\n"
                         "insert p \"hello^/\" print mold read-all p 6\n"
                         "print [query p get-modes p 'secure field p 4]\n"
                         "close p\n"
                         "p: make port! ssl://127.0.0.1:" + port_text(*v13) + "\n"
                         "set-modes p [secure: true]\n"
                         "open p\n"
                         "line: head insert/dup copy \"\" \"0123456789\" 100\n"
                         "got: copy \"\" loop 4000 [insert p join line newline append got read-all p 1001]\n"
                         "print [length? got equal? copy/part got 1001 join reverse copy line newline]\n"
                         "close p\n"),
              "\"olleh^/\"\ntrue true 0\n4004000 true\n");
}

// Failed handshakes: 612 with the library's reason (512 when it has none,
// or when the sub-port timed out),
// the port plain again, and its slot and handle given back (the next
// secure port takes slot 0 and the handle a port before them had).
TEST_F(SslPort, FailedHandshakesLeaveThePortPlain) {
    std::unique_ptr<Peer> good = tls_server("server", {"-rev"});
    std::unique_ptr<Peer> stranger = tls_server("stranger", {"-rev"}, "rogue");
    std::unique_ptr<Peer> other = tls_server("other", {"-rev"}, "ca", "other.invalid");
    std::unique_ptr<Peer> old = tls_server("server", {"-rev", "-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"}, "ca",
                                           "localhost", {"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"});
    Peer closing("echo.py", {"--mode", "close"});
    Peer silent("echo.py", {"--mode", "silent"});
    for (const Peer* peer : {good.get(), stranger.get(), other.get(), old.get(), &closing, &silent})
        ASSERT_TRUE(peer->ready()) << peer->output();
    EXPECT_EQ(run_script("p: open join ssl://localhost: " + port_text(*good) + "\n"
                         "set-modes p [secure: true] handle: field p 0 close p\n"
                         "foreach at [" + port_text(*stranger) + " " + port_text(*other) + " " + port_text(*old) +
                         "] [\n"
                         "  p: open join ssl://localhost: at\n"
                         "  print mold code [set-modes p [secure: true]]\n"
                         "  print [get-modes p 'secure field p 0]\n"
                         "  close p\n"
                         "]\n"
                         // The closing peer's end comes as a reset or a plain end, as the timing goes.
                         "p: open join ssl://localhost: " + port_text(closing) + "\n"
                         "print [found? find [504 512] first code [set-modes p [secure: true]] get-modes p 'secure field p 0]\n"
                         "close p\n"
                         "p: open join ssl://localhost: " + port_text(silent) + "\n"
                         "p/timeout: 1 print [first code [set-modes p [secure: true]] get-modes p 'secure field p 0]\n"
                         "close p\n"
                         "p: make port! join ssl://localhost: " + port_text(*stranger) + "\n"
                         "set-modes p [secure: true]\n"
                         "print [first code [open p] get-modes p 'secure]\n"
                         "p: open join ssl://localhost: " + port_text(*good) + "\n"
                         "set-modes p [secure: true]\n"
                         "print [handle = field p 0 field p 4]\n"
                         "insert p \"ok^/\" print read-all p 3\n"
                         "close p\n"),
              "[612 {certificate verify failed (unable to get local issuer certificate)}]\nfalse 0\n"
              "[612 \"certificate verify failed (hostname mismatch)\"]\nfalse 0\n"
              "[612 \"tlsv1 alert protocol version\"]\nfalse 0\n"
              "true false 0\n"
              "512 false 0\n"
              "612 false\n"
              "true 0\nko\n\n");
}

// Escape during a handshake (a peer that never answers) halts the program
// once the library has returned, and nothing of the library's is left
// (leak detection is on in the sanitizer build).
TEST_F(SslPort, InterruptDuringAHandshakeHalts) {
    Peer silent("echo.py", {"--mode", "silent"});
    ASSERT_TRUE(silent.ready()) << silent.output();
    const std::string script = cert_dir() + "/escape.vt";
    std::ofstream(script) << "VANTO [Title: \"escape\"]\n"
                             "p: open ssl://localhost:" << silent.port() << "\n"
                             "p/timeout: 60 print \"started\"\n"
                             "set-modes p [secure: true]\n"
                             "print \"finished\"\n";
    test_support::VantoProcess vanto({"-qw", script}, "",
                                     {"ASAN_OPTIONS=detect_leaks=1", "SSL_CERT_FILE=" + cert_dir() + "/ca.pem"});
    const int64_t start = test_support::clock_ms();
    while (vanto.output().find("started") == std::string::npos && test_support::clock_ms() - start < 20000) usleep(20000);
    // The handshake is waiting for the peer by now.
    usleep(300000);
    vanto.signal(SIGINT);
    vanto.wait();
    const std::string output = vanto.output();
    EXPECT_NE(output.find("started\n(escape)\n"), std::string::npos) << "the program itself took the signal: " << output;
    EXPECT_EQ(output.find("finished"), std::string::npos) << output;
    EXPECT_EQ(crypt_test::library_leaks(output), 0) << output;
}

// The cipher list: the stored text until secure, then the suites the SSL
// object offers; one that selects nothing is refused.
TEST_F(SslPort, CipherListBeforeAndAfterSecuring) {
    std::unique_ptr<Peer> v12 = tls_server("server", {"-rev", "-tls1_2"});
    ASSERT_TRUE(v12->ready()) << v12->output();
    EXPECT_EQ(run_script("p: open ssl://localhost:" + port_text(*v12) + "\n"
                         "print get-modes p 'ciphers\n"
                         "set-modes p [ciphers: \"ECDHE-ECDSA-AES128-GCM-SHA256\" anon-dh: true]\n"
                         "print mold get-modes p [ciphers anon-dh]\n"
                         "set-modes p [secure: true]\n"
                         "print get-modes p 'ciphers\n"
                         "print mold code [set-modes p [ciphers: \"NOTHING-AT-ALL\"]]\n"
                         "print mold code [set-modes p [ciphers: 5]]\n"
                         "print mold code [set-modes p [anon-dh: 1]]\n"
                         "insert p \"abc^/\" print read-all p 4\n"
                         "set-modes p [secure: false]\n"
                         "print [get-modes p 'secure field p 0]\n"
                         "close p\n"),
              "ALL:!ADH:RC4+RSA:+SSLv2:@STRENGTH\n"
              "[ciphers: \"ECDHE-ECDSA-AES128-GCM-SHA256\" anon-dh: true]\n"
              "TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256:ECDHE-ECDSA-AES128-GCM-SHA256\n"
              "[612 \"no cipher match\"]\n"
              "[305 5]\n"
              "[305 1]\n"
              "cba\n\n"
              "false 0\n");
}

// Two secure ports hold two slots; the slot a closed one gave back is the
// next one's.
TEST_F(SslPort, AFreedSlotIsReused) {
    std::unique_ptr<Peer> a = tls_server("server", {"-rev"});
    std::unique_ptr<Peer> b = tls_server("server", {"-rev"});
    ASSERT_TRUE(a->ready()) << a->output();
    ASSERT_TRUE(b->ready()) << b->output();
    EXPECT_EQ(run_script("secure: func [at /local p] [p: open join ssl://localhost: at set-modes p [secure: true] p]\n"
                         "p1: secure " + port_text(*a) + " p2: secure " + port_text(*b) + "\n"
                         "print [field p1 4 field p2 4]\n"
                         "close p1\n"
                         "p3: secure " + port_text(*a) + "\n"
                         "print field p3 4\n"
                         "insert p2 \"two^/\" insert p3 \"three^/\"\n"
                         "print [read-all p2 4 read-all p3 6]\n"
                         "close p2 close p3\n"),
              "0 1\n0\nowt\neerht\n\n");
}

// A no-wait secure port answers -4 while nothing is there, and wait
// returns it once the answer came.
TEST_F(SslPort, NoWaitReadsGoThroughWait) {
    std::unique_ptr<Peer> v13 = tls_server("server", {"-rev"});
    ASSERT_TRUE(v13->ready()) << v13->output();
    EXPECT_EQ(run_script("p: open/no-wait ssl://localhost:" + port_text(*v13) + "\n"
                         "set-modes p [secure: true]\n"
                         "buf: copy \"\"\n"
                         "print read-io p buf 10\n"
                         "insert p \"ping^/\"\n"
                         "loop 50 [if all [wait [p 5] 0 < read-io p buf 10] [break]]\n"
                         "print mold buf\n"
                         "close p\n"),
              "-4\n\"gnip^/\"\n");
}

// A peer that ends without close_notify, as most web servers do: what it
// sent arrives, then the end of data, in a waiting read and a no-wait one.
TEST_F(SslPort, AnEndWithoutCloseNotifyKeepsTheData) {
    const std::string& d = cert_dir();
    Peer hello("tls_close_peer.py", {"--cert", d + "/server.pem", "--key", d + "/server.key"});
    Peer bulk("tls_close_peer.py", {"--cert", d + "/server.pem", "--key", d + "/server.key", "--bytes", "5000000"});
    ASSERT_TRUE(hello.ready()) << hello.output();
    ASSERT_TRUE(bulk.ready()) << bulk.output();
    EXPECT_EQ(run_script("p: open ssl://localhost:" + port_text(hello) + "\n"
                         "set-modes p [secure: true]\n"
                         "buf: copy \"\" while [0 < read-io p buf 100] [] print mold buf\n"
                         "close p\n"
                         "p: open/no-wait ssl://localhost:" + port_text(bulk) + "\n"
                         "set-modes p [secure: true]\n"
                         "got: make binary! 0\n"
                         "forever [n: read-io p got 65536 if n = 0 [break] if n < 0 [wait [p 5]]]\n"
                         "print [length? got equal? copy/part got 4 #{00010203} equal? copy/part skip got 252 4 #{FCFDFEFF}]\n"
                         "close p\n"),
              "\"hello^/\"\n5000000 true true\n");
}

// A TLS 1.3 server that wants a client certificate says so after the
// handshake: the read error names the place and the library's reason.
TEST_F(SslPort, AReadErrorNamesThePlaceAndTheReason) {
    // The peer's own check brings a certificate; the port brings none.
    std::unique_ptr<Peer> strict = tls_server("server", {"-rev", "-tls1_3", "-Verify", "1"}, "ca", "localhost",
                                              {"-cert", cert_dir() + "/client.pem", "-key", cert_dir() + "/client.key"});
    ASSERT_TRUE(strict->ready()) << strict->output();
    EXPECT_EQ(run_script("p: open ssl://localhost:" + port_text(*strict) + "\n"
                         "set-modes p [secure: true]\n"
                         "insert p \"ping^/\"\n"
                         "e: disarm try [read-all p 5] print mold reduce [e/code e/arg1]\n"
                         "close p\n"),
              "[504 {ssl://localhost:" + port_text(*strict) + " (tlsv13 alert certificate required)}]\n");
}

// https through the http scheme, directly and through a CONNECT tunnel.
TEST_F(SslPort, ReadsHttpsPages) {
    std::unique_ptr<Peer> www = tls_server("server", {"-www"});
    Peer proxy("proxy_peer.py");
    ASSERT_TRUE(www->ready()) << www->output();
    ASSERT_TRUE(proxy.ready()) << proxy.output();
    const std::string url = "https://localhost:" + port_text(*www) + "/";
    EXPECT_EQ(run_script("page: read " + url + "\n"
                         "print found? find page \"Ciphers supported in s_server binary\"\n"
                         "system/schemes/default/proxy: make system/schemes/default/proxy [host: \"127.0.0.1\" port-id: " +
                         port_text(proxy) +
                         " type: 'generic]\n"
                         "page: read " + url + "\n"
                         "print found? find page \"Ciphers supported in s_server binary\"\n"
                         "system/schemes/default/proxy/host: none\n"
                         "log: read join http://127.0.0.1: [" + port_text(proxy) + " /log]\n"
                         "print copy/part log find log newline\n"),
              "true\ntrue\nCONNECT localhost:" + port_text(*www) + " HTTP/1.1\n");
}

}  // namespace
