// With net-watch on, the http scheme logs every request and dialogue; a
// password (of the URL, of a generic proxy, of a SOCKS5 login) never shows
// in the output, neither plain nor in the Base64 of a Basic login, also
// when an error reports the URL.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "support/peer.h"
#include "support/vanto_process.h"
#include "support/watched_script.h"

namespace {

TEST(HttpSecrets, NeverLoggedPlainOrInBase64) {
    if (!test_support::in_private_network()) GTEST_SKIP() << "no network namespace: the fixed ports could be taken";
    test_support::Peer web("http_peer.py", {"--port", "80"});
    test_support::Peer generic("proxy_peer.py", {"--port", "3128", "--auth", "u:Zebra-Quartz-9147"});
    test_support::Peer socks("proxy_peer.py", {"--port", "1081", "--user", "u", "--pass", "Zebra-Quartz-9147"});
    ASSERT_TRUE(web.ready() && generic.ready() && socks.ready()) << web.output() << generic.output() << socks.output();
    const std::string out = test_support::run_watched_script("http_secrets", R"(
proxy: system/schemes/default/proxy
print read http://u:Zebra-Quartz-9147@127.0.0.1/text
proxy/host: "127.0.0.1" proxy/port-id: 3128 proxy/type: 'generic proxy/user: "u" proxy/pass: "Zebra-Quartz-9147"
print read http://127.0.0.1/text
proxy/port-id: 1081 proxy/type: 'socks5
print read http://127.0.0.1/text
proxy/host: none
print get in disarm try [read http://u:Zebra-Quartz-9147@127.0.0.1/missing] 'arg1
print get in disarm try [read http://u:Zebra-Quartz-9147@bad^host/] 'arg1
)");
    test_support::expect_masked(out,
                                {"Authorization: ********", "Proxy-Authorization: ********", "SOCKS5 user data ********"},
                                {"Zebra-Quartz-9147", "dTpaZWJyYS1RdWFydHotOTE0Nw", "WmVicmEtUXVhcnR6LTkxNDc"});
}

}  // namespace

namespace {

// A 407 through a generic proxy whose user name set-net left to ask: it is
// asked once, the request goes again, and the answer stays for later requests.
TEST(HttpProxyLogin, AskedOnceAfter407) {
    if (!test_support::in_private_network()) GTEST_SKIP() << "no network namespace: the fixed ports could be taken";
    test_support::Peer web("http_peer.py", {"--port", "80"});
    test_support::Peer generic("proxy_peer.py", {"--port", "3128", "--auth", "ann:Kiwi-Lantern-5"});
    ASSERT_TRUE(web.ready() && generic.ready()) << web.output() << generic.output();
    const std::string script = testing::TempDir() + "vanto_http_login_" + std::to_string(getpid()) + ".vt";
    std::ofstream(script) << R"(VANTO [Title: "proxy login"]
set-net [none none none "127.0.0.1" 3128 generic]
system/schemes/default/proxy/pass: "Kiwi-Lantern-5"
prin read http://127.0.0.1/text
prin read http://127.0.0.1/text
print system/schemes/http/proxy/user
)";
    test_support::VantoProcess run({"-qw", script}, "ann\n");
    EXPECT_EQ(run.wait(), 0);
    EXPECT_EQ(run.output(), "Enter proxy authentication username: one\ntwo\none\ntwo\nann\n");
}

}  // namespace
