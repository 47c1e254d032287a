/*
 * Holds a console screen as a grid of 32-bit cells, with a cursor, a view onto part of the grid
 * and a selection. The rows form a ring, so scrolling moves the index of the first row instead of
 * the cells, and each row has a serial that stays with it while its number changes. The operations
 * in buffer_screen_ops work on the buffer given to set_screen_ops_buffer, which must be set before
 * any of them runs. Changes to cells set dirty flags by row, which a reader can test and clear.
 * Characters with joined marks live in one table shared by all buffers.
 */
#include "host/console/screen.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "host/console/cells.h"

namespace {

// Borrowed, not owned: the buffer must outlive its use by the operations, which don't test for
// null.
ScreenBuffer* active;

// Every cluster shown so far, each once; past the last number a mark is
// no longer kept (the character stays).
constexpr uint32_t MOST_CLUSTERS = 1u << 20;
// Cells store an index into this table, so entries may not be removed or reordered while a buffer
// still shows them.
std::vector<std::vector<uint32_t>> clusters;
std::map<std::vector<uint32_t>, uint32_t> cluster_numbers;

// Equal sequences share one number, so equal text gives equal cells. With the table full, a new
// sequence yields the fallback, while known ones are still found.
uint32_t cluster_cell(const std::vector<uint32_t>& chars, uint32_t fallback) {
    const auto found = cluster_numbers.find(chars);
    if (found != cluster_numbers.end()) return CLUSTER_CELL | found->second;
    if (clusters.size() >= MOST_CLUSTERS) return fallback;
    const uint32_t number = static_cast<uint32_t>(clusters.size());
    clusters.push_back(chars);
    cluster_numbers.emplace(chars, number);
    return CLUSTER_CELL | number;
}

// Turns a row number into its place in the ring: with first 98 and 100 lines, row 5 is slot 3.
// Needs lines above 0 and a row that is not negative.
size_t slot_of(const ScreenBuffer& s, int32_t row) {
    return static_cast<size_t>((s.first + row) % s.lines);
}

void mark_all(ScreenBuffer& s) { std::fill(s.dirty.begin(), s.dirty.end(), 1); }

int32_t last_visible_row(const ScreenBuffer& s) { return std::min(s.top + s.visible_rows, s.lines) - 1; }

// The view follows the cursor's row (and, while a console wait runs, its column).
void follow_cursor(ScreenBuffer& s) {
    int32_t top = s.top;
    int32_t left = s.left;
    if (s.cursor_row < top) top = s.cursor_row;
    // Moves just far enough: with 25 visible rows and top 0, cursor row 30 gives top 6, which puts
    // the cursor on the last visible row.
    if (s.cursor_row > top + s.visible_rows - 1) top = s.cursor_row - s.visible_rows + 1;
    if (s.follow_column) {
        if (s.cursor_column < left) left = s.cursor_column;
        if (s.cursor_column > left + s.visible_columns - 1) left = s.cursor_column - s.visible_columns + 1;
    }
    screen_scroll_to(s, top, left);
}

// The first row goes, a blank one comes at the bottom; what pointed at rows moves up with them.
void scroll_up_one(ScreenBuffer& s) {
    // Must come before first advances: this slot is row 0 now and becomes the bottom row
    // afterwards.
    std::fill_n(&s.cells[slot_of(s, 0) * static_cast<size_t>(s.width)], s.width, ' ');
    s.dirty[slot_of(s, 0)] = 1;
    s.first = (s.first + 1) % s.lines;
    // Keeps the serials of the remaining rows: with first_serial 100, row 5 has serial 105, and as
    // row 4 it is 101 + 4, still 105.
    s.first_serial++;
    s.cursor_row--;
    if (s.top > 0) s.top--;
    for (CellPoint* p : {&s.anchor, &s.end}) {
        if (p->row > 0) {
            p->row--;
        } else {
            // The text this point marked is gone, so it moves to the start of the new first row.
            p->column = 0;
        }
    }
}

// After the cursor moved on: wrap at the width, scroll past the last line.
void normalize_cursor(ScreenBuffer& s) {
    // The wrap comes as soon as a row is full, not with the next character: at width 80, column 80
    // becomes column 0 of the next row.
    if (s.cursor_column >= s.width) {
        s.cursor_column = 0;
        s.cursor_row++;
    }
    while (s.cursor_row >= s.lines) scroll_up_one(s);
    follow_cursor(s);
}

void fill_cells(ScreenBuffer& s, int32_t row, int32_t from, int32_t to) {
    if (from >= to) return;
    std::fill(screen_row(s, row) + from, screen_row(s, row) + to, ' ');
    screen_mark_row(s, row);
}

// ---- the screen operations over the active buffer ------------------------------

// A wide character cut in two by a write leaves a blank in its other half.
void unpair(uint32_t* row, int32_t width, int32_t at) {
    // Called for each cell about to be overwritten, before the write. If the cell is a second
    // half, its first half to the left is blanked; if it is a first half, the tail to its right
    // is.
    if (row[at] == WIDE_TAIL && at > 0) row[at - 1] = ' ';
    if (row[at] != WIDE_TAIL && at + 1 < width && row[at + 1] == WIDE_TAIL) row[at + 1] = ' ';
}

// A mark of no width joins the character just put when the cursor is where
// that left it, else the character before the cursor on its row (the first
// half of a wide one); at a row's start there is none to join.
void combine(ScreenBuffer& s, uint32_t mark) {
    int32_t row_at = s.cursor_row, at = std::min(s.cursor_column, s.width) - 1;
    const uint64_t serial = s.first_serial + static_cast<uint64_t>(s.cursor_row);
    // Finds the last character even across a wrap: put in column 79 of 80, it leaves the cursor at
    // column 0 one row down, yet the mark still joins column 79. Serials are compared because a
    // scroll renumbers rows. On a screen of one line that wrap scrolls the character away, and the
    // last test then rejects it.
    if (s.put_column >= 0 && s.after_column == s.cursor_column && s.after_serial == serial &&
        s.put_serial >= s.first_serial) {
        row_at = static_cast<int32_t>(s.put_serial - s.first_serial);
        at = s.put_column;
    }
    if (at < 0 || at >= s.width || row_at >= s.lines) return;
    uint32_t* row = screen_row(s, row_at);
    if (row[at] == WIDE_TAIL && at > 0) at--;
    const std::span<const uint32_t> before = cell_chars(row[at]);
    // A copy, because the span may point at the very cell that is replaced below, or into the
    // shared table.
    std::vector<uint32_t> chars(before.begin(), before.end());
    chars.push_back(mark);
    // The cursor stays where it is, so a further mark finds the same cell and extends the
    // sequence. With the table full the cell keeps its old value.
    row[at] = cluster_cell(chars, row[at]);
    screen_mark_row(s, row_at);
}

// Takes 0 cells for a joining mark, 1 for a plain character and 2 for a wide one. A wide character
// is never split over two rows; on a screen one column wide it is stored as a single cell.
void op_put(uint32_t code, int32_t cells) {
    ScreenBuffer& s = *active;
    if (cells == 0) {
        combine(s, code);
        return;
    }
    if (cells > 1 && (s.width < 2 || s.cursor_column + cells > s.width)) {
        if (s.width < 2) {
            cells = 1;
        } else {
            // Forces the wrap: at width 80 and column 79 a wide character starts at column 0 of
            // the next row, and column 79 keeps its content.
            s.cursor_column = s.width;
            normalize_cursor(s);
        }
    }
    // Fetched only now, since the wrap above may have changed the row or scrolled the ring.
    uint32_t* row = screen_row(s, s.cursor_row);
    for (int32_t i = 0; i < cells; i++) unpair(row, s.width, s.cursor_column + i);
    row[s.cursor_column] = code;
    if (cells > 1) row[s.cursor_column + 1] = WIDE_TAIL;
    screen_mark_row(s, s.cursor_row);
    // The place of the character is noted before the cursor moves on, and the cursor's place after
    // any wrap; combine needs both.
    s.put_column = s.cursor_column;
    s.put_serial = s.first_serial + static_cast<uint64_t>(s.cursor_row);
    s.cursor_column += cells;
    normalize_cursor(s);
    s.after_column = s.cursor_column;
    s.after_serial = s.first_serial + static_cast<uint64_t>(s.cursor_row);
}

// The column stays as it is unless it is past the width; going to column 0 is left to
// op_carriage_return.
void op_new_line() {
    active->cursor_row++;
    normalize_cursor(*active);
}

void op_carriage_return() {
    active->cursor_column = 0;
    follow_cursor(*active);
}

void op_cursor_up(int32_t n) {
    ScreenBuffer& s = *active;
    // Stops at the top of the view, but a cursor already above the view stays put instead of being
    // pulled down: top 10, row 12, n 5 gives 10, while row 4 stays 4.
    s.cursor_row = std::max(std::min(s.top, s.cursor_row), s.cursor_row - n);
}

void op_cursor_down(int32_t n) {
    ScreenBuffer& s = *active;
    const int32_t bottom = std::max(last_visible_row(s), s.cursor_row);
    // Added in 64 bits, so a huge n is clipped to the bottom instead of overflowing.
    s.cursor_row = static_cast<int32_t>(std::min<int64_t>(bottom, int64_t{s.cursor_row} + n));
}

void op_cursor_left(int32_t n) {
    ScreenBuffer& s = *active;
    s.cursor_column = std::max(0, s.cursor_column - n);
}

void op_cursor_right(int32_t n) {
    ScreenBuffer& s = *active;
    s.cursor_column = static_cast<int32_t>(std::min<int64_t>(s.width - 1, int64_t{s.cursor_column} + n));
}

// A negative column or row leaves that coordinate alone. The row counts from the top of the view:
// with top 100, row 5 is buffer row 105.
void op_set_position(int32_t column, int32_t row) {
    ScreenBuffer& s = *active;
    if (column >= 0) s.cursor_column = std::min(column, s.width - 1);
    if (row >= 0) s.cursor_row = std::min(s.top + std::min(row, s.visible_rows - 1), s.lines - 1);
}

void op_erase_line_end() {
    ScreenBuffer& s = *active;
    fill_cells(s, s.cursor_row, s.cursor_column, s.width);
}

void op_erase_visible() {
    ScreenBuffer& s = *active;
    // Rows above the view keep their text.
    for (int32_t r = s.top; r <= last_visible_row(s); r++) fill_cells(s, r, 0, s.width);
    s.cursor_column = 0;
    s.cursor_row = s.top;
}

void op_insert_blanks(int32_t n) {
    ScreenBuffer& s = *active;
    uint32_t* row = screen_row(s, s.cursor_row);
    const int32_t at = s.cursor_column;
    const int32_t count = std::min(n, s.width - at);
    // Copied from the right end because the ranges overlap. With width 10, column 3 and n 2, cells
    // 3 to 7 move to 5 to 9, and the old cells 8 and 9 are lost.
    std::copy_backward(row + at, row + s.width - count, row + s.width);
    std::fill(row + at, row + at + count, ' ');
    screen_mark_row(s, s.cursor_row);
}

void op_delete_chars(int32_t n) {
    ScreenBuffer& s = *active;
    uint32_t* row = screen_row(s, s.cursor_row);
    const int32_t at = s.cursor_column;
    const int32_t count = std::min(n, s.width - at);
    std::copy(row + at + count, row + s.width, row + at);
    std::fill(row + s.width - count, row + s.width, ' ');
    screen_mark_row(s, s.cursor_row);
}

// Moves only the view. The cursor keeps its row, so the next operation that follows the cursor may
// bring the view back.
void op_page_up() { screen_scroll_to(*active, active->top - std::max(1, active->visible_rows), active->left); }

void op_page_down() { screen_scroll_to(*active, active->top + std::max(1, active->visible_rows), active->left); }

CursorReport op_report() {
    const ScreenBuffer& s = *active;
    // The row is relative to the view and can lie outside it after paging.
    return CursorReport{s.cursor_column, s.cursor_row - s.top, s.width, s.visible_rows};
}

bool before(CellPoint a, CellPoint b) { return a.row < b.row || (a.row == b.row && a.column < b.column); }

}  // namespace

