/*
 * Loads shared libraries for scripts and gives out library values that carry an index into
 * library_table, not the handle itself. Opening settles which path or bare name to try, asks the
 * security check, calls the loader and appends an entry; later queries and freeing go through that
 * index. Entries are appended and never erased, so an index in an old value cannot come to mean
 * another library, and a null handle marks a closed one.
 */
#include "host/ffi/library_table.h"

#include <filesystem>
#include <string>
#include <vector>

#include "host/security_check.h"
#include "platform/dynlib.h"
#include "runtime/boot.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace {

struct LibraryEntry {
    void* handle;  // null once freed
    uint32_t load_number;
};

std::vector<LibraryEntry> library_table(1);  // slot 0 is never used
uint32_t load_count;

constexpr size_t SHOWN_NAME_MAX = 89;

std::string text_of(const Value& v) {
    const Series* s = series_of(v);
    // An index past the tail is pulled back to it: with tail 5 and index 8 the start is 5 and the
    // text is empty.
    const uint32_t start = index_of(v) < s->tail ? index_of(v) : s->tail;
    return std::string(reinterpret_cast<const char*>(bytes_at(s, start)), s->tail - start);
}

// The directory of the running script, ending in a slash; empty when unknown.
std::string script_directory() {
    const Value* script = system_field(SYS_SCRIPT);
    const Value* path = script && script->type == T_OBJECT ? object_field(*script, "path") : nullptr;
    if (!path || path->type != T_FILE) return {};
    std::string dir = text_of(*path);
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

}  // namespace

Value open_library(const Value& file) {
    if (file.type != T_FILE) raise_type_words_error(ERR_EXPECT_SET, T_FILE, file.type);
    const std::string text = text_of(file);
    // With /app/ as the script's directory, lib.so becomes /app/lib.so; a name that begins with a
    // slash is kept whole.
    const std::string resolved = !text.empty() && text[0] == '/' ? text : script_directory() + text;
    std::error_code error;
    const bool exists = !text.empty() && std::filesystem::is_regular_file(resolved, error);
    // A name the loader would take relative to the current directory is not searched for.
    const bool searched = !exists && !text.empty() && text.find('/') == std::string::npos;
    const std::string& name = exists ? resolved : text;

    const uint32_t depth = protect_depth();
    Value loaded;
    set_series(loaded, T_FILE, series_id(make_bytes(name.data(), static_cast<uint32_t>(name.size()))));
    save_value(loaded);
    // Asked before the library is opened, since opening it can already run its initialisation
    // code.
    check_security(SECURITY_WRITE, SECURE_LIBRARY, loaded);
    void* handle = exists || searched ? dynlib_open(name.c_str()) : nullptr;
    if (!handle) {
        const std::string shown = text.substr(0, SHOWN_NAME_MAX) + " as library";
        Value message;
        set_series(message, T_STRING, series_id(make_bytes(shown.data(), static_cast<uint32_t>(shown.size()))));
        raise_error_arg(ERR_CANNOT_OPEN, message);
    }
    restore_protect_depth(depth);
    library_table.push_back({handle, ++load_count});
    Value library;
    // The value carries the new entry's index: the first library loaded gets slot 1 and load
    // number 1.
    set_cell(library, T_LIBRARY, static_cast<uint32_t>(library_table.size() - 1), series_id(series_of(loaded)),
             load_count);
    return library;
}

bool library_is_open(uint32_t slot) { return library_handle(slot) != nullptr; }

void* library_handle(uint32_t slot) { return slot < library_table.size() ? library_table[slot].handle : nullptr; }

void free_library(uint32_t slot) {
    if (!library_is_open(slot)) return;  // a second free must not unload the library again
    dynlib_close(library_table[slot].handle);
    library_table[slot].handle = nullptr;
}
