/*
 * Turns source text into values, either as a script or as markup. For a script, load_script looks
 * for a header, makes it an object, checks its Needs, and then scans the rest from where the
 * header ended, since one scan state is carried through all steps. Values made on the way are kept
 * on the protect stack, and load_script puts the stack back to its starting depth before it
 * returns. Unmet needs and a missing header come back as error values for the caller to handle.
 * Markup takes a separate path that cuts the bytes at tags and uses no scan state.
 */
#include "runtime/load_script.h"

#include "runtime/boot.h"
#include "runtime/compare.h"
#include "runtime/components.h"
#include "runtime/context.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/scan.h"
#include "runtime/symbols.h"

namespace {

bool is_word_named(const Value& v, const char* name) { return v.type == T_WORD && symbol_is(word_symbol(v), name); }

Value* needs_error(const Value& what, const Value& version) {
    return build_error(ERR_NEEDS, &what, &version, nullptr);
}

Value make_header(ScanState& s, const uint8_t* text, uint32_t length) {
    Value block;
    // Reads up to the closing bracket of the header and leaves the cursor behind it, where
    // load_script goes on with the body.
    set_series(block, T_BLOCK, series_id(scan_block(s, ']')));
    Value header = make_header_object(block);
    // A header whose Content is true gets the whole source text there, header included; any other
    // value is left alone.
    if (Value* content = object_field(header, "Content"); content && content->type == T_LOGIC && as_logic(*content))
        set_string(content, text, length);
    return header;
}

}  // namespace

Value make_header_object(const Value block) {
    // This and the header saved below stay on the protect stack after the return, so the caller
    // must restore the depth, as load_script does.
    save_value(block);
    bind_global(value_at(block));
    const Value* standard = standard_field(1);
    // Without a standard header object the new one is made with no prototype.
    const FrameId prototype = standard && standard->type == T_OBJECT ? frame_of(*standard) : 0;
    // Scripts come from files, URLs and the network: loading one runs none of
    // its code, so its header is taken as data, as `construct` takes it.
    Value header = *make_object(&block, prototype, 0, OBJECT_CONSTRUCT);
    save_value(header);
    return header;
}

Value* check_needs(const Value& needs) {
    if (needs.type == T_WORD || needs.type == T_TUPLE) {
        // A lone word or tuple is wrapped in a block, so the loop below handles every form. The
        // recursion goes one level deep, because the second call gets a block.
        Series* one = make_block(&needs, 1);
        Value block;
        set_series(block, T_BLOCK, series_id(one));
        save_value(block);
        return check_needs(block);
    }
    if (needs.type != T_BLOCK) return unset_value;
    const Series* s = series_of(needs);
    // A word and a tuple after it are taken as a pair. In [1.2.0 Lumo 1.0.0 foo], 1.2.0 is
    // compared with the system version, Lumo with its own, and foo, having no version, asks for
    // nothing. The first need that fails ends the check.
    for (uint32_t i = index_of(needs); i < s->tail; i++) {
        const Value item = *block_at(s, i);
        const Value* next = i + 1 < s->tail ? block_at(s, i + 1) : nullptr;
        const bool versioned = next && next->type == T_TUPLE;
        if (item.type == T_TUPLE) {
            if (compare_values(*system_field(SYS_VERSION), item, false) < 0)
                return needs_error(*system_field(SYS_PRODUCT), item);
        } else if (item.type == T_WORD && is_word_named(item, "BASA")) {
            if (versioned && compare_values(*system_field(SYS_BASA), *next, false) < 0) return needs_error(item, *next);
        } else if (item.type == T_WORD && is_word_named(item, "Lumo")) {
            // This one must be present even when no version is asked for; its version is compared
            // only if its header gives a tuple.
            const Value* header = find_component_header(item);
            if (header->type != T_OBJECT) return needs_error(item, versioned ? *next : *none_value);
            const Value* version = object_field(*header, "Version");
            if (versioned && version && version->type == T_TUPLE && compare_values(*version, *next, false) < 0)
                return needs_error(item, *next);
        } else if (item.type == T_WORD && versioned) {
            if (compare_values(*system_field(SYS_VERSION), *next, false) < 0) return needs_error(item, *next);
        }
        if (versioned) i++;
    }
    return unset_value;
}