bool screen_size_fits(int64_t width, int64_t lines) {
    // The 64-bit product is formed only after both sizes have passed their limits, so it cannot
    // overflow.
    return width >= 1 && width <= SCREEN_MOST_WIDTH && lines >= 1 && lines <= SCREEN_MOST_LINES &&
           lines * (width + 1) <= SCREEN_MOST_BYTES;
}

bool screen_make(ScreenBuffer& s, int32_t width, int32_t lines) {
    // A size that doesn't fit leaves the buffer untouched; the result is then true only if it
    // already has that size.
    if (!screen_size_fits(width, lines)) return s.width == width && s.lines == lines;
    s.width = width;
    s.lines = lines;
    s.cells.assign(static_cast<size_t>(width) * static_cast<size_t>(lines), ' ');
    s.dirty.assign(static_cast<size_t>(lines), 1);
    s.first = 0;
    s.first_serial += static_cast<uint64_t>(lines) + 1;
    s.cursor_column = s.cursor_row = s.top = s.left = 0;
    s.anchor = s.end = CellPoint{0, 0};
    screen_set_view(s, s.visible_rows, s.visible_columns);
    return true;
}

bool screen_resize(ScreenBuffer& s, int32_t width, int32_t lines) {
    if (width == s.width && lines == s.lines) return true;
    if (!screen_size_fits(width, lines)) return false;
    if (s.lines == 0) return screen_make(s, width, lines);
    // The rows above the cursor go first, so every written row that fits stays.
    const int32_t dropped = std::max(0, s.cursor_row + 1 - lines);
    std::vector<uint32_t> cells(static_cast<size_t>(width) * static_cast<size_t>(lines), ' ');
    const int32_t kept = std::min(lines, s.lines - dropped);
    const size_t copied = static_cast<size_t>(std::min(width, s.width));
    // Rows are read through the old width, lines and first, so those fields change only after this
    // loop. Narrower rows are cut, not wrapped anew.
    for (int32_t r = 0; r < kept; r++)
        std::copy_n(screen_row(s, r + dropped), copied, &cells[static_cast<size_t>(r) * static_cast<size_t>(width)]);
    s.cells.swap(cells);
    s.dirty.assign(static_cast<size_t>(lines), 1);
    s.first = 0;
    // Starts beyond all old serials: from 40 with 25 lines they ran to 64, and the new ones begin
    // at 66. A character noted by op_put before the resize is thus no longer matched.
    s.first_serial += static_cast<uint64_t>(s.lines) + 1;
    s.width = width;
    s.lines = lines;
    s.cursor_row = std::max(0, s.cursor_row - dropped);
    s.cursor_column = std::min(s.cursor_column, width - 1);
    s.top = std::max(0, s.top - dropped);
    s.anchor = s.end = CellPoint{0, 0};
    screen_set_view(s, s.visible_rows, s.visible_columns);
    return true;
}

