// A line speed without its own termios constant, set through the kernel's
// custom speed; false when the device refuses it.
#pragma once
#include <cstdint>

bool set_custom_speed(int fd, int32_t speed);
