// Fatal internal errors: the report, then exit code 100.
#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/message_box.h"
#include "runtime/errors.h"
#include "runtime/format.h"

namespace {

const char* const fatal_texts[] = {
    nullptr,
    "Boot error: %d",
    "Stack overflow",
    "Not enough memory (wanted %d)",
    "Invalid error catagory: %d",
    "Invalid error index: %d",
    "Corrupt datatype: %d at %d",
    "Recycling freed memory",
    "Invalid series width %d was %d (type %d)",
};

// Fills each %d of the template with the next argument.
std::string fill_template(const char* text, const int64_t* args) {
    std::string out;
    int next = 0;
    for (const char* p = text; *p; ++p) {
        if (p[0] == '%' && p[1] == 'd') {
            out += std::to_string(next < 3 ? args[next++] : 0);
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace

void fatal_error(int code, int64_t arg1, int64_t arg2, int64_t arg3) {
    const int64_t args[3] = {arg1, arg2, arg3};
    std::string text = "VANTO Internal Error: ";
    if (code > 0 && code < static_cast<int>(std::size(fatal_texts)))
        text += fill_template(fatal_texts[code], args);
    else {
        text += '#';
        text += std::to_string(code);
    }
    text += "\n\nProgram terminated abnormally.\n";
    // A script's own runaway recursion reaches the hard limit when it catches
    // the first overflow deep down and recurses on: that is the script's
    // doing, not a fault to report.
    if (code != FATAL_STACK)
        text += "This should never happen.\n"
                "Please report the details above to the VANTO developers.\n";
    fatal_message_box(text.c_str());
    std::_Exit(100);
}

namespace {

// Reads bytes of our own memory without faulting: a page that is not mapped
// answers false instead of ending the process while it reports.
bool read_own_memory(uintptr_t address, uint8_t* out, size_t n) {
    iovec local{out, n};
    iovec remote{reinterpret_cast<void*>(address), n};
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(n);
}

void dump_line(uintptr_t address) {
    constexpr int BYTES = 16;
    uint8_t bytes[BYTES];
    bool known[BYTES];
    const bool whole = read_own_memory(address, bytes, BYTES);
    for (int i = 0; i < BYTES; i++) known[i] = whole || read_own_memory(address + i, bytes + i, 1);

    char line[128];
    char* p = line;
    // At least eight digits; a 64-bit address shows its high part in front.
    const auto high = static_cast<uint32_t>(uint64_t{address} >> 32);
    if (high) p = format_hex(p, high, 1);
    p = format_hex(p, static_cast<uint32_t>(address), 8);
    *p++ = ' ';
    for (int i = 0; i < BYTES; i++) {
        if (known[i]) {
            p = format_hex(p, bytes[i], 2);
        } else {
            *p++ = '?';
            *p++ = '?';
        }
        if (i % 4 == 3) *p++ = ' ';
    }
    for (int i = 0; i < BYTES; i++) *p++ = known[i] && bytes[i] >= 32 && bytes[i] < 127 ? static_cast<char>(bytes[i]) : '.';
    *p++ = '\n';
    std::fwrite(line, 1, static_cast<size_t>(p - line), stderr);
}

}  // namespace

void hex_dump(const void* address) {
    constexpr int LINES = 10;
    const auto start = reinterpret_cast<uintptr_t>(address);
    for (int i = 0; i < LINES; i++) dump_line(start + uintptr_t(i) * 16);
    std::fflush(stderr);
}

void fatal_corrupt_datatype(const Value* cell, int where) {
    hex_dump(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(cell) - 64));
    fatal_error(FATAL_CORRUPT_DATATYPE, cell->type, where);
}
