/*
 * Turns the argument vector into an OptionsRecord in one pass from left to right. Long names are
 * looked up in a table that holds their flags and, for some, the members that receive the next
 * argument; a few that touch security or the script are handled before the table. Letters after a
 * single dash can be bundled. Later arguments act on what earlier ones left, so order matters. The
 * pass ends at the script, whose index is stored so that what follows is left to it.
 */
#include "runtime/options.h"

#include <strings.h>

#include <cstring>

namespace {

// `value` and `given` are either both set or both null: the parser tests only `value` before it
// writes through both.
struct LongOption {
    const char* name;
    uint32_t flags;
    std::string OptionsRecord::*value;  // option that takes the next argument
    bool OptionsRecord::*given;
};

// Names stand without dashes and match in either case. The lookup keeps the last match, so a name
// must appear only once.
const LongOption long_options[] = {
    {"nowindow", OPT_NO_WINDOW, nullptr, nullptr},
    {"quiet", OPT_QUIET, nullptr, nullptr},
    {"cgi", OPT_CGI | OPT_QUIET | OPT_NO_WINDOW, nullptr, nullptr},
    {"trace", OPT_TRACE, nullptr, nullptr},
    {"do", 0, &OptionsRecord::do_arg, &OptionsRecord::has_do_arg},
    {"hesk", 0, &OptionsRecord::hesk_url, &OptionsRecord::has_hesk_url},
    {"server", 0, &OptionsRecord::server, &OptionsRecord::has_server},
    {"version", 0, &OptionsRecord::boot_version, &OptionsRecord::has_boot_version},
    {"noinstall", OPT_NO_INSTALL, nullptr, nullptr},
    {"no-install", OPT_NO_INSTALL, nullptr, nullptr},
    {"reinstall", OPT_REINSTALL, nullptr, nullptr},
    {"uninstall", OPT_UNINSTALL, nullptr, nullptr},
    {"no-restart", OPT_NO_RESTART, nullptr, nullptr},
    {"nolumotop", OPT_NO_DESKTOP, nullptr, nullptr},
};

// Repeats the level in three hexadecimal digits: 2 becomes 0x222.
constexpr uint16_t file_level(uint8_t level) { return static_cast<uint16_t>(level * 0x111); }

}  // namespace

// A level is the word's position plus one: allow 1, ask 2, throw 3, quit 4. An unknown word
// answers false and leaves `levels` untouched.
bool set_secure_level(const char* word, SecurityLevels& levels) {
    static const char* const names[] = {"allow", "ask", "throw", "quit"};
    for (uint8_t i = 0; i < 4; i++) {
        if (strcasecmp(word, names[i]) != 0) continue;
        const uint8_t level = i + 1;
        levels.net = levels.library = levels.shell = level;
        levels.file = file_level(level);
        return true;
    }
    return false;
}

void parse_command_line(int argc, const char* const* argv, OptionsRecord& o) {
    // Everything is reset first, so nothing from an earlier parse survives.
    o = OptionsRecord{};
    if (argc > 0) o.program = argv[0];
    bool locked = false;  // -l: later -s and --secure have no effect
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (arg[0] == '-' && arg[1] == '-') {
            const char* name = arg + 2;
            if (*name == 0) {
                // "--" alone: no script; what follows is never read as an option.
                o.script_index = i;
                break;
            }
            if (strcasecmp(name, "secure") == 0) {
                if (i + 1 >= argc) break;
                // The level is consumed even when locked; otherwise `-l --secure ask` would take
                // ask for the script.
                const char* level = argv[++i];
                if (locked) continue;
                SecurityLevels levels = o.security;
                // A typo asks for the usage text and never loosens the default policy.
                if (set_secure_level(level, levels)) {
                    o.security = levels;
                    o.flags |= OPT_SECURITY_GIVEN;
                } else {
                    o.flags |= OPT_HELP;
                }
                continue;
            }
            if (strcasecmp(name, "secure-cmd") == 0) {
                // Level 2 is ask; the net and file levels stay as they are.
                o.security.shell = o.security.library = 2;
                continue;
            }
            if (strcasecmp(name, "script") == 0) {
                // Takes the next argument as the script even when it starts with a dash. Parsing
                // ends here either way.
                if (i + 1 < argc) o.script_index = i + 1;
                break;
            }
            const LongOption* found = nullptr;
            for (const LongOption& opt : long_options)
                if (strcasecmp(name, opt.name) == 0) found = &opt;
            if (!found) {
                // A name that begins with a carriage return is passed over rather than counted as
                // unknown.
                if (*name != '\r') o.flags |= OPT_HELP;
                continue;
            }
            o.flags |= found->flags;
            if (found->value) {
                // An option at the very end without its argument leaves its `given` member false.
                if (i + 1 >= argc) continue;
                o.*(found->value) = argv[++i];
                o.*(found->given) = true;
            }
        } else if (arg[0] == '-' && arg[1] != 0) {
            // Each letter acts by itself, so `-qw` equals `-q -w`; an unknown letter asks for the
            // usage text, and the rest are still read.
            for (const char* p = arg + 1; *p; p++) {
                switch (*p) {
                case 'w': o.flags |= OPT_NO_WINDOW; break;
                case 'c': o.flags |= OPT_CGI | OPT_QUIET | OPT_NO_WINDOW; break;
                case 'q': o.flags |= OPT_QUIET; break;
                case 't': o.flags |= OPT_TRACE; break;
                case 'i': o.flags |= OPT_NO_INSTALL; break;
                case 'u': o.flags |= OPT_UNINSTALL; break;
                case 'v': o.flags |= OPT_NO_DESKTOP; break;
                case 'l': locked = true; break;
                case 's':
                    if (!locked) {
                        // Level 1 is allow, here for net and files; shell and library keep their
                        // levels.
                        o.security.net = 1;
                        o.security.file = file_level(1);
                        o.flags |= OPT_SECURITY_GIVEN;
                    }
                    break;
                case '\r': break;
                default: o.flags |= OPT_HELP; break;
                }
            }
        } else if (arg[0] == '+' && arg[1] != 0) {
            // Only the first letter after the plus counts, and an unknown one is ignored.
            switch (arg[1]) {
            case 'i': o.flags |= OPT_REINSTALL; break;
            // Undoes an earlier -q, or the quiet part of an earlier -c: `-c +q` is not quiet, but
            // `+q -c` is.
            case 'q': o.flags &= ~OPT_QUIET; break;
            case 's':
                o.security.net = 2;
                o.security.file = file_level(2);
                o.flags |= OPT_SECURITY_GIVEN;
                break;
            default: break;
            }
        } else {
            // Reached by any argument without an option prefix, a lone "-" or "+" included.
            o.script_index = i;
            break;
        }
    }
}
