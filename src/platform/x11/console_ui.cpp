/*
 * Supplies the font, colours and drawing calls of the menus and dialogs, and reads the "&" marks
 * in their labels. The text functions get the font from console_ui, which sets everything up once;
 * without it a width is 0, a line is 16 pixels and no text is drawn.
 */
#include "platform/x11/console_ui.h"

#include <cctype>

#include "platform/lazy_library.h"
#include "platform/x11/display.h"

namespace {

constexpr const char* UI_FONT = "sans:pixelsize=13";

bool allocate(const char* name, XftColor& color) {
    Display* d = x11_display();
    return XftColorAllocName(d, x11_visual(), DefaultColormap(d, DefaultScreen(d)), name, &color);
}

}  // namespace

const ConsoleUi* console_ui() {
    static ConsoleUi ui;
    static bool tried = false;
    static bool ready = false;
    if (tried) return ready ? &ui : nullptr;
    // Set before any work, so a failure is remembered as well: later calls answer null without
    // trying again.
    tried = true;
    Display* d = x11_display();
    if (!d || !x11_visual() || !lazy_library_open(xft_library)) return nullptr;
    ui.font = XftFontOpenName(d, DefaultScreen(d), UI_FONT);
    if (!ui.font) return nullptr;
    // One colour that cannot be allocated makes the whole set unavailable.
    ready = allocate("#000000", ui.text) && allocate("#e4e4e4", ui.face) && allocate("#808080", ui.shadow) &&
            allocate("#3366cc", ui.highlight) && allocate("#ffffff", ui.highlight_text) &&
            allocate("#9a9a9a", ui.grey_text) && allocate("#ffffff", ui.white);
    return ready ? &ui : nullptr;
}

std::string ui_plain(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        // Skips the mark and keeps what follows unread: "E&xit" gives "Exit", "&&" gives "&", and
        // a lone "&" at the end stays.
        if (text[i] == '&' && i + 1 < text.size()) i++;
        out += text[i];
    }
    return out;
}

char ui_key(const std::string& text) {
    for (size_t i = 0; i + 1 < text.size(); i++) {
        if (text[i] != '&') continue;
        if (text[i + 1] != '&') return static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 1])));
        // Steps over both halves of "&&", so "R&&D &Go" answers 'g'.
        i++;
    }
    return 0;
}

// Measures the text as given, "&" marks included, so callers strip them first. The result is the
// advance, not the inked width, so spaces at the end count.
int ui_text_width(const std::string& text) {
    const ConsoleUi* ui = console_ui();
    if (!ui || text.empty()) return 0;
    XGlyphInfo extents;
    XftTextExtents8(x11_display(), ui->font, reinterpret_cast<const FcChar8*>(text.data()), static_cast<int>(text.size()),
                    &extents);
    return extents.xOff;
}

int ui_line_height() {
    const ConsoleUi* ui = console_ui();
    return ui ? ui->font->ascent + ui->font->descent : 16;
}

void ui_draw_text(XftDraw* draw, const XftColor& color, int x, int y, const std::string& text) {
    const ConsoleUi* ui = console_ui();
    if (!ui) return;
    const std::string plain = ui_plain(text);
    // Xft places text by its baseline, hence the ascent added to the top.
    XftDrawString8(draw, &color, ui->font, x, y + ui->font->ascent, reinterpret_cast<const FcChar8*>(plain.data()),
                   static_cast<int>(plain.size()));
    // The key's letter is underlined.
    for (size_t i = 0; i + 1 < text.size(); i++) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {
            i++;
            continue;
        }
        // Turns the mark's place in the marked text into one in the plain text: in "E&xit" the
        // line starts after "E".
        const size_t at = ui_plain(text.substr(0, i)).size();
        const int left = x + ui_text_width(plain.substr(0, at));
        ui_fill(draw, color, left, y + ui->font->ascent + 1, ui_text_width(plain.substr(at, 1)), 1);
        return;
    }
}

// Empty and negative sizes are dropped, as the unsigned casts would turn -1 into a huge width.
void ui_fill(XftDraw* draw, const XftColor& color, int x, int y, int width, int height) {
    if (width > 0 && height > 0)
        XftDrawRect(draw, &color, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
}

void ui_frame(XftDraw* draw, const XftColor& color, int x, int y, int width, int height) {
    ui_fill(draw, color, x, y, width, 1);
    ui_fill(draw, color, x, y + height - 1, width, 1);
    ui_fill(draw, color, x, y, 1, height);
    ui_fill(draw, color, x + width - 1, y, 1, height);
}
