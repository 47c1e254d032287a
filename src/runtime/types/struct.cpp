// struct!: the values block keeps what C memory refers to (strings, nested
// structures), the data holds the C memory itself. The spec is a private copy,
// so no script can change a layout whose memory is already allocated.
#include "runtime/types/struct.h"

#include <cstring>

#include "runtime/datatypes.h"
#include "runtime/errors.h"
#include "runtime/eval.h"
#include "runtime/ffi_hooks.h"
#include "runtime/memory.h"
#include "runtime/mold.h"
#include "runtime/symbols.h"
#include "runtime/types/c_layout.h"

namespace {

// What a none char* field points at: C reading it finds an empty text.
char empty_text[1];

Value block_value(SeriesId s) {
    Value v;
    set_series(v, T_BLOCK, s);
    return v;
}

// The values hold only a spec id, so the layout is worked out again from this block each time a
// field is reached.
Value spec_of(const Value& s) { return block_value(struct_spec_id(s)); }

// A structure made over a binary! keeps the binary at the head of its values.
Value* field_slot(const Value& s, uint32_t field) {
    // A data id of 0 marks a structure lying in a binary!, whose field slots are shifted by one:
    // field 0 is then at cell 1.
    return block_at(series_at(struct_values_id(s)), field + (struct_data_id(s) ? 0 : 1));
}

// Goes through memcpy because the spec decides the offset and the memory may be foreign, so the
// address need not be aligned for a pointer.
void* pointer_at(const uint8_t* at) {
    void* p;
    std::memcpy(&p, at, sizeof p);
    return p;
}

void put_pointer(uint8_t* at, const void* p) { std::memcpy(at, &p, sizeof p); }

// The size is rounded up to a multiple of 8 and one more byte is added, all of it cleared: 5 bytes
// of fields get 9 bytes, of which the tail counts 5. A new structure therefore starts with zero
// numbers and null pointers.
Series* zeroed_data(uint32_t size) {
    const uint32_t room = (size + 7) / 8 * 8;
    Series* data = make_series(room + 1, 1);
    std::memset(data->data, 0, room + 1);
    data->tail = size;
    return data;
}

// One cell more than n is made, for the end marker that follows the last value; the tail does not
// count it.
Series* none_block(uint32_t n) {
    Series* s = make_series(n + 1, 16);
    for (uint32_t i = 0; i < n; i++) set_none(*block_at(s, i));
    s->tail = n;
    set_end(*block_at(s, n));
    return s;
}

// The spec block of a structure starts at its head.
SeriesId spec_series(const Value& spec) {
    // A block positioned at its head is shared as it is. One positioned further in is copied from
    // there, because a structure stores only a series id and has no place for an index.
    if (index_of(spec) == 0) return series_id(series_of(spec));
    return series_id(copy_block(series_of(spec), index_of(spec), 0, false));
}

const Value& type_item(const CField& f) { return f.type_block; }

// Writes one field: the value converted into memory, and kept in the values block.
void store_field(const Value& s, const CField& f, uint32_t field, const Value& v) {
    // The check and the address below both come before any write, so a value refused there leaves
    // the memory and the kept value as they were.
    check_c_argument(f.code, v, type_item(f));
    void* p = nullptr;
    if (f.code >= C_STRUCT_PTR) {
        if (v.type == T_NONE) {
            // Only text fields get the empty text for none; a structure or callback field becomes
            // a null pointer.
            p = f.code == C_CHAR_PTR || f.code == C_CHAR_ARRAY ? empty_text : nullptr;
        } else if (f.code == C_STRUCT_PTR) {
            p = struct_data(v);
        } else if (f.code == C_CALLBACK) {
            p = ffi_callback_entry(v, f.nested);
        } else {
            p = c_text_address(v);
        }
    }
    // From here on nothing is converted except numbers. Codes from C_STRUCT_PTR up store the
    // address found above, lower codes write the number in place.
    uint8_t* at = struct_data(s) + f.offset;
    if (f.code >= C_STRUCT_PTR) {
        put_pointer(at, p);
    } else {
        write_c_number(f.code, v, at);
    }
    *field_slot(s, field) = v;
    stamp_series(series_at(struct_values_id(s)));
}

// The fields take the initial values in turn; a nested structure takes the
// values that follow, so the block read back by struct_to_block makes the
// same structure again.
Value build_struct(const Value& spec, const CLayout& layout, const Series* initial, uint32_t& pos) {
    // The position is shared by the whole recursion. For an integer, a nested structure of two
    // integers and another integer, the block [1 2 3 4] gives 1 to the outer structure, 2 and 3 to
    // the nested one, and 4 to the outer one again.
    const auto n = static_cast<uint32_t>(layout.fields.size());
    Value s;
    set_struct(s, spec_series(spec), series_id(none_block(n)), series_id(zeroed_data(layout.size)));
    for (uint32_t i = 0; i < n; i++) {
        const CField& f = layout.fields[i];
        // A nested structure has its own data series, and the outer memory holds only its address.
        // The slot must keep the nested value too, since a raw address in the data does not hold
        // on to anything, and read_field uses the slot to recognise the owner.
        if (f.code == C_STRUCT_PTR && f.nested.type == T_BLOCK) {
            CLayout inner;
            layout_spec(f.nested, inner);
            const Value nested = build_struct(f.nested, inner, initial, pos);
            put_pointer(struct_data(s) + f.offset, struct_data(nested));
            *field_slot(s, i) = nested;
            continue;
        }
        Value v;
        set_none(v);
        // When the initial block is missing or used up, the field is stored from none, so a short
        // block is accepted; values left over are not looked at here.
        if (initial && pos < initial->tail) v = *block_at(initial, pos++);
        store_field(s, f, i, v);
    }
    return s;
}

Value read_field(const Value& s, const CField& f, uint32_t field) {
    const uint8_t* at = struct_data(s) + f.offset;
    Value v;
    // Answers at once for the codes read_c_value can turn into a value; the switch deals with
    // those it declines.
    if (read_c_value(f.code, f.length, at, CSigns{true, false}, v)) return v;
    switch (f.code) {
    case C_STRUCT_PTR: {
        void* p = pointer_at(at);
        // C code may have replaced the pointer since the field was stored, so the kept structure
        // is answered only when its memory is still where the pointer leads. Any other non-null
        // address gets a new structure over that memory, which does not own it.
        const Value kept = *field_slot(s, field);
        if (!p) {
            set_none(v);
        } else if (kept.type == T_STRUCT && struct_data(kept) == p) {
            v = kept;  // the structure that owns that memory
        } else {
            v = struct_over(f.nested, p);
        }
        break;
    }
    case C_CALLBACK:
        set_none(v);
        // The callback field reads back as a copy of its spec, not as a function, so changing the
        // answer does not touch the layout. Without a block spec it reads as none.
        if (f.nested.type == T_BLOCK) v = block_value(series_id(copy_block(series_of(f.nested), index_of(f.nested), 0, true)));
        break;
    default: set_unset(v); break;
    }
    return v;
}

// Counts the values a spec takes in a flattened block: an integer followed by a nested structure
// of two integers counts 3. It works from the spec alone, so it also serves when there is no
// memory to read.
uint32_t flattened_count(const Value& spec) {
    CLayout layout;
    layout_spec(spec, layout);
    uint32_t n = 0;
    for (const CField& f : layout.fields)
        n += f.code == C_STRUCT_PTR && f.nested.type == T_BLOCK ? flattened_count(f.nested) : 1;
    return n;
}

// Recurses in the same field order as build_struct, which is what lets the flat block be used as
// initial values again.
void append_fields(Series* out, const Value& s) {
    CLayout layout;
    layout_spec(spec_of(s), layout);
    for (uint32_t i = 0; i < layout.fields.size(); i++) {
        const CField& f = layout.fields[i];
        const Value v = read_field(s, f, i);
        if (f.code != C_STRUCT_PTR || f.nested.type != T_BLOCK) {
            append_value(out, v);
        } else if (v.type == T_STRUCT) {
            append_fields(out, v);
        } else {
            // A null nested pointer still fills as many places as its fields would, with none.
            // Otherwise the values after it would move forward and land in the wrong fields when
            // the block is read back.
            for (uint32_t k = flattened_count(f.nested); k > 0; k--) append_none(out);
        }
    }
}

// Words are compared by canonical symbol, so different spellings of one symbol find the same
// field. If a name occurs twice, the first field is found.
uint32_t find_field(const CLayout& layout, const Value& word) {
    const uint32_t c = canonical_symbol(word_symbol(word));
    for (uint32_t i = 0; i < layout.fields.size(); i++)
        if (canonical_symbol(layout.fields[i].name) == c) return i;
    raise_error_arg(ERR_INVALID_PATH, word);
}

// args[1] the field's word; args[2] the value to store, unset when reading.
Value* struct_path(Value* args) {
    GcHold hold;
    const Value& s = args[0];
    if (!is_word_type(args[1].type)) raise_error_arg(ERR_INVALID_PATH, args[1]);
    CLayout layout;
    layout_spec(spec_of(s), layout);
    const uint32_t i = find_field(layout, args[1]);
    if (args[2].type == T_UNSET) return answer_value(read_field(s, layout.fields[i], i));
    store_field(s, layout.fields[i], i, args[2]);
    // Answers the stored argument itself; the field is not read back, so a number the C type
    // narrowed is shown as it was given.
    return &args[2];
}

}  // namespace

