// The directory device: a listing of a directory as a pass-thru port whose
// entries are file! names, directories with a trailing "/".
#pragma once
#include "runtime/value.h"

Value* directory_device(Value* frame, int command);
// The natives of files and directories that no port stands for (the
// worker of `delete`).
void provide_directory_natives();
