// The security policy: its levels, the path rules, and `secure`'s worker.
#include "host/security.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

#include "host/paths.h"
#include "host/security_prompt.h"
#include "runtime/boot.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/symbols.h"

// set_security prepares replacements for this and security_paths in locals and assigns both at its
// end, so an error on the way leaves the old policy in force.
SecurityPolicy security_policy;
// Order matters: of the rules that cover a path, the last one decides.
PathRules security_paths;

namespace {

struct LevelWord {
    const char* name;
    PolicyItem item;
    uint32_t value;  // a level, or a selector's bits
};

// Selector values are bit masks in which bit n stands for nibble n of a packed level, so "all" is
// 1 + 2 + 4 = 7.
const LevelWord security_level_table[] = {
    {"read", POLICY_SELECTOR, 1}, {"write", POLICY_SELECTOR, 2}, {"execute", POLICY_SELECTOR, 4},
    {"all", POLICY_SELECTOR, 7},  {"quit", POLICY_LEVEL, LEVEL_QUIT}, {"throw", POLICY_LEVEL, LEVEL_THROW},
    {"ask", POLICY_LEVEL, LEVEL_ASK}, {"allow", POLICY_LEVEL, LEVEL_ALLOW},
};

// Indexed by level number, with no word for 0. A higher number is stricter, which is what the max
// and less-than comparisons below rely on.
const char* const level_names[] = {nullptr, "allow", "ask", "throw", "quit"};

// The categories in the order the settings block shows them.
struct Category {
    const char* name;
    uint8_t SecurityPolicy::*level;
};
// The file setting is not in this table because it packs three levels, for read, write and
// execute, where these hold one.
const Category categories[] = {
    {"net", &SecurityPolicy::net},
    {"library", &SecurityPolicy::library},
    {"shell", &SecurityPolicy::shell},
    {"registry", &SecurityPolicy::registry},
};

// Nibble 0 is read, 1 is write and 2 is execute.
uint8_t nibble(uint16_t packed, int i) { return (packed >> (4 * i)) & 0xF; }

// Per nibble the stricter of two packed levels.
uint16_t stricter(uint16_t a, uint16_t b) {
    // For example, 0x113 and 0x121 give 0x123.
    uint16_t out = 0;
    for (int i = 0; i < 3; i++) out |= static_cast<uint16_t>(std::max(nibble(a, i), nibble(b, i)) << (4 * i));
    return out;
}

// Comparing the packed numbers whole would miss cases: 0x311 is greater than 0x222, yet its read
// and write levels are lower.
bool any_nibble_lower(uint16_t next, uint16_t old) {
    for (int i = 0; i < 3; i++)
        if (nibble(next, i) < nibble(old, i)) return true;
    return false;
}

bool covers(const std::string& rule, const std::string& path) {
    // The root needs its own case, since the test below looks for a slash right after the rule.
    // That test lets "/a/b" cover "/a/b/c" but not "/a/bc".
    if (rule == "/") return true;
    if (path.compare(0, rule.size(), rule) != 0) return false;
    return path.size() == rule.size() || path[rule.size()] == '/';
}

// The path with the links of its existing part resolved; what does not exist
// yet is appended to that as written. A link whose target does not exist
// is followed too: writing through it creates that target.
std::string resolve_existing(const std::string& path) {
    // head is the part still to be resolved and rest the missing names cut off its end. With /a
    // linking to /b and nothing named new in it, /a/new/f moves "f" and then "new" into rest,
    // resolves /a to /b and returns /b/new/f.
    std::string head = path;
    std::string rest;
    for (int links = 0;;) {
        if (char* real = realpath(head.c_str(), nullptr)) {
            std::string out = real;
            free(real);
            if (!rest.empty()) out += (out == "/" ? "" : "/") + rest;
            return out;
        }
        const size_t slash = head.find_last_of('/');
        if (slash == std::string::npos || head == "/") return path;
        const std::string parent = slash == 0 ? "/" : head.substr(0, slash);
        char target[PATH_MAX];
        // The limit of 40 links ends a cycle such as a to b to a; past it the name is handled like
        // a missing one. readlink writes no terminator, so the string below is built from the
        // length n.
        const ssize_t n = links < 40 ? readlink(head.c_str(), target, sizeof target - 1) : -1;
        if (n > 0) {
            links++;
            const std::string to(target, static_cast<size_t>(n));
            // A relative target counts from the folder of the link: /a/l pointing to x becomes
            // /a/x. rest stays as it is, because those names still follow the new head.
            head = to[0] == '/' ? to : (parent == "/" ? "" : parent) + "/" + to;
            continue;
        }
        rest = rest.empty() ? head.substr(slash + 1) : head.substr(slash + 1) + "/" + rest;
        head = parent;
    }
}

// A path as the rules hold it: absolute, cleaned, no trailing slash but for the root.
std::string rule_form(std::string path) {
    // A kept slash would break covers: with the rule "/a/" the character it checks in "/a/b" is
    // "b", not a slash.
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool is_word(const Value& v, const char* name) { return v.type == T_WORD && symbol_is(word_symbol(v), name); }

Value word_value(const char* name) {
    Value w;
    make_word_cell(w, intern_symbol(name));
    return w;
}

// A settings value: a level word in all three nibbles, or a block of level
// and selector pairs, each setting the selected nibbles.
uint16_t policy_value_level(const Value& v) {
    uint32_t out = 0;
    if (v.type == T_WORD) {
        if (parse_security_policy(&v, 1, out) != POLICY_LEVEL) raise_error_arg(ERR_INVALID_ARG, v);
        return static_cast<uint16_t>(out);
    }
    if (v.type != T_BLOCK) raise_error_arg(ERR_INVALID_ARG, v);
    const Series* s = series_of(v);
    uint16_t level = 0;
    for (uint32_t i = index_of(v); i < s->tail; i += 2) {
        const Value* item = block_at(s, i);
        uint32_t packed = 0, bits = 0;
        const PolicyItem first = parse_security_policy(item, s->tail - i, packed);
        if (first != POLICY_LEVEL) raise_error_arg(ERR_INVALID_ARG, *item);
        // The reduced count makes the parser report a missing selector without reading past the
        // end of the block.
        const PolicyItem second = parse_security_policy(item + 1, s->tail - i - 1, bits);
        // On POLICY_ERROR the out parameter carries an error code, not selector bits. A missing
        // selector is raised without an argument, as there is no item to show.
        if (second == POLICY_ERROR && bits == ERR_NO_OP_ARG) raise_error(ERR_NO_OP_ARG);
        if (second != POLICY_SELECTOR) raise_error_arg(ERR_INVALID_ARG, item[1]);
        for (int n = 0; n < 3; n++) {
            if (!(bits >> n & 1)) continue;
            // The selected nibble is replaced and the others are kept: [allow all ask write] goes
            // from 0x111 to 0x121.
            level = static_cast<uint16_t>((level & ~(0xF << (4 * n))) | (packed & (0xF << (4 * n))));
        }
    }
    // Nibbles that no pair selected are still 0, which merge_security_level reads as "keep the old
    // level".
    return level;
}

// The level an access to an absolute, cleaned path meets: per nibble the
// stricter of the path as written and the path with its links resolved, each
// against rules resolved alike.
uint16_t access_level(const std::string& lexical, uint16_t file_default, const PathRules& rules) {
    // Without rules for paths every path has the default, wherever its links lead.
    if (rules.empty()) return file_default;
    // Both views are needed. If /w is allowed and /w/l links into a folder set to quit, the
    // written path alone would give allow; the resolved one brings in quit.
    const uint16_t written = file_level_for_path(lexical, file_default, rules);
    // Links are resolved on a copy at each access, so the stored rules keep the paths as given and
    // a link changed in the meantime is noticed.
    PathRules resolved_rules = rules;
    for (PathRule& rule : resolved_rules) rule.path = resolve_existing(rule.path);
    return stricter(written, file_level_for_path(resolve_existing(lexical), file_default, resolved_rules));
}

bool lowers_any_category(const SecurityPolicy& next) {
    for (const Category& c : categories)
        if (next.*c.level < security_policy.*c.level) return true;
    return false;
}

}  // namespace

void init_security(const SecurityLevels& given) {
    security_policy = SecurityPolicy{};
    security_paths.clear();
    // A level of 0 means none was given, and the default stays.
    if (given.net) security_policy.net = given.net;
    if (given.library) security_policy.library = given.library;
    if (given.shell) security_policy.shell = given.shell;
    if (given.file) security_policy.file = given.file;
}

// Replaces the default alone; path rules remain and still decide for the paths they cover.
void allow_all_files() { security_policy.file = FILE_ALLOW_ALL; }

void allow_everything() {
    security_policy = SecurityPolicy{};
    security_paths.clear();
}

// A zero nibble in next keeps the old one: 0x111 merged with 0x020 gives 0x121.
uint16_t merge_security_level(uint16_t old, uint16_t next) {
    uint16_t out = old;
    for (int i = 0; i < 3; i++) {
        const uint16_t mask = static_cast<uint16_t>(0xF << (4 * i));
        if (next & mask) out = static_cast<uint16_t>((out & ~mask) | (next & mask));
    }
    return out;
}

// The last match wins, not the longest. With /a at quit followed by /a/b at allow, /a/b/c is
// allowed; in the opposite order it meets quit.
uint16_t file_level_for_path(const std::string& path, uint16_t file_default, const PathRules& rules) {
    uint16_t level = file_default;
    for (const PathRule& rule : rules)
        if (covers(rule.path, path)) level = rule.level;
    return level;
}

uint16_t file_access_level(const std::string& path) {
    const std::string lexical = rule_form(resolve_file_path(*none_value, file_value(path)));
    return access_level(lexical, security_policy.file, security_paths);
}

bool lowers_security(uint16_t new_default, const PathRules& new_rules) {
    if (any_nibble_lower(new_default, security_policy.file)) return true;
    // Each rule's path is met as an access meets it, links followed: a rule
    // for a link inside an allowed folder opens where the link leads.
    const PathRules* lists[] = {&new_rules, &security_paths};
    // The old rules are walked too, because dropping one can open a path that no new rule
    // mentions: with the default at allow, removing a quit rule for /a lowers /a from quit to
    // allow.
    for (const PathRules* list : lists) {
        for (const PathRule& rule : *list) {
            const uint16_t next = access_level(rule.path, new_default, new_rules);
            const uint16_t now = access_level(rule.path, security_policy.file, security_paths);
            if (any_nibble_lower(next, now)) return true;
        }
    }
    return false;
}

// The return value tells what out holds: a packed level, selector bits or, with POLICY_ERROR, an
// error code.
PolicyItem parse_security_policy(const Value* cursor, uint32_t remaining, uint32_t& out) {
    // The count is tested first, so the cursor is not read when nothing remains.
    if (remaining == 0 || cursor->type == T_END) {
        out = ERR_NO_OP_ARG;
        return POLICY_ERROR;
    }
    if (cursor->type == T_WORD) {
        for (const LevelWord& w : security_level_table) {
            if (!symbol_is(word_symbol(*cursor), w.name)) continue;
            out = w.item == POLICY_LEVEL ? packed_level(static_cast<uint8_t>(w.value)) : w.value;
            return w.item;
        }
    }
    out = ERR_INVALID_ARG;
    return POLICY_ERROR;
}

Value security_level_value(uint16_t packed) {
    const uint8_t r = nibble(packed, 0), w = nibble(packed, 1), x = nibble(packed, 2);
    auto name = [](uint8_t level) { return level_names[level >= 1 && level <= 4 ? level : 1]; };
    // Three equal levels shrink to one word; 0x121 becomes [allow read ask write allow execute].
    // policy_value_level accepts both shapes.
    if (r == w && w == x) return word_value(name(r));
    Series* block = make_block(nullptr, 6);
    const char* selectors[] = {"read", "write", "execute"};
    for (int i = 0; i < 3; i++) {
        append_value(block, word_value(name(nibble(packed, i))));
        append_value(block, word_value(selectors[i]));
    }
    Value v;
    set_series(v, T_BLOCK, series_id(block));
    return v;
}

Value security_settings_block() {
    const uint32_t depth = protect_depth();
    // Ten cells hold the four categories and the file default as pairs, and each path rule adds
    // two more.
    Series* block = make_block(nullptr, 10 + 2 * static_cast<uint32_t>(security_paths.size()));
    // The block is reachable only from this function while further words, files and blocks are
    // made, so it stays protected until the depth is restored.
    save_series(block);
    for (const Category& c : categories) {
        append_value(block, word_value(c.name));
        append_value(block, word_value(level_names[security_policy.*c.level]));
    }
    // The file default has to precede the path rules: set_security clears the rules gathered so
    // far when it meets "file", so a block in this order can be passed back to it intact.
    append_value(block, word_value("file"));
    append_value(block, security_level_value(security_policy.file));
    for (const PathRule& rule : security_paths) {
        append_value(block, file_value(rule.path));
        append_value(block, security_level_value(rule.level));
    }
    restore_protect_depth(depth);
    Value v;
    set_series(v, T_BLOCK, series_id(block));
    return v;
}

Value set_security(const Value& policy) {
    // Settings the policy doesn't name keep their level through this copy. Path rules differ: the
    // list starts empty and replaces the old one.
    SecurityPolicy next = security_policy;
    PathRules rules;
    bool query = false;

    if (policy.type == T_WORD) {
        uint32_t packed = 0;
        if (is_word(policy, "query")) {
            query = true;
        } else if (is_word(policy, "none")) {
            // Library, shell and registry keep their levels here, as they do for a single level
            // word.
            next.net = LEVEL_ALLOW;
            next.file = FILE_ALLOW_ALL;
        } else if (parse_security_policy(&policy, 1, packed) == POLICY_LEVEL) {
            next.net = read_level(static_cast<uint16_t>(packed));
            next.file = static_cast<uint16_t>(packed);
        } else {
            raise_error_arg(ERR_INVALID_ARG, policy);
        }
    } else if (policy.type == T_BLOCK) {
        const Series* s = series_of(policy);
        const uint32_t start = index_of(policy);
        // An odd count means a key without a value, and the error shows the last item.
        if (units_left(s, start) % 2) raise_error_arg(ERR_INVALID_ARG, *block_at(s, s->tail - 1));
        for (uint32_t i = start; i + 1 < s->tail; i += 2) {
            const Value key = *block_at(s, i);
            const uint16_t level = policy_value_level(*block_at(s, i + 1));
            bool done = false;
            for (const Category& c : categories) {
                if (!is_word(key, c.name)) continue;
                // A value that names no read level leaves the category as it was.
                if (read_level(level)) next.*c.level = read_level(level);
                done = true;
            }
            if (done) continue;
            if (is_word(key, "file")) {
                next.file = merge_security_level(next.file, level);
                rules.clear();
            } else if (key.type == T_FILE) {
                const std::string path = rule_form(resolve_file_path(*none_value, key));
                // Levels the entry leaves out come from what the path has under the entries before
                // it. With the default 0x111, %/a [ask write] gives 0x121, and a following %/a/b
                // [quit read] gives 0x124.
                rules.push_back(PathRule{path, merge_security_level(file_level_for_path(path, next.file, rules), level)});
            } else {
                raise_error_arg(ERR_INVALID_ARG, key);
            }
        }
    } else {
        raise_error_arg(ERR_INVALID_ARG, policy);
    }

    // Taken before anything is assigned, since the answer is the settings as they were, for a
    // query and for a change alike.
    const Value before = security_settings_block();
    if (query) return before;
    // Just a lowering needs consent; equal or stricter settings are applied without a question.
    if (lowers_any_category(next) || lowers_security(next.file, rules)) {
        // Nothing allocates while the question is open.
        GcHold hold;
        // With nobody to answer, the program quits and the lower level is not granted.
        if (!someone_to_ask()) quit_program(boot_text_value(3));
        const AskAnswer answer = ask_dialog(boot_text(2));
        // Raised ahead of the assignments below, so a refusal leaves policy and rules unchanged.
        if (answer == ASK_NO) raise_error(ERR_NEW_LEVEL);
        if (answer == ASK_QUIT) quit_asked();
    }
    security_policy = next;
    security_paths = std::move(rules);
    return before;
}
