// The DRAW dialect: a block of command words, each followed by its
// arguments, turned into operations on a drawing context.
#pragma once
#include <cstdint>
#include <string>

#include "graphics/draw/context.h"
#include "runtime/value.h"

namespace draw {

struct FontSpec {
    std::string name;
    int32_t size;
    uint8_t bold, italic, underline;
};
FontSpec draw_font_spec(const Value& font);

// The value a DRAW block value stands for, and its command number (0: none).
struct Classified {
    Value value;
    uint32_t command;
};
Classified classify_draw_word(const Value& v);

void run_draw_block(DrawContext& dc, const Value& block);
void run_shape_block(DrawContext& dc, const Value& block);

// A whole DRAW run into the target: the block is run, then rendered; on an
// error the target is left untouched and the error travels on. `colour` -1
// is the white default pen, else a pixel colour whose complement is the pen.
void run_draw(const PixelTarget& target, int64_t colour, const Value& block);
// The same into an image! from its first pixel (305 for another value).
void run_draw(const Value& image, int64_t colour, const Value& block);

}  // namespace draw
