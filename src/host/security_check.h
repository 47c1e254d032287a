// The one check that every device and native makes before it touches the
// outside world: files, the network, the shell, libraries, the registry.
#pragma once
#include "runtime/value.h"

// The action being checked; it picks the prompt's text and, for files,
// whether the read or the write level applies.
enum SecurityKind : int {
    SECURITY_READ = 0,       // file open for reading, directory read, file get-modes
    SECURITY_WRITE = 1,      // file open for writing, set-modes, net open, library load
    SECURITY_DELETE = 2,
    SECURITY_RENAME = 3,
    SECURITY_MAKE_DIR = 4,
    SECURITY_LOWER = 5,
    SECURITY_SHELL = 6,      // call
    SECURITY_REGISTRY = 7,
    SECURITY_LINK = 8,
};

enum SecurityCategory : int { SECURE_FILE, SECURE_NET, SECURE_LIBRARY, SECURE_SHELL, SECURE_REGISTRY };

// Passes when the policy allows the access (after asking, when it says ask);
// otherwise raises the security error or quits. For files the target is the
// full path being accessed.
void check_security(SecurityKind kind, SecurityCategory category, const Value& target);

// While one lives, an access the policy does not simply allow is refused
// with the security error, never asked about nor ended on: for what the
// program does of its own accord, as the console's file-name completion,
// whose reads the person typing did not ask for.
struct UnaskedAccess {
    UnaskedAccess();
    ~UnaskedAccess();
    UnaskedAccess(const UnaskedAccess&) = delete;
    UnaskedAccess& operator=(const UnaskedAccess&) = delete;
    bool outer;
};
