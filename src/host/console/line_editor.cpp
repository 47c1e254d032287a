#include "host/console/line_editor.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/console/backend.h"
#include "host/console/cells.h"
#include "host/console/console.h"
#include "host/console_status.h"
#include "host/ports/port.h"
#include "host/security_check.h"
#include "host/wait.h"
#include "runtime/boot.h"
#include "runtime/catch_frame.h"
#include "runtime/context.h"
#include "runtime/errors.h"
#include "runtime/eval.h"
#include "runtime/memory.h"
#include "runtime/symbols.h"

namespace {

constexpr uint8_t CTRL_D = 4, BS = 8, TAB = 9, LF = 10, CR = 13, CTRL_Z = 26, ESC = 27, DEL = 127;
// The history keeps this many lines: an equal entry is looked for on every
// line, so a long piped session must not make that search ever longer.
constexpr uint32_t HISTORY_LIMIT = 500;
constexpr size_t MOST_SEQUENCE = 16;

// The line being read: once complete (with its LF) it is delivered, n bytes
// a read, until none is left.
struct LineState {
    std::string line;
    size_t delivered = 0;
    bool complete = false;
};
LineState pending;

int32_t deliver(Series* target, uint32_t n) {
    const size_t left = pending.line.size() - pending.delivered;
    const size_t count = std::min<size_t>(n, left);
    append_series(target, pending.line.data() + pending.delivered, static_cast<uint32_t>(count));
    pending.delivered += count;
    if (pending.delivered == pending.line.size()) {
        pending.line.clear();
        pending.delivered = 0;
        pending.complete = false;
    }
    return static_cast<int32_t>(count);
}

int32_t complete_line(Series* target, uint32_t n) {
    history_add(reinterpret_cast<const uint8_t*>(pending.line.data()), pending.line.size());
    pending.line += '\n';
    pending.complete = true;
    return deliver(target, n);
}

Value* history_block() {
    if (boot.boot_phase < 1) return nullptr;
    const Value* console = system_field(SYS_CONSOLE);
    Value* history = console && console->type == T_OBJECT ? object_field(*console, "history") : nullptr;
    return history && history->type == T_BLOCK ? history : nullptr;
}

bool text_equal(const Value& v, const uint8_t* text, size_t n) {
    if (!is_string_type(v.type)) return false;
    const Series* s = series_of(v);
    return s->width == 1 && units_left(s, index_of(v)) == n && std::memcmp(bytes_at(s, index_of(v)), text, n) == 0;
}

std::string text_of(const Value& v) {
    const Series* s = series_of(v);
    if (s->width != 1) return "";
    return std::string(reinterpret_cast<const char*>(bytes_at(s, index_of(v))), units_left(s, index_of(v)));
}

// The screen parts of an edit: the screen cursor follows offsets of the line,
// across rows when the line is wider than the screen. Offsets stand between
// characters (a UTF-8 sequence is one, under UTF-8); a cell is counted from
// the start of the row where the line begins.
struct Editor {
    Editor(std::string& edited, int64_t column, int64_t columns) : line(edited), start(column), width(columns) {}

    std::string& line;
    int64_t start;   // the screen column where the line starts
    int64_t width;
    size_t offset = 0;
    int32_t history_index = 0;
    int tab_presses = 0;
    int escape = 0;  // 0 none, 1 after ESC, 2 inside ESC [
    std::string sequence;
    std::string typed;   // a UTF-8 character's bytes while it is being typed
    std::string prefix;  // what the row showed before the line
    // A line for a child program: Ctrl+Z, Ctrl+D and a literal Escape end
    // it at once and are kept as its last byte.
    bool child = false;
    uint8_t ender = 0;

    void echo(const char* bytes, size_t n) {
        for (size_t i = 0; i < n; i++) console_output(static_cast<uint8_t>(bytes[i]));
    }
    void echo(const std::string& s) { echo(s.data(), s.size()); }
    void echo_from(size_t from) {
        if (from < line.size()) echo(line.data() + from, line.size() - from);
    }

