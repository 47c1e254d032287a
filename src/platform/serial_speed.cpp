// The custom line speed of the kernel's second terminal interface; this unit
// includes no <termios.h>, whose structure shares the kernel's name.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "platform/serial_speed.h"

bool set_custom_speed(int fd, int32_t speed) {
    if (speed <= 0) return false;
    termios2 mode{};
    if (ioctl(fd, TCGETS2, &mode) != 0) return false;
    mode.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    mode.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    mode.c_ispeed = static_cast<speed_t>(speed);
    mode.c_ospeed = static_cast<speed_t>(speed);
    return ioctl(fd, TCSETS2, &mode) == 0;
}
