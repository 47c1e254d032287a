// With net-watch on, the mail and news schemes log every dialogue; a
// password never shows in the output, neither plain nor in Base64, through
// every login they make: ESMTP CRAM-MD5, LOGIN and PLAIN, POP USER/PASS and
// APOP, IMAP CRAM-MD5 and LOGIN, NNTP AUTHINFO, and when a login fails.
#include <gtest/gtest.h>

#include "support/peer.h"
#include "support/watched_script.h"

namespace {

constexpr const char* secret = "Quokka-Marble-6251";

TEST(MailSecrets, NeverLoggedPlainOrInBase64) {
    if (!test_support::in_private_network()) GTEST_SKIP() << "no network namespace: the fixed ports could be taken";
    test_support::Peer cram("smtp_peer.py", {"--port", "25", "--log-port", "26", "--pass", secret});
    test_support::Peer login("smtp_peer.py", {"--port", "2525", "--log-port", "2526", "--pass", secret,
                                              "--mechanisms", "LOGIN,PLAIN"});
    test_support::Peer plain("smtp_peer.py", {"--port", "2625", "--log-port", "2626", "--pass", secret,
                                              "--mechanisms", "PLAIN"});
    test_support::Peer dovecot("dovecot_peer.py", {"--pop", "110", "--imap", "143", "--pass", secret});
    test_support::Peer news("nntp_peer.py", {"--port", "119", "--log-port", "120", "--auth", "--pass", secret});
    ASSERT_TRUE(cram.ready() && login.ready() && plain.ready() && dovecot.ready() && news.ready())
        << cram.output() << login.output() << plain.output() << dovecot.output() << news.output();
    const std::string out = test_support::run_watched_script("mail_secrets", std::string("pw: \"") + secret + R"("
foreach port [25 2525 2625] [
    p: open to url! rejoin ["esmtp://mailer:" pw "@127.0.0.1:" port]
    insert p [ann@vanto.test [bob@vanto.test] "Subject: x^/^/text"]
    close p
]
print get in disarm try [open to url! rejoin ["esmtp://mailer:" pw "x@127.0.0.1:2525"]] 'arg1
p: open to url! rejoin ["pop://u:" pw "@127.0.0.1"] print length? p close p
p: open [scheme: 'pop host: "127.0.0.1" user: "u" pass: pw algorithm: 'apop] print length? p close p
print get in disarm try [open to url! rejoin ["pop://u:" pw "x@127.0.0.1"]] 'arg1
p: open to url! rejoin ["imap://u:" pw "@127.0.0.1/INBOX"] print length? p close p
p: open to url! rejoin ["imap://u;auth=login:" pw "@127.0.0.1/INBOX"] print length? p close p
print get in disarm try [open to url! rejoin ["imap://u:" pw "x@127.0.0.1/INBOX"]] 'arg1
p: open to url! rejoin ["nntp://reader:" pw "@127.0.0.1"] print length? copy p close p
print get in disarm try [open to url! rejoin ["nntp://reader:" pw "x@127.0.0.1"]] 'arg1
)");
    // The password, its Base64 (LOGIN) and the Base64 of a PLAIN login.
    test_support::expect_masked(out,
                                {"[\"AUTH ********\" \"334\"]", "WARNING! Using AUTH LOGIN.", "WARNING! Using AUTH PLAIN.",
                                 "[\"PASS ********\" \"+OK\"]", "[\"APOP ********\" \"+OK\"]", "A1 LOGIN ********",
                                 "[\"AUTHINFO PASS ********\" \"28\"]"},
                                {secret, "UXVva2thLU1hcmJsZS02MjUx", "bWFpbGVyAG1haWxlcgBRdW9ra2EtTWFyYmxlLTYyNTE"});
}

}  // namespace
