/*
 * Tests a registry kept in files, one per root, under the user's configuration directory. The
 * fixture points XDG_CONFIG_HOME at a fresh directory, the tests change keys and values through
 * the registry functions, and some then look at the files themselves or overwrite them with
 * damaged ones. Names are compared without regard to case but keep their first spelling. A file
 * that does not parse exactly makes reads and writes fail and is left as it is.
 */
#include "platform/registry_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/whole_file.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using R = RegistryRoot;

// Each test gets its own XDG_CONFIG_HOME, removed afterwards.
struct StoreDir : ::testing::Test {
    fs::path dir;
    std::string saved;
    // Kept apart from the text because a variable that is set but empty must be restored as such,
    // not removed.
    bool had_saved = false;
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be an array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/vanto-registry-XXXXXX";
        dir = mkdtemp(tmpl);
        if (const char* old = getenv("XDG_CONFIG_HOME")) {
            saved = old;
            had_saved = true;
        }
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    }
    void TearDown() override {
        if (had_saved) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(dir);
    }
    // Repeats the store's own layout below the configuration directory, for tests that touch the
    // files directly.
    std::string file(const char* root) const { return (dir / "vanto/registry" / root).string(); }
};

TEST_F(StoreDir, KeysAreMadeWithTheirParentsAndFoundInAnyCase) {
    EXPECT_FALSE(registry_key_exists(R::current_user, "Software\\VANTO"));
    // Makes three levels in one call, and the backslash at the end adds no empty key.
    ASSERT_TRUE(registry_create_key(R::current_user, "Software\\VANTO\\Lumo\\"));
    EXPECT_TRUE(registry_key_exists(R::current_user, "software\\vanto"));
    EXPECT_TRUE(registry_key_exists(R::current_user, "SOFTWARE\\Vanto\\LUMO"));
    EXPECT_TRUE(registry_key_exists(R::current_user, ""));
    // Creating again in another case keeps the first spelling.
    ASSERT_TRUE(registry_create_key(R::current_user, "SOFTWARE\\other"));
    // Keys are listed in the order they were made. "VANTO" keeps the spelling of the first call,
    // and "other" landed under the existing "Software" although its path said "SOFTWARE".
    EXPECT_EQ(registry_list_keys(R::current_user, "software"),
              (std::vector<std::string>{"VANTO", "other"}));
    EXPECT_FALSE(registry_list_keys(R::current_user, "Software\\missing"));
    // Roots are separate files.
    EXPECT_FALSE(registry_key_exists(R::local_machine, "Software"));
    EXPECT_TRUE(fs::exists(file("HKEY_CURRENT_USER")));
    // The question about this root a few lines above was answered without making its file.
    EXPECT_FALSE(fs::exists(file("HKEY_LOCAL_MACHINE")));
}

TEST_F(StoreDir, TheDirectoriesAreTheUsersOwn) {
    ASSERT_TRUE(registry_create_key(R::users, "x"));
    for (auto* sub : {"vanto", "vanto/registry"}) {
        struct stat st{};
        ASSERT_EQ(stat((dir / sub).c_str(), &st), 0) << sub;
        // Only the permission bits are compared; st_mode also holds the file type.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << sub;
    }
}

TEST_F(StoreDir, ValuesKeepTheirTypeAndBytes) {
    ASSERT_TRUE(registry_create_key(R::classes_root, ".vt"));
    // Holds a zero byte, line ends and text that resembles a key record, so the data survives only
    // if it is read by its length. The s suffix keeps the literal from ending at its leading zero
    // byte.
    const std::string binary = "\0\x01\n\xffK 1 3:abc\n"s;
    struct Row {
        const char* name;
        RegistryType type;
        std::string data;
    } rows[] = {
        {"", RegistryType::string, "VANTO.Script"},
        {"Content Type", RegistryType::string, "text/x-vanto"},
        {"Path", RegistryType::expandable, "%HOME%\\x"},
        {"EditFlags", RegistryType::binary, binary},
        {"Empty", RegistryType::string, ""},
    };
    for (auto& row : rows)
        ASSERT_TRUE(registry_set_value(R::classes_root, ".vt", row.name, row.type, row.data)) << row.name;
    // A second loop, so that each value is read after all the others were written; the key is
    // asked for in another case as well.
    for (auto& row : rows) {
        auto v = registry_get_value(R::classes_root, ".VT", row.name);
        ASSERT_TRUE(v) << row.name;
        EXPECT_EQ(v->type, row.type) << row.name;
        EXPECT_EQ(v->data, row.data) << row.name;
    }
    // The order is that of setting, and the value with the empty name is listed like any other.
    EXPECT_EQ(registry_list_values(R::classes_root, ".vt"),
              (std::vector<std::string>{"", "Content Type", "Path", "EditFlags", "Empty"}));
    // A value name in another case replaces the value and keeps its name.
    ASSERT_TRUE(registry_set_value(R::classes_root, ".vt", "content type", RegistryType::string, "text/plain"));
    EXPECT_EQ(registry_get_value(R::classes_root, ".vt", "CONTENT TYPE")->data, "text/plain");
    // The replaced value also keeps its place, second in the list.
    EXPECT_EQ(registry_list_values(R::classes_root, ".vt")->at(1), "Content Type");
    ASSERT_TRUE(registry_delete_value(R::classes_root, ".vt", "path"));
    EXPECT_FALSE(registry_get_value(R::classes_root, ".vt", "Path"));
    EXPECT_FALSE(registry_delete_value(R::classes_root, ".vt", "Path"));
    // Values need an existing key.
    EXPECT_FALSE(registry_set_value(R::classes_root, "nokey", "a", RegistryType::string, "b"));
    EXPECT_FALSE(registry_key_exists(R::classes_root, "nokey"));
}

