// The Oracle client library, loaded at the first `init` of an oracle port
// from the file VANTO_ORACLE_CLIENT names, else libclntsh.so. All 15 entry
// points are resolved at once: a client without one of them is unloaded and
// refused, so no call goes through a null pointer.
#pragma once
#include "database/oci7.h"

// The loaded client; error 329 "Oracle" when it cannot be loaded or lacks a call.
const OciEntryPoints& oracle_client();