// The length of the binary is checked on every call, not just when the structure is made, because
// the binary is an ordinary series that can be shortened later. The address starts at the binary's
// index, so it is worked out anew each time.
uint8_t* struct_data(const Value& s) {
    if (struct_data_id(s)) return series_at(struct_data_id(s))->data;
    const Value& binary = *block_at(series_at(struct_values_id(s)), 0);
    CLayout layout;
    layout_spec(spec_of(s), layout);
    const Series* b = series_of(binary);
    if (units_left(b, index_of(binary)) < layout.size) raise_invalid_arg(binary);
    return bytes_at(b, index_of(binary));
}

Value* make_struct(const Value& spec, const Value& initial) {
    GcHold hold;
    Value given;
    if (spec.type == T_BLOCK) {
        given = spec;
    } else if (spec.type == T_STRUCT) {
        given = spec_of(spec);
    } else {
        raise_invalid_arg(spec);
    }
    if (initial.type != T_BLOCK && initial.type != T_NONE && initial.type != T_BINARY) raise_invalid_arg(initial);
    // The copy is made before the layout, so the layout's field items belong to the private spec
    // and not to the caller's block.
    const Value copy = block_value(series_id(copy_block(series_of(given), index_of(given), 0, true)));
    CLayout layout;
    layout_spec(copy, layout);
    Value s;
    if (initial.type == T_BINARY) {
        // Tested before the structure exists, so a binary that is too short is reported as a bad
        // argument to make.
        if (units_left(series_of(initial), index_of(initial)) < layout.size) raise_invalid_arg(initial);
        Series* values = none_block(static_cast<uint32_t>(layout.fields.size()) + 1);
        *block_at(values, 0) = initial;
        // The bytes already in the binary are the field values, so nothing is written to them. The
        // id 0 is what tells field_slot and struct_data to look for the binary in cell 0.
        set_struct(s, series_id(series_of(copy)), series_id(values), 0);
    } else {
        const Series* values = initial.type == T_BLOCK ? series_of(initial) : nullptr;
        uint32_t pos = values ? index_of(initial) : 0;
        s = build_struct(copy, layout, values, pos);
    }
    // Done last, so a make that fails while storing a value leaves nothing in the list.
    if (layout.save) append_value(struct_list, s);
    return answer_value(s);
}