void screen_set_view(ScreenBuffer& s, int32_t rows, int32_t columns) {
    // Before the buffer is made, lines is 0 and the row count is kept as given; screen_make clips
    // it later.
    s.visible_rows = std::max(1, std::min(rows, s.lines > 0 ? s.lines : rows));
    s.visible_columns = std::max(1, columns);
    mark_all(s);
    if (s.lines > 0) follow_cursor(s);
}

// The pointer refers to a slot, not to a row number: after a scroll the same slot belongs to
// another row, and screen_make or a real resize replaces the storage.
uint32_t* screen_row(ScreenBuffer& s, int32_t row) { return &s.cells[slot_of(s, row) * static_cast<size_t>(s.width)]; }

const uint32_t* screen_row(const ScreenBuffer& s, int32_t row) {
    return &s.cells[slot_of(s, row) * static_cast<size_t>(s.width)];
}

// Flags are kept by slot, so they travel with their rows when the ring advances.
bool screen_row_dirty(const ScreenBuffer& s, int32_t row) { return s.dirty[slot_of(s, row)] != 0; }
void screen_mark_row(ScreenBuffer& s, int32_t row) { s.dirty[slot_of(s, row)] = 1; }
void screen_clean_row(ScreenBuffer& s, int32_t row) { s.dirty[slot_of(s, row)] = 0; }
uint64_t screen_row_serial(const ScreenBuffer& s, int32_t row) { return s.first_serial + static_cast<uint64_t>(row); }

