// The registry store: a per-user tree of keys and typed values, one file per
// root in $XDG_CONFIG_HOME/vanto/registry/ (default ~/.config/vanto/, both
// directories mode 0700).
//
// Key paths are `\`-separated names below the root ("Software\VANTO\Lumo");
// empty segments are skipped, so "" (or "\") is the root key itself. Names of
// keys and values compare without regard to ASCII letter case and keep the
// case they were created with. The empty value name is the key's default value.
//
// Every call reads the root's file afresh, so two processes see each other's
// writes. A write takes an exclusive flock on the root's lock file, re-reads,
// changes, writes the whole file to a temporary file beside it, fsyncs,
// renames it over the old one and fsyncs the directory: a reader sees the old
// file or the new one, never a torn one. A root whose file does not parse is
// never rewritten: every call on it fails (false or nullopt).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class RegistryRoot : uint8_t { classes_root, current_user, local_machine, users, current_config, dynamic_data };
enum class RegistryType : uint8_t { string, expandable, binary };

struct RegistryValue {
    RegistryType type = RegistryType::string;
    std::string data;
};

// Creates the key and any missing parents; true when it exists afterwards.
bool registry_create_key(RegistryRoot root, std::string_view path);
bool registry_key_exists(RegistryRoot root, std::string_view path);
// Deletes a key that has no sub-keys (its values go with it); the root key
// itself cannot be deleted.
bool registry_delete_key(RegistryRoot root, std::string_view path);
// Sets a value of an existing key.
bool registry_set_value(RegistryRoot root, std::string_view path, std::string_view name, RegistryType type,
                        std::string_view data);
bool registry_delete_value(RegistryRoot root, std::string_view path, std::string_view name);
std::optional<RegistryValue> registry_get_value(RegistryRoot root, std::string_view path, std::string_view name);
// The names of a key's sub-keys, or of its values, in creation order.
std::optional<std::vector<std::string>> registry_list_keys(RegistryRoot root, std::string_view path);
std::optional<std::vector<std::string>> registry_list_values(RegistryRoot root, std::string_view path);

// The program's per-user settings folder, $XDG_CONFIG_HOME/vanto (default
// ~/.config/vanto), and the directory of the root files in it (both from the
// environment at each call).
std::string config_directory();
std::string registry_directory();

// The file format's self-check, for the fuzz target: false only when the
// bytes parse into a tree whose file is not exactly these bytes.
bool registry_file_consistent(std::string_view bytes);
