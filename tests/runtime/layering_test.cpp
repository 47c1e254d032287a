// The runtime reaches the host, graphics, crypt and database subsystems only
// through the hooks and native entries they fill at start-up: no file under
// src/runtime includes one of their headers. Nor does the platform layer
// below it, and host code includes no header of the graphics, crypt or
// database code built beside it: what they share lives below them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The subsystem folder an include line names, resolved as the compiler
// would (from the including file's folder, then from src/), or empty.
std::string included_subsystem(const std::filesystem::path& file, const std::filesystem::path& src,
                               const std::string& line) {
    static const char* const others[] = {"host", "graphics", "crypt", "database"};
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#') return "";
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0) return "";
    const size_t open = line.find_first_of("\"<", at + 7);
    if (open == std::string::npos) return "";
    const size_t close = line.find(line[open] == '<' ? '>' : '"', open + 1);
    if (close == std::string::npos) return "";
    const std::string name = line.substr(open + 1, close - open - 1);
    for (const std::filesystem::path& base : {file.parent_path(), src}) {
        const std::filesystem::path target = (base / name).lexically_normal();
        if (!std::filesystem::exists(target)) continue;
        const std::filesystem::path inside = target.lexically_relative(src);
        for (const char* other : others)
            if (!inside.empty() && *inside.begin() == other) return other;
    }
    return "";
}

TEST(Layering, TheIncludeReaderFindsEveryForm) {
    const std::filesystem::path src = std::filesystem::path(VANTO_SOURCE_DIR) / "src";
    const std::filesystem::path file = src / "runtime" / "natives" / "clock.cpp";
    const struct {
        const char* line;
        const char* subsystem;
    } rows[] = {
        {"#include \"host/ports/port.h\"", "host"},
        {"#include <graphics/face.h>", "graphics"},
        {"#  include \"../../crypt/ciphers.h\"", "crypt"},
        {"#include \"../../database/db_port.h\"", "database"},
        {"#include \"runtime/value.h\"", ""},
        {"#include \"platform/ffi.h\"", ""},
        {"#include <vector>", ""},
        {"// #include \"host/ports/port.h\"", ""},
    };
    for (const auto& r : rows) EXPECT_EQ(included_subsystem(file, src, r.line), r.subsystem) << r.line;
}

TEST(Layering, RuntimeIncludesNoHeaderOfAnotherSubsystem) {
    const std::filesystem::path src = std::filesystem::path(VANTO_SOURCE_DIR) / "src";
    const std::filesystem::path runtime = src / "runtime";
    ASSERT_TRUE(std::filesystem::is_directory(runtime)) << runtime;
    std::vector<std::string> found;
    size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(runtime)) {
        if (!entry.is_regular_file()) continue;
        files++;
        std::ifstream in(entry.path());
        std::string line;
        for (int n = 1; std::getline(in, line); n++)
            if (!included_subsystem(entry.path(), src, line).empty())
                found.push_back(entry.path().string() + ":" + std::to_string(n) + ": " + line);
    }
    EXPECT_GT(files, 50u);
    std::string list;
    for (const std::string& f : found) list += f + "\n";
    EXPECT_TRUE(found.empty()) << "includes across the layers:\n" << list;
}

// What the folder's files include of the subsystems that are not allowed it.
std::vector<std::string> includes_outside(const std::filesystem::path& src, const char* folder,
                                          const std::vector<std::string>& allowed, size_t& files) {
    std::vector<std::string> found;
    files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(src / folder)) {
        if (!entry.is_regular_file()) continue;
        files++;
        std::ifstream in(entry.path());
        std::string line;
        for (int n = 1; std::getline(in, line); n++) {
            const std::string subsystem = included_subsystem(entry.path(), src, line);
            bool ok = subsystem.empty();
            for (const std::string& a : allowed) ok = ok || a == subsystem;
            if (!ok) found.push_back(entry.path().string() + ":" + std::to_string(n) + ": " + line);
        }
    }
    return found;
}

TEST(Layering, PlatformAndHostIncludeNoHeaderOfTheSubsystemsBesideOrAbove) {
    const std::filesystem::path src = std::filesystem::path(VANTO_SOURCE_DIR) / "src";
    const struct {
        const char* folder;
        std::vector<std::string> allowed;
        size_t at_least;  // files, so that a moved folder shows
    } layers[] = {
        {"platform", {}, 20},
        {"host", {"host"}, 50},
    };
    for (const auto& layer : layers) {
        ASSERT_TRUE(std::filesystem::is_directory(src / layer.folder)) << layer.folder;
        size_t files = 0;
        std::string list;
        for (const std::string& f : includes_outside(src, layer.folder, layer.allowed, files)) list += f + "\n";
        EXPECT_GT(files, layer.at_least) << layer.folder;
        EXPECT_TRUE(list.empty()) << "src/" << layer.folder << " includes across the layers:\n" << list;
    }
}

}  // namespace