int32_t screen_row_range(const ScreenBuffer& s) { return std::max(0, s.lines - s.visible_rows); }
int32_t screen_column_range(const ScreenBuffer& s) { return std::max(0, s.width - s.visible_columns); }

void screen_scroll_to(ScreenBuffer& s, int32_t top, int32_t left) {
    top = std::clamp(top, 0, screen_row_range(s));
    left = std::clamp(left, 0, screen_column_range(s));
    // A sideways move changes what every row shows. A move up or down marks nothing, so a reader
    // has to notice a new top itself.
    if (left != s.left) mark_all(s);
    s.top = top;
    s.left = left;
}

bool selection_empty(const ScreenBuffer& s) { return s.anchor.row == s.end.row && s.anchor.column == s.end.column; }

void selection_set(ScreenBuffer& s, CellPoint anchor, CellPoint end) {
    // Spans the old and the new selection, so rows that lose their highlight are marked too: from
    // rows 2 to 4 to rows 6 to 7 marks 2 to 7.
    const int32_t low = std::min({s.anchor.row, s.end.row, anchor.row, end.row});
    const int32_t high = std::max({s.anchor.row, s.end.row, anchor.row, end.row});
    s.anchor = anchor;
    s.end = end;
    for (int32_t r = std::max(0, low); r <= std::min(high, s.lines - 1); r++) screen_mark_row(s, r);
}

