// A catalogue of errors built in C++ with the structure of system/error (an
// object of category objects: code, type, then one template per message, in
// numbering order) and the error prototype of system/standard/error, for the
// tests until the boot block provides the real ones (same texts as the boot section).
#pragma once
#include <cstring>
#include <initializer_list>
#include <vector>

#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/symbols.h"

namespace fixture {

// A template is a list of parts: "arg1" is a word, ":arg1" a get-word, any
// other part a string; a single part that is not an argument is a string template.
struct Message {
    // Becomes the name of the message's field in its category object.
    const char* id;
    std::vector<const char*> parts;
    // When true the template is a block, even for a single part: no-loop gives a block of one
    // string. When false it is parts[0] alone as a string, as for past-end.
    bool block = true;
};

// An error's number is the category's base plus the position of its message. In script, past-end
// is at position 15 counted from 0, so it is 300 + 15 = 315. Adding or removing a message in the
// middle renumbers the ones after it.
struct Category {
    const char* name;
    // Stored in the category object's code field.
    int base;
    const char* title;  // null: the reserved slot, which holds none
    std::vector<Message> messages;
};

// The table is built on the first call and lives until the program ends, so the name pointers that
// make_catalogue collects from it stay valid. The categories stand in steps of 100, so the
// position of a category is its base divided by 100. The resv700 entry has no messages but keeps
// user at position 8 and internal at 9.
inline const std::vector<Category>& categories() {
    static const std::vector<Category> table = {
        {"throw", 0, "Throw Error", {
            {"no-loop", {"Nothing to break"}},
            {"no-function", {"Return or exit not in function"}},
            {"no-catch", {"No catch for throw:", ":arg1"}},
        }},
        {"note", 100, "Note", {
            {"no-load", {"Cannot load: ", ":arg1"}},
            {"exited", {"Exit occurred"}},
        }},
        {"syntax", 200, "Syntax Error", {
            {"invalid", {"Invalid", ":arg1", "--", ":arg2"}},
            {"missing", {"Missing", ":arg2", "at", ":arg1"}},
            {"header", {"Script is missing a VANTO header"}, false},
        }},
        {"script", 300, "Script Error", {
            {"no-value", {":arg1", "has no value"}},
            {"need-value", {":arg1", "needs a value"}},
            {"no-arg", {":arg1", "is missing its", ":arg2", "argument"}},
            {"expect-arg", {":arg1", "expected", ":arg2", "argument of type:", ":arg3"}},
            {"expect-set", {"Expected one of:", ":arg1", "- not:", ":arg2"}},
            {"invalid-arg", {"Invalid argument:", ":arg1"}},
            {"invalid-op", {"Invalid operator:", ":arg1"}},
            {"no-op-arg", {"Operator is missing an argument"}, false},
            {"no-return", {"Block did not return a value"}, false},
            {"not-defined", {":arg1", "word has no context"}},
            {"no-refine", {":arg1", "has no refinement called", ":arg2"}},
            {"invalid-path", {"Invalid path value:", ":arg1"}},
            {"cannot-use", {"Cannot use", ":arg1", "on", ":arg2", "value"}},
            {"already-used", {"Alias word is already in use:", ":arg1"}},
            {"out-of-range", {"Value out of range:", ":arg1"}},
            {"past-end", {"Out of range or past end"}, false},
            {"no-memory", {"Not enough memory"}, false},
            {"block-lines", {"Lines must be given as a block of values"}, false},
            {"invalid-part", {"Invalid /part count:", ":arg1"}},
            {"wrong-denom", {"Money values are of different denominations"}, false},
            {"else-gone", {"else is obsolete. Use the EITHER function"}, false},
            {"bad-press", {"Invalid compressed data - problem:", ":arg1"}},
            {"bad-prompt", {"Error in the console prompt"}, false},
            {"bad-port-action", {"Cannot use", ":arg1", "on this type port"}},
            {"needs", {"This script needs", ":arg1", ":arg2", "or better to run correctly"}},
            {"locked-word", {"Word", ":arg1", "is protected, cannot modify"}},
            {"too-many-refines", {"Too many refinements"}},
            {"dup-vars", {"Duplicate function value:", ":arg1"}},
            {"feature-na", {"Feature not available in this VANTO"}},
            {"bad-bad", {":arg1", "error:", ":arg2"}},
            {"limit-hit", {"Internal limit reached:", ":arg1"}},
            {"call-fail", {"External process failed:", ":arg1"}},
            {"face-error", {"Invalid graphics face object"}, false},
            {"face-reused", {"Face object reused (in more than one pane):", ":arg1"}},
            {"bad-refine", {"Incompatible refinement:", ":arg1"}},
        }},
        {"math", 400, "Math Error", {
            {"zero-divide", {"Attempt to divide by zero"}, false},
            {"overflow", {"Math or number overflow"}, false},
            {"positive", {"Positive number required"}, false},
        }},
        {"access", 500, "Access Error", {
            {"cannot-open", {"Cannot open", ":arg1"}},
            {"not-open", {":arg1", ":arg2", "not open"}},
            {"already-open", {"Port", ":arg1", "already open"}},
            {"already-closed", {"Port", ":arg1", "already closed"}},
            {"read-error", {"Error reading", ":arg1"}},
            {"invalid-spec", {"Invalid port spec:", ":arg1"}},
            {"socket-open", {"Error opening socket", ":arg1"}},
            {"no-connect", {"Cannot connect to", ":arg1"}},
            {"no-delete", {"Cannot delete", ":arg1"}},
            {"no-rename", {"Cannot rename", ":arg1"}},
            {"no-make-dir", {"Cannot make directory", ":arg1"}},
            {"protocol", {"Protocol error", ":arg1"}},
            {"timeout", {"Network timeout"}, false},
            {"new-level", {"Attempt to change security level to"}, false},
            {"security", {"VANTO - Security Violation:", ":arg1"}},
            {"invalid-path", {"Bad file path:", ":arg1"}},
            {"bad-image", {"Invalid image format"}, false},
            {"would-block", {"Operation would block"}, false},
            {"serial-timeout", {"Serial port timeout"}, false},
            {"write-error", {"Error writing to port"}, false},
            {"not-open-lib", {"Required library not open"}, false},
        }},
        {"olvar", 600, "Olvar Error", {
            {"fmt-too-short", {"Format is too short"}, false},
            {"fmt-no-struct-size", {"Missing size for struct format:", ":arg1"}},
            {"fmt-no-struct-align", {"Missing alignment for struct format:", ":arg1"}},
            {"fmt-bad-word", {"Invalid word in format:", ":arg1"}},
            {"fmt-type-mismatch", {"Type mismatch in format:", ":arg1"}},
            {"fmt-size-mismatch", {"Size mismatch in format:", ":arg1"}},
            {"dll-arg-count", {"Wrong number of arguments for the routine"}, false},
            {"empty-command", {"Empty command"}, false},
            {"db-not-open", {"Database is not open"}, false},
            {"db-too-many", {"Too many open databases"}, false},
            {"cant-free", {"Cannot free", ":arg1"}},
            {"nothing-to-free", {"Nothing to free"}, false},
            {"ssl-error", {"SSL Error:", ":arg1"}},
        }},
        {"resv700", 700, nullptr, {}},
        {"user", 800, "User Error", {
            {"message", {"arg1"}},
        }},
        {"internal", 900, "Internal Error", {
            {"bad-path", {"Bad path:", "arg1"}},
            {"not-here", {"arg1", "not supported on your system"}},
            {"stack-overflow", {"Stack overflow"}},
            {"globals-full", {"No more global variable space"}},
            {"bad-internal", {"Invalid use of internal function"}},
        }},
    };
    return table;
}

// Accepts exactly arg1, arg2 and arg3, with or without one leading colon. Text that merely
// contains such a name is a plain string part: "argument of type:" does not match.
inline bool is_argument(const char* part) {
    if (*part == ':') part++;
    return std::strcmp(part, "arg1") == 0 || std::strcmp(part, "arg2") == 0 || std::strcmp(part, "arg3") == 0;
}

// An object frame with `self` and the named fields, values unset.
inline FrameId make_fields(std::initializer_list<const char*> names, const std::vector<const char*>& more = {}) {
    // self takes slot 0, so the named fields start at 1. Fields from names come before those from
    // more, which lets a caller put fixed fields ahead of a list worked out at run time.
    std::vector<const char*> all{"self"};
    all.insert(all.end(), names.begin(), names.end());
    all.insert(all.end(), more.begin(), more.end());
    const FrameId f = make_frame(0, static_cast<uint32_t>(all.size()), false);
    for (uint32_t i = 0; i < all.size(); i++) {
        const uint32_t symbol = intern_symbol(all[i]);
        Value* e = block_at(frame_words(f), i);
        // The cell carries the symbol as spelled and its canonical symbol too. It serves as a
        // field name in the frame's word list and is flagged as unbound.
        set_cell(*e, T_WORD, symbol, 0, canonical_symbol(symbol));
        e->flags = FLAG_UNBOUND;
    }
    // self refers to the very frame it sits in, so the object can be reached from its own fields.
    set_object(*block_at(frame_values(f), 0), f);
    return f;
}

// Turns one table entry into the value stored in the catalogue. For invalid in the syntax category
// the block is "Invalid", :arg1, "--", :arg2, that is, strings and get-words in turn. The new
// series hang from locals until the caller stores the result, so the call belongs under a hold
// such as the one in make_catalogue.
inline Value make_template(const Message& m) {
    Value t;
    if (!m.block) {
        // Uses just the first part, so a message with block set to false needs exactly one.
        set_series(t, T_STRING, series_id(make_cstr(m.parts[0])));
        return t;
    }
    Series* block = make_block(nullptr, static_cast<uint32_t>(m.parts.size()));
    for (const char* part : m.parts) {
        Value v;
        if (is_argument(part)) {
            const bool get = *part == ':';
            // The colon is dropped before interning, so arg1 and :arg1 share one symbol. Changing
            // the type afterwards turns the finished word cell into a get-word.
            make_word_cell(v, intern_symbol(get ? part + 1 : part));
            if (get) v.type = T_GET_WORD;
        } else {
            set_series(v, T_STRING, series_id(make_cstr(part)));
        }
        append_value(block, v);
    }
    set_series(t, T_BLOCK, series_id(block));
    return t;
}

// Builds the outer object first, then one object for each category, and links each into its slot
// once it is filled. The hold covers the whole build, because an unfinished category object is
// known just by a local frame id until it is linked.
inline FrameId make_catalogue() {
    GcHold hold;
    std::vector<const char*> names;
    for (const Category& c : categories()) names.push_back(c.name);
    const FrameId catalogue = make_fields({}, names);
    // The object's body starts with the reminder that the numbering is the order.
    Series* body = make_block(nullptr, 1);
    Value note;
    set_series(note, T_STRING, series_id(make_cstr("Must be kept in the same order as the C-code")));
    append_value(body, note);
    // Replaces the self value that make_fields stored with one that also carries the body.
    set_object(*block_at(frame_values(catalogue), 0), catalogue, series_id(body));
    // Starts at 1 because slot 0 is self. Categories then fall at base / 100 + 1, so script, with
    // base 300, is in slot 4.
    uint32_t i = 1;
    for (const Category& c : categories()) {
        // The index advances before the title is tested, so a reserved category still uses up its
        // slot and the ones after it keep their places.
        Value* slot = block_at(frame_values(catalogue), i++);
        if (!c.title) {
            set_none(*slot);
            continue;
        }
        std::vector<const char*> ids;
        for (const Message& m : c.messages) ids.push_back(m.id);
        // code and type must precede the message fields, since the values are written by the
        // CATEGORY_ indexes below. With self in front, the first message is the fourth field.
        const FrameId f = make_fields({"code", "type"}, ids);
        Value* values = block_data(frame_values(f));
        set_integer(values[CATEGORY_CODE], c.base);
        set_series(values[CATEGORY_TYPE], T_STRING, series_id(make_cstr(c.title)));
        // Messages are stored in table order next to each other, which is what makes an offset
        // from the first message equal the error's offset from the base.
        for (uint32_t k = 0; k < c.messages.size(); k++)
            values[CATEGORY_FIRST_MESSAGE + k] = make_template(c.messages[k]);
        set_object(*slot, f);
    }
    return catalogue;
}

inline FrameId make_error_prototype() {
    GcHold hold;
    // With self this makes nine fields: code is slot 1 and arg1 is slot 4. make_throw_value in
    // eval_world.h writes to the same slots by number, so a change of order here has to be matched
    // there.
    const FrameId f = make_fields({"code", "type", "id", "arg1", "arg2", "arg3", "near", "where"});
    Value* values = block_data(frame_values(f));
    // The three argument fields are left unset, while the other named fields become none.
    for (uint32_t i : {ERROR_CODE, ERROR_TYPE, ERROR_ID, ERROR_NEAR, ERROR_WHERE}) set_none(values[i]);
    return f;
}

// Memory and the symbol table must be ready before this is called, because both builders allocate
// series and intern names before init_error_system receives their frames.
inline void install_error_catalogue() { init_error_system(make_catalogue(), make_error_prototype()); }

}  // namespace fixture
