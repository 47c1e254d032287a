// do of a file or URL: the script runs with its own script object, which
// stands in system/script while it runs and is taken back on every way out.
#pragma once
#include "runtime/series.h"

// Runs the script named by a file! or url!; `args` goes into its script
// object's args. With `next`, one expression as do/next gives it.
Value* do_script(const Value& source, const Value& args, bool next);
