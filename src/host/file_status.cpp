// query and the file modes over statx, chmod and utimensat.
#include "host/file_status.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "host/devices/file.h"
#include "host/local_time.h"
#include "host/paths.h"
#include "host/ports/port.h"
#include "host/security_check.h"
#include "runtime/context.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/symbols.h"

namespace {

// The file modes, in table order; all but full-path may be set, and setting
// creation-date, archived, hidden or system changes nothing here.
enum ModeRow { CREATION_DATE, ACCESS_DATE, MODIFICATION_DATE, OWNER_WRITE, ARCHIVED, HIDDEN, SYSTEM, FULL_PATH, ROW_COUNT };
// Must stay in the order of ModeRow, because mode_row returns the index found here and callers
// compare it with the enum's names.
constexpr const char* mode_words[ROW_COUNT] = {"creation-date", "access-date", "modification-date", "owner-write",
                                               "archived",      "hidden",      "system",            "full-path"};

int mode_row(const Value& word) {
    for (int i = 0; i < ROW_COUNT; i++)
        if (symbol_is(word_symbol(word), mode_words[i])) return i;
    return -1;
}

// A trailing slash asks for a directory, but a file so named is still looked
// at (it is queried as the file it is): `exists? %notes.txt/` answers true
// for a file, so that make-dir can refuse it.
bool status_of(std::string path, struct statx& st) {
    // The system refuses a regular file's path that ends in a slash, so the slash goes first; the
    // size test keeps the root directory "/" from becoming empty.
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    // Flags of 0 follow symbolic links, so the status is that of the target. Asking for the birth
    // time does not ensure it: stx_mask tells whether it was delivered.
    return ::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) == 0;
}

Value word_value(const char* name) {
    Value w;
    set_unbound_word(w, T_WORD, intern_symbol(name));
    return w;
}

Value settable_words() {
    Series* block = make_block(nullptr, ROW_COUNT - 1);
    Value v;
    set_series(v, T_BLOCK, series_id(block));
    // Stopping at FULL_PATH leaves out the one row that cannot be set, which works only while it
    // is the last row of the enum.
    for (int i = 0; i < FULL_PATH; i++) append_value(block, word_value(mode_words[i]));
    return v;
}

bool hidden_name(const std::string& path) {
    std::string p = path;
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    const size_t slash = p.rfind('/');
    // Without a slash rfind gives npos, and adding 1 wraps to 0, so the first character is tested.
    // For "/home/.cache/" the trimmed path has its last slash at 5 and the dot at 6, so it is
    // hidden; "/" has nothing after its slash and is not.
    return slash + 1 < p.size() && p[slash + 1] == '.';
}

// Makes the target's final slash agree with what was found on disk: docs becomes docs/ for a
// directory, and notes.txt/ becomes notes.txt for a file. An empty name stays empty.
void retarget(const Value& port, bool directory) {
    const Value target = *port_field(port, PORT_TARGET);
    if (target.type != T_FILE) return;
    std::string name = value_text(target);
    const bool slash = !name.empty() && name.back() == '/';
    if (directory && !slash && !name.empty()) name += '/';
    if (!directory && slash) name.pop_back();
    *port_field(port, PORT_TARGET) = file_value(name);
}

// The number of entries in a listing already held in the port's input buffer; 0 when the buffer
// holds no block.
int32_t listing_length(const Value& port) {
    const Value in = *state_field(port, STATE_IN_BUFFER);
    return in.type == T_BLOCK ? static_cast<int32_t>(series_of(in)->tail) : 0;
}

}  // namespace

void set_file_date(Value& out, int64_t seconds) {
    date_from_unix_time(seconds, 0, out);
}

void file_query(const Value& port) {
    const std::string path = port_full_path(port);
    struct statx st {};
    if (!status_of(path, st)) return;
    const bool directory = S_ISDIR(st.stx_mode);
    // The size field holds a signed 32-bit integer, so 2147483647 bytes is still reported and one
    // byte more gives none. A directory's size is its count of listed entries, not its bytes.
    if (st.stx_size <= INT32_MAX)
        set_integer(*port_field(port, PORT_SIZE), directory ? listing_length(port) : static_cast<int32_t>(st.stx_size));
    else
        set_none(*port_field(port, PORT_SIZE));
    set_file_date(*port_field(port, PORT_DATE), st.stx_mtime.tv_sec);
    set_unbound_word(*port_field(port, PORT_STATUS), T_WORD, intern_symbol(directory ? "directory" : "file"));
    retarget(port, directory);
}

