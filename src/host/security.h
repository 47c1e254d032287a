// The security policy in force: one level per category, the file default's
// three nibbles (read, write, execute), and the path rules. `secure` reads and
// sets it; `check_security` consults it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/options.h"
#include "runtime/value.h"

enum SecurityLevel : uint8_t { LEVEL_ALLOW = 1, LEVEL_ASK = 2, LEVEL_THROW = 3, LEVEL_QUIT = 4 };
constexpr uint16_t FILE_ALLOW_ALL = 0x111;  // allow for read, write and execute

// A packed file level: read in bits 0-3, write in 4-7, execute in 8-11.
constexpr uint16_t packed_level(uint8_t level) { return static_cast<uint16_t>(level * 0x111); }
constexpr uint8_t read_level(uint16_t packed) { return packed & 0xF; }
constexpr uint8_t write_level(uint16_t packed) { return (packed >> 4) & 0xF; }

struct SecurityPolicy {
    uint8_t net = LEVEL_ALLOW, library = LEVEL_ALLOW, shell = LEVEL_ALLOW, registry = LEVEL_ALLOW;
    uint16_t file = FILE_ALLOW_ALL;
};
extern SecurityPolicy security_policy;

// A path rule: an absolute, cleaned path (no trailing '/' but for the root)
// and its packed level; the later of two matching rules wins.
struct PathRule {
    std::string path;
    uint16_t level;
};
using PathRules = std::vector<PathRule>;
extern PathRules security_paths;

// Start-up: every category allows, then the levels given on the command line
// (a level of 0 was not given) take their places.
void init_security(const SecurityLevels& given);
// The start-up script runs with every file access allowed.
void allow_all_files();
// The question's "Allow all": every level allows and the rules go.
void allow_everything();

// Each nibble of `next` that is not 0 replaces the one of `old`.
uint16_t merge_security_level(uint16_t old, uint16_t next);
// The packed level of an absolute path: the default, replaced by every rule
// that covers the path, in order. A rule covers its own path and what lies
// below it; the rule for "/" covers every path.
uint16_t file_level_for_path(const std::string& path, uint16_t file_default, const PathRules& rules);
// The level that an access to the path meets: per nibble the stricter of the
// path as written and the path with its links resolved, each against rules
// resolved alike.
uint16_t file_access_level(const std::string& path);
// Whether the file part of a new policy is more permissive anywhere than the
// one in force.
bool lowers_security(uint16_t new_default, const PathRules& new_rules);

// Items of a policy: a level word (out: the level in all three nibbles), a
// selector word (out: its bits, read 1, write 2, execute 4), or an error
// (out: the error number, 305 or 307).
enum PolicyItem : int { POLICY_LEVEL = 5, POLICY_SELECTOR = 6, POLICY_ERROR = 9 };
PolicyItem parse_security_policy(const Value* cursor, uint32_t remaining, uint32_t& out);

// [net level library level shell level registry level file level path level ...]
Value security_settings_block();
// A level word when the three nibbles are equal, else [r read w write x execute].
Value security_level_value(uint16_t packed);

// The worker of `secure`: applies a word or a block of settings (asking first
// when the policy would be lowered) and answers the settings as they were.
// A failing call changes nothing.
Value set_security(const Value& policy);

// Fills the start-up's security steps and provides `secure`.
void provide_security_natives();