Value* make_struct_from(Value* args, Cursor& cursor) {
    // The result is copied out of the cell eval_next answers, so make_struct works on a value of
    // its own.
    const Value initial = *eval_next(cursor);
    return make_struct(args[1], initial);
}

// Handing out the stored block itself would let a script edit the layout under memory already
// allocated.
Value* struct_spec_block(const Value& s) {
    return answer_value(block_value(series_id(copy_block(series_at(struct_spec_id(s)), 0, 0, true))));
}

Value* struct_to_block(const Value& s) {
    GcHold hold;
    const Value v = s;
    Series* out = make_series(8, 16);
    append_fields(out, v);
    return answer_value(block_value(series_id(out)));
}

Value struct_over(const Value& spec, void* address) {
    GcHold hold;
    // A spec that is not a block stands for a structure without fields: the address can still be
    // carried, but no field can be read.
    const Value given = spec.type == T_BLOCK ? spec : block_value(series_id(make_series(1, 16)));
    CLayout layout;
    layout_spec(given, layout);
    Value s;
    // The slots start as none because nothing is known about who owns what the memory points to.
    // Nested structures met here are wrapped afresh by read_field. The caller must keep the memory
    // alive for as long as the structure is used.
    set_struct(s, spec_series(given), series_id(none_block(static_cast<uint32_t>(layout.fields.size()))),
               series_id(make_foreign_bytes(address, layout.size)));
    return s;
}

