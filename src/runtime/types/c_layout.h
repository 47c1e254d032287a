// The C side of routine! and struct! specs: the C type of a type block, the
// layout of a spec as C memory, the check of a value against a C type, and
// the reading and writing of C memory as values.
#pragma once
#include <cstdint>
#include <vector>

#include "runtime/series.h"

// Argument and result codes; the gaps are codes no type word gives.
enum CType : uint8_t {
    C_NONE = 0, C_CHAR = 1, C_SHORT = 2, C_INT = 3, C_FLOAT = 5, C_DOUBLE = 6,
    C_STRUCT_PTR = 7, C_CHAR_PTR = 8, C_CHAR_ARRAY = 10, C_CALLBACK = 11,
};

// Bytes a field of the type takes; pointers are the machine's.
uint32_t c_type_size(CType code);

// One typed item of a spec: a field of a structure or an argument of a routine.
struct CField {
    uint32_t name;        // the name's symbol (0 for a result or a callback's unnamed argument)
    CType code;
    uint32_t offset;      // in the structure
    Value type_block;     // the type block (none when the type was a lone word)
    Value nested;         // struct*: the nested spec (a block, or none); callback: its own spec
    int32_t length;       // char-array: the declared length, -1 when none is given
};

struct CLayout {
    std::vector<CField> fields;
    uint32_t size;  // the end of the last field rounded up to the alignment
    uint32_t align;
    bool save;      // the options ask that every structure of the spec be kept until freed
    bool has_result;
    CField result;  // the return: type of a routine spec
};

// Lays out a spec block (from its index). A name not followed by a type
// block, and an unsupported type, raise 305 with the value.
void layout_spec(const Value& spec, CLayout& out);
// The code of a type word or datatype; C_NONE when it names no supported type.
CType c_code_of(const Value& type);
// The type of a type block, or of a lone type word; 305 when unsupported.
void c_type_of(const Value& type, CField& field);

// Whether a value given for a C type passes its check (none passes every
// one); an int from a decimal out of range is 401.
bool c_argument_fits(CType code, const Value& value);
// The check, its failure naming the type item and the value's datatype (304).
void check_c_argument(CType code, const Value& value, const Value& type_item);
// An int from an integer! or a decimal! that passed the check (truncated).
int32_t c_int_of(const Value& value);

// Beyond the float range a double becomes the infinity of its sign, as the
// hardware's conversion gives.
float c_float_of(double d);

// A double from an integer! or a decimal!; 0.0 for any other value.
double c_double_of(const Value& value);

// Which reads of C memory are signed; each caller keeps the rule its values
// have always had (a structure's char reads signed, its short unsigned; a
// callback's short argument reads signed; a routine's results unsigned).
struct CSigns {
    bool signed_char;
    bool signed_short;
};
// Reads the value of a C type at `at`: char, short, int, float and double as
// values, char* and char-array (`length` bytes, -1 for the C string) as a
// string copied from the address held there, none for a null address. False
// for struct* and callback, whose values each caller makes from the address.
bool read_c_value(CType code, int32_t length, const void* at, CSigns signs, Value& out);
// Writes a char, short, int, float or double of a value that passed the
// check at `at`, in the type's own size; nothing for the other codes.
void write_c_number(CType code, const Value& value, void* at);

// The data of a value passed as char*: its series from the head.
void* c_text_address(const Value& value);
// A string copied from a C string, or of `length` bytes when it is not -1;
// none for a null address.
Value c_string_value(const char* address, int32_t length);
