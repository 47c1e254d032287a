// The argument list becomes the options record.
#pragma once
#include <cstdint>
#include <string>

enum OptionFlag : uint32_t {
    OPT_NO_WINDOW = 0x01,
    OPT_TRACE = 0x04,
    OPT_QUIET = 0x10,
    OPT_CGI = 0x20,
    OPT_HELP = 0x40,
    OPT_NO_INSTALL = 0x80,
    OPT_REINSTALL = 0x100,
    OPT_UNINSTALL = 0x200,
    OPT_NO_RESTART = 0x400,
    OPT_STARTUP_FILE_ALLOW = 0x800,
    OPT_SECURITY_GIVEN = 0x1000,
    OPT_FASTCGI = 0x2000,
    OPT_NO_DESKTOP = 0x8000,
};

// Access levels as the security layer numbers them: allow 1, ask 2, throw 3, quit 4.
// File access packs read, write and execute levels in three nibbles.
struct SecurityLevels {
    uint8_t net = 0, library = 0, shell = 0;
    uint16_t file = 0;
};

struct OptionsRecord {
    uint32_t flags = OPT_QUIET;
    std::string program;
    int32_t script_index = 0;  // argument index of the script, or of a lone "--"; 0 when none
    std::string do_arg, hesk_url, server, boot_version;
    bool has_do_arg = false, has_hesk_url = false, has_server = false, has_boot_version = false;
    SecurityLevels security;  // levels given on the command line (flag OPT_SECURITY_GIVEN)
};

void parse_command_line(int argc, const char* const* argv, OptionsRecord& options);
// Sets net, library, shell and file access from a level word; false for any other word.
bool set_secure_level(const char* word, SecurityLevels& levels);
