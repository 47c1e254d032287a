// The security levels in force: one level per category and the file
// default's three nibbles (read, write, execute). The prompts, the path rules
// and the `secure` native stand on this record.
#pragma once
#include <cstdint>

#include "runtime/options.h"

constexpr uint8_t LEVEL_ALLOW = 1;
constexpr uint16_t FILE_ALLOW_ALL = 0x111;  // allow for read, write and execute

struct SecurityPolicy {
    uint8_t net = LEVEL_ALLOW, library = LEVEL_ALLOW, shell = LEVEL_ALLOW, registry = LEVEL_ALLOW;
    uint16_t file = FILE_ALLOW_ALL;
};
extern SecurityPolicy security_policy;

// Start-up: every category allows, then the levels given on the command line
// (a level of 0 was not given) take their places.
void init_security(const SecurityLevels& given);
// The start-up script runs with every file access allowed.
void allow_all_files();
