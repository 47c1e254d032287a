// The natives of the Lumo component and the image of a face.
#include "graphics/lumo_natives.h"

#include <algorithm>
#include <string>
#include <vector>

#include "boot_index.h"
#include "graphics/compositor.h"
#include "graphics/edges.h"
#include "graphics/face.h"
#include "graphics/show_hide.h"
#include "graphics/text_layout.h"
#include "graphics/window_record.h"
#include "host/event_queue.h"
#include "host/paths.h"
#include "platform/file_requester.h"
#include "platform/window_backend.h"
#include "runtime/context.h"
#include "runtime/datatypes.h"
#include "runtime/image_pixels.h"
#include "runtime/memory.h"
#include "runtime/native_provider.h"

namespace {

// Each lumo field is tested on its own, so before system/lumo exists nothing is written. The
// screen size comes from the window backend, while the title and border sizes are fixed numbers.
void fill_screen_metrics() {
    int32_t w, h;
    face_window_backend().screen_size(w, h);
    if (Value* screen = lumo_field(LUMO_SCREEN_FACE))
        if (screen->type == T_OBJECT) set_pair(*face_field(*screen, FACE_SIZE), w, h);
    if (Value* v = lumo_field(LUMO_TITLE_SIZE)) set_pair(*v, 0, 20);
    if (Value* v = lumo_field(LUMO_RESIZE_BORDER)) set_pair(*v, 4, 4);
    if (Value* v = lumo_field(LUMO_NO_RESIZE_BORDER)) set_pair(*v, 3, 3);
}

Value* native_init_lumo_system(Value*, Cursor&) {
    init_lumo_state();
    fill_screen_metrics();
    return unset_value;
}

// Calls `one` for a face or each value of a block, redrawing a window once
// the faces move on to another one.
template <class F>
void each_face_redrawing(const Value& arg, F&& one) {
    if (arg.type != T_BLOCK) {
        // A null record means there is no window to redraw.
        if (Record r = one(arg)) redraw_window(r);
        return;
    }
    const uint32_t depth = protect_depth();
    // Showing or hiding can allocate, so the block is protected from the collector until the loop
    // ends.
    save_value(arg);
    Record previous = nullptr;
    // The series and its tail are read again at each step, so a block that changes during the loop
    // is not read past its end.
    for (uint32_t i = index_of(arg); i < series_of(arg)->tail; i++) {
        const Value face = *block_at(series_of(arg), i);
        Record r = one(face);
        // For faces in windows A, A, B, window A is redrawn once, on reaching B, and B after the
        // loop. The slot test skips a record that was freed in the meantime.
        if (previous && r != previous && record_slot(previous) >= 0) redraw_window(previous);
        if (r) previous = r;
    }
    if (previous && record_slot(previous) >= 0) redraw_window(previous);
    restore_protect_depth(depth);
}

Value* native_show(Value* args, Cursor&) {
    // The state is made on first use, so show does not depend on init-lumo-system having run.
    if (!lumo_state()) init_lumo_state();
    each_face_redrawing(args[0], [](const Value& f) { return show_face(f); });
    return unset_value;
}

Value* native_hide(Value* args, Cursor&) {
    if (!lumo_state()) init_lumo_state();
    each_face_redrawing(args[0], [](const Value& f) { return hide_face(f); });
    return unset_value;
}

Value* native_size_text(Value* args, Cursor&) {
    int32_t w = 0, h = 0;
    // Both are reset on failure, so the answer is then 0x0 whatever text_size had written.
    if (!text_size(args[0], w, h)) w = h = 0;
    set_pair(*result_value, w, h);
    return result_value;
}

// Fills the given info object in place with the layout of one line of text and returns that
// object. The line is chosen either by a position in the text or by a number counted from 1; a
// line that is not found gives none and leaves info as it was.
Value* native_textinfo(Value* args, Cursor&) {
    GcHold hold;  // the text, when formed, is held nowhere else
    const Value& face = args[0];
    const Value& info = args[1];
    const Value& line = args[2];
    Value text;
    if (!face_check(face) || !face_text_value(face, text)) return none_value;
    LineInfo out{};
    bool found;
    if (is_string_type(line.type)) {
        // The position must lie in the same series as the face's text and not before its start, or
        // the subtraction below would wrap around.
        if (series_id_of(line) != series_id_of(text) || index_of(line) < index_of(text)) return none_value;
        found = text_line_info(face, true, index_of(line) - index_of(text), out);
    } else {
        const int64_t n = line.type == T_INTEGER ? as_integer(line) : static_cast<int64_t>(as_decimal(line));
        // The lower bound is tested before the cast, since a negative number would turn into a
        // large unsigned one.
        found = n >= 1 && text_line_info(face, false, static_cast<uint32_t>(n), out);
    }
    if (!found) return none_value;
    if (info.type != T_OBJECT) return none_value;
    // Fields are found by name, and one the object lacks is skipped.
    if (Value* v = object_field(info, "start")) {
        *v = text;
        // out.start counts from the text's own index: a text at index 5 with a line starting at 10
        // gives index 15.
        set_index(*v, index_of(text) + out.start);
    }
    if (Value* v = object_field(info, "num-chars")) set_integer(*v, static_cast<int32_t>(out.count));
    if (Value* v = object_field(info, "offset")) set_pair(*v, out.x, out.y);
    if (Value* v = object_field(info, "size")) set_pair(*v, out.w, out.h);
    return answer_value(info);
}

Value* native_offset_to_caret(Value* args, Cursor&) {
    GcHold hold;  // the text, when formed, is held nowhere else
    const Value& face = args[0];
    Value text;
    if (!face_check(face) || !face_text_value(face, text)) return none_value;
    int32_t ex, ey;
    face_edge_size(face, ex, ey);
    uint32_t index;
    // The layout measures from inside the edge, so the edge is taken off first: with a 2x2 edge,
    // 12x7 becomes 10x5. The index returned counts from the text's start.
    if (!offset_to_caret(face, pair_x(args[1]) - ex, pair_y(args[1]) - ey, index)) return none_value;
    set_index(text, index_of(text) + index);
    return answer_value(text);
}

// The inverse of offset-to-caret: it takes a position in the text and gives a point in the face,
// with the edge added back at the end.
Value* native_caret_to_offset(Value* args, Cursor&) {
    GcHold hold;  // the text, when formed, is held nowhere else
    const Value& face = args[0];
    Value text;
    if (!face_check(face) || !face_text_value(face, text)) return none_value;
    const Value& at = args[1];
    // A caret in another series, or before the start of the face's text, has no place in this
    // layout.
    if (series_id_of(at) != series_id_of(text) || index_of(at) < index_of(text)) return none_value;
    int32_t x, y;
    if (!caret_to_offset(face, index_of(at) - index_of(text), x, y)) return none_value;
    int32_t ex, ey;
    face_edge_size(face, ex, ey);
    set_pair(*result_value, x + ex, y + ey);
    return result_value;
}

std::string text_of(const Value& v) {
    const Series* s = series_of(v);
    return std::string(reinterpret_cast<const char*>(bytes_at(s, index_of(v))), units_left(s, index_of(v)));
}

// Takes its parameters as one block of eight values and also answers through it: after a choice,
// the third holds the directory and the fourth a block of file names. The result is true for a
// choice and false when cancelled, in which case the block is left unchanged.
Value* native_local_request_file(Value* args, Cursor&) {
    const Value parms = args[0];
    static const uint8_t kinds[8] = {T_STRING, T_STRING, T_FILE, T_BLOCK, T_BLOCK, T_BLOCK, T_LOGIC, T_LOGIC};
    const uint32_t at = index_of(parms);
    // Length is tested before types, so the loop cannot read past the end of the block.
    if (units_left(series_of(parms), at) < 8) raise_invalid_arg(parms);
    for (uint32_t i = 0; i < 8; i++)
        if (block_at(series_of(parms), at + i)->type != kinds[i]) raise_invalid_arg(parms);
    GcHold hold;
    // Counts from 1, and looks the cell up anew at each call rather than keep a pointer while
    // other calls may allocate.
    auto item = [&](uint32_t n) { return block_at(series_of(parms), at + n - 1); };
    FileRequest request;
    request.title = text_of(*item(1));
    // Relative to the script's directory, as every file native takes it: the
    // process's own directory never follows change-dir.
    std::string start = resolve_file_path(*none_value, *item(3));
    // The separator is needed because the first suggested name, when there is one, is appended
    // straight after the directory.
    if (start.empty() || start.back() != '/') start += '/';
    const Value names = *item(4);
    if (units_left(series_of(names), index_of(names)) && is_string_type(value_at(names)->type))
        start += text_of(*value_at(names));
    request.start = start;
    const Value filter_names = *item(5), patterns = *item(6);
    // Names and patterns are paired by place, and the shorter list decides: three names with two
    // pattern blocks make two filters.
    const uint32_t count = std::min(units_left(series_of(filter_names), index_of(filter_names)),
                                    units_left(series_of(patterns), index_of(patterns)));
    for (uint32_t i = 0; i < count; i++) {
        const Value name = *block_at(series_of(filter_names), index_of(filter_names) + i);
        if (!is_string_type(name.type)) raise_invalid_arg(filter_names);
        const Value list = *block_at(series_of(patterns), index_of(patterns) + i);
        if (list.type != T_BLOCK) raise_invalid_arg(patterns);
        std::vector<std::string> globs;
        for (uint32_t k = index_of(list); k < series_of(list)->tail; k++) {
            const Value* p = block_at(series_of(list), k);
            if (!is_string_type(p->type)) raise_invalid_arg(patterns);
            globs.push_back(text_of(*p));
        }
        request.filters.emplace_back(text_of(name), globs);
    }
    request.only_one = as_logic(*item(7));
    request.save = as_logic(*item(8));
    std::vector<std::string> chosen;
    const RequestAnswer answer = request_file(request, chosen);
    if (answer == RequestAnswer::UNAVAILABLE) raise_error(ERR_FEATURE_NA);
    // This return comes before chosen[0] is read below, which needs at least one path.
    if (answer == RequestAnswer::CANCELLED) return false_value;
    // Files picked in several folders (zenity's Recent and search views) come
    // back relative to the deepest folder that holds them all.
    std::string directory = chosen[0].substr(0, chosen[0].rfind('/') + 1);
    // For /a/b/c.txt and /a/d/e.txt the directory starts as /a/b/ and shrinks to /a/, one level
    // per step. The search begins at size - 2 to pass over the trailing slash, and the loop stops
    // at the root.
    for (const std::string& path : chosen)
        while (directory.size() > 1 && path.compare(0, directory.size(), directory) != 0)
            directory.erase(directory.rfind('/', directory.size() - 2) + 1);
    Series* files = make_series(static_cast<uint32_t>(chosen.size()) + 1, sizeof(Value));
    set_end(*block_at(files, 0));
    // Cutting off the common directory leaves b/c.txt and d/e.txt in the example above, so a name
    // may still contain a folder.
    for (const std::string& path : chosen) append_value(files, file_value(path.substr(directory.size())));
    *item(3) = file_value(directory);
    set_series(*item(4), T_BLOCK, series_id(files));
    return true_value;
}

void tuple_with(const Value& source, uint8_t a, uint8_t b, uint8_t c) {
    uint8_t parts[TUPLE_ROOM] = {};
    const uint8_t n = tuple_length(source);
    for (uint8_t i = 0; i < n; i++) parts[i] = tuple_parts(source)[i];
    parts[0] = a;
    parts[1] = b;
    parts[2] = c;
    set_tuple(*result_value, parts, n < 3 ? 3 : n);
}

Value* native_rgb_to_hsv(Value* args, Cursor&) {
    double h = 0, s = 0, v = 0;
    // When the conversion reports failure, hue and saturation are zeroed but the value component
    // is kept.
    if (!rgb_to_hsv_value(color_to_rgb(args[0]), h, s, v)) h = s = 0;
    // Hue is scaled from 360 degrees to a byte, and saturation and value from 0..1. The casts cut
    // the fraction, so a hue of 180 gives 127.5 and is stored as 127.
    tuple_with(args[0], static_cast<uint8_t>(h / 360 * 255), static_cast<uint8_t>(s * 255),
               static_cast<uint8_t>(v * 255));
    return result_value;
}

Value* native_hsv_to_rgb(Value* args, Cursor&) {
    const int32_t c = color_to_rgb(args[0]);
    // The bytes are hue, saturation and value from the top down, scaled back to degrees and
    // fractions. The cut made by rgb-to-hsv is not undone: 127 comes back as about 179.3 degrees.
    const int32_t rgb = hsv_to_rgb_value((c >> 16 & 255) * 360.0 / 255, (c >> 8 & 255) / 255.0, (c & 255) / 255.0);
    tuple_with(args[0], static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb));
    return result_value;
}

