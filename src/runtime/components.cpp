/*
 * Loads the component scripts, runs them and keeps a record of each in the system's components
 * block. load_components walks a table, lets an init predicate refuse a component, and passes the
 * rest to load_component, which obtains header and body from a pre-scanned image or from text,
 * then evaluates the body. A block returned by a body is stored in its record, and
 * run_component_blocks evaluates those blocks in record order, so loading has to come first. Load
 * failures end in fatal_error. Separately, read_cgi_environment copies web server variables into
 * the cgi options object.
 */
#include "runtime/components.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "boot_scripts.h"
#include "runtime/boot.h"
#include "runtime/catch_frame.h"
#include "runtime/compress.h"
#include "runtime/context.h"
#include "runtime/errors.h"
#include "runtime/eval.h"
#include "runtime/load_script.h"
#include "runtime/memory.h"
#include "runtime/native_provider.h"
#include "runtime/prescanned.h"
#include "runtime/scan.h"
#include "runtime/symbols.h"

extern char** environ;

namespace {

constexpr uint32_t COMPONENT_RECORD = 3;  // name word, header object, returned block

Series* components_block() {
    Value* components = system_field(SYS_COMPONENTS);
    // The next line dereferences the field, so this depends on fatal_error not returning.
    if (!components || components->type != T_BLOCK) fatal_error(FATAL_COMPONENTS_NOT_BLOCK);
    return series_of(*components);
}

bool field_is(const Value& header, const char* name, uint8_t type) {
    const Value* field = object_field(header, name);
    return field && field->type == type;
}

// The header object and the body of a script text; a syntax error, a
// missing header or an unmet Needs is fatal.
void load_component_text(const uint8_t* text, uint32_t length, Value& header, Value& body) {
    // A throw can leave the protect, argument and frame stacks deeper than they were here, so they
    // are put back before fatal_error runs.
    const CatchState saved = CatchState::save();
    try {
        body = *load_script(text, length, &header, true, nullptr);
    } catch (const ScriptError&) {
        saved.restore();
        fatal_error(FATAL_BAD_COMPONENT);
    }
    // Loading can also report failure by returning an error! value without throwing.
    if (body.type == T_ERROR) fatal_error(FATAL_BAD_COMPONENT);
}

// The same from the script's pre-scanned form: its header block, then its
// body, already bound to the global context.
void load_component_image(const ScriptImage& image, Value& header, Value& body) {
    const CatchState saved = CatchState::save();
    ImageReader r{image.data, image.data + image.size};
    try {
        // The reader moves forward through the image, so the header part must be read before the
        // body. Needs is checked in between, and a header without that field passes.
        header = make_header_object(*read_image_part(r));
        if (const Value* needs = object_field(header, "Needs"))
            if (check_needs(*needs)->type == T_ERROR) fatal_error(FATAL_BAD_COMPONENT);
        body = *read_image_part(r, PartWords::GLOBAL);
    } catch (const ScriptError&) {
        saved.restore();
        fatal_error(FATAL_BAD_COMPONENT);
    }
    release_image(r);
}

}  // namespace

// A missing field fails like one of the wrong type. load_component depends on this check, as it
// then dereferences the Name field without a test.
bool component_header_ok(const Value& header) {
    return field_is(header, "Title", T_STRING) && field_is(header, "Date", T_DATE) &&
           field_is(header, "Name", T_WORD) && field_is(header, "Version", T_TUPLE);
}

void load_component(const uint8_t* script, uint32_t size, const NativeEntry* natives, uint32_t native_count,
                    const ScriptImage* image) {
    const uint32_t depth = protect_depth();
    Series* components = components_block();
    const uint32_t record = components->tail;
    // The cells are reserved before loading, so the record keeps its place if the block grows
    // meanwhile: with a tail of 6 it owns cells 6 to 8. The third stays none unless the body
    // returns a block.
    for (uint32_t i = 0; i < COMPONENT_RECORD; i++) append_none(components);

    // The unpacked text is freed once scanned, so it must leave the protect
    // stack first: a later collection would mark its reused header.
    const uint32_t text_depth = protect_depth();
    Series* text = nullptr;
    Value header{}, body{};
    // A non-empty image wins over the script bytes. Otherwise bytes starting with VANTO, in any
    // letter case, are scanned as text, and all others are decompressed first. The size test keeps
    // the prefix comparison within a script shorter than 5 bytes.
    const bool bound = image && image->size;
    if (bound) {
        load_component_image(*image, header, body);
    } else if (size < 5 || str_nicmp(reinterpret_cast<const char*>(script), "VANTO", 5) != 0) {
        Series* packed = make_bytes(script, size);
        // Protects the packed bytes from collection while decompression allocates.
        save_series(packed);
        const CatchState saved = CatchState::save();
        try {
            text = decompress_script(packed);
        } catch (const ScriptError&) {
            saved.restore();
            fatal_error(FATAL_BAD_COMPONENT);
        }
        save_series(text);
        load_component_text(bytes_at(text, 0), text->tail, header, body);
    } else {
        load_component_text(script, size, header, body);
    }
    restore_protect_depth(text_depth);
    // Body and header are pushed only after the pop above, which would otherwise drop them too.
    save_value(body);
    save_value(header);
    if (text) free_series(text);
    if (!component_header_ok(header)) fatal_error(FATAL_BAD_COMPONENT);
    components = components_block();
    put_cell(components, record, *object_field(header, "Name"));
    put_cell(components, record + 1, header);

    // Must be set before the body runs, because the script's native specs are matched to this
    // table in order.
    native_binding = NativeBinding{natives, native_count, 0};
    Series* code = series_of(body);
    // An image body was already bound when it was read, so only scanned text is bound here.
    if (!bound) bind_global(block_at(code, std::min(index_of(body), code->tail)));
    *last_result = *do_block(code, index_of(body));
    const Value* result = last_result;
    // The components block is fetched again because the body has just run and may have changed the
    // system field.
    if (result->type == T_BLOCK) put_cell(components_block(), record + 2, *result);
    restore_protect_depth(depth);
}

