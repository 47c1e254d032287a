/*
 * Opens a serial device for one holder, sets its line and moves raw bytes without blocking.
 * serial_open gives the descriptor that the other functions work on; serial_configure then puts
 * the terminal into raw mode at the asked speed. Reads and writes pass through io_answer, which
 * tells a wait from a failure.
 */
#include "platform/serial.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/serial_speed.h"

namespace {

struct Rate {
    int32_t baud;
    speed_t code;
};
constexpr Rate rates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

long io_answer(ssize_t n) {
    if (n >= 0) return n;
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? SERIAL_NOT_NOW : -1;
}

}  // namespace

int serial_open(const char* path) {
    // O_NONBLOCK also keeps open from waiting for a carrier, and O_NOCTTY keeps the device from
    // becoming the process's controlling terminal.
    const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    termios mode{};
    // The lock keeps out a second open in this process too, which the
    // terminal's exclusive mode lets through.
    if (tcgetattr(fd, &mode) != 0 || flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool serial_configure(int fd, const SerialLine& line) {
    termios mode{};
    if (tcgetattr(fd, &mode) != 0) return false;
    cfmakeraw(&mode);
    mode.c_cflag |= CLOCAL | CREAD;
    // The old size, parity, stop and flow bits are cleared first, since the settings below only
    // add bits; even parity is PARENB without PARODD.
    mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    mode.c_cflag |= line.data_bits == 7 ? CS7 : CS8;
    if (line.parity != 'n') mode.c_cflag |= PARENB;
    if (line.parity == 'o') mode.c_cflag |= PARODD;
    if (line.stop_bits == 2) mode.c_cflag |= CSTOPB;
    if (line.rts_cts) mode.c_cflag |= CRTSCTS;
    // With no byte queued a read then answers EAGAIN, not an end of data.
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    const Rate* rate = nullptr;
    for (const Rate& r : rates)
        if (r.baud == line.speed) rate = &r;
    if (rate && (cfsetispeed(&mode, rate->code) != 0 || cfsetospeed(&mode, rate->code) != 0)) return false;
    if (tcsetattr(fd, TCSANOW, &mode) != 0) return false;
    // A speed outside the table, such as 250000, is set last: set_custom_speed reads back the
    // modes just stored and changes only their speed.
    return rate || set_custom_speed(fd, line.speed);
}

void serial_close(int fd) {
    if (fd < 0) return;
    // Exclusive mode belongs to the terminal rather than to the descriptor, so it is lifted before
    // the close.
    ioctl(fd, TIOCNXCL);
    close(fd);
}

long serial_read(int fd, uint8_t* into, size_t count) { return io_answer(read(fd, into, count)); }

long serial_write(int fd, const uint8_t* from, size_t count) { return io_answer(write(fd, from, count)); }
