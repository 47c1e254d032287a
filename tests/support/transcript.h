// Console transcripts: a file of REPL exchanges. A line starting with ">> "
// is typed at the prompt; the lines after it, up to the next prompt line,
// are the output expected for it. An expected line ending in "..." matches
// any line that starts with the text before the dots; a line of only "..."
// matches any number of lines. Lines starting with ";;" are notes and are
// skipped.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/shell_command.h"

namespace test_support {

struct Exchange {
    int line;                            // where the input stands in the file
    std::string input;
    std::vector<std::string> expected;  // output lines
};

inline std::vector<Exchange> read_transcript(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::vector<Exchange> exchanges;
    std::string line;
    for (int n = 1; std::getline(file, line); n++) {
        if (line.rfind(";;", 0) == 0) continue;
        if (line.rfind(">> ", 0) == 0) {
            exchanges.push_back({n, line.substr(3), {}});
        } else if (!exchanges.empty()) {
            exchanges.back().expected.push_back(line);
        }
    }
    // Blank lines before the next prompt only separate exchanges.
    for (Exchange& e : exchanges)
        while (!e.expected.empty() && e.expected.back().empty()) e.expected.pop_back();
    return exchanges;
}

// Each session runs in a fresh directory of its own, so files a transcript
// makes meet nothing of another's. It is the home directory too, so no
// vanto.vt or user.vt of the user runs. The data directory that every start
// makes lies beside it. Sessions read beyond both (devices, /proc), which
// the graphical edition's default policy would ask about: they run with
// security allow.
inline std::string run_console(const std::string& input) {
    std::string dir = testing::TempDir() + "vanto_transcript_XXXXXX";
    if (!mkdtemp(dir.data())) return "(no temporary directory)";
    const std::string in = dir + ".in";
    std::ofstream(in, std::ios::binary) << input;
    const std::string command =
        "cd " + dir + " && HOME=" + dir + " XDG_DATA_HOME=" + dir + ".data " + std::string(VANTO_BINARY) + " -q --secure allow < " + in +
        " 2>&1";
    const std::string output = read_command(command).output;
    std::remove(in.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    std::filesystem::remove_all(dir + ".data", ignored);
    return output;
}

// The output after each prompt, up to the next prompt, as lines.
inline std::vector<std::vector<std::string>> split_at_prompts(const std::string& output) {
    std::vector<std::vector<std::string>> chunks;
    // The graphical edition's banner comes before the first prompt.
    size_t pos = std::string::npos;
    if (output.rfind(">> ", 0) == 0) pos = 3;
    else if (const size_t first = output.find("\n>> "); first != std::string::npos) pos = first + 4;
    while (pos != std::string::npos && pos <= output.size()) {
        size_t next;
        if (output.compare(pos, 3, ">> ") == 0) {
            next = pos;
        } else {
            next = output.find("\n>> ", pos);
            if (next != std::string::npos) next++;
        }
        const std::string text = output.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
        std::vector<std::string> lines;
        std::istringstream stream(text);
        for (std::string line; std::getline(stream, line);) lines.push_back(line);
        chunks.push_back(lines);
        pos = next == std::string::npos ? next : next + 3;
    }
    return chunks;
}

inline bool line_matches(const std::string& expected, const std::string& got) {
    if (expected.size() >= 3 && expected.compare(expected.size() - 3, 3, "...") == 0)
        return got.compare(0, expected.size() - 3, expected, 0, expected.size() - 3) == 0;
    return expected == got;
}

inline bool lines_match(const std::vector<std::string>& expected, size_t e, const std::vector<std::string>& got, size_t g) {
    if (e == expected.size()) return g == got.size();
    if (expected[e] == "...") {
        for (size_t k = g; k <= got.size(); k++)
            if (lines_match(expected, e + 1, got, k)) return true;
        return false;
    }
    return g < got.size() && line_matches(expected[e], got[g]) && lines_match(expected, e + 1, got, g + 1);
}

inline std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}


// Runs the transcript and checks each exchange's output.
inline void check_transcript(const std::filesystem::path& path) {
    const std::vector<Exchange> exchanges = read_transcript(path);
    ASSERT_FALSE(exchanges.empty()) << path;
    // VANTO_TRANSCRIPT_TORTURE set: the session collects at every allocation,
    // which shows any value the code forgot to keep (slow: run it by hand).
    const bool torture = std::getenv("VANTO_TRANSCRIPT_TORTURE") != nullptr;
    // The graphical edition's console is not quiet; the sessions are, so the
    // schemes' progress notes stay out of them.
    std::string input = "system/options/quiet: true ()\n";
    if (torture) input += "recycle/torture\n";
    for (const Exchange& e : exchanges) input += e.input + "\n";
    std::vector<std::vector<std::string>> chunks = split_at_prompts(run_console(input));
    chunks.erase(chunks.begin(), chunks.begin() + std::min<size_t>(chunks.size(), torture ? 2 : 1));
    for (size_t i = 0; i < exchanges.size(); i++) {
        const Exchange& e = exchanges[i];
        const std::vector<std::string> got = i < chunks.size() ? chunks[i] : std::vector<std::string>{"(no output)"};
        EXPECT_TRUE(lines_match(e.expected, 0, got, 0)) << path.filename().string() << ":" << e.line << ": >> " << e.input
                                                        << "\nexpected:\n" << joined(e.expected) << "got:\n" << joined(got);
    }
}

// The .txt files of a directory, sorted, and a test name made of one.
inline std::vector<std::string> transcript_files(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".txt") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string transcript_test_name(const testing::TestParamInfo<std::string>& info) {
    std::string name = info.param.substr(0, info.param.size() - 4);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

}  // namespace test_support