    // A character with the marks of no width after it, which it shows combined.
    size_t char_length(size_t at) const {
        const auto* bytes = reinterpret_cast<const uint8_t*>(line.data());
        size_t n = console_char_at(bytes + at, line.size() - at).length;
        while (at + n < line.size()) {
            const text_chars::TextChar next = console_char_at(bytes + at + n, line.size() - at - n);
            if (char_cells(next.code) != 0) break;
            n += next.length;
        }
        return n;
    }
    size_t previous(size_t at) const {
        size_t before = 0;
        for (size_t i = 0; i < at; i += char_length(i)) before = i;
        return before;
    }
    // The cell where the character at `to` starts (or the line's end): a
    // wide one that would straddle a row's end starts the next row, as the
    // screens place it.
    int64_t cell(size_t to) const {
        int64_t at = start;
        for (size_t i = 0; i < to && i < line.size();) {
            const text_chars::TextChar ch = console_char_at(reinterpret_cast<const uint8_t*>(line.data()) + i, line.size() - i);
            const int32_t cells = char_cells(ch.code);
            if (cells > 1 && width >= cells && at % width + cells > width) at += width - at % width;
            at += cells;
            i += ch.length;
        }
        return at;
    }

    // From cell a to cell b.
    void move_cells(int64_t a, int64_t b) {
        const int64_t col_a = a % width, row_a = a / width;
        const int64_t col_b = b % width, row_b = b / width;
        if (col_b < col_a) {
            for (int64_t i = col_a - col_b; i > 0; i--) console_output(BS);
        } else if (col_b > col_a) {
            echo("\x1b[" + std::to_string(col_b - col_a) + "C");
        }
        for (int64_t r = row_a; r > row_b; r--) echo("\x1b[A", 3);
        for (int64_t r = row_a; r < row_b; r++) echo("\x1b[B", 3);
    }

    void go_to(size_t b) {
        move_cells(cell(offset), cell(b));
        offset = b;
    }

    // After a change from `from` on that left the line ending at `old_end`:
    // the rest shown again, what is left of the old end blanked, the cursor back.
    void show_from(size_t from, int64_t old_end) {
        echo_from(from);
        const int64_t end = cell(line.size());
        if (old_end > end) echo(std::string(static_cast<size_t>(old_end - end), ' '));
        move_cells(std::max(old_end, end), cell(offset));
    }

    void replace(const std::string& text) {
        go_to(0);
        const int64_t old_end = cell(line.size());
        line = text;
        offset = line.size();
        show_from(0, old_end);
    }

    void delete_here() {
        if (offset >= line.size()) return;
        const int64_t old_end = cell(line.size());
        line.erase(offset, char_length(offset));
        show_from(offset, old_end);
    }

    void insert(const std::string& c) {
        const int64_t old_end = cell(line.size());
        line.insert(offset, c);
        const size_t from = offset;
        offset += c.size();
        show_from(from, old_end);
    }

    // A typed byte of text; under UTF-8 a character goes in once its bytes are all there.
    void text_byte(uint8_t c) {
        if (!console_utf8()) {
            insert(std::string(1, static_cast<char>(c)));
            return;
        }
        if (!typed.empty() && (c & 0xC0) != 0x80) {
            insert(typed);
            typed.clear();
        }
        typed += static_cast<char>(c);
        if (typed.size() >= text_chars::utf8_sequence_length(static_cast<uint8_t>(typed[0]))) {
            insert(typed);
            typed.clear();
        }
    }

    void history_step(int step) {
        std::string text;
        if (step > 0) {
            if (!history_line(history_index + 1, text)) return;
            history_index++;
        } else {
            history_index = std::max(0, history_index - 1);
            history_line(history_index, text);
        }
        replace(text);
    }

    void complete();
    void list(const std::vector<std::string>& names);

    void sequence_end(uint8_t final) {
        escape = 0;
        if (sequence.empty()) {
            switch (final) {
            case 'A': history_step(1); return;
            case 'B': history_step(-1); return;
            case 'C':
                if (offset < line.size()) go_to(offset + char_length(offset));
                return;
            case 'D':
                if (offset > 0) go_to(previous(offset));
                return;
            default: {
                const char bytes[3] = {static_cast<char>(ESC), '[', static_cast<char>(final)};
                echo(bytes, 3);
                return;
            }
            }
        }
        // Keys with a number, ESC [ n ~; other sequences (replies, keys
        // with modifiers) are let go.
        if (final != '~' || sequence.find(';') != std::string::npos) return;
        const ScreenOps* ops = console_backend()->ops;
        switch (std::atoi(sequence.c_str())) {
        case 1: go_to(0); break;
        case 4: go_to(line.size()); break;
        case 5: ops->page_up(); break;
        case 6: ops->page_down(); break;
        default: break;
        }
    }

    bool end_with(uint8_t c) {
        ender = c;
        go_to(line.size());
        // The row is left as it is when nothing stands on it.
        if (cell(line.size()) % width != 0) echo("\r\n", 2);
        return true;
    }

