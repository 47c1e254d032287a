// do of a file or URL: the script runs with its own script object, which
// stands in system/script while it runs and is taken back on every way out.
#pragma once
#include "runtime/series.h"

// Runs the script named by a file! or url!; `args` goes into its script
// object's args. With `next`, one expression as do/next gives it.
Value* do_script(const Value& source, const Value& args, bool next);

// Reads the script a file! names now, for the first do of it to run: the
// command line's script is read before the command line's security levels
// take hold, and those levels hold for everything it does.
void preread_script(const Value& source);
