// The runtime reaches the host, graphics, crypt and database subsystems only
// through the hooks and native entries they fill at start-up: no file under
// src/runtime includes one of their headers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

TEST(Layering, RuntimeIncludesNoHeaderOfAnotherSubsystem) {
    static const char* const others[] = {"host/", "graphics/", "crypt/", "database/"};
    const std::filesystem::path runtime = std::filesystem::path(VANTO_SOURCE_DIR) / "src" / "runtime";
    ASSERT_TRUE(std::filesystem::is_directory(runtime)) << runtime;
    std::vector<std::string> found;
    size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(runtime)) {
        if (!entry.is_regular_file()) continue;
        files++;
        std::ifstream in(entry.path());
        std::string line;
        for (int n = 1; std::getline(in, line); n++) {
            const size_t at = line.find("#include \"");
            if (at == std::string::npos) continue;
            for (const char* other : others)
                if (line.compare(at + 10, std::string(other).size(), other) == 0)
                    found.push_back(entry.path().string() + ":" + std::to_string(n) + ": " + line);
        }
    }
    EXPECT_GT(files, 50u);
    std::string list;
    for (const std::string& f : found) list += f + "\n";
    EXPECT_TRUE(found.empty()) << "includes across the layers:\n" << list;
}

}  // namespace
