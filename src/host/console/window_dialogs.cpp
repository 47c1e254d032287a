/*
 * Builds each dialog as a list of items, runs it, and reads the answer by position.
 * run_console_dialog returns the number of the button chosen, counted over all items from 0, and
 * leaves edited values in the spec's items. The numbers in the code therefore depend on the order
 * of the items, and adding or moving one means renumbering. The two settings dialogs write to
 * their reference parameters only once the answer is accepted.
 */
#include "host/console/window_dialogs.h"

#include <algorithm>
#include <cstdlib>

#include "host/console/screen.h"
#include "platform/x11/console_dialog.h"
#include "platform/x11/console_window.h"
#include "runtime/boot.h"
#include "runtime/memory.h"
#include "runtime/mold.h"

namespace {

constexpr size_t SIZE_DIGITS = 5;
constexpr size_t PIXEL_DIGITS = 3;
// The same limits as font_pixels in settings.cpp uses; if they differed, a size chosen here could
// be changed when the settings' font is read.
constexpr int LEAST_PIXELS = 4;
constexpr int MOST_PIXELS = 200;

DialogItem item(DialogItem::Kind kind, const std::string& label) {
    DialogItem made;
    made.kind = kind;
    made.label = label;
    return made;
}
DialogItem text(const std::string& s) { return item(DialogItem::TEXT, s); }
DialogItem button(const std::string& s) { return item(DialogItem::BUTTON, s); }
DialogItem edit(const std::string& label, int64_t value, size_t most) {
    DialogItem made = item(DialogItem::EDIT, label);
    made.value = std::to_string(value);
    made.most = most;
    return made;
}
DialogItem check(const std::string& label, bool on) {
    DialogItem made = item(DialogItem::CHECK, label);
    made.checked = on;
    return made;
}

// An empty field counts as 0, which the callers take as no number given.
int64_t number(const std::string& digits) { return digits.empty() ? 0 : std::atoll(digits.c_str()); }

std::string system_text(uint32_t field) {
    if (boot.boot_phase < 1) return "";
    const Value* v = system_field(field);
    if (!v) return "";
    // Held until the return value is built, so that the collector cannot take the formed series
    // while its bytes are copied.
    GcHold hold;
    const Series* s = form_value(*v);
    return std::string(reinterpret_cast<const char*>(bytes_at(s, 0)), s->tail);
}

}  // namespace

AskAnswer ask_in_window(const std::string& question) {
    DialogSpec spec{"VANTO - Security Check",
                    {text(question), button("&Yes"), button("&Allow all"), button("&No"), button("&Quit")},
                    3};
    // Item 0 is the question, so the buttons are 1 to 4. Quit shares the default with every other
    // result, so anything unexpected quits rather than allows.
    switch (run_console_dialog(spec)) {
    case 1: return ASK_YES;
    case 2: return ASK_ALLOW_ALL;
    case 3: return ASK_NO;
    default: return ASK_QUIT;
    }
}

void fatal_box(const char* message) {
    DialogSpec spec{"VANTO Error", {text(message), button("OK")}, 1};
    run_console_dialog(spec);
}

void about_box() {
    std::string product = system_text(SYS_PRODUCT);
    if (product.empty()) product = "Lumo";
    DialogSpec spec{"About VANTO",
                    {text("VANTO, a language in which code and data share one notation"),
                     text(product + " " + system_text(SYS_VERSION) + " for Linux"), button("&Ok")},
                    2};
    run_console_dialog(spec);
}

bool terminal_settings_dialog(int32_t& lines, int32_t& width, bool& wide, int32_t visible_columns) {
    DialogSpec spec{"Terminal Settings",
                    {text("Scroll Buffer"), edit("&Lines:", lines, SIZE_DIGITS), check("&Use window width", wide),
                     text("Terminal"), edit("&Width:", width, SIZE_DIGITS), button("OK"), button("Cancel")},
                    5};
    if (run_console_dialog(spec) != 5) return false;
    const bool box = spec.items[2].checked;
    const int64_t new_lines = number(spec.items[1].value);
    const int64_t new_width = box ? visible_columns : number(spec.items[4].value);
    if (new_lines == 0 || new_width == 0) return false;
    // Compared in 64 bits, before the casts below; those are reached only by sizes that
    // screen_size_fits accepted.
    if (new_lines == lines && new_width == width && box == wide) return false;
    if (!screen_size_fits(new_width, new_lines)) return false;
    lines = static_cast<int32_t>(new_lines);
    width = static_cast<int32_t>(new_width);
    wide = box;
    return true;
}

bool font_dialog(std::string& family, int& pixels, bool& bold) {
    DialogItem list = item(DialogItem::LIST, "");
    list.entries = console_window_font_families();
    const std::string current = console_window_font_family();
    // Preselects the family in use; if it is not listed, `chosen` keeps its initial value.
    for (size_t i = 0; i < list.entries.size(); i++)
        if (list.entries[i] == current) list.chosen = static_cast<int>(i);
    // Gives the lookup by `chosen` after the dialog an entry to find even when no family was
    // listed.
    if (list.entries.empty()) list.entries.push_back("monospace");
    DialogSpec spec{"Choose Font",
                    {text("Font:"), list, edit("&Size:", pixels, PIXEL_DIGITS), check("&Bold", bold), button("OK"),
                     button("Cancel")},
                    4};
    if (run_console_dialog(spec) != 4) return false;
    const int64_t size = number(spec.items[2].value);
    family = spec.items[1].entries[static_cast<size_t>(spec.items[1].chosen)];
    // An empty or zero size keeps the old one, and the result is clamped either way: 3 gives 4 and
    // 999 gives 200.
    pixels = static_cast<int>(std::clamp<int64_t>(size == 0 ? pixels : size, LEAST_PIXELS, MOST_PIXELS));
    bold = spec.items[3].checked;
    return true;
}
