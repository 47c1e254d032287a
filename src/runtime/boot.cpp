// The boot: phases under the boot catch, the boot block and its sections, the
// native binding of section 2, and the system object's start-up values.
#include "runtime/boot.h"

#include <unistd.h>

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <string>

#include "boot_index.h"
#include "boot_scripts.h"
#include "runtime/base_shortcuts.h"
#include "runtime/catch_frame.h"
#include "runtime/console_hooks.h"
#include "runtime/components.h"
#include "runtime/compress.h"
#include "runtime/context.h"
#include "runtime/datatypes.h"
#include "runtime/do_script.h"
#include "runtime/errors.h"
#include "runtime/eval.h"
#include "runtime/memory.h"
#include "runtime/mold.h"
#include "runtime/native_provider.h"
#include "runtime/port_layer.h"
#include "runtime/natives/native_table.h"
#include "runtime/prescanned.h"
#include "runtime/print.h"
#include "runtime/scan.h"
#include "runtime/security_hooks.h"
#include "runtime/symbols.h"
#include "runtime/trace.h"

// Brings the runtime up from raw memory to a running script or console, and takes it down again.
// boot_main drives three phases in a fixed order, each using what the one before built: the boot
// block is unpacked into sections, the natives section is run against the native table, and the
// system section yields the system object that the later setters fill. boot carries the phase,
// flags and exit code between these steps. Errors and halts end in boot_main's catches, while
// quit_program leaves directly; both paths go through the same shutdown.
BootState boot{0, false, 0, true, true, 0};
void (*close_windows_hook)() = nullptr;
NativeBinding native_binding;

