/*
 * Decides whether a value counts as a face and reaches object fields by position. face_check is
 * the gate: it follows a bound word to its object, then tests the frame's length, word and value
 * types. The accessors return pointers straight into the frame, so a write through them changes
 * the face itself. A failed lookup gives a scratch cell or null rather than an error, and
 * face_pair turns both into 0x0.
 */
#include "graphics/face.h"

#include "boot_index.h"
#include "runtime/boot.h"
#include "runtime/context.h"
#include "runtime/datatypes.h"

namespace {

// Shared by all failed lookups, so its content holds only until the next one resets it to none.
Value scratch_cell;

}  // namespace

bool face_check(const Value& v, Value* out) {
    Value object = v;
    if (is_word_type(object.type)) {
        if (!word_is_bound(object)) return false;
        object = *word_cell(object);
    }
    if (object.type != T_OBJECT) return false;
    const FrameId f = frame_of(object);
    const Series* words = frame_words(f);
    // FACE_PANE is 5, so the frame needs at least 6 slots before the reads below are in range.
    if (words->tail <= FACE_SIZE || words->tail <= FACE_PANE) return false;
    if (entry_canonical(*block_at(words, FACE_PANE)) != canonical_symbol(boot_word_symbols[BW_PANE])) return false;
    const Series* values = frame_values(f);
    if (block_at(values, FACE_OFFSET)->type != T_PAIR || block_at(values, FACE_SIZE)->type != T_PAIR) return false;
    if (out) *out = object;
    return true;
}

Value* field(const Value& object, uint32_t n) {
    if (object.type == T_OBJECT) {
        Series* values = frame_values(frame_of(object));
        if (n < values->tail) return block_at(values, n);
    }
    set_none(scratch_cell);
    return &scratch_cell;
}

Value* sub_field(const Value& face, FaceField sub, uint32_t n) {
    const Value object = *face_field(face, sub);
    if (object.type != T_OBJECT) return nullptr;
    return field(object, n);
}

void face_pair(const Value* v, int32_t& x, int32_t& y) {
    x = y = 0;
    if (!is_pair(v)) return;
    x = face_coord(pair_x(*v));
    y = face_coord(pair_y(*v));
}

void face_edge_size(const Value& face, int32_t& ex, int32_t& ey) { face_pair(sub_field(face, FACE_EDGE, EDGE_SIZE), ex, ey); }

Value* lumo_field(LumoField n) {
    Value* lumo = system_field(SYS_LUMO);
    if (!lumo || lumo->type != T_OBJECT) return nullptr;
    return object_field(*lumo, n);
}