void file_get_modes(const Value& port, const Value& pairs_value) {
    if (!is_block_type(pairs_value.type)) raise_invalid_arg(pairs_value);
    const std::string path = port_full_path(port);
    Series* pairs = series_of(pairs_value);
    struct statx st {};
    // The security check and the status lookup happen once, at the first word that needs them, and
    // later words reuse st. Asking only for full-path or the word lists does neither.
    bool fetched = false;
    for (uint32_t i = index_of(pairs_value); i + 1 < pairs->tail; i += 2) {
        const Value name = *block_at(pairs, i);
        // Only a word followed by an unset value is a question; other pairs stay as they are.
        if (block_at(pairs, i + 1)->type != T_UNSET || !is_word_type(name.type)) continue;
        const int row = mode_row(name);
        Value answer;
        if (row < 0) {
            if (symbol_is(word_symbol(name), "file-modes") || symbol_is(word_symbol(name), "copy-modes")) {
                answer = settable_words();
            } else if (symbol_is(word_symbol(name), "forks")) {
                Series* forks = make_block(nullptr, 1);
                set_series(answer, T_BLOCK, series_id(forks));
                save_value(answer);
                append_value(forks, file_value("data", T_STRING));
                restore_protect_depth(protect_depth() - 1);
            } else {
                raise_invalid_arg(name);
            }
        } else if (row == FULL_PATH) {
            answer = file_value(path);
        } else {
            if (!fetched) {
                check_security(SECURITY_READ, SECURE_FILE, file_value(path));
                if (!status_of(path, st)) raise_error_arg(ERR_CANNOT_OPEN, file_value(path));
                fetched = true;
            }
            switch (row) {
            case CREATION_DATE:
                // Where no birth time was delivered, the time of the last status change stands in
                // for it.
                if (st.stx_mask & STATX_BTIME)
                    set_file_date(answer, st.stx_btime.tv_sec);
                else
                    set_file_date(answer, st.stx_ctime.tv_sec);
                break;
            case ACCESS_DATE: set_file_date(answer, st.stx_atime.tv_sec); break;
            case MODIFICATION_DATE: set_file_date(answer, st.stx_mtime.tv_sec); break;
            case OWNER_WRITE: set_logic(answer, st.stx_mode & S_IWUSR); break;
            case HIDDEN: set_logic(answer, hidden_name(path)); break;
            default: set_logic(answer, false); break;
            }
        }
        put_cell(pairs, i + 1, answer);
    }
}

// The loop checks the pairs and gathers the changes, and the file is touched only after it, so a
// bad pair raises its error before anything on disk has changed. When a mode is given twice, the
// later value wins.
void file_set_modes(const Value& port, const Value& pairs_value) {
    if (!is_block_type(pairs_value.type)) raise_invalid_arg(pairs_value);
    const std::string path = port_full_path(port);
    check_security(SECURITY_WRITE, SECURE_FILE, file_value(path));
    Series* pairs = series_of(pairs_value);
    bool mode_given = false, owner_write = false;
    // Access time comes first and modification time second, as utimensat expects; UTIME_OMIT
    // leaves a time that was not given unchanged.
    timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    for (uint32_t i = index_of(pairs_value); i + 1 < pairs->tail; i += 2) {
        const Value name = *block_at(pairs, i);
        const Value value = *block_at(pairs, i + 1);
        if (name.type == T_UNSET || value.type == T_UNSET) continue;
        const int row = is_word_type(name.type) ? mode_row(name) : -1;
        if (row < 0 || row == FULL_PATH) raise_invalid_arg(name);
        // Relies on the three date rows coming first in ModeRow; the other settable rows take a
        // logic value.
        const bool date_row = row <= MODIFICATION_DATE;
        if (value.type != (date_row ? T_DATE : T_LOGIC)) raise_invalid_arg(value);
        if (row == ACCESS_DATE || row == MODIFICATION_DATE) {
            times[row == ACCESS_DATE ? 0 : 1] = timespec{static_cast<time_t>(date_to_unix_time(value)),
                                                         date_nanoseconds(value)};
        } else if (row == OWNER_WRITE) {
            mode_given = true;
            owner_write = as_logic(value);
        }
        // A handled pair is marked by its unset value, so the same block passed again skips it.
        set_unset(*block_at(pairs, i + 1));
    }
    if (mode_given) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) raise_error_arg(ERR_CANNOT_OPEN, file_value(path));
        // Only the owner's write bit changes: 0644 becomes 0444 when it is cleared, and 0444
        // becomes 0644 when it is set. The mask in the chmod call drops the file type bits that
        // stat puts in the same field.
        const mode_t mode = owner_write ? (st.st_mode | S_IWUSR) : (st.st_mode & ~S_IWUSR);
        if (::chmod(path.c_str(), mode & 07777) != 0) raise_error_arg(ERR_CANNOT_OPEN, file_value(path));
    }
    if ((times[0].tv_nsec != UTIME_OMIT || times[1].tv_nsec != UTIME_OMIT) &&
        ::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        raise_error_arg(ERR_CANNOT_OPEN, file_value(path));
}
