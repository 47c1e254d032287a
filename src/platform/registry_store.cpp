// The file of a root:
//   vanto-registry 1
//   V <type> <n>:<name> <m>:<data>      a value of the key above (the root first)
//   K <depth> <n>:<name>                a key, child of the last key of depth-1
// every record ends with LF; types are s (string), e (expandable), b (binary);
// lengths are decimal byte counts, so names and data hold any bytes. Parsing
// is strict (no duplicate names, no leading zeros), so a file that parses is
// exactly the file that formatting its tree writes.
#include "platform/registry_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>

namespace {

struct RegistryNamedValue {
    std::string name;
    RegistryValue value;
};
// Children are held by value, so copying a key copies its whole subtree, and a pointer to a child
// is good only until the keys vector holding it changes. Both lists keep the order of insertion,
// which is also the order in the file.
struct RegistryKey {
    std::string name;
    std::vector<RegistryNamedValue> values;
    std::vector<RegistryKey> keys;
};

constexpr std::string_view file_magic = "vanto-registry 1\n";
// Windows nests keys at most 512 deep; deeper files are refused, which also
// bounds the recursion of formatting.
constexpr size_t max_depth = 512;

// Indexed by the number of the RegistryRoot, so the order must follow that enum.
const char* const root_file_names[] = {
    "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
    "HKEY_USERS",        "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA",
};

// Folds ASCII letters only ('a', 97, becomes 65); other bytes, including those of UTF-8 sequences,
// must match exactly.
char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

// Names are compared without regard to case, so a key cannot hold both Foo and FOO. The answer
// points into key.keys, or is null.
RegistryKey* find_sub_key(RegistryKey& key, std::string_view name) {
    for (auto& k : key.keys)
        if (same_name(k.name, name)) return &k;
    return nullptr;
}

RegistryNamedValue* find_value(RegistryKey& key, std::string_view name) {
    for (auto& v : key.values)
        if (same_name(v.name, name)) return &v;
    return nullptr;
}

std::vector<std::string_view> split_path(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        // When the last part ends at path.size(), start becomes size + 1 and the loop stops.
        start = end + 1;
    }
    return parts;
}

RegistryKey* walk(RegistryKey& tree, std::string_view path) {
    RegistryKey* key = &tree;
    for (auto part : split_path(path)) {
        key = find_sub_key(*key, part);
        if (!key) return nullptr;
    }
    return key;
}

// ---- the file format

struct Reader {
    // Reading moves at forward and keeps it within text.size(), which substr and the subtraction
    // in counted rely on.
    std::string_view text;
    size_t at = 0;

    // Moves on only when the text matches, so parse_file can try "V " and then "K " at the same
    // place.
    bool literal(std::string_view s) {
        if (text.substr(at, s.size()) != s) return false;
        at += s.size();
        return true;
    }
    // Reads a decimal number without leading zeros: 0 is accepted, 07 is not, because formatting
    // would write 7 and the bytes would differ.
    bool number(size_t& n) {
        size_t start = at;
        n = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            // A number larger than the whole text cannot be a valid length, so stopping here also
            // keeps n from overflowing. In a text of 50 bytes, 999 is refused at its third digit,
            // when n is 99.
            if (n > text.size()) return false;
            n = n * 10 + static_cast<size_t>(text[at++] - '0');
        }
        if (at == start) return false;
        return !(text[start] == '0' && at - start > 1);
    }
    bool counted(std::string& out) {
        size_t n;
        // The length is checked against the bytes that remain. The payload is then taken by count,
        // which is why it may contain spaces, colons and line ends.
        if (!number(n) || !literal(":") || n > text.size() - at) return false;
        out.assign(text.substr(at, n));
        at += n;
        return true;
    }
};

// Runs after "V " has been consumed. "s 4:Path 3:a b" and a line end give a string value Path
// holding "a b".
bool parse_value(Reader& r, RegistryKey& key) {
    RegistryNamedValue v;
    // At the end of the text t becomes 0, which matches no type and fails the parse.
    char t = r.at < r.text.size() ? r.text[r.at++] : 0;
    if (t == 's') v.value.type = RegistryType::string;
    else if (t == 'e') v.value.type = RegistryType::expandable;
    else if (t == 'b') v.value.type = RegistryType::binary;
    else return false;
    if (!r.literal(" ") || !r.counted(v.name) || !r.literal(" ") || !r.counted(v.value.data) || !r.literal("\n"))
        return false;
    if (find_value(key, v.name)) return false;
    key.values.push_back(std::move(v));
    return true;
}

