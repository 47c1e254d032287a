// Serial devices over termios: a device opened for this process alone,
// non-blocking, raw bytes both ways, with its line settings.
#pragma once
#include <cstddef>
#include <cstdint>

struct SerialLine {
    int32_t speed;       // baud; a rate without its own constant is set as a custom one
    uint32_t data_bits;  // 7 or 8
    char parity;         // 'n', 'o' or 'e'
    uint32_t stop_bits;  // 1 or 2
    bool rts_cts;        // hardware flow control
};

// The device's descriptor, or -1 when it cannot be opened, is no terminal,
// or is open elsewhere already.
int serial_open(const char* path);
bool serial_configure(int fd, const SerialLine& line);
void serial_close(int fd);

// Answers of reads and writes besides a count: nothing can move now.
constexpr long SERIAL_NOT_NOW = -2;
// A count of bytes; 0 at the end of the data; -1 on failure.
long serial_read(int fd, uint8_t* into, size_t count);
long serial_write(int fd, const uint8_t* from, size_t count);
