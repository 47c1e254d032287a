// Build-time pre-scanner: runs the program's own scanner over the packed boot
// block and component scripts and writes their pre-scanned forms into
// OUT_DIR/boot_images.cpp, which everything but this tool links. Each form is
// read back and compared with the scan before it is written; a script whose
// scan holds what a form cannot keep is left to be loaded from its text.
//
// Usage: prescan OUT_DIR
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "boot_scripts.h"
#include "platform/interp_thread.h"
#include "runtime/boot.h"
#include "runtime/catch_frame.h"
#include "runtime/compress.h"
#include "runtime/context.h"
#include "runtime/memory.h"
#include "runtime/prescanned.h"
#include "runtime/scan.h"
#include "runtime/symbols.h"

extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

// Whether two scanned values are the same but for the ids of their series.
bool same_scan(const Value& a, const Value& b) {
    if (a.type != b.type || a.flags != b.flags || a.marks != b.marks || a.w3 != b.w3) return false;
    if (!is_series_type(a.type)) return a.w1 == b.w1 && a.w2 == b.w2;
    const Series* x = series_of(a);
    const Series* y = series_of(b);
    if (index_of(a) != index_of(b) || x->tail != y->tail || x->width != y->width ||
        (x->flags & ~SERIES_AGE_FLAGS) != (y->flags & ~SERIES_AGE_FLAGS))
        return false;
    if (!is_block_type(a.type)) return std::memcmp(x->data, y->data, uint64_t{x->tail} * x->width) == 0;
    for (uint32_t i = 0; i <= x->tail; i++)
        if (!same_scan(*block_at(x, i), *block_at(y, i))) return false;
    return true;
}

// Appends the part of a scanned value once it reads back the same; a GLOBAL
// part reads back as binding the scan there binds it.
bool add_part(std::string& image, const Value scanned, PartWords words = PartWords::UNBOUND) {
    std::string part;
    if (!write_image_part(part, scanned, words)) return false;
    save_value(scanned);
    ImageReader r{reinterpret_cast<const uint8_t*>(part.data()), reinterpret_cast<const uint8_t*>(part.data() + part.size())};
    const Value back = *read_image_part(r, words);
    if (words == PartWords::GLOBAL) bind_global(block_at(series_of(scanned), 0));
    if (!same_scan(back, scanned) || r.at != r.end) {
        std::fprintf(stderr, "prescan: a pre-scanned form reads back differently\n");
        std::exit(1);
    }
    image += part;
    return true;
}

Series* unpacked(const unsigned char* data, uint32_t size) {
    Series* text = decompress_script(make_bytes(data, size));
    save_series(text);
    return text;
}

// The boot block as one part. Its sections of code each run once.
std::string boot_image() {
    Series* text = unpacked(boot_block_packed, boot_block_packed_size);
    const Value whole = *scan_source(bytes_at(text, 0), text->tail);
    const Value* sections = block_at(series_of(whole), 0);
    if (sections->type == T_BLOCK && series_of(*sections)->tail == SECTION_COUNT)
        for (BootSection n : {SECTION_ACTIONS, SECTION_NATIVES, SECTION_SYSTEM, SECTION_BASE, SECTION_STARTUP, SECTION_FINAL})
            mark_sole_bodies(series_of(*block_at(series_of(*sections), n)));
    std::string image;
    if (!add_part(image, whole)) image.clear();
    return image;
}

// A component as its header block and its body, scanned as the loader scans
// them; empty when it must be loaded from its text.
std::string component_image(const PackedScript& script) {
    Series* text = unpacked(script.data, script.size);
    ScanState s;
    init_scan_state(s, bytes_at(text, 0), text->tail);
    if (find_script_header(s) != 1) return {};
    Value header;
    set_series(header, T_BLOCK, series_id(scan_block(s, ']')));
    save_value(header);
    // A header asking for its script's text needs the text.
    for (uint32_t i = 0; i < series_of(header)->tail; i++) {
        const Value* v = block_at(series_of(header), i);
        if (v->type == T_SET_WORD && symbol_is(word_symbol(*v), "Content")) return {};
    }
    std::string image;
    if (!add_part(image, header)) return {};
    const Value body = *scan_to_result(s, 0);
    mark_sole_bodies(series_of(body));
    if (!add_part(image, body, PartWords::GLOBAL)) return {};
    return image;
}

void write_array(std::ostream& out, const std::string& name, const std::string& bytes) {
    out << "const unsigned char " << name << "[] = {";
    for (size_t i = 0; i < bytes.size(); i++)
        out << (i % 20 ? "" : "\n    ") << int{static_cast<unsigned char>(bytes[i])} << ",";
    out << "\n};\n";
}

void write_image(std::ostream& out, const char* name, const std::string& image) {
    if (image.empty()) return;
    write_array(out, std::string(name) + "_image_data", image);
}

std::string image_entry(const char* name, const std::string& image) {
    if (image.empty()) return "{nullptr, 0}";
    return std::string("{") + name + "_image_data, sizeof " + name + "_image_data}";
}

int prescan(void* arg) {
    const std::string out_dir = static_cast<const char*>(arg);
    try {
        init_stage1();
        init_stage2();
        std::ofstream out(out_dir + "/boot_images.cpp");
        out << "// Generated by the pre-scanner from the packed scripts: do not edit.\n"
               "#include \"boot_scripts.h\"\n#include \"runtime/prescanned.h\"\n\nnamespace {\n\n";
        const std::string boot = boot_image();
        write_image(out, "boot", boot);
        std::string entries;
        for (const PackedScript& script : component_scripts) {
            const std::string image = component_image(script);
            if (image.empty()) std::fprintf(stderr, "prescan: %s is loaded from its text\n", script.name);
            write_image(out, script.name, image);
            entries += "    " + image_entry(script.name, image) + ",\n";
        }
        out << "\n}  // namespace\n\nconst ScriptImage boot_block_image = " << image_entry("boot", boot)
            << ";\nconst ScriptImage component_images[COMPONENT_COUNT] = {\n" << entries << "};\n";
        return out ? 0 : 1;
    } catch (const ScriptError&) {
        std::fprintf(stderr, "prescan: a packed script does not scan\n");
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: prescan OUT_DIR\n");
        return 2;
    }
    return run_on_interpreter_thread(prescan, argv[1]);
}