bool parse_file(std::string_view bytes, RegistryKey& tree) {
    Reader r{bytes};
    if (!r.literal(file_magic)) return false;
    // The chain of open keys, root first: path[d] is the last key of depth d.
    std::vector<RegistryKey*> path{&tree};
    while (r.at < bytes.size()) {
        if (r.literal("V ")) {
            // Values belong to the key read last, or to the root before the first K record.
            if (!parse_value(r, *path.back())) return false;
        } else if (r.literal("K ")) {
            size_t depth;
            std::string name;
            // A key may go at most one level below the last one. After a key of depth 2 the path
            // holds three entries, so depths 1 to 3 are valid and 4 is not. Empty names and names
            // with a backslash are refused because split_path could not produce them.
            if (!r.number(depth) || depth == 0 || depth > path.size() || depth > max_depth || !r.literal(" ") ||
                !r.counted(name) || !r.literal("\n") || name.empty() || name.find('\\') != std::string::npos)
                return false;
            // Cut the path before adding the key: push_back may move the siblings in parent.keys,
            // and the pointers to them and their descendants are exactly those dropped here. The
            // ancestors live in other vectors and stay where they are.
            path.resize(depth);
            RegistryKey& parent = *path.back();
            if (find_sub_key(parent, name)) return false;
            parent.keys.push_back(RegistryKey{std::move(name), {}, {}});
            path.push_back(&parent.keys.back());
        } else {
            return false;
        }
    }
    return true;
}

void format_values(const RegistryKey& key, std::string& out) {
    // Indexed by the number of the RegistryType, so it must follow the order of that enum.
    static const char type_codes[] = {'s', 'e', 'b'};
    for (const auto& v : key.values) {
        out += "V ";
        out += type_codes[static_cast<int>(v.value.type)];
        out += ' ' + std::to_string(v.name.size()) + ':' + v.name;
        out += ' ' + std::to_string(v.value.data.size()) + ':' + v.value.data + '\n';
    }
}

void format_keys(const RegistryKey& key, size_t depth, std::string& out) {
    for (const auto& k : key.keys) {
        out += "K " + std::to_string(depth) + ' ' + std::to_string(k.name.size()) + ':' + k.name + '\n';
        // The key's own values go before its subkeys, since the parser gives a V record to the
        // last key it has read.
        format_values(k, out);
        format_keys(k, depth + 1, out);
    }
}

std::string format_file(const RegistryKey& tree) {
    std::string out(file_magic);
    format_values(tree, out);
    format_keys(tree, 1, out);
    return out;
}

// ---- the files

std::string root_file(RegistryRoot root) {
    return registry_directory() + '/' + root_file_names[static_cast<int>(root)];
}