    // One key byte; true when the line is complete.
    bool key(uint8_t c) {
        if (escape == 1) {
            if (c == ESC && child) {
                escape = 0;
                return end_with(ESC);
            }
            escape = c == '[' ? 2 : 0;
            sequence.clear();
            return false;
        }
        if (escape == 2) {
            if ((c >= '0' && c <= '9') || c == ';') {
                if (sequence.size() < MOST_SEQUENCE) sequence += static_cast<char>(c);
                return false;
            }
            sequence_end(c);
            return false;
        }
        if (c != TAB) tab_presses = 0;
        if (!typed.empty() && (c & 0xC0) != 0x80) {
            insert(typed);
            typed.clear();
        }
        switch (c) {
        case ESC: escape = 1; return false;
        case BS:
            if (offset > 0) {
                go_to(previous(offset));
                delete_here();
            }
            return false;
        case DEL: delete_here(); return false;
        case CR:
        case LF:
            go_to(line.size());
            echo("\r\n", 2);
            run_wait_callbacks();
            return true;
        case TAB: complete(); return false;
        case CTRL_D:
        case CTRL_Z:
            if (child) return end_with(c);
            return false;
        default:
            if (c >= 32) text_byte(c);
            return false;
        }
    }
};

bool starts_with_folded(const std::string& name, const std::string& prefix) {
    if (name.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); i++)
        if (upper_case_table[static_cast<uint8_t>(name[i])] != upper_case_table[static_cast<uint8_t>(prefix[i])])
            return false;
    return true;
}

// The names of the global words that have a value and start with the word.
std::vector<std::string> word_candidates(const std::string& word) {
    std::vector<std::string> names;
    if (!global_context) return names;
    const Series* words = frame_words(global_context);
    const Series* values = frame_values(global_context);
    for (uint32_t i = 1; i < words->tail && i < values->tail; i++) {
        if (block_at(values, i)->type == T_UNSET) continue;
        const Series* name = symbol_name(word_symbol(*block_at(words, i)));
        std::string text(reinterpret_cast<const char*>(name->data), name->tail);
        if (starts_with_folded(text, word) && std::find(names.begin(), names.end(), text) == names.end())
            names.push_back(text);
    }
    return names;
}

// The entries of the word's directory, from `system/console/lookup`, that
// start with its last segment; `segment` gets that segment.
std::vector<std::string> file_candidates(const std::string& word, std::string& segment) {
    std::vector<std::string> names;
    const std::string path = word.substr(1);
    const size_t slash = path.rfind('/');
    segment = slash == std::string::npos ? path : path.substr(slash + 1);
    if (boot.boot_phase < 1) return names;
    const Value* console = system_field(SYS_CONSOLE);
    const Value* lookup = console && console->type == T_OBJECT ? object_field(*console, "lookup") : nullptr;
    if (!lookup || lookup->type != T_FUNCTION) return names;
    const CatchState saved = CatchState::save();
    try {
        // A key press never raises a question: only what may be read unasked completes.
        const UnaskedAccess unasked;
        Value file;
        set_series(file, T_FILE, series_id(make_bytes(path.data(), static_cast<uint32_t>(path.size()))));
        save_value(file);
        const Value function = *lookup;
        const Value* args[] = {&file};
        const Value entries = *apply_function(function, args, 1);
        if (entries.type == T_BLOCK) {
            const Series* block = series_of(entries);
            for (uint32_t i = index_of(entries); i < block->tail; i++) {
                const Value& entry = *block_at(block, i);
                if (!is_string_type(entry.type)) continue;
                const std::string name = text_of(entry);
                if (starts_with_folded(name, segment)) names.push_back(name);
            }
        }
    } catch (const ScriptError&) {
        names.clear();
    } catch (const Halt&) {
        saved.restore();
        throw;
    }
    saved.restore();
    return names;
}

void Editor::complete() {
    size_t from = line.rfind(' ', offset == 0 ? 0 : offset - 1);
    from = from == std::string::npos || from >= offset ? 0 : from + 1;
    while (from < offset && line[from] == '[') from++;
    const std::string word = line.substr(from, offset - from);
    if (word.empty()) return;
    tab_presses++;
    const bool file = word[0] == '%';
    std::string typed = word;
    const std::vector<std::string> names = file ? file_candidates(word, typed) : word_candidates(word);
    if (names.empty()) return;
    if (names.size() == 1) {
        const std::string rest = names[0].substr(typed.size());
        push_console_keys(rest.data(), rest.size());
        if (!file) push_console_key(' ');
        tab_presses = 0;
        return;
    }
    // A first press that can add nothing lists at once.
    std::string common;
    if (tab_presses == 1) {
        for (size_t at = typed.size();; at++) {
            if (at >= names[0].size()) break;
            const char c = names[0][at];
            bool all = true;
            for (const std::string& name : names) all = all && at < name.size() && name[at] == c;
            if (!all) break;
            common += c;
        }
        if (!common.empty()) {
            push_console_keys(common.data(), common.size());
            tab_presses = 0;
            return;
        }
    }
    list(names);
    tab_presses = 0;
}

