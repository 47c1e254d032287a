// What the console window's menus and dialogs are drawn with (X11 has none
// of its own): one proportional Xft font, a few colours, text and boxes.
#pragma once
#include <X11/Xft/Xft.h>

#include <string>

struct ConsoleUi {
    XftFont* font = nullptr;
    XftColor text{};        // black
    XftColor face{};        // the light grey of menus and dialogs
    XftColor shadow{};      // borders
    XftColor highlight{};   // the chosen item
    XftColor highlight_text{};
    XftColor grey_text{};   // a disabled item
    XftColor white{};
};

// Opened on first use; null without a display or a font.
const ConsoleUi* console_ui();
int ui_text_width(const std::string& text);
int ui_line_height();
// Text with its top-left corner at x, y; a "&" marks the next letter as
// its key (underlined), "&&" is one "&".
void ui_draw_text(XftDraw* draw, const XftColor& color, int x, int y, const std::string& text);
void ui_fill(XftDraw* draw, const XftColor& color, int x, int y, int width, int height);
// A one-pixel frame inside the rectangle.
void ui_frame(XftDraw* draw, const XftColor& color, int x, int y, int width, int height);
// The text without its "&" marks, and the key a mark names (0 when none),
// in lower case.
std::string ui_plain(const std::string& text);
char ui_key(const std::string& text);
