// Network transcripts: each tests/scripts/net/*.txt is a REPL session (the
// format is in support/transcript.h) run in a network namespace of its own,
// so its ports are fixed. A note ";; peer: SCRIPT ARGS..." starts a peer of
// tests/peers before the session; ";; needs: name-files" skips the session
// without the private /etc/hosts.
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/peer.h"
#include "support/transcript.h"

namespace {

const std::filesystem::path script_dir = std::filesystem::path(VANTO_SOURCE_DIR) / "tests/scripts/net";

struct Notes {
    std::vector<std::vector<std::string>> peers;
    bool needs_name_files = false;
};

Notes read_notes(const std::filesystem::path& path) {
    Notes notes;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        if (line.rfind(";; peer: ", 0) == 0) {
            std::istringstream words(line.substr(9));
            std::vector<std::string> peer;
            for (std::string w; words >> w;) peer.push_back(w);
            notes.peers.push_back(peer);
        } else if (line == ";; needs: name-files") {
            notes.needs_name_files = true;
        }
    }
    return notes;
}

class NetTranscript : public testing::TestWithParam<std::string> {};

TEST_P(NetTranscript, OutputMatches) {
    if (!test_support::in_private_network()) GTEST_SKIP() << "no network namespace: its fixed ports could be taken";
    const std::filesystem::path path = script_dir / GetParam();
    const Notes notes = read_notes(path);
    if (notes.needs_name_files && !test_support::private_name_files())
        GTEST_SKIP() << "no private /etc/hosts and nsswitch.conf";
    std::vector<std::unique_ptr<test_support::Peer>> peers;
    for (const std::vector<std::string>& p : notes.peers) {
        peers.push_back(std::make_unique<test_support::Peer>(p[0], std::vector<std::string>(p.begin() + 1, p.end())));
        ASSERT_TRUE(peers.back()->ready()) << p[0] << " did not start:\n" << peers.back()->output();
    }
    test_support::check_transcript(path);
}

INSTANTIATE_TEST_SUITE_P(Scripts, NetTranscript, testing::ValuesIn(test_support::transcript_files(script_dir)),
                         test_support::transcript_test_name);

}  // namespace