// The end column is exclusive, so the width takes in the whole cursor row; rows below it are left
// out.
void selection_select_all(ScreenBuffer& s) { selection_set(s, CellPoint{0, 0}, CellPoint{s.width, s.cursor_row}); }

bool selection_holds(const ScreenBuffer& s, int32_t column, int32_t row) {
    if (selection_empty(s)) return false;
    CellPoint a = s.anchor, b = s.end;
    // The end may lie before the anchor. From column 5 back to column 1 on one row, columns 1 to 4
    // are held.
    if (before(b, a)) std::swap(a, b);
    const CellPoint p{column, row};
    return !before(p, a) && before(p, b);
}

std::string selection_text(const ScreenBuffer& s) {
    std::string text;
    if (selection_empty(s)) return text;
    CellPoint a = s.anchor, b = s.end;
    if (before(b, a)) std::swap(a, b);
    for (int32_t r = std::max(0, a.row); r <= std::min(b.row, s.lines - 1); r++) {
        // Only the first and last rows are cut: from row 2, column 5 to row 4, column 3, row 3 is
        // taken whole and row 4 gives columns 0 to 2.
        const int32_t from = r == a.row ? std::min(a.column, s.width) : 0;
        const int32_t to = r == b.row ? std::min(b.column, s.width) : s.width;
        const uint32_t* row = screen_row(s, r);
        std::string part;
        for (int32_t c = from; c < to; c++) {
            if (row[c] == WIDE_TAIL) continue;
            for (const uint32_t code : cell_chars(row[c])) {
                if (console_utf8()) {
                    append_utf8(part, code);
                } else {
                    // Without UTF-8 each code becomes one byte, and codes above 0xFF become a
                    // question mark.
                    part += static_cast<char>(code > 0xFF ? '?' : code);
                }
            }
        }
        // Within one row the selection is copied as it is.
        if (a.row != b.row) part.erase(part.find_last_not_of(' ') + 1);
        // Put ahead of every row but the first, so the text has no LF at its end.
        if (r != a.row) text += '\n';
        text += part;
    }
    return text;
}

// For a plain cell the span points at the argument itself, so the caller's cell must outlive it; a
// temporary would not do. WIDE_TAIL is tested first so that it is never used as a table index.
std::span<const uint32_t> cell_chars(const uint32_t& code) {
    if (code == WIDE_TAIL || !(code & CLUSTER_CELL)) return {&code, 1};
    return clusters[code & ~CLUSTER_CELL];
}

void set_screen_ops_buffer(ScreenBuffer* s) { active = s; }

// Filled by position: the order must match the fields of ScreenOps, and swapping two functions of
// the same signature would still compile.
const ScreenOps buffer_screen_ops = {
    op_put,          op_new_line,      op_carriage_return, op_cursor_up,      op_cursor_down,
    op_cursor_left,  op_cursor_right,  op_set_position,    op_erase_line_end, op_erase_visible,
    op_insert_blanks, op_delete_chars, op_page_up,         op_page_down,      op_report,
};
