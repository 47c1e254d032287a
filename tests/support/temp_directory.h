// A fresh directory of the test's own under the temporary directory,
// removed with everything in it when the scope ends.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace test_support {

struct TempDirectory {
    std::string path;  // empty when no directory could be made
    // The directory's name starts vanto_PREFIX_.
    explicit TempDirectory(const std::string& prefix) {
        path = testing::TempDir() + "vanto_" + prefix + "_XXXXXX";
        if (!mkdtemp(path.data())) path.clear();
    }
    ~TempDirectory() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(file(name), std::ios::binary) << text;
    }
};

}  // namespace test_support
