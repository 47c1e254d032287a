// The pre-scanned form of the program's own scripts: what the scanner made of
// them, written at build time (tools/prescan) so that a start-up neither
// tokenizes nor interns word by word. A form is a run of parts; each part
// lists its spellings once, in the order the scanner first met them (so that
// interning the list makes the symbols the scan would), then one value.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/series.h"
#include "runtime/value.h"

// One script's form; size 0 when the script is loaded from its text.
struct ScriptImage {
    const unsigned char* data;
    uint32_t size;
};

// Made by the build: the boot block's form, and each component's by its
// position in component_scripts (its header block, then its body).
extern const ScriptImage boot_block_image;
extern const ScriptImage component_images[];

struct ImageReader {
    const uint8_t* at;
    const uint8_t* end;
    const uint8_t* kept_end = nullptr;  // past the last spellings read, which stay in place
};

// A part's words as the scan made them, or bound to the global context as
// binding the value's contents there would bind them, new words joining it in
// the same order: a script body read so needs no binding walk before it runs.
enum class PartWords { UNBOUND, GLOBAL };

// The next part's value into the load-result cell, which holds it from the
// collector; its series are new. `words` must be what the part was written with.
Value* read_image_part(ImageReader& r, PartWords words = PartWords::UNBOUND);

// A form read to its end leaves memory, but for its spellings up to the
// last part's: they are the names of the symbols they made.
void release_image(const ImageReader& r);

// Marks the blocks that only the function made from them will see, in code
// that runs once: `code` itself, the bodies of the objects it makes with
// `context` or `make object!` there, and the blocks it runs where they stand
// with `use` or `do bind`. They are the literal specs of `func`, `native` and
// `action` and the literal bodies of `func`, `does`, `has` and `function`; a
// block nested anywhere else (a loop's body, a function's body) may run
// again, and is left.
void mark_sole_bodies(Series* code);

// Appends the part of a scanned value; false (out unchanged) when the value
// holds what a part cannot: a bound word, a constructed value, an index. A
// GLOBAL part also lists its spellings in the order binding meets them.
bool write_image_part(std::string& out, const Value& v, PartWords words = PartWords::UNBOUND);
