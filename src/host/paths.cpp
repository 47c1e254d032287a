/*
 * Turns script file values into the absolute paths handed to the system, and converts between file
 * and string forms. A relative name is joined to a directory taken from a file, a port or the
 * running script, then goes through the same segment-by-segment cleaning as an absolute one. What
 * cannot be resolved raises an error instead of being guessed.
 */
#include "host/paths.h"

#include <cstring>

#include "host/ports/port.h"
#include "runtime/boot.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace {

// The script's directory, which relative paths and a leading "//" start from.
std::string script_directory() {
    Value dir = *object_field(*system_field(SYS_SCRIPT), "path");
    if (dir.type == T_PORT) dir = *port_field(dir, PORT_PATH);
    // Both callers turn the empty answer into a bad path error.
    if (dir.type != T_FILE) return std::string();
    return value_text(dir);
}

bool is_directory_form(const std::string& p) { return p.size() >= 1 && p.front() == '/' && p.back() == '/'; }

}  // namespace

void bad_file_path(const std::string& path) {
    raise_error_arg(ERR_BAD_FILE_PATH, file_value(path, T_STRING));
}

std::string value_text(const Value& v) {
    const Series* s = series_of(v);
    // An index beyond the tail is clamped to it, giving empty text.
    const uint32_t start = index_of(v) < s->tail ? index_of(v) : s->tail;
    return std::string(reinterpret_cast<const char*>(bytes_at(s, start)), s->tail - start);
}

Value file_value(const std::string& path, uint8_t type) {
    Value v;
    set_series(v, type, series_id(make_bytes(path.data(), static_cast<uint32_t>(path.size()))));
    return v;
}

// The path must start with "/", since the segment loop skips its first character unread.
std::string clean_file_path(const std::string& path) {
    if (path.find('\0') != std::string::npos) bad_file_path(path);
    size_t i = 0;
    std::string out;
    size_t slashes = 0;
    while (slashes < path.size() && path[slashes] == '/') slashes++;
    if (slashes >= 2) {
        // n leading slashes stand for the first n - 1 segments of the script's directory.
        const std::string base = script_directory();
        size_t end = 0;
        for (size_t k = 0; k < slashes - 1; k++) {
            const size_t next = base.find('/', end + 1);
            // Too few segments is an error: from "/a/b/", "///x" gives "/a/b/x" but "////x" fails.
            if (next == std::string::npos || base.empty() || base[0] != '/') bad_file_path(path);
            end = next;
        }
        out = base.substr(0, end);
        // The last leading slash stays, as the start of the next segment.
        i = slashes - 1;
    }
    // Segments: from a "/" to the next one or the end.
    while (i < path.size()) {
        size_t next = path.find('/', i + 1);
        if (next == std::string::npos) next = path.size();
        const std::string segment = path.substr(i + 1, next - i - 1);
        const bool last = next == path.size();
        // An empty segment is allowed only at the end, where it keeps the trailing slash; "/a//b"
        // is refused.
        if (segment.empty() && !last) bad_file_path(path);
        if (segment == ".") {
            if (last) out += '/';
        } else if (segment == "..") {
            // Dropping the last kept segment turns "/a/b/.." into "/a/"; climbing above the root
            // raises.
            const size_t cut = out.rfind('/');
            if (out.empty() || cut == std::string::npos) bad_file_path(path);
            out.erase(cut);
            if (last) out += '/';
        } else {
            out += '/';
            out += segment;
        }
        i = next;
    }
    return out.empty() ? "/" : out;
}

std::string resolve_file_path(const Value& base, const Value& file) {
    if (file.type != T_FILE) raise_error_arg(ERR_BAD_FILE_PATH, file);
    const std::string name = value_text(file);
    if (name.empty() || name[0] != '/') {
        std::string dir;
        if (base.type == T_FILE) {
            dir = value_text(base);
        } else if (base.type == T_PORT) {
            const Value path = *port_field(base, PORT_PATH);
            if (path.type == T_FILE) dir = value_text(path);
        } else if (base.type == T_NONE) {
            dir = script_directory();
        }
        // Without the closing slash, "/a/b" and "c" would join as "/a/bc". A base of another type
        // leaves dir empty and fails here too.
        if (!is_directory_form(dir)) raise_error_arg(ERR_BAD_FILE_PATH, file);
        return clean_file_path(dir + name);
    }
    // An absolute name takes no base.
    if (base.type != T_NONE) raise_error_arg(ERR_BAD_FILE_PATH, file);
    return clean_file_path(name);
}

Value* native_to_local_file(Value* args, Cursor&) {
    const Series* s = series_of(args[0]);
    std::string path(reinterpret_cast<const char*>(bytes_at(s, 0)), s->tail);
    // The size test keeps the root "/" whole.
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    return answer_value(file_value(path, T_STRING));
}

Value* native_to_vanto_file(Value* args, Cursor&) {
    const Series* s = series_of(args[0]);
    std::string path;
    for (uint32_t i = 0; i < s->tail; i++) {
        const char c = static_cast<char>(*bytes_at(s, i));
        // Slash runs shrink to one, so a leading "//" no longer refers to the script's directory.
        if (c == '/' && !path.empty() && path.back() == '/') continue;
        path += c;
    }
    return answer_value(file_value(path));
}
