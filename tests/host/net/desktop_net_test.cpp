// The desktop on the net, through the real interpreter in a network
// namespace of its own: a veth pair makes `connected?` true, Python's
// http.server serves an index tree at vanto-test.invalid named by site.vt,
// and OpenSSL makes the update's key and signature as a maker would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/peer.h"
#include "support/shell_command.h"
#include "support/vanto_process.h"
#include "support/whole_file.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_whole;
using test_support::Peer;
using test_support::VantoProcess;


// Missing parent folders are made first, so a test can name a nested path directly.
void write_file(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// A site tree, its peer, a Lumo root and the update signed with a fresh key.
class DesktopNet : public testing::Test {
protected:
    void SetUp() override {
        // The made-up host name has to resolve through a hosts file of the test's own, which needs
        // the private namespace.
        if (!test_support::private_name_files()) GTEST_SKIP() << "no network namespace with its own hosts file";
        // Both ends are brought up because a veth end has no carrier while its partner is down.
        ASSERT_EQ(std::system("ip link add dvt0 type veth peer name dvt1 && ip addr add 10.211.0.1/24 dev dvt0 &&"
                              " ip link set dvt0 up && ip link set dvt1 up"),
                  0)
            << "a veth pair";
        dir = fs::path(testing::TempDir()) / ("vanto_desknet_" + std::to_string(getpid()));
        // Process ids come round again, and old marker files or logs would upset the checks below.
        fs::remove_all(dir);
        site = dir / "site";
        write_file(site / "index.vt", "VANTO [Type: 'index]\ntitle \"Test Site\"\nfolder %sub/ \"Sub\"\n"
                                      "file %app.vt \"App\"\nlink %page.html \"Page\"\n");
        write_file(site / "sub/index.vt", "VANTO [Type: 'index]\ntitle \"Sub Folder\"\nfile %note.txt \"Note\"\n");
        // A launched script may write in its own folder without asking.
        write_file(site / "app.vt", "VANTO [Title: \"app\"]\nwrite join system/script/path %app-ran.txt \"ran\"\n");
        write_file(site / "page.html", "<html></html>");
        // The marker is appended to, and `^/` is a newline, so a second run of the update would
        // leave two lines instead of one.
        write_file(site / "update.vt", "VANTO [Title: \"update\"]\nwrite/append join lumo-root %update-ran.txt \"ran^/\"\n");
        // The signature covers the exact bytes of update.vt, so this step has to follow the
        // writing of that file. A test that alters the script afterwards makes the pair disagree.
        ASSERT_EQ(std::system(("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + (dir / "key.pem").string() +
                               " 2>/dev/null && openssl dgst -sha1 -sign " + (dir / "key.pem").string() + " -out " +
                               (site / "update.vt.sig").string() + " " + (site / "update.vt").string())
                                  .c_str()),
                  0);
        modulus = test_support::run_command("openssl rsa -in " + (dir / "key.pem").string() + " -noout -modulus").output;
        // OpenSSL prints the word Modulus, an equals sign and the hex digits; the digits alone are
        // kept, without the newline, to go between the braces of a binary literal.
        modulus = modulus.substr(modulus.find('=') + 1);
        modulus.erase(modulus.find_last_not_of("\n") + 1);
        fs::create_directories(dir / "bin");
        write_file(dir / "bin/xdg-open", "#!/bin/sh\necho \"$@\" >> " + (dir / "xdg.log").string() + "\n");
        fs::permissions(dir / "bin/xdg-open", fs::perms::owner_all);
        peer = std::make_unique<Peer>("http_peer.py", std::vector<std::string>{"--root", site.string(), "--host", "127.0.0.5",
                                                                              "--log", (dir / "requests.log").string()});
        ASSERT_TRUE(peer->ready()) << peer->output();
        // The port is known only once the peer is ready, so base, and the site.vt built from it,
        // come last.
        base = "http://vanto-test.invalid:" + std::to_string(peer->port()) + "/";
        with_site(true);
    }
    // The peer goes first, because it serves from this folder and writes its log there.
    void TearDown() override {
        peer.reset();
        fs::remove_all(dir);
    }

    // Writes the file that names the site and its update script, replacing an earlier one. Without
    // the key the script is still named, which lets a test tell a missing key from a missing
    // update.
    void with_site(bool key) {
        std::string text = "site: " + base + "\nupdate-script: " + base + "update.vt\n";
        // The exponent 010001 in hex is 65537, the one OpenSSL gives an RSA key unless told
        // otherwise.
        if (key) text += "update-key: [n: #{" + modulus + "} e: #{010001}]\n";
        write_file(dir / "root/desktop/site.vt", text);
    }
    // Runs desktop code on the root. The real alerts come up in headless
    // windows: once one is active its message prints and its OK button is
    // pressed. Answers what the run printed.
    std::string run(const std::string& code) {
        // The event function is put in before the site is loaded and before the test's own code,
        // so an alert from either is answered and cannot hold up the run. The Lumo root is not
        // cleared here: a second run in the same test finds what the first one left.
        const std::string script = (dir / "run.vt").string();
        write_file(script, "VANTO []\n"
                           "insert-event-func func [face event /local pop] [\n"
                           "    pop: system/lumo/pop-face\n"
                           "    if not all [event/type = 'active same? event/face pop] [return event]\n"
                           "    foreach f pop/pane [if 'text = get in f 'style [print [\"alert:\" f/text]]]\n"
                           "    foreach f pop/pane [if all [string? get in f 'text f/text = \"OK\"] [do-face f none]]\n"
                           "    none\n"
                           "]\n"
                           "lumo-root: %" + (dir / "root").string() +
                               "/\nctx-prefs/prefs-file: join lumo-root %desktop/prefs.vt\nd: ctx-dudorid\n"
                               "user-prefs/connect-wait: 5\nd/load-site\nbase: " + base + "\n" + code + "\n");
        // Home and data folders point into the test's folder, the logging xdg-open is found before
        // a real one, and the empty DISPLAY keeps the windows headless.
        VantoProcess p({"-q", "--secure", "allow", script}, "",
                       {"HOME=" + dir.string(), "XDG_DATA_HOME=" + (dir / "data").string(),
                        "PATH=" + (dir / "bin").string() + ":" + std::getenv("PATH"), "DISPLAY="});
        // The output is taken after the process has ended, so it is complete.
        p.wait();
        return p.output();
    }

    // dir holds the served site, the Lumo root, the key, the scripts and the logs, so removing it
    // clears up after the test.
    fs::path dir, site;
    // The modulus is in hex digits. base ends in a slash, so page names can be joined straight to
    // it.
    std::string modulus, base;
    std::unique_ptr<Peer> peer;
};

// Comes up because the fresh root has no prefs.vt.
const char* const prefs_alert = "alert: Preferences are not set. Please click the User button and set them.\n";

// Goes through the whole desktop start, not `connect` alone, so the preferences alert comes before
// the connection.
TEST_F(DesktopNet, ConnectingRunsTheVerifiedUpdateOnce) {
    const std::string out = run("d/init-desktop print d/status-text/text print d/online?");
    EXPECT_EQ(out.substr(0, std::string(prefs_alert).size()), prefs_alert);
    EXPECT_NE(out.find("\nConnected to the Internet at "), std::string::npos) << out;
    EXPECT_NE(out.find("\ntrue\n"), std::string::npos) << out;
    // Exactly one line: the update ran, and ran only once.
    EXPECT_EQ(read_whole(dir / "root/update-ran.txt"), "ran\n");
}

// Both rounds use the same root, so a marker file from the first would also be seen in the second.
TEST_F(DesktopNet, AChangedScriptOrSignatureRunsNothingAndStaysOnline) {
    const std::string signature = read_whole(site / "update.vt.sig");
    for (const char* change : {"script", "signature"}) {
        if (std::string(change) == "script") {
            // A line added after signing leaves the old signature in place for a different text.
            std::ofstream(site / "update.vt", std::ios::app) << "print 1\n";
        } else {
            // This must match the text signed in SetUp byte for byte; otherwise the second round
            // would fail because of the script and prove nothing about the signature.
            write_file(site / "update.vt", "VANTO [Title: \"update\"]\nwrite/append join lumo-root %update-ran.txt \"ran^/\"\n");
            std::string bad = signature;
            // One flipped bit keeps the signature's length, so it has to be refused for its
            // content, not its size.
            bad[10] ^= 1;
            std::ofstream(site / "update.vt.sig", std::ios::binary | std::ios::trunc) << bad;
        }
        const std::string out = run("d/connect print d/status-text/text");
        // The two lines are looked for as one text, which also fixes their order: the alert, then
        // a status that still says connected.
        EXPECT_NE(out.find("alert: The update could not be verified and was not run.\nConnected to the Internet at "),
                  std::string::npos)
            << change << ": " << out;
        EXPECT_FALSE(fs::exists(dir / "root/update-ran.txt")) << change;
    }
}

TEST_F(DesktopNet, WithoutAKeyTheUpdateIsNeverAskedFor) {
    with_site(false);
    const std::string out = run("d/connect print d/online?");
    // The exact match also shows that no alert came up.
    EXPECT_EQ(out, "true\n");
    // The word is in the names of both the script and its signature, so a request for either would
    // be found.
    EXPECT_EQ(read_whole(dir / "requests.log").find("update"), std::string::npos) << read_whole(dir / "requests.log");
}

// The path bar shows a folder's title from its index. The cache keeps each index under public,
// then the host name, then the path on the site.
TEST_F(DesktopNet, RemoteFoldersAreCachedAndPagesLaunchedOrBrowsed) {
    const std::string out = run(
        "d/connect d/show-folder base print d/path-bar/text"
        " d/show-folder join base %sub/ print d/path-bar/text"
        " d/go-url join base %app.vt d/go-url join base %page.html"
        " print exists? join lumo-root %public/vanto-test.invalid/index.vt"
        " print exists? join lumo-root %public/vanto-test.invalid/sub/index.vt");
    EXPECT_EQ(out, "Test Site\nSub Folder\ntrue\ntrue\n");
    // The script writes beside itself, so this place also shows that it was started from the
    // cached copy.
    const fs::path ran = dir / "root/public/vanto-test.invalid/app-ran.txt";
    // The launched script may still be at work when the desktop run has ended, so its file is
    // waited for, up to 200 * 50 ms or ten seconds.
    for (int i = 0; i < 200 && !fs::exists(ran); i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(read_whole(ran), "ran") << "a script page is launched";
    // Waits for text and not just for the file, because the shell creates the log before echo
    // writes to it.
    for (int i = 0; i < 200 && read_whole(dir / "xdg.log").empty(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(read_whole(dir / "xdg.log"), base + "page.html\n") << "a web page is browsed";
}

TEST_F(DesktopNet, OfflineTheCachedFolderShowsAndANeverCachedOneAlerts) {
    // Run only to fill the cache with the top folder; the subfolder is left unopened on purpose.
    run("d/connect d/show-folder base");
    // With the server gone the next run cannot connect, yet it works on the same root and finds
    // the cached index.
    peer.reset();
    const std::string out = run("d/connect print d/status-text/text print d/info-text/text"
                                " d/show-folder base print d/path-bar/text d/show-folder join base %sub/");
    EXPECT_EQ(out, "Local\nCannot connect. Working offline. Click on \"Local\" to connect.\nTest Site\n"
                   "alert: Cannot open folder: " + base + "sub/index.vt\n");
}

TEST_F(DesktopNet, TheEmailerSendsAndReportsARefusal) {
    // The script gives a mail host but no port, so the peer has to listen on SMTP's standard port
    // 25.
    Peer smtp("smtp_peer.py", {"--port", "25", "--log-port", "26", "--mechanisms", "none"});
    ASSERT_TRUE(smtp.ready()) << smtp.output();
    // The online flag is set by hand, so neither the site nor the update plays a part here. %s
    // marks the place of the recipient.
    const std::string send =
        "d/online?: true system/user/email: me@vanto-test.invalid system/schemes/default/host: \"127.0.0.1\""
        " e: ctx-emailer emailer/to/subject %s \"Hello\" e/message-area/text: \"Body\" e/send-message";
    const std::string to_ann = std::string(send).replace(send.find("%s"), 2, "ann@vanto-test.invalid");
    EXPECT_EQ(run(to_ann), "alert: Your email has been sent.\n");
    const std::string to_nobody = std::string(send).replace(send.find("%s"), 2, "nobody@vanto-test.invalid");
    const std::string out = run(to_nobody);
    // A find from the back limited to position 0 matches only at the start; text after the alert's
    // first sentences is left open.
    EXPECT_EQ(out.rfind("alert: Error sending email. Check fields and check your network setup.", 0), 0u) << out;
}

// A word icon comes from the desktop icon directory once, and is kept.
TEST_F(DesktopNet, AWordIconIsFetchedFromTheIconDirectoryAndKept) {
    // The same icon is asked for before and after connecting. The served picture is 5x7 so that it
    // cannot be mistaken for the built-in one, and it holds PNG data in spite of its .gif name.
    const std::string out = run(
        "make-dir %" + (site / "icons/").string() + " save/png %" + (site / "icons/console.gif").string() + " make image! 5x7\n"
        "user-prefs/desktop-url: join base %icons/ icon: make d/vano-icon [type: 'file item: 'console image: 'console]\n"
        "img: d/icon-image icon print img/size d/connect img: d/icon-image icon print img/size\n"
        "print exists? join lumo-root %desktop/icons/console.gif");
    EXPECT_EQ(out, "48x48\n5x7\ntrue\n") << "offline the built-in icon; online the directory's";
}

}  // namespace
