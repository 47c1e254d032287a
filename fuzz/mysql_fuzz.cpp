// libFuzzer target: arbitrary bytes as what a MySQL server sends, read as
// the client reads it: packets (joined with their continuations), a
// greeting, a result header, column descriptors (of both protocols), OK
// and end packets, and rows of values; and as
// SQL text with arguments to fill in. Any error the language defines is
// fine; a crash, a sanitizer report or a packet larger than its bytes is a
// finding.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "database/mysql.h"
#include "fuzz_boot.h"
#include "runtime/gc.h"
#include "runtime/series.h"

namespace {

bool boot() {
    boot_for_fuzzing();
    return true;
}

void read_result(const std::vector<MysqlPacket>& packets) {
    if (packets.empty()) return;
    MysqlGreeting greeting;
    mysql_parse_greeting(packets[0].payload.data(), packets[0].payload.size(), greeting);
    if (packets.size() < 2) return;
    const std::vector<uint8_t>& header = packets[1].payload;
    MysqlReader r{header.data(), header.data() + header.size()};
    uint32_t count = 0;
    bool null = false;
    if (!mysql_read_length(r, count, null) || null) return;
    std::vector<MysqlColumn> columns;
    size_t i = 2;
    for (; i < packets.size() && columns.size() < count; i++) {
        MysqlColumn column;
        if (!mysql_parse_column(packets[i].payload.data(), packets[i].payload.size(), column)) return;
        columns.push_back(column);
    }
    // The same packets read as the 4.1 protocol's descriptors, OK and end packets.
    for (const MysqlPacket& packet : packets) {
        MysqlColumn column;
        mysql_parse_column_41(packet.payload.data(), packet.payload.size(), column);
        MysqlAnswer answer;
        mysql_parse_ok(packet.payload.data(), packet.payload.size(), true, answer);
        if (mysql_is_end_marker_41(packet)) mysql_end_status(packet);
    }
    GcHold hold;
    for (; i < packets.size(); i++) {
        if (mysql_is_end_marker(packets[i]) || mysql_is_error_packet(packets[i])) continue;
        Value row;
        mysql_row_to_values(packets[i].payload.data(), packets[i].payload.size(), columns, row);
    }
}

int mysql_input(void* p) {
    const auto* input = static_cast<const FuzzInput*>(p);
    const uint8_t* data = input->data;
    const size_t n = input->size;
    std::vector<MysqlPacket> packets;
    for (size_t at = 0; at < n && packets.size() < 64;) {
        MysqlPacket packet;
        size_t consumed = 0, need = 0;
        const MysqlScan scan = mysql_take_packet(data + at, n - at, packet, consumed, need);
        if (scan != SCAN_WHOLE) {
            if (scan == SCAN_PARTIAL && need <= n - at) __builtin_trap();
            break;
        }
        if (consumed == 0 || consumed > n - at || packet.payload.size() > consumed) __builtin_trap();
        packets.push_back(std::move(packet));
        at += consumed;
    }
    try {
        read_result(packets);
        GcHold hold;
        Value five, text;
        set_integer(five, 5);
        set_series(text, T_STRING, series_id(make_bytes(data, static_cast<uint32_t>(n))));
        mysql_build_statement(data, static_cast<uint32_t>(n), {five, text, five});
        mysql_count_markers(data, static_cast<uint32_t>(n), n % 2 == 0);
        for (uint32_t type : {0u, 3u, 5u, 7u, 10u, 11u, 12u, 13u, 246u, 253u})
            for (uint32_t display : {2u, 4u, 6u, 8u, 12u, 14u, 19u})
                mysql_field_value(MysqlColumn{display, type}, data, static_cast<uint32_t>(n));
    } catch (const ScriptError&) {
    }
    // The values of an input are garbage once it is done.
    recycle_memory();
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = boot();
    (void)ready;
    return run_fuzz_input(data, size, mysql_input);
}
