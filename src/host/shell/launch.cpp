// Programs started without waiting: another interpreter (launch), the
// desktop's opener (run), the web browser (browse). Each child is an argv
// of its own, never a shell command line, so no name or address can change
// what runs.
#include "host/shell/launch.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "host/paths.h"
#include "host/ports/port.h"
#include "host/security_check.h"
#include "platform/process.h"
#include "runtime/boot.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/native_provider.h"
#include "runtime/natives/host.h"
#include "runtime/series.h"
#include "runtime/symbols.h"

namespace {

enum LaunchArg { L_VALUE, L_REBOOT, L_UNINSTALL, L_HESK, L_URL, L_QUIT, L_SECURE_CMD, L_AS_IS, L_INSTALL };
enum BrowseArg { B_VALUE, B_ONLY };
enum LinkArg { K_SOURCE, K_DEST };

// The text shown to the security check: the words of the argv.
Value command_value(const std::vector<std::string>& argv) {
    std::string text;
    for (const std::string& a : argv) text += (text.empty() ? "" : " ") + a;
    Value v;
    set_string(&v, text.data(), static_cast<uint32_t>(text.size()));
    save_value(v);
    return v;
}

Value text_value(const std::string& text) {
    Value v;
    set_string(&v, text.data(), static_cast<uint32_t>(text.size()));
    return v;
}

// Starts the child and leaves it to the reaper; 331 with the system's text
// when it cannot start.
void start_process(const std::vector<std::string>& argv) {
    const int streams[3] = {CHILD_INHERIT, CHILD_INHERIT, CHILD_INHERIT};
    const std::string dir = resolve_file_path(*none_value, file_value("./"));
    const pid_t pid = spawn_process(argv, dir, streams);
    if (pid < 0) raise_error_arg(ERR_CALL_FAIL, text_value(std::strerror(errno)));
    forget_process(pid);
}

Value* native_launch(Value* args, Cursor&) {
    const std::string value = value_text(args[L_VALUE]);
    if (refinement_given(args[L_AS_IS]) || (!value.empty() && value[0] == '"')) {
        Value word;
        set_unbound_word(word, T_WORD, intern_symbol("launch"));
        raise_error_arg(ERR_FEATURE_NA, word);
    }
    std::string program = own_executable();
    if (refinement_given(args[L_REBOOT])) program = program.substr(0, program.rfind('/') + 1) + "zovod";
    std::vector<std::string> argv{program};
    if (refinement_given(args[L_UNINSTALL])) argv.push_back("-u");
    if (refinement_given(args[L_INSTALL])) argv.push_back("+i");
    if (refinement_given(args[L_SECURE_CMD])) argv.push_back("--secure-cmd");
    if (refinement_given(args[L_HESK])) {
        argv.push_back("--hesk");
        argv.push_back(is_string_type(args[L_URL].type) ? value_text(args[L_URL]) : std::string());
    }
    if (!value.empty()) argv.push_back(value);
    const uint32_t depth = protect_depth();
    check_security(SECURITY_SHELL, SECURE_SHELL, command_value(argv));
    start_process(argv);
    restore_protect_depth(depth);
    if (refinement_given(args[L_QUIT])) {
        boot.exit_code = 0;
        quit_program(nullptr);
    }
    return unset_value;
}

Value* native_run(Value* args, Cursor&) {
    const std::vector<std::string> argv{"xdg-open", value_text(args[0])};
    const uint32_t depth = protect_depth();
    check_security(SECURITY_SHELL, SECURE_SHELL, command_value(argv));
    restore_protect_depth(depth);
    const int streams[3] = {CHILD_DEV_NULL, CHILD_DEV_NULL, CHILD_DEV_NULL};
    const pid_t pid = spawn_process(argv, std::string(), streams);
    if (pid < 0) return false_value;
    forget_process(pid);
    return true_value;
}

// The stored browser command split into words, each %1 replaced by the
// address (with the quotes around it, which quoted it in a command line,
// dropped); without a %1 the address is one more word.
std::vector<std::string> browser_argv(const std::string& command, const std::string& address) {
    auto words = split_command_line(command);
    std::vector<std::string> argv = words ? *words : std::vector<std::string>{command};
    bool placed = false;
    for (std::string& w : argv) {
        size_t at;
        while ((at = w.find("%1")) != std::string::npos) {
            w.replace(at, 2, address);
            placed = true;
        }
    }
    if (!placed) argv.push_back(address);
    return argv;
}

Value* native_browse(Value* args, Cursor&) {
    const Value& value = args[B_VALUE];
    const std::string address =
        value.type == T_FILE && !refinement_given(args[B_ONLY]) ? resolve_file_path(*none_value, value) : value_text(value);
    const Value stored = *stored_browser_command();
    const std::vector<std::string> argv = stored.type == T_NONE ? std::vector<std::string>{"xdg-open", address}
                                                                : browser_argv(value_text(stored), address);
    const uint32_t depth = protect_depth();
    check_security(SECURITY_SHELL, SECURE_SHELL, command_value(argv));
    start_process(argv);
    restore_protect_depth(depth);
    return unset_value;
}

// Linux desktops have no shell shortcuts: after the check, no link is made.
Value* native_create_link(Value* args, Cursor&) {
    const Value& dest = args[K_DEST];
    const std::string path = dest.type == T_FILE ? resolve_file_path(*none_value, dest) : value_text(dest);
    const uint32_t depth = protect_depth();
    const Value target = file_value(path);
    save_value(target);
    check_security(SECURITY_LINK, SECURE_FILE, target);
    restore_protect_depth(depth);
    return false_value;
}

const NativeEntry launch_natives[] = {
    {"launch", native_launch},
    {"run", native_run},
    {"browse", native_browse},
    {"create-link", native_create_link},
};

}  // namespace

void provide_launch_natives() { provide_natives(launch_natives); }
