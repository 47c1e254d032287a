// With net-watch on, the ftp scheme logs its whole dialogue; a password (of
// the URL's login, of a SOCKS5 proxy carrying the command and data
// connections) never shows in the output, neither plain nor in Base64, also
// when the server refuses the login.
#include <gtest/gtest.h>

#include "support/peer.h"
#include "support/watched_script.h"

namespace {

TEST(FtpSecrets, NeverLoggedPlainOrInBase64) {
    if (!test_support::in_private_network()) GTEST_SKIP() << "no network namespace: the fixed ports could be taken";
    test_support::Peer ftp("ftp_peer.py", {"--port", "2100", "--password", "Zebra-Quartz-9147"});
    test_support::Peer socks("proxy_peer.py", {"--port", "1081", "--user", "p", "--pass", "Zebra-Quartz-9147"});
    ASSERT_TRUE(ftp.ready() && socks.ready()) << ftp.output() << socks.output();
    const std::string out = test_support::run_watched_script("ftp_secrets", R"(
u: ftp://u:Zebra-Quartz-9147@127.0.0.1:2100/
print read join u "f.txt"
print read join u "f.txt"
print get in disarm try [read ftp://v:Zebra-Quartz-9147@127.0.0.1:2100/f.txt] 'arg1
print get in disarm try [read ftp://u:Zebra-Quartz-9147@bad^^host/f.txt] 'arg1
proxy: system/schemes/default/proxy
proxy/host: "127.0.0.1" proxy/port-id: 1081 proxy/type: 'socks5 proxy/user: "p" proxy/pass: "Zebra-Quartz-9147"
system/schemes/ftp/cache-size: 0
print length? read/binary join u "big.bin"
)");
    test_support::expect_masked(out, {"PASS ********", "SOCKS5 user data ********", "530 Authentication failed.", "5000"},
                                {"Zebra-Quartz-9147", "WmVicmEtUXVhcnR6LTkxNDc"});
}

}  // namespace