void Editor::list(const std::vector<std::string>& names) {
    const size_t at = offset;
    go_to(0);
    const int64_t end = cell(line.size());
    echo(std::string(static_cast<size_t>(end - start), ' '));
    move_cells(end, start);
    std::string shown;
    for (const std::string& name : names) {
        if (!shown.empty()) shown += ' ';
        shown += name;
    }
    echo("\r\n", 2);
    echo(shown);
    echo("\r\n", 2);
    echo(prefix);
    start = console_backend()->ops->report().column;
    echo(line);
    offset = line.size();
    go_to(at);
}

int32_t closed_read() {
    pending.line.clear();
    return console_status();
}

}  // namespace

void history_add(const uint8_t* text, size_t n) {
    while (n > 0 && *text == ' ') {
        text++;
        n--;
    }
    Value* history = history_block();
    if (n == 0 || !history) return;
    GcHold hold;
    Series* block = series_of(*history);
    for (uint32_t i = index_of(*history); i < block->tail; i++) {
        if (text_equal(*block_at(block, i), text, n)) {
            remove_series(block, i, 1);
            break;
        }
    }
    Value line;
    set_series(line, T_STRING, series_id(make_bytes(text, static_cast<uint32_t>(n))));
    insert_series(block, index_of(*history), &line, 1);
    if (block->tail - index_of(*history) > HISTORY_LIMIT) block->tail = index_of(*history) + HISTORY_LIMIT;
    term_series(block);
}

bool history_line(int32_t i, std::string& out) {
    out.clear();
    if (i <= 0) return true;
    const Value* history = history_block();
    if (!history) return false;
    const Series* block = series_of(*history);
    const uint64_t at = uint64_t{index_of(*history)} + static_cast<uint32_t>(i) - 1;
    if (at >= block->tail) return false;
    const Value& entry = *block_at(block, static_cast<uint32_t>(at));
    if (is_string_type(entry.type)) out = text_of(entry);
    return true;
}

namespace {

int32_t edit_line(Series* target, uint32_t n, bool may_wait, bool child) {
    if (pending.complete) return deliver(target, n);
    if (!may_wait) {
        pump_console(true);
        if (console_status() != CONSOLE_NORMAL) return console_status();
        if (!console_key_waiting()) return IO_WOULD_BLOCK;
    }
    const CursorReport at = console_backend()->ops->report();
    Editor e{pending.line, at.column, at.width > 0 ? at.width : 1};
    e.prefix = console_row_prefix();
    e.child = child;
    pending.line.clear();
    while (console_status() == CONSOLE_NORMAL) {
        if (!console_key_waiting()) {
            if (!console_wait(-1) && !console_key_waiting() && console_status() == CONSOLE_NORMAL) console_failure(4);
            continue;
        }
        const uint8_t c = peek_console_key(0);
        drop_console_keys(1);
        if (!e.key(c)) continue;
        if (!e.ender) return complete_line(target, n);
        pending.line += static_cast<char>(e.ender);
        pending.complete = true;
        return deliver(target, n);
    }
    // The line stays as it was typed; what the status brings starts below it.
    e.go_to(pending.line.size());
    e.echo("\r\n", 2);
    return closed_read();
}

}  // namespace

int32_t edit_console_line(Series* target, uint32_t n, bool may_wait) { return edit_line(target, n, may_wait, false); }

int32_t edit_child_line(Series* target, uint32_t n) { return edit_line(target, n, true, true); }

int32_t read_plain_line(Series* target, uint32_t n, bool may_wait) {
    if (pending.complete) return deliver(target, n);
    const ConsoleAsking asking;
    if (!may_wait) pump_console(true);
    for (;;) {
        while (console_key_waiting()) {
            const uint8_t c = peek_console_key(0);
            drop_console_keys(1);
            if (c == LF) return complete_line(target, n);
            pending.line += static_cast<char>(c);
        }
        if (console_status() != CONSOLE_NORMAL) return closed_read();
        if (console_input_ended()) {
            if (pending.line.empty()) return CONSOLE_CLOSED;
            return complete_line(target, n);
        }
        if (!may_wait) return IO_WOULD_BLOCK;
        if (!console_wait(-1) && !console_key_waiting() && console_status() == CONSOLE_NORMAL && !console_input_ended())
            console_failure(4);
    }
}