Value* load_script(const uint8_t* text, uint32_t length, Value* header, bool header_required, LoadRequest* request) {
    const LoadMode mode = request ? request->mode : LOAD_DEFAULT;
    const uint32_t depth = protect_depth();
    set_none(*header);
    ScanState s;
    init_scan_state(s, text, length);
    s.near_is_line = true;
    init_scan_stack();
    int found = 0;
    // The two modes without a header search leave found at 0, so header_required then gives the
    // error below.
    if (mode != LOAD_ONE_VALUE && mode != LOAD_NO_HEADER) found = find_script_header(s);
    if (found) {
        *header = make_header(s, text, length);
        save_value(*header);
        if (const Value* needs = object_field(*header, "Needs")) {
            Value* verdict = check_needs(*needs);
            if (verdict->type == T_ERROR) {
                restore_protect_depth(depth);
                return verdict;
            }
        }
    } else if (header_required) {
        restore_protect_depth(depth);
        return build_error(ERR_HEADER, nullptr, nullptr, nullptr);
    }
    if (mode == LOAD_ONE_VALUE) s.mode = SCAN_ONE_VALUE;
    if (mode == LOAD_HEADER_ONLY) {
        request->offset = static_cast<uint32_t>(s.cursor - text);
        set_series(*load_result, T_BLOCK, series_id(make_block(nullptr, 0)));
    } else {
        // A negative result from the header search also counts as found, and makes the scan stop
        // at a closing bracket instead of at the end of the text.
        scan_to_result(s, found < 0 ? ']' : 0);
        if (request) {
            const bool empty = series_length(*load_result) == 0;
            // Only a load of one value that did read something reports its end; 0 is answered
            // otherwise, also when no value was left.
            request->offset = mode == LOAD_ONE_VALUE && !empty ? static_cast<uint32_t>(s.cursor - text) : 0;
        }
    }
    restore_protect_depth(depth);
    return load_result;
}

namespace {

// A `<` before anything else, such as the space in `a < b`, stays part of the text.
bool starts_tag(uint8_t c) { return is_lex_word(c) || c == '/' || c == '?' || c == '!'; }

void append_text(Series* block, uint8_t type, const uint8_t* from, const uint8_t* to) {
    Value v;
    set_series(v, type, series_id(make_bytes(from, static_cast<uint32_t>(to - from))));
    append_value(block, v);
}

// The `>` that closes the tag opening at `p` (after its `<`), or null when the
// text ends first. Quoted parts are skipped; a comment runs to its `-->`.
const uint8_t* tag_end(const uint8_t* p, const uint8_t* end) {
    if (end - p >= 7 && std::memcmp(p, "!--", 3) == 0) {
        // Leaves p on the `>` of `-->`, which the loop below returns at once. If the comment is
        // never closed, p stays put and the text is searched like an ordinary tag.
        for (const uint8_t* q = p + 3; q + 3 <= end; q++)
            if (std::memcmp(q, "-->", 3) == 0) {
                p = q + 2;
                break;
            }
    }
    while (p < end) {
        // A `>` inside quotes does not close the tag, so `a title="x>y">` ends at its last
        // character. A quote left open means there is no end.
        if (*p == '"' || *p == '\'') {
            const uint8_t quote = *p++;
            while (p < end && *p != quote) p++;
            if (p == end) return nullptr;
        } else if (*p == '>') {
            return p;
        }
        p++;
    }
    return nullptr;
}

}  // namespace

// `a<b>c</b>` gives the string a, the tag b, the string c and the tag /b. `run` marks where text
// not yet stored begins; the tests of run against p keep empty strings out between adjoining tags.
Series* load_markup(const uint8_t* text, uint32_t length) {
    GcHold hold;
    Series* block = make_block(nullptr, 0);
    const uint8_t* end = text + length;
    const uint8_t* run = text;
    for (const uint8_t* p = text; p < end; p++) {
        // The bounds test comes before p[1] is read, so a `<` as the last byte is plain text.
        if (*p != '<' || p + 1 >= end || !starts_tag(p[1])) continue;
        const uint8_t* close = tag_end(p + 1, end);
        if (!close) {
            // For a tag that never closes, the text before it and all that follows its `<` become
            // two strings, and the split ends there.
            if (run < p) append_text(block, T_STRING, run, p);
            append_text(block, T_STRING, p + 1, end);
            return block;
        }
        if (run < p) append_text(block, T_STRING, run, p);
        append_text(block, T_TAG, p + 1, close);
        // The loop's own step then moves past the `>`, to where the next run begins.
        p = close;
        run = close + 1;
    }
    if (run < end) append_text(block, T_STRING, run, end);
    return block;
}
