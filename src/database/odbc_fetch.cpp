// Result rows of an odbc statement. Rows come in rowsets of the locals'
// `rows`, every column bound column-wise as text (binary columns as bytes);
// a table with a long column is read one row at a time instead. A value
// wider than its column's buffer is never cut: the column is widened and the
// rowset fetched again by its row number.
#include <algorithm>
#include <vector>

#include "database/db_port.h"
#include "database/odbc.h"
#include "host/ports/port.h"
#include "runtime/memory.h"
#include "runtime/series.h"

namespace {

constexpr uint64_t WIDEST_BOUND = 65536;  // a column described wider starts at DEFAULT_WIDTH
constexpr OdbcLength DEFAULT_WIDTH = 256;

struct Column {
    OdbcColumnKind kind;
    bool long_column;
    int c_type;
    OdbcLength width;  // bytes per row, a text's NUL included
    std::vector<uint8_t> data;
    std::vector<OdbcLength> lengths;
};

std::vector<Column> describe(const OdbcStatement* s) {
    int count = 0;
    odbc_raise_error(odbc_num_result_cols(s->stmt, &count), nullptr, s->dbc, s->stmt);
    std::vector<Column> columns(static_cast<size_t>(count > 0 ? count : 0));
    for (int i = 0; i < count; i++) {
        char name[128];
        int sql_type = 0;
        uint64_t size = 0;
        odbc_raise_error(odbc_describe_col(s->stmt, i + 1, name, sizeof name, &sql_type, &size), nullptr, s->dbc, s->stmt);
        Column& c = columns[static_cast<size_t>(i)];
        c.kind = odbc_column_kind(sql_type);
        c.long_column = odbc_long_column(sql_type);
        c.c_type = c.kind == COLUMN_BINARY ? SQLC_BINARY : SQLC_CHAR;
        c.width = size == 0 || size > WIDEST_BOUND ? DEFAULT_WIDTH : static_cast<OdbcLength>(size) + 2;
    }
    return columns;
}

// What the slot can hold of a value of the given length.
OdbcLength held(const Column& c, OdbcLength length) {
    const OdbcLength room = c.c_type == SQLC_CHAR ? c.width - 1 : c.width;
    return length == ODBC_NO_TOTAL || length > room ? room : length;
}

bool cut(const Column& c, OdbcLength length) {
    return length != ODBC_NULL_DATA && (length == ODBC_NO_TOTAL || held(c, length) < length);
}

// Unbinds the columns and forgets the count and status slots on every way out.
struct RowsetBinding {
    OdbcHandle stmt;
    ~RowsetBinding() {
        odbc_unbind_columns(stmt);
        odbc_set_rowset(stmt, 1, nullptr, nullptr);
    }
};

Value new_row(Series* result, size_t columns) {
    Value row;
    // Room for every value and the terminator, so that no append grows the row.
    set_series(row, T_BLOCK, series_id(make_block(nullptr, static_cast<uint32_t>(columns) + 1)));
    append_value(result, row);
    return row;
}

void bind_columns(const OdbcStatement* s, std::vector<Column>& columns, uint64_t rows) {
    for (size_t i = 0; i < columns.size(); i++) {
        Column& c = columns[i];
        c.data.resize(static_cast<size_t>(rows * static_cast<uint64_t>(c.width)));
        c.lengths.assign(rows, 0);
        odbc_raise_error(odbc_bind_col(s->stmt, static_cast<int>(i + 1), c.c_type, c.data.data(), c.width, c.lengths.data()),
                         nullptr, s->dbc, s->stmt);
    }
}

// Widens every column that a row of the rowset did not fit; false when all fitted.
bool widen_cut_columns(std::vector<Column>& columns, uint64_t rows) {
    bool widened = false;
    for (Column& c : columns) {
        OdbcLength need = 0;
        for (uint64_t r = 0; r < rows; r++) {
            const OdbcLength length = c.lengths[r];
            if (!cut(c, length)) continue;
            need = std::max(need, length == ODBC_NO_TOTAL ? c.width * 2 : length + 1);
        }
        if (need > 0) {
            c.width = need;
            widened = true;
        }
    }
    return widened;
}

[[noreturn]] void raise_cut(const OdbcStatement* s) {
    char message[256], state[6];
    if (!odbc_diagnostic(ODBC_STMT, s->stmt, message, sizeof message, state)) db_raise("ODBC", "String data, right truncated");
    db_raise("ODBC", message);
}

int64_t fetch_rowsets(const OdbcStatement* s, std::vector<Column>& columns, Series* result, int64_t first_row,
                      int64_t wanted, uint32_t batch) {
    RowsetBinding binding{s->stmt};
    const bool scrollable = odbc_scrollable(s->stmt);
    int64_t delivered = 0;
    uint64_t fetched = 0;
    std::vector<uint16_t> status;
    uint64_t asked = 0, size = 0;  // the rowset asked for and the one the driver took
    while (wanted < 0 || delivered < wanted) {
        uint64_t want = batch;
        if (wanted >= 0 && static_cast<uint64_t>(wanted - delivered) < want) want = static_cast<uint64_t>(wanted - delivered);
        // The buffers stay bound from one rowset to the next while the size holds.
        if (want != asked) {
            asked = size = want;
            status.assign(size, 0);
            if (!odbc_ok(odbc_set_rowset(s->stmt, size, &fetched, status.data()))) {
                size = odbc_rowset_size(s->stmt);
                if (size < 1) size = 1;
                status.assign(size, 0);
                odbc_set_rowset(s->stmt, size, &fetched, status.data());
            }
            bind_columns(s, columns, size);
        }
        fetched = 0;
        int result_code = odbc_fetch_next(s->stmt);
        if (result_code == ODBC_NO_DATA) break;
        odbc_raise_error(result_code, nullptr, s->dbc, s->stmt);
        while (widen_cut_columns(columns, fetched)) {
            if (!scrollable) raise_cut(s);
            bind_columns(s, columns, size);
            result_code = odbc_fetch_absolute(s->stmt, first_row + delivered);
            odbc_raise_error(result_code, nullptr, s->dbc, s->stmt);
        }
        for (uint64_t r = 0; r < fetched; r++) {
            const Value row = new_row(result, columns.size());
            for (const Column& c : columns) {
                const OdbcLength length = c.lengths[r];
                const uint8_t* data = c.data.data() + r * static_cast<uint64_t>(c.width);
                append_value(series_of(row), odbc_column_value(c.kind, c.long_column, data,
                                                               length == ODBC_NULL_DATA ? length : held(c, length)));
            }
        }
        delivered += static_cast<int64_t>(fetched);
        if (fetched < size) break;
    }
    return delivered;
}

// One column of the current row, whole however long; false for NULL.
bool read_whole(const OdbcStatement* s, int number, const Column& c, std::vector<uint8_t>& out) {
    out.clear();
    OdbcLength room = c.width > 2 ? c.width : 2;
    std::vector<uint8_t> chunk(static_cast<size_t>(room));
    for (;;) {
        OdbcLength length = 0;
        const int r = odbc_get_data(s->stmt, number, c.c_type, chunk.data(), room, &length);
        if (r == ODBC_NO_DATA) return true;
        odbc_raise_error(r, nullptr, s->dbc, s->stmt);
        if (length == ODBC_NULL_DATA) return false;
        const OdbcLength space = c.c_type == SQLC_CHAR ? room - 1 : room;
        const OdbcLength got = length == ODBC_NO_TOTAL || length > space ? space : length;
        out.insert(out.end(), chunk.begin(), chunk.begin() + got);
        if (r == ODBC_SUCCESS || got == length) return true;
        if (length != ODBC_NO_TOTAL) {
            room = length - got + 1;
            chunk.resize(static_cast<size_t>(room));
        }
    }
}

int64_t fetch_row_by_row(const OdbcStatement* s, const std::vector<Column>& columns, Series* result, int64_t wanted) {
    uint64_t fetched = 0;
    uint16_t status[1];
    odbc_set_rowset(s->stmt, 1, &fetched, status);
    RowsetBinding binding{s->stmt};
    int64_t delivered = 0;
    std::vector<uint8_t> bytes;
    while (wanted < 0 || delivered < wanted) {
        const int r = odbc_fetch_next(s->stmt);
        if (r == ODBC_NO_DATA) break;
        odbc_raise_error(r, nullptr, s->dbc, s->stmt);
        const Value row = new_row(result, columns.size());
        for (size_t i = 0; i < columns.size(); i++) {
            const Column& c = columns[i];
            const bool present = read_whole(s, static_cast<int>(i + 1), c, bytes);
            append_value(series_of(row), odbc_column_value(c.kind, c.long_column, bytes.data(),
                                                           present ? static_cast<OdbcLength>(bytes.size()) : ODBC_NULL_DATA));
        }
        delivered++;
    }
    return delivered;
}

}  // namespace

Value* odbc_fetch_rows(const Value& port, int64_t wanted, uint32_t batch, bool single) {
    const OdbcStatement* s = odbc_statement(port);
    const int32_t fpos = state_integer(port, STATE_FPOS);
    std::vector<Column> columns = describe(s);
    GcHold hold;
    Value block;
    set_series(block, T_BLOCK, series_id(make_block(nullptr, wanted > 0 && wanted < batch ? static_cast<uint32_t>(wanted) : batch)));
    Series* result = series_of(block);
    int64_t delivered = 0;
    if (!columns.empty()) {
        bool any_long = false;
        for (const Column& c : columns) any_long = any_long || c.long_column;
        delivered = any_long ? fetch_row_by_row(s, columns, result, wanted)
                             : fetch_rowsets(s, columns, result, int64_t{fpos} + 1, wanted, batch);
    }
    const int64_t moved = int64_t{fpos} + delivered;
    set_state_integer(port, STATE_FPOS, moved > INT32_MAX ? INT32_MAX : static_cast<int32_t>(moved));
    if (single) return delivered ? answer_value(*block_at(result, 0)) : none_value;
    if (wanted >= 0 && delivered == 0) return none_value;
    return answer_value(block);
}
