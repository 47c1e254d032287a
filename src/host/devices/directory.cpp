// The directory device: the listing is read at open into `inBuffer`, sorted
// bytewise, without "." and "..", directories (links followed) marked with
// a trailing "/"; removing an entry deletes it and changing one renames it.
#include "host/devices/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/devices/file.h"
#include "host/file_status.h"
#include "host/paths.h"
#include "host/ports/port.h"
#include "host/security_check.h"
#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/native_provider.h"
#include "runtime/series_edit.h"
#include "runtime/symbols.h"

namespace {

std::string directory_path(const Value& port) {
    std::string path = port_full_path(port);
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

std::string without_slash(std::string path) {
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string directory_path_of(const Value& dir) {
    std::string path = resolve_file_path(*none_value, dir);
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

// A name as the listing shows it: a directory (links followed) gets a "/".
bool listed_as_directory(int dir_fd, const dirent* entry) {
    if (entry->d_type == DT_DIR) return true;
    if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK) return false;
    struct stat st {};
    return ::fstatat(dir_fd, entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// The names as read, one after another, each (a directory's with its "/")
// after its length in LENGTH_BYTES and before a NUL, and KEY_BYTES zeros
// after the last. The room first taken is the directory's own size, which
// on most file systems holds its names and more: an area grown by copying
// would touch fresh pages twice.
constexpr size_t LENGTH_BYTES = 2;

struct ListedNames {
    char* bytes = nullptr;
    size_t size = 0, room = 0;
    explicit ListedNames(size_t hint) { grow_room(std::clamp(hint, size_t{4096}, size_t{64} << 20)); }
    ListedNames(const ListedNames&) = delete;
    ListedNames& operator=(const ListedNames&) = delete;
    ~ListedNames() { std::free(bytes); }
    void grow_room(size_t wanted) {
        auto* more = static_cast<char*>(std::realloc(bytes, wanted));
        if (!more) raise_error(ERR_NO_MEMORY);
        bytes = more;
        room = wanted;
    }
    // Room for n more bytes; answers where they go.
    char* take(size_t n) {
        if (size + n > room) grow_room(std::max(size + n, room * 2));
        char* at = bytes + size;
        size += n;
        return at;
    }
};

// The length stored before the name that starts at `name`.
uint16_t listed_length(const char* name) {
    uint16_t length;
    std::memcpy(&length, name - LENGTH_BYTES, LENGTH_BYTES);
    return length;
}

// A listed name's sort key: its first twelve bytes big-endian and
// zero-padded (names hold no NUL, so a short name sorts before a longer one
// it begins) above where the name starts among the names read. One integer
// comparison orders nearly every pair; names alike in those twelve bytes
// are put in order by the rest of their bytes afterwards. The keys are
// sorted in the listing block's own cells, sixteen bytes each, so a
// listing needs no memory beyond its block, its file values and the names
// as read.
using SortKey [[gnu::may_alias]] = unsigned __int128;
static_assert(sizeof(SortKey) == sizeof(Value));
constexpr uint32_t KEY_BYTES = 12;

// KEY_BYTES bytes can be read from `name` on: the names end in as many zeros.
SortKey sort_key(const char* name, uint32_t length, uint32_t start) {
    uint64_t high;
    uint32_t low;
    std::memcpy(&high, name, 8);
    std::memcpy(&low, name + 8, 4);
    SortKey prefix = (SortKey{__builtin_bswap64(high)} << 32) | __builtin_bswap32(low);
    if (length < KEY_BYTES) prefix &= ~((SortKey{1} << (8 * (KEY_BYTES - length))) - 1);
    return (prefix << 32) | start;
}

uint32_t start_of(SortKey key) { return static_cast<uint32_t>(key); }

// Orders the names whose keys tie in their first twelve bytes by all their bytes.
void order_ties(SortKey* keys, uint32_t count, const char* names) {
    const auto name_before = [names](SortKey a, SortKey b) {
        return std::strcmp(names + start_of(a), names + start_of(b)) < 0;
    };
    for (uint32_t i = 0; i < count;) {
        uint32_t j = i + 1;
        while (j < count && (keys[j] >> 32) == (keys[i] >> 32)) j++;
        if (j - i > 1) std::sort(keys + i, keys + j, name_before);
        i = j;
    }
}

Value read_listing(const Value& port) {
    const std::string path = directory_path(port);
    check_security(SECURITY_READ, SECURE_FILE, file_value(path));
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
    if (!dir) raise_error_arg(ERR_CANNOT_OPEN, file_value(path));
    const int fd = ::dirfd(dir.get());
    struct stat st {};
    ListedNames names(::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0);
    uint32_t count = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        const size_t length = std::strlen(name);
        const bool is_dir = listed_as_directory(fd, entry);
        if (names.size + LENGTH_BYTES + length + 2 + KEY_BYTES > INT32_MAX || count + 1 >= INT32_MAX / sizeof(Value))
            raise_error(ERR_NO_MEMORY);
        const uint16_t listed = static_cast<uint16_t>(length + (is_dir ? 1 : 0));
        char* at = names.take(LENGTH_BYTES + listed + 1) + LENGTH_BYTES;
        std::memcpy(at - LENGTH_BYTES, &listed, LENGTH_BYTES);
        std::memcpy(at, name, length);
        if (is_dir) at[length] = '/';
        at[listed] = 0;
        count++;
    }
    std::memset(names.take(KEY_BYTES), 0, KEY_BYTES);
    // Until the end the block's cells hold sort keys, not values: nothing
    // may collect meanwhile, and nothing else sees the block.
    GcHold hold;
    Series* block = make_series(count + 1, sizeof(Value));
    auto* keys = reinterpret_cast<SortKey*>(block->data);
    const char* name = names.bytes + LENGTH_BYTES;
    for (uint32_t i = 0; i < count; i++) {
        const uint16_t length = listed_length(name);
        keys[i] = sort_key(name, length, static_cast<uint32_t>(name - names.bytes));
        name += length + 1 + LENGTH_BYTES;
    }
    std::sort(keys, keys + count);
    order_ties(keys, count, names.bytes);
    // The file values are made in the listing's order, so a walk through the
    // block meets them one after another in memory.
    for (uint32_t i = 0; i < count; i++) {
        const char* listed = names.bytes + start_of(keys[i]);
        const Series* file = make_bytes(listed, listed_length(listed));
        set_series(*block_at(block, i), T_FILE, series_id(file));
    }
    block->tail = count;
    set_end(*block_at(block, count));
    Value v;
    set_series(v, T_BLOCK, series_id(block));
    return v;
}

Value listing(const Value& port) {
    const Value in = *state_field(port, STATE_IN_BUFFER);
    if (in.type != T_BLOCK) raise_invalid_spec(*state_field(port, STATE_IN_BUFFER));
    return in;
}

uint32_t entry_index(const Value& port, const Value& list) {
    const int32_t i = state_integer(port, STATE_INDEX);
    if (i < 0 || static_cast<uint32_t>(i) > series_of(list)->tail) raise_invalid_spec(*state_field(port, STATE_INDEX));
    return static_cast<uint32_t>(i);
}

// A new name stays in the directory: no inner "/", not "." or "..", not empty.
std::string checked_name(const Value& v) {
    std::string name;
    if (is_string_type(v.type)) {
        name = value_text(v);
    } else if (is_word_type(v.type)) {
        const Series* s = symbol_name(word_symbol(v));
        name.assign(reinterpret_cast<const char*>(bytes_at(s, 0)), s->tail);
    } else {
        raise_invalid_arg(v);
    }
    const std::string bare = without_slash(name);
    if (bare.empty() || bare == "." || bare == ".." || bare.find('/') != std::string::npos ||
        bare.find('\0') != std::string::npos)
        raise_invalid_arg(v);
    return name;
}

// Removes an entry of the directory `dir` (ending in "/") once the policy
// allows it: a directory by rmdir, anything else (a link too) by unlink.
void remove_entry(const std::string& dir, const std::string& name, bool is_dir) {
    const std::string path = without_slash(dir + name);
    check_security(SECURITY_DELETE, SECURE_FILE, file_value(path));
    if ((is_dir ? ::rmdir(path.c_str()) : ::unlink(path.c_str())) != 0)
        raise_error_arg(ERR_NO_DELETE, file_value(dir + name));
}

// Deletes one listed entry. A link is listed like its target; deleting it
// removes the link, never what it points to.
void delete_entry(const std::string& dir, const std::string& name) {
    struct stat st {};
    const bool link = ::lstat(without_slash(dir + name).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    remove_entry(dir, name, !link && !name.empty() && name.back() == '/');
}

void file_delete(const Value& port, const std::string& name) { delete_entry(directory_path(port), name); }

// Shell-style matching of a whole name: * any run of characters, ? one.
bool wildcard_match(const char* pattern, const char* name) {
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || *pattern == *name) {
            pattern++;
            name++;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') pattern++;
    return *pattern == 0;
}

// One name goes by itself, looked at alone, so deleting a directory's
// entries one by one costs one look and one unlink each, however many the
// directory holds. The name must be the one the listing shows (a directory
// with its "/"); anything else is the missing name of error 508.
void delete_named(const std::string& dir, const std::string& name) {
    const std::string path = without_slash(dir + name);
    struct stat st {};
    const bool slash = !name.empty() && name.back() == '/';
    const bool bare = !name.empty() && without_slash(name).find('/') == std::string::npos &&
                      without_slash(name) != "." && without_slash(name) != "..";
    if (!bare || ::lstat(path.c_str(), &st) != 0) raise_error_arg(ERR_NO_DELETE, file_value(dir + name));
    const bool real_dir = S_ISDIR(st.st_mode);
    const bool listed_dir = real_dir || (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    if (listed_dir != slash) raise_error_arg(ERR_NO_DELETE, file_value(dir + name));
    remove_entry(dir, name, real_dir);
}

// Every entry whose name matches the pattern; none matching is no error.
void delete_matching(const std::string& dir, const std::string& pattern) {
    check_security(SECURITY_READ, SECURE_FILE, file_value(dir));
    DIR* d = ::opendir(dir.c_str());
    if (!d) raise_error_arg(ERR_CANNOT_OPEN, file_value(dir));
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(d)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || !wildcard_match(pattern.c_str(), entry->d_name)) continue;
        names.push_back(listed_as_directory(::dirfd(d), entry) ? name + "/" : name);
    }
    ::closedir(d);
    for (const std::string& name : names) delete_entry(dir, name);
}

// The worker of `delete` for files: the directory, the name (or pattern)
// in it, and whether it is a pattern.
Value* native_delete_entries(Value* args, Cursor&) {
    const std::string dir = directory_path_of(args[0]);
    const std::string name = value_text(args[1]);
    if (as_logic(args[2]))
        delete_matching(dir, without_slash(name));
    else
        delete_named(dir, name);
    return unset_value;
}

void file_rename(const Value& port, const std::string& old_name, const std::string& new_name) {
    const std::string from = without_slash(directory_path(port) + old_name);
    const std::string to = without_slash(directory_path(port) + new_name);
    check_security(SECURITY_RENAME, SECURE_FILE, file_value(from));
    check_security(SECURITY_RENAME, SECURE_FILE, file_value(to));
    int r = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the flag: the target must still not exist.
        struct stat st {};
        r = ::lstat(to.c_str(), &st) == 0 ? -1 : ::rename(from.c_str(), to.c_str());
    }
    if (r != 0) raise_error_arg(ERR_NO_RENAME, file_value(directory_path(port) + old_name));
}

void dir_make(const Value& port) {
    const std::string path = without_slash(directory_path(port));
    check_security(SECURITY_MAKE_DIR, SECURE_FILE, file_value(path));
    if (::mkdir(path.c_str(), 0777) != 0) raise_error_arg(ERR_NO_MAKE_DIR, file_value(directory_path(port)));
}

Value* open_command(const Value& port) {
    if (has_flag(port, PF_NEW)) dir_make(port);
    if (state_field(port, STATE_IN_BUFFER)->type != T_BLOCK) {
        const Value list = read_listing(port);
        *state_field(port, STATE_IN_BUFFER) = list;
    }
    set_state_integer(port, STATE_TAIL, static_cast<int32_t>(series_of(listing(port))->tail));
    set_port_flags(port, port_flags(port) | PF_PASS_THRU);
    file_query(port);
    return none_value;
}

Value* copy_command(const Value& port) {
    const Value list = listing(port);
    const uint32_t at = entry_index(port, list);
    const int32_t num = state_integer(port, STATE_NUM);
    const uint32_t left = series_of(list)->tail - at;
    const uint32_t n = num < 0 ? 0 : static_cast<uint32_t>(num) > left ? left : static_cast<uint32_t>(num);
    Value copy;
    set_series(copy, T_BLOCK, series_id(copy_block(series_of(list), at, n, true)));
    return answer_value(copy);
}

Value* find_command(Value* frame, const Value& port) {
    const Value list = listing(port);
    Value at = list;
    set_index(at, entry_index(port, list));
    frame[0] = at;
    const Value found = *series_find(frame, A_FIND);
    frame[0] = port;
    if (!is_block_type(found.type) || series_id_of(found) != series_id_of(list)) return answer_value(found);
    set_state_integer(port, STATE_INDEX, static_cast<int32_t>(index_of(found)));
    set_state_integer(port, STATE_TAIL, static_cast<int32_t>(series_of(list)->tail));
    Value moved = port;
    moved.w2 = index_of(found);
    return answer_value(moved);
}

Value* remove_command(const Value& port) {
    const Value list = listing(port);
    const uint32_t at = entry_index(port, list);
    for (int32_t n = state_integer(port, STATE_NUM); n > 0 && at < series_of(list)->tail; n--) {
        const Value entry = *block_at(series_of(list), at);
        file_delete(port, is_string_type(entry.type) ? value_text(entry) : std::string());
        remove_series(series_of(list), at, 1);
        set_state_integer(port, STATE_TAIL, static_cast<int32_t>(series_of(list)->tail));
    }
    Value moved = port;
    moved.w2 = at;
    return answer_value(moved);
}

Value* change_command(Value* frame, const Value& port) {
    const Value list = listing(port);
    const uint32_t at = entry_index(port, list);
    if (at >= series_of(list)->tail) raise_error_arg(ERR_PAST_END, port);
    const std::string name = checked_name(frame[1]);
    const Value entry = *block_at(series_of(list), at);
    file_rename(port, is_string_type(entry.type) ? value_text(entry) : std::string(), name);
    put_cell(series_of(listing(port)), at, file_value(name));
    Value moved = port;
    moved.w2 = at + 1;
    return answer_value(moved);
}

}  // namespace

void provide_directory_natives() {
    static const NativeEntry natives[] = {
        {"delete-entries", native_delete_entries},
    };
    provide_natives(natives);
}

Value* directory_device(Value* frame, int command) {
    const Value port = frame[0];
    switch (command) {
    case CMD_INIT:
        init_file_port(port, frame[1]);
        return answer_value(port);
    case CMD_OPEN: return open_command(port);
    case CMD_CLOSE:
        set_unset(*state_field(port, STATE_IN_BUFFER));
        return none_value;
    case CMD_QUERY:
        file_query(port);
        return none_value;
    case CMD_GET_MODES:
        file_get_modes(port, frame[1]);
        return none_value;
    case CMD_SET_MODES:
        file_set_modes(port, frame[1]);
        return none_value;
    case CMD_UPDATE: return none_value;
    case A_PICK: {
        const Value list = listing(port);
        const uint32_t at = entry_index(port, list);
        return at < series_of(list)->tail ? answer_value(*block_at(series_of(list), at)) : none_value;
    }
    case A_FIND: return find_command(frame, port);
    case A_COPY: return copy_command(port);
    case A_REMOVE: return remove_command(port);
    case A_CHANGE: return change_command(frame, port);
    default: raise_cannot_use(T_PORT, command);
    }
}
