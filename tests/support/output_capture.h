// Captures what the runtime writes to the console output for one scope.
#pragma once
#include <string>

#include "runtime/console_hooks.h"

struct OutputCapture {
    std::string text;
    std::string* before;
    OutputCapture() : before(set_output_capture(&text)) {}
    ~OutputCapture() { set_output_capture(before); }
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;
};