namespace {

constexpr const char* VERSION_TEXT = "0.1.0.4";
constexpr const char* BANNER = "VANTO 0.1.0.4\nCopyright its authors. All rights reserved.\n";

Value* boot_block_value;   // the scanned boot block: one block of the eight sections
Value* system_value;       // the system object

// Points at the section's own cell in the boot block, so writing through it replaces the section,
// as free_boot_sections does. Valid once unpack_boot_block has checked the section count.
Value* section_cell(BootSection n) { return block_at(series_of(*boot_block_value), n); }

Value make_text(const char* text, uint8_t type = T_STRING) {
    Value v;
    set_series(v, type, series_id(make_cstr(text)));
    return v;
}

// Dereferences the options field without a test, so it may be used only after init_system_version
// has made the system object.
Value* options_field(const char* name) { return object_field(*system_field(SYS_OPTIONS), name); }

// A null field is skipped, so a name that the system object does not have costs the setting and
// not the boot.
void set_field(Value* field, const Value& v) {
    if (field) *field = v;
}

// The language's path form: a local POSIX path is already it.
Value make_file(const std::string& path) { return make_text(path.c_str(), T_FILE); }

// Answers the directory with a closing slash: "/home/a" becomes "/home/a/", while "/" stays as it
// is. When getcwd fails the answer is "/".
std::string current_directory() {
    char* cwd = getcwd(nullptr, 0);
    std::string dir = cwd ? cwd : "/";
    std::free(cwd);
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

// Drops one leading % and closes the path with a slash: "%/home/a" gives "/home/a/", and an empty
// text gives "/".
std::string home_form(const char* home) {
    std::string h = home[0] == '%' ? home + 1 : home;
    if (h.empty() || h.back() != '/') h += '/';
    return h;
}

void print_banner() { print_cstr(BANNER); }

// Windows close before the ports go down, and stdout is flushed last so that text printed by
// either hook still gets out.
void shutdown() {
    if (close_windows_hook) close_windows_hook();
    if (port_layer.shutdown) port_layer.shutdown();
    std::fflush(stdout);
}

}  // namespace

Series* boot_section(BootSection n) { return series_of(*section_cell(n)); }

// Number 0 is the object's self cell, so the named fields start at 1. A value that is no object,
// or a number past the last field, gives null.
Value* object_field(const Value& object, uint32_t n) {
    if (object.type != T_OBJECT) return nullptr;
    Series* values = frame_values(frame_of(object));
    return n < values->tail ? block_at(values, n) : nullptr;
}

Value* object_field(const Value& object, const char* name) {
    if (object.type != T_OBJECT) return nullptr;
    Value word;
    make_word_cell(word, intern_symbol(name));
    return find_word_value(frame_of(object), word);
}

// Null until the system object exists. Most callers in the boot dereference the answer directly,
// which holds because they run after init_system_version.
Value* system_field(uint32_t n) { return system_value ? object_field(*system_value, n) : nullptr; }
Value* system_option(const char* name) {
    if (!system_value || system_value->type != T_OBJECT) return nullptr;
    const Value* options = system_field(SYS_OPTIONS);
    return options ? object_field(*options, name) : nullptr;
}
Value* standard_field(uint32_t n) { return object_field(*system_field(SYS_STANDARD), n); }

Value* boot_text_value(uint32_t n) { return block_at(boot_section(SECTION_TEXTS), n); }
const char* boot_text(uint32_t n) {
    // Starts at the value's own index, not at the head of its series. The pointer goes into the
    // series itself, so it must not outlive it; free_boot_sections leaves the texts section in
    // place for this.
    const Value* v = boot_text_value(n);
    return is_string_type(v->type) ? reinterpret_cast<const char*>(bytes_at(series_of(*v), index_of(*v))) : "";
}

void define_native(const char* name, const char* spec, NativeFunc function) {
    Value* loaded = scan_source(spec);
    const Value spec_block = *loaded;
    GcHold hold;
    // The native value carries the number that register_native gives, not the function's address;
    // a call looks the function up again by that number.
    const Value native = *make_native_value(spec_block, register_native(function), T_NATIVE);
    // The word is made with none first, because its index is needed to reach the cell that then
    // takes the native.
    const uint32_t index = add_global_word(name, T_NONE, 0);
    *block_at(frame_values(global_context), index) = native;
}

// Memory comes first, since the root cells below are allocated from it. Until those two exist both
// pointers are null, which system_field tests for.
void init_stage1() {
    boot.boot_phase = 0;
    init_memory();
    init_trace_buffers();
    init_evaluator();
    init_scan_stack();
    boot_block_value = alloc_root_value();
    system_value = alloc_root_value();
}

// Each step feeds the next: the datatypes read two unpacked sections, the system section is run
// after the natives are bound, and the error system takes its catalogue from the finished system
// object.
void init_stage2() {
    init_datatype_table();
    unpack_boot_block();
    init_datatypes(section_cell(SECTION_ACTIONS), section_cell(SECTION_WORDS));
    bind_native_table();
    init_system_version();
    init_boot_errors();
}

void unpack_boot_block() {
    GcHold hold;
    Value whole;
    // A ready image is used when there is one; otherwise the packed script is decompressed and
    // scanned. Both ways must give a block whose first value is the boot block.
    if (boot_block_image.size) {
        ImageReader r{boot_block_image.data, boot_block_image.data + boot_block_image.size};
        whole = *read_image_part(r);
        release_image(r);
    } else {
        Series* packed = make_bytes(boot_block_packed, boot_block_packed_size);
        Series* text = decompress_script(packed);
        free_series(packed);
        whole = *scan_source(bytes_at(text, 0), text->tail);
        // The source text goes as soon as it is scanned, so no scanned value may point into it.
        free_series(text);
    }
    *boot_block_value = *block_at(series_of(whole), 0);
    // This check is what lets section_cell index any section later without testing.
    if (boot_block_value->type != T_BLOCK || series_of(*boot_block_value)->tail != SECTION_COUNT)
        fatal_error(FATAL_BOOT);
}

// Specs and table entries are matched by position alone: the first call takes entry 0, the second
// entry 1. Adding or moving a native therefore means changing the table and the natives section
// alike.
Value* bind_next_native(Value* args, Cursor&) {
    if (boot.boot_phase >= 3 || native_binding.index >= native_binding.count) raise_error(ERR_BAD_INTERNAL);
    const NativeEntry& entry = native_binding.table[native_binding.index++];
    NativeFunc function = entry.function;
    // An entry with the placeholder function is looked up by name among the provided natives; if
    // none is found the placeholder itself is bound.
    if (function == native_unavailable)
        if (NativeFunc provided = provided_native(entry.name)) function = provided;
    return make_native_value(args[0], register_native(function), T_NATIVE);
}

void bind_native_table() {
#ifndef NDEBUG
    // Debug builds compare the table's names with the expected order, because a shifted entry
    // would give every later spec the wrong function.
    for (uint32_t i = 0; i < BOOT_NATIVE_COUNT; i++)
        assert(std::strcmp(boot_native_table[i].name, boot_native_names[i]) == 0);
#endif
    // The index must stand at 0 before the natives section runs below, as every native made there
    // moves it on.
    native_binding = NativeBinding{boot_native_table, BOOT_NATIVE_COUNT, 0};
    define_native("native", "spec [block!]", bind_next_native);
    add_global_word("nothing", T_UNSET, 0);
    add_global_word("none", T_NONE, 0);
    add_global_word("true", T_LOGIC, 1);
    add_global_word("false", T_LOGIC, 0);
    const uint32_t pi = add_global_word("pi", T_NONE, 0);
    set_decimal(*block_at(frame_values(global_context), pi), 3.141592653589793);
    add_global_word("net-watch", T_LOGIC, 0);
    do_global_block(boot_section(SECTION_NATIVES));
}

void init_system_version() {
    *system_value = *do_global_block(boot_section(SECTION_SYSTEM));
    // Later steps read system fields without null tests, so a section that does not end in an
    // object stops the boot here.
    if (system_value->type != T_OBJECT) fatal_error(FATAL_BOOT);
    Value* loaded = scan_source(VERSION_TEXT);
    *system_field(SYS_VERSION) = *block_at(series_of(*loaded), 0);
    set_unbound_word(*system_field(SYS_PRODUCT), T_WORD, intern_symbol("Lumo"));
    // The object shares the global context itself, so words added later show up in it too.
    set_object(*system_field(SYS_WORDS), global_context);
}

// Needs the system object. A wrong catalogue or prototype is fatal, since the error system that
// would report it is what is being set up.
void init_boot_errors() {
    const Value* catalogue = system_field(SYS_ERROR);
    const Value* prototype = standard_field(7);
    if (!catalogue || catalogue->type != T_OBJECT || !prototype || prototype->type != T_OBJECT)
        fatal_error(FATAL_BOOT);
    init_error_system(frame_of(*catalogue), frame_of(*prototype));
}

// Stores the script's arguments twice: a block of strings in the options and one joined string in
// the script object. With argv "prog s -- a b" and script index 1, first goes from 2 to 3, giving
// a block of "a" and "b" and the text "a b".
void set_script_args(int argc, const char* const* argv, const OptionsRecord& options) {
    Value* options_args = options_field("args");
    Value* script_args = object_field(*system_field(SYS_SCRIPT), "args");
    set_field(options_args, *none_value);
    set_field(script_args, *none_value);
    int32_t i = options.script_index;
    if (i <= 0 || i >= argc) return;
    int32_t first = i + 1;
    // One separator is dropped; a second "--" is passed on as an argument.
    if (first < argc && std::strcmp(argv[first], "--") == 0) first++;
    // With nothing after the script both fields stay none, not an empty block or string.
    if (first >= argc) return;
    GcHold hold;
    Series* block = make_block(nullptr, static_cast<uint32_t>(argc - first));
    std::string joined;
    for (int32_t n = first; n < argc; n++) {
        append_value(block, make_text(argv[n]));
        if (n > first) joined += ' ';
        joined += argv[n];
    }
    Value b;
    set_series(b, T_BLOCK, series_id(block));
    set_field(options_args, b);
    set_field(script_args, make_text(joined.c_str()));
}

void set_boot_options(const OptionsRecord& options, const char* const* argv) {
    GcHold hold;
    Value v;
    set_logic(v, options.flags & OPT_QUIET);
    set_field(options_field("quiet"), v);
    set_logic(v, options.flags & OPT_HELP);
    set_field(options_field("help"), v);
    set_logic(v, options.flags & OPT_TRACE);
    set_field(options_field("trace"), v);
    set_integer(v, static_cast<int32_t>(options.flags));
    set_field(options_field("boot-flags"), v);
    // The has_ flags decide, not the text, so an option given with empty text is stored as an
    // empty string and not as none.
    const auto text_or_none = [](bool given, const std::string& text) {
        return given ? make_text(text.c_str()) : *none_value;
    };
    set_field(options_field("boot-version"), text_or_none(options.has_boot_version, options.boot_version));
    set_field(options_field("do-arg"), text_or_none(options.has_do_arg, options.do_arg));
    set_field(options_field("hesk-url"), text_or_none(options.has_hesk_url, options.hesk_url));
    set_field(options_field("server"), text_or_none(options.has_server, options.server));

    Value script = *none_value;
    const int32_t i = options.script_index;
    // A "--" in the script's place means that there is no script: the field stays none, while
    // set_script_args still collects what follows it.
    if (i > 0 && std::strcmp(argv[i], "--") != 0) {
        const char* arg = argv[i];
        if (str_nicmp(arg, "http:", 5) == 0 || str_nicmp(arg, "ftp:", 4) == 0)
            script = make_text(arg, T_URL);
        else
            script = make_file(arg[0] == '%' ? arg + 1 : arg);
    }
    set_field(options_field("script"), script);
}

void init_ports_and_home(const OptionsRecord& options) {
    GcHold hold;
    Value history;
    set_series(history, T_BLOCK, series_id(make_block(nullptr, 100)));
    set_field(object_field(*system_field(SYS_CONSOLE), "history"), history);
    const std::string cwd = current_directory();
    set_field(object_field(*system_field(SYS_SCRIPT), "path"), make_file(cwd));
    const char* home = std::getenv("HOME");
    // Without HOME the home option falls back to the current directory, while the user object's
    // home is left untouched.
    set_field(options_field("home"), make_file(home ? home_form(home) : cwd));
    if (home) set_field(object_field(*system_field(SYS_USER), "home"), make_file(home_form(home)));
    set_field(options_field("boot"), make_file(options.program));
}

// When several flags are set the first tested wins: uninstall, then reinstall, then noinstall.
// With none of them the field keeps its value.
void set_install_option() {
    const char* word = boot.flags & OPT_UNINSTALL ? "uninstall"
                       : boot.flags & OPT_REINSTALL ? "reinstall"
                       : boot.flags & OPT_NO_INSTALL ? "noinstall"
                                                     : nullptr;
    Value* field = options_field("install");
    if (word && field) set_unbound_word(*field, T_WORD, intern_symbol(word));
}

SecurityBootHooks security_boot_hooks;

void run_startup_script(Series* section) {
    const SecurityBootHooks& hooks = security_boot_hooks;
    // Read before the script runs, so that the level found here can be put back afterwards.
    // Without the hook it is 0.
    const uint16_t file_level = hooks.allow_all_files ? hooks.allow_all_files() : 0;
    boot.flags |= OPT_STARTUP_FILE_ALLOW;
    do_global_block(section);
    // The script applies its default policy only without command-line levels;
    // with them, their file level is the one the user's scripts meet. Reading
    // the script the command line names is what the user asked for: it is
    // read before they take hold.
    if (boot.flags & OPT_SECURITY_GIVEN) {
        if (const Value* script = system_option("script")) preread_script(*script);
        if (hooks.set_file_default) hooks.set_file_default(file_level);
    }
}

// Clears the cells so that the boot block no longer refers to these sections. The texts are still
// read by boot_text, and the final section has yet to run.
void free_boot_sections() {
    for (BootSection n : {SECTION_ACTIONS, SECTION_NATIVES, SECTION_BASE, SECTION_SYSTEM, SECTION_WORDS, SECTION_STARTUP})
        set_none(*section_cell(n));
}

// No unwinding back to the boot: nothing on the way holds more than memory
// and descriptors that the exit gives back, and the unwind tables it would
// read are half a megabyte mapped for nothing.
void quit_program(const Value* message) {
    if (message) {
        // A message with exit code 0 turns it into 20 and is printed. With a code of -5 nothing is
        // printed, and the program exits with 5.
        if (boot.exit_code == 0) boot.exit_code = 20;
        if (boot.exit_code > 0) {
            Series* text = form_value(*message);
            print_bytes(reinterpret_cast<const char*>(bytes_at(text, 0)), text->tail);
            print_newline();
        }
    }
    shutdown();
    if (message && boot.exit_code < 0) boot.exit_code = -boot.exit_code;
    std::exit(boot.exit_code);
}

// A null message gives the default prompt. Without a line reader it returns at once.
void wait_key_message(const char* message) {
    print_line(message ? message : "Press ENTER to continue...");
    Series* line = make_series(80, 1);
    if (console_hooks.read_line) console_hooks.read_line(line);
    free_series(line);
}

// Two nested catches split the failures: one in the final section is reported and the console
// still starts, while one in an earlier phase is reported and skips the console.
int boot_main(const OptionsRecord& options, int argc, const char* const* argv) {
    boot.flags = options.flags;
    boot.quiet_flag = options.flags & (OPT_QUIET | OPT_NO_WINDOW);
    const bool no_window = options.flags & OPT_NO_WINDOW;
    bool press_enter = true;
    try {
        init_stage1();
        begin_startup_ballast();
        if (!boot.quiet_flag) print_banner();
        init_stage2();

        // Set only after init_stage2, whose last step starts the error system.
        boot.boot_phase = 1;
        if (security_boot_hooks.init) security_boot_hooks.init(options.security);
        set_script_args(argc, argv, options);
        set_boot_options(options, argv);
        init_ports_and_home(options);
        if (port_layer.start) port_layer.start();
        do_global_block(boot_section(SECTION_BASE));
        note_base_shortcuts();
        set_install_option();
        load_components();
        if (options.flags & OPT_CGI) read_cgi_environment();

        boot.boot_phase = 2;
        run_component_blocks();
        // Boot tasks may serve for the program's whole life (the FastCGI loop).
        end_startup_ballast();
        run_startup_script(boot_section(SECTION_STARTUP));

        // From here bind_next_native refuses to make natives.
        boot.boot_phase = 3;
        // Turned on this late so that the start-up's own steps are not traced.
        eval.trace_flag = options.flags & OPT_TRACE;
        free_boot_sections();
        {
            const CatchState saved = CatchState::save();
            try {
                // A break, return or throw that nothing took ends the script as
                // an uncaught error does: reported, and a failure to the shell.
                const Value result = *with_memory_errors([] { return do_global_block(boot_section(SECTION_FINAL)); });
                if (is_throw_value(result)) {
                    report_error(result);
                    if (no_window && boot.exit_code == 0) boot.exit_code = 1;
                }
            } catch (const ScriptError& e) {
                // The evaluator's state is put back before reporting, because the console may go
                // on running after this catch.
                saved.restore();
                report_error(e.error);
                // An exit code already set is kept; 1 is used only when it is still 0 and no
                // console follows.
                if (no_window && boot.exit_code == 0) boot.exit_code = 1;
            } catch (const Halt&) {
                saved.restore();
            }
        }
        if (!no_window) console_repl();
    } catch (const Halt&) {
        // A halt that reaches this level, from the start-up or the console, leaves without the
        // press-enter prompt.
        press_enter = false;
    } catch (const ScriptError& e) {
        report_error(e.error);
        if (no_window && boot.exit_code == 0) boot.exit_code = 1;
    }
    shutdown();
    if (boot.exit_code < 0) boot.exit_code = -boot.exit_code;
    // Asked only when stdin is a terminal, so a run fed by a pipe or file does not wait here.
    if (press_enter && isatty(STDIN_FILENO)) {
        print_cstr("** Press enter to quit...\r");
        Series* line = make_series(80, 1);
        if (console_hooks.read_line) console_hooks.read_line(line);
    }
    return boot.exit_code;
}
