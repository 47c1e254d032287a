// File paths: the language's form is the POSIX path itself. Relative paths
// resolve against the script's directory (system/script/path), and every
// path handed to the system is cleaned of "." and ".." first.
#pragma once
#include <string>

#include "runtime/dispatch.h"

// Error 515 naming the path.
[[noreturn]] void bad_file_path(const std::string& path);
// The cleaned absolute path of a file!: `base` is none (the script's
// directory), a file! directory, or a port (its path field).
std::string resolve_file_path(const Value& base, const Value& file);
// Resolves "." and ".." segments and a leading run of slashes (anchored in
// the script's directory) of an absolute path; 515 for what cannot be.
std::string clean_file_path(const std::string& path);
// The text of a string value from its index.
std::string value_text(const Value& v);
Value file_value(const std::string& path, uint8_t type = T_FILE);

Value* native_to_local_file(Value* args, Cursor& cursor);
Value* native_to_vanto_file(Value* args, Cursor& cursor);