bool make_directories() {
    std::string dir = registry_directory();
    // Each level below the first existing one, so ~/.config is made 0700 too.
    for (size_t pos = 1; pos <= dir.size(); pos++) {
        // Acts at each slash and at the end: for /a/b it makes /a and then /a/b. Levels that exist
        // already are accepted through EEXIST.
        if (pos < dir.size() && dir[pos] != '/') continue;
        std::string part = dir.substr(0, pos);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// A missing file counts as an empty tree. corrupt also covers a file that cannot be opened or
// read, and it keeps update_root from replacing that file with a new one.
enum class Load { missing, ok, corrupt };

Load load_root(RegistryRoot root, RegistryKey& tree) {
    int fd = open(root_file(root).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? Load::missing : Load::corrupt;
    std::string bytes;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) != 0) {
        if (n < 0) {
            if (errno == EINTR) continue;
            close(fd);
            return Load::corrupt;
        }
        bytes.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return parse_file(bytes, tree) ? Load::ok : Load::corrupt;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // write may take only part of the bytes, so the rest is offered again.
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Writes a complete new file beside the old one and renames it into place, so a reader sees either
// the old tree or the new one. The temporary name is fixed, which works because update_root holds
// the root's lock during the call.
bool store_root(RegistryRoot root, const RegistryKey& tree) {
    std::string target = root_file(root);
    std::string temp = target + ".tmp";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // The data must reach the disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    bool ok = write_all(fd, format_file(tree)) && fsync(fd) == 0;
    // close stands first so that the descriptor is closed even after a failed write.
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp.c_str(), target.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    // Makes the rename itself durable. The new file is already in place, so a failure here does
    // not change the answer.
    int dir = open(registry_directory().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

// Runs change on the root's current tree under the lock; the tree is written
// back when change answers true.
bool update_root(RegistryRoot root, const std::function<bool(RegistryKey&)>& change) {
    if (!make_directories()) return false;
    // The lock has a file of its own, because store_root replaces the root's file: a lock on that
    // would stay with the old file while the next writer locked the new one.
    std::string lock_path = root_file(root) + ".lock";
    int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) return false;
    while (flock(lock, LOCK_EX) != 0)
        if (errno != EINTR) {
            close(lock);
            return false;
        }
    RegistryKey tree;
    // Loading, changing and storing all happen under the lock, so two writers cannot lose each
    // other's changes. When change answers false nothing is written, and the caller gets false.
    bool ok = load_root(root, tree) != Load::corrupt && change(tree) && store_root(root, tree);
    // Closing the descriptor also releases the lock.
    close(lock);
    return ok;
}

// Takes no lock, since the rename in store_root leaves a whole file to read at any moment. A
// missing file gives an empty tree rather than nothing.
std::optional<RegistryKey> read_root(RegistryRoot root) {
    RegistryKey tree;
    if (load_root(root, tree) == Load::corrupt) return std::nullopt;
    return tree;
}

std::optional<std::vector<std::string>> list_names(RegistryRoot root, std::string_view path, bool values) {
    auto tree = read_root(root);
    if (!tree) return std::nullopt;
    RegistryKey* key = walk(*tree, path);
    if (!key) return std::nullopt;
    std::vector<std::string> names;
    if (values)
        for (auto& v : key->values) names.push_back(v.name);
    else
        for (auto& k : key->keys) names.push_back(k.name);
    return names;
}

}  // namespace

std::string config_directory() {
    const char* xdg = getenv("XDG_CONFIG_HOME");
    std::string base;
    // A relative XDG_CONFIG_HOME is ignored, as the XDG specification asks; HOME is tried next,
    // then the password database.
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = getenv("HOME");
        if (!home || !*home) {
            const passwd* pw = getpwuid(getuid());
            home = pw ? pw->pw_dir : "/";
        }
        base = std::string(home) + "/.config";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/vanto";
}

std::string registry_directory() { return config_directory() + "/registry"; }

bool registry_create_key(RegistryRoot root, std::string_view path) {
    auto parts = split_path(path);
    // A deeper key would produce a file that parse_file refuses, which would make the whole root
    // unreadable.
    if (parts.size() > max_depth) return false;
    return update_root(root, [&](RegistryKey& tree) {
        RegistryKey* key = &tree;
        for (auto part : parts) {
            // Creates the missing levels on the way down and keeps those that exist, so creating
            // an existing key succeeds too.
            RegistryKey* next = find_sub_key(*key, part);
            if (!next) {
                key->keys.push_back(RegistryKey{std::string(part), {}, {}});
                next = &key->keys.back();
            }
            key = next;
        }
        return true;
    });
}

bool registry_key_exists(RegistryRoot root, std::string_view path) {
    auto tree = read_root(root);
    // An unreadable file answers false like a missing key. An empty path answers true even when
    // the root has no file yet.
    return tree && walk(*tree, path);
}

bool registry_delete_key(RegistryRoot root, std::string_view path) {
    auto parts = split_path(path);
    // The root itself cannot be deleted.
    if (parts.empty()) return false;
    return update_root(root, [&](RegistryKey& tree) {
        RegistryKey* parent = &tree;
        for (size_t i = 0; i + 1 < parts.size(); i++) {
            parent = find_sub_key(*parent, parts[i]);
            if (!parent) return false;
        }
        for (auto it = parent->keys.begin(); it != parent->keys.end(); ++it) {
            if (!same_name(it->name, parts.back())) continue;
            // A key that still has subkeys is refused, so a tree must be deleted from the bottom
            // up. The key's values go with it.
            if (!it->keys.empty()) return false;
            parent->keys.erase(it);
            return true;
        }
        return false;
    });
}

bool registry_set_value(RegistryRoot root, std::string_view path, std::string_view name, RegistryType type,
                        std::string_view data) {
    return update_root(root, [&](RegistryKey& tree) {
        RegistryKey* key = walk(tree, path);
        // Setting a value does not create its key; registry_create_key has to come first.
        if (!key) return false;
        if (RegistryNamedValue* v = find_value(*key, name)) {
            // Replaces type and data but keeps the stored spelling of the name: setting PATH over
            // Path leaves Path.
            v->value = RegistryValue{type, std::string(data)};
        } else {
            key->values.push_back(RegistryNamedValue{std::string(name), RegistryValue{type, std::string(data)}});
        }
        return true;
    });
}

bool registry_delete_value(RegistryRoot root, std::string_view path, std::string_view name) {
    return update_root(root, [&](RegistryKey& tree) {
        RegistryKey* key = walk(tree, path);
        if (!key) return false;
        for (auto it = key->values.begin(); it != key->values.end(); ++it)
            if (same_name(it->name, name)) {
                key->values.erase(it);
                return true;
            }
        return false;
    });
}

// Answers a copy of the value. An unreadable file, a missing key and a missing value all look the
// same to the caller.
std::optional<RegistryValue> registry_get_value(RegistryRoot root, std::string_view path, std::string_view name) {
    auto tree = read_root(root);
    if (!tree) return std::nullopt;
    RegistryKey* key = walk(*tree, path);
    if (!key) return std::nullopt;
    RegistryNamedValue* v = find_value(*key, name);
    if (!v) return std::nullopt;
    return v->value;
}

std::optional<std::vector<std::string>> registry_list_keys(RegistryRoot root, std::string_view path) {
    return list_names(root, path, false);
}

std::optional<std::vector<std::string>> registry_list_values(RegistryRoot root, std::string_view path) {
    return list_names(root, path, true);
}

// Checks that whatever parses is formatted back to the same bytes. Bytes the parser refuses also
// answer true, so this tests the round trip and not whether a file is valid.
bool registry_file_consistent(std::string_view bytes) {
    RegistryKey tree;
    return !parse_file(bytes, tree) || format_file(tree) == bytes;
}