const PackedScript* find_component_script(const char* name) {
    for (const PackedScript& p : component_scripts)
        if (std::strcmp(p.name, name) == 0) return &p;
    return nullptr;
}

void load_components(const ComponentRecord* table, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        const ComponentRecord& record = table[i];
        // An init in the table takes precedence over one provided by name. With neither, the
        // component loads; when init returns false it is skipped and gets no record.
        const ComponentInit init = record.init ? record.init : provided_component_init(record.name);
        if (init && !init()) continue;
        const PackedScript* script = find_component_script(record.name);
        if (!script) fatal_error(FATAL_BAD_COMPONENT);
        // The script's position also selects its image, so both arrays must keep the same order:
        // the script at index 3 uses component_images[3].
        load_component(script->data, script->size, record.natives, record.native_count,
                       &component_images[script - component_scripts]);
    }
}

void run_component_blocks() {
    Series* components = components_block();
    for (uint32_t i = 0; i + COMPONENT_RECORD <= components->tail; i += COMPONENT_RECORD) {
        // The cell is copied, and the block fetched again afterwards, because the evaluated code
        // may grow or replace it. Records added during the walk are therefore reached too.
        const Value returned = *block_at(components, i + 2);
        if (returned.type == T_BLOCK) do_block(series_of(returned), index_of(returned));
        components = components_block();
    }
}

Value* find_component_header(const Value& name) {
    Series* components = components_block();
    const uint32_t symbol = canonical_symbol(word_symbol(name));
    for (uint32_t i = 0; i + COMPONENT_RECORD <= components->tail; i += COMPONENT_RECORD) {
        Value* entry = block_at(components, i);
        // The type test passes over a reserved record whose name is still none. The result points
        // into the components block itself, so it should not be kept while that block can grow.
        if (entry->type == T_WORD && canonical_symbol(word_symbol(*entry)) == symbol) return entry + 1;
    }
    return none_value;
}

void read_cgi_environment() {
    static const char* const variables[] = {
        "SERVER_SOFTWARE", "SERVER_NAME", "GATEWAY_INTERFACE", "SERVER_PROTOCOL", "SERVER_PORT",
        "REQUEST_METHOD", "PATH_INFO", "PATH_TRANSLATED", "SCRIPT_NAME", "QUERY_STRING",
        "REMOTE_HOST", "REMOTE_ADDR", "AUTH_TYPE", "REMOTE_USER", "REMOTE_IDENT",
        "CONTENT_TYPE", "CONTENT_LENGTH"};
    const Value* cgi = object_field(*system_field(SYS_OPTIONS), "cgi");
    if (!cgi || cgi->type != T_OBJECT) return;
    const Value cgi_object = *cgi;
    // New strings are held only by locals until they are stored, so collection is held off until
    // the function returns.
    GcHold hold;
    for (uint32_t i = 0; i < std::size(variables); i++) {
        const char* value = std::getenv(variables[i]);
        // Fields are matched by position, so the cgi object must declare them in the order of the
        // list: QUERY_STRING, at index 9, goes to field 10. An unset variable leaves its field as
        // it was.
        Value* field = object_field(cgi_object, i + 1);
        if (value && field) set_series(*field, T_STRING, series_id(make_cstr(value)));
    }
    Value* others = object_field(cgi_object, "other-headers");
    if (!others || others->type != T_BLOCK) return;
    for (char** entry = environ; *entry; entry++) {
        if (std::strncmp(*entry, "HTTP_", 5) != 0) continue;
        // Splitting at the first equals sign keeps later ones in the value: HTTP_COOKIE=a=b gives
        // "HTTP_COOKIE" and "a=b". An empty value becomes none, so the block still alternates
        // names and values.
        const char* equals = std::strchr(*entry, '=');
        const size_t name_length = equals ? static_cast<size_t>(equals - *entry) : std::strlen(*entry);
        const char* value = equals ? equals + 1 : "";
        Value name, text;
        set_string(&name, *entry, static_cast<uint32_t>(name_length));
        append_value(series_of(*others), name);
        if (*value) set_string(&text, value, static_cast<uint32_t>(std::strlen(value)));
        else set_none(text);
        append_value(series_of(*others), text);
    }
}