const NativeEntry lumo_natives[] = {
    {"init-lumo-system", native_init_lumo_system},
    {"show", native_show},
    {"hide", native_hide},
    {"size-text", native_size_text},
    {"textinfo", native_textinfo},
    {"offset-to-caret", native_offset_to_caret},
    {"caret-to-offset", native_caret_to_offset},
    {"local-request-file", native_local_request_file},
    {"rgb-to-hsv", native_rgb_to_hsv},
    {"hsv-to-rgb", native_hsv_to_rgb},
};

// An image of the face: copied out of its open window, or rendered off
// screen through a record of its own that gives its slot back however the
// rendering ends.
Value* face_to_image(const Value& face_value) {
    Value face;
    if (!face_check(face_value, &face)) return none_value;
    const Value size = *face_field(face, FACE_SIZE);
    // A negative size cannot become image dimensions, so it is an error, whereas a value that is
    // no face just gives none.
    if (pair_x(size) < 0 || pair_y(size) < 0) raise_error_arg(ERR_FACE_ERROR, face);
    if (!lumo_state()) init_lumo_state();
    Record open = find_face_window(face);
    // Only an open window has its pixels copied; a face with a record but no open window takes the
    // rendering path below.
    if (open && (rec_flags(open) & WIN_OPEN)) {
        int32_t x, y;
        face_screen_offset(face, x, y);
        const double sx = rec_scale_x(open), sy = rec_scale_y(open);
        const Value backing = *rec(open, REC_IMAGE);
        // Dividing by the scale turns face units into the window's pixels: a width of 100 at scale
        // 2 gives 50.
        const Value out = *make_image(div_round(pair_x(size), sx), div_round(pair_y(size), sy));
        const uint32_t depth = protect_depth();
        // The new image is held by nothing else yet, so it stays protected during the copy.
        save_value(out);
        const int32_t px = div_round(x, sx), py = div_round(y, sy);
        const auto bw = static_cast<int32_t>(image_width(backing)), bh = static_cast<int32_t>(image_height(backing));
        const auto ow = static_cast<int32_t>(image_width(out)), oh = static_cast<int32_t>(image_height(out));
        // The copy is limited to the part of the face inside the window's image. With px -10, a
        // face 50 wide and a window 30 wide, x1 is 0 and x2 is 30, so 30 columns go to column 10
        // of the result.
        const int32_t x1 = std::max(px, 0), y1 = std::max(py, 0);
        const int32_t x2 = std::min(px + ow, bw), y2 = std::min(py + oh, bh);
        // A face wholly outside the window has an empty overlap, and nothing is copied.
        if (x2 > x1 && y2 > y1)
            copy_image_pixels(out, static_cast<uint32_t>(x1 - px), static_cast<uint32_t>(y1 - py),
                              static_cast<uint32_t>(x2 - x1), static_cast<uint32_t>(y2 - y1), backing,
                              static_cast<uint32_t>(x1), static_cast<uint32_t>(y1));
        restore_protect_depth(depth);
        return answer_value(out);
    }
    const uint32_t depth = protect_depth();
    save_value(face);
    Record r = make_window_record(face);
    const Value flags = *face_field(face, FACE_FLAGS);
    // Its destructor runs on a normal return and when an exception unwinds, so the face gets its
    // flags back and the record's slot is freed. The flags must be read before they are
    // overwritten below.
    struct Restore {
        Record r;
        Value face, flags;
        ~Restore() {
            *face_field(face, FACE_FLAGS) = flags;
            free_record_slot(r);
        }
    } restore{r, face, flags};
    set_rec_flags(r, rec_flags(r) | WIN_NO_TITLE);
    attach_face_pane(r, face, *none_value);
    set_logic(*face_field(face, FACE_SHOW), true);
    // Rendering starts with no flags set, which clears FACE_NO_REDRAW; Restore brings the old
    // value back afterwards.
    set_integer(*face_field(face, FACE_FLAGS), 0);
    mark_face_dirty(r, face);
    // The dirty region is made to cover the whole record, so that the rendering is not limited to
    // a part of the face.
    region_add_rect(rec_dirty(r), 0, 0, rec_logical_w(r), rec_logical_h(r));
    render_face(r, face, 0, 0);
    region_clear(rec_dirty(r));
    // The image value is taken out of the record before the return, because Restore then frees the
    // slot.
    const Value image = *rec(r, REC_IMAGE);
    restore_protect_depth(depth);
    return answer_value(image);
}

// The Lumo component's init: the event and clipboard devices come before its script.
bool init_lumo_component() {
    register_event_devices();
    return true;
}

}  // namespace

// Only hands things over to the runtime: the table of natives, the component's init and the hook
// through which other code asks for the image of a face.
void provide_lumo_natives() {
    provide_natives(lumo_natives);
    provide_component_init("lumo", init_lumo_component);
    face_to_image_hook = face_to_image;
}