Value struct_copy_of(const Value& spec, const void* address) {
    GcHold hold;
    const Value given = spec.type == T_BLOCK ? spec : block_value(series_id(make_series(1, 16)));
    CLayout layout;
    layout_spec(given, layout);
    Series* data = zeroed_data(layout.size);
    // Only the structure's own bytes are copied. Pointers among them still lead to the original
    // texts and nested structures, so those must outlive the copy. The address must be readable
    // for the full layout size.
    std::memcpy(data->data, address, layout.size);
    Value s;
    set_struct(s, spec_series(given), series_id(none_block(static_cast<uint32_t>(layout.fields.size()))),
               series_id(data));
    return s;
}

Value* struct_type_dispatch(Value* args, int action) {
    switch (action) {
    // Comparing answers none for every pair, even a structure with itself.
    case A_SAME:
    case A_EQUAL:
    case A_STRICT_EQUAL:
    case A_NOT_EQUAL:
    case A_STRICT_NOT_EQUAL: return none_value;
    case A_PATH: return struct_path(args);
    case A_FIRST: return struct_spec_block(args[0]);
    case A_SECOND: return struct_to_block(args[0]);
    case A_THIRD: {
        // Answers the very binary given to make, with its index.
        if (!struct_data_id(args[0])) return answer_value(*block_at(series_at(struct_values_id(args[0])), 0));
        Value data;
        // The binary shares the structure's data series, so writing to it changes the fields.
        set_series(data, T_BINARY, struct_data_id(args[0]));
        return answer_value(data);
    }
    case A_MAKE:
        // The first argument decides the form: a structure supplies the spec and the second
        // argument the initial values. Otherwise the second argument is the spec and the fields
        // start from none.
        if (args[0].type == T_STRUCT) return make_struct(args[0], args[1]);
        return make_struct(args[1], *none_value);
    default: raise_cannot_use(T_STRUCT, action);
    }
}

void mold_struct(const Value& v, Series* out, const MoldOptions& options) {
    const bool construct = options.construct == '#';
    mold_append_cstr(out, construct ? "#[struct! " : "make struct! ");
    mold_value(spec_of(v), out, &options);
    mold_append_cstr(out, " ");
    const uint32_t depth = protect_depth();
    const Value values = *struct_to_block(v);
    // The values block is new and belongs to no structure, so it is saved while molding runs, and
    // the protect depth is put back afterwards.
    save_value(values);
    mold_value(values, out, &options);
    restore_protect_depth(depth);
    if (construct) mold_append_cstr(out, "]");
}