// The order of deletions matters: "a" is refused while "b" is below it, and goes once "b" is gone,
// even though it still holds the value "v". The root, named by the empty path, cannot be deleted.
TEST_F(StoreDir, AKeyWithSubKeysIsNotDeleted) {
    ASSERT_TRUE(registry_create_key(R::current_user, "a\\b"));
    ASSERT_TRUE(registry_set_value(R::current_user, "a", "v", RegistryType::string, "1"));
    EXPECT_FALSE(registry_delete_key(R::current_user, "a"));
    EXPECT_TRUE(registry_delete_key(R::current_user, "A\\B"));
    EXPECT_TRUE(registry_delete_key(R::current_user, "a"));
    EXPECT_FALSE(registry_key_exists(R::current_user, "a"));
    EXPECT_FALSE(registry_delete_key(R::current_user, "a"));
    EXPECT_FALSE(registry_delete_key(R::current_user, ""));
}

TEST_F(StoreDir, ACorruptFileIsNeverRewritten) {
    // Creating a key first makes the directories, which the stream below would not do.
    ASSERT_TRUE(registry_create_key(R::current_user, "k"));
    const std::string corrupt = "vanto-registry 1\nK 1 5:k\n";  // the count runs past the end
    { std::ofstream(file("HKEY_CURRENT_USER"), std::ios::binary) << corrupt; }
    // The root exists in any file that can be read, so false here means that the file was refused.
    EXPECT_FALSE(registry_key_exists(R::current_user, ""));
    EXPECT_FALSE(registry_create_key(R::current_user, "other"));
    EXPECT_FALSE(registry_set_value(R::current_user, "", "v", RegistryType::string, "x"));
    EXPECT_FALSE(registry_delete_key(R::current_user, "k"));
    EXPECT_FALSE(registry_get_value(R::current_user, "", ""));
    EXPECT_FALSE(registry_list_keys(R::current_user, ""));
    // Compares every byte, after three attempts to change the store.
    EXPECT_EQ(test_support::read_whole(file("HKEY_CURRENT_USER")), corrupt);
}

// Texts are written as a length, a colon and that many bytes. A V line gives type, name and data
// and belongs to the key above it, or to the root if there is none; a K line gives depth and name.
// In the second file "b" at depth 2 lies below "a", and "c" at depth 1 is back under the root. The
// two data bytes of "n" are a zero and a line end, followed by the real line end.
TEST(RegistryFile, AFileThatParsesIsExactlyTheFileItsTreeWrites) {
    const std::string files[] = {
        "vanto-registry 1\n",
        "vanto-registry 1\nV s 0: 1:x\nK 1 1:a\nV b 1:n 2:\0\n\nK 2 1:b\nK 1 1:c\n"s,
    };
    for (auto& bytes : files) EXPECT_TRUE(registry_file_consistent(bytes)) << bytes;
}

TEST_F(StoreDir, FilesThatAreNotExactAreRefused) {
    // Each row breaks one rule. "a" and "A" count as the same name, and "01" is refused because a
    // depth of 1 is written without the zero.
    struct Row {
        const char* why;
        const char* bytes;
    } rows[] = {
        {"another version", "vanto-registry 2\n"},
        {"a child without a parent", "vanto-registry 1\nK 2 1:a\n"},
        {"the same key twice", "vanto-registry 1\nK 1 1:a\nK 1 1:A\n"},
        {"the same value twice", "vanto-registry 1\nV s 1:a 0:\nV e 1:A 0:\n"},
        {"a leading zero", "vanto-registry 1\nK 01 1:a\n"},
        {"an empty key name", "vanto-registry 1\nK 1 0:\n"},
        {"a separator in a key name", "vanto-registry 1\nK 1 3:a\\b\n"},
        {"an unknown type", "vanto-registry 1\nV x 0: 0:\n"},
        {"no line end", "vanto-registry 1\nV s 0: 0:"},
    };
    // Makes the directories, so that the rows can overwrite an existing file.
    ASSERT_TRUE(registry_create_key(R::current_config, "k"));
    for (auto& row : rows) {
        { std::ofstream(file("HKEY_CURRENT_CONFIG"), std::ios::binary | std::ios::trunc) << row.bytes; }
        EXPECT_FALSE(registry_key_exists(R::current_config, "")) << row.why;
    }
}

}  // namespace
