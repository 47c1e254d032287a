// library!, routine!, struct! and callbacks through the real interpreter,
// against the test library (tests/ffi/ffitest.c), libc and libm: each case
// is an expression and its molded result, or "error N".
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/shell_command.h"

namespace {

// One row becomes one printed line of a single script run. The rows share one interpreter, so
// words set by an expression stay set for the rows after it, and rows can depend on their order.
struct FfiCase {
    // Used only in the failure message; the script never sees it, so it may hold quotes and
    // brackets freely.
    const char* name;
    // Pasted as it stands between the brackets of a block, so its own brackets, braces and quotes
    // must balance; one stray bracket would spoil the loading of the whole script, not just this
    // case. It may hold several expressions, and the value of the last one is the result.
    const char* expression;
    // Compared byte for byte with what follows the "=> " mark, so it has to fit on one line. An
    // escape such as \xFF is one raw byte here. Strings appear molded, with their quotes, while
    // "unset" and "error 401" are plain words that result-of hands to print.
    const char* expected;
};

// The routines and helpers every case may use; 15 callback slots are taken here.
const char* const prelude = R"(
result-of: func [code [block!] /local r] [
    either error? set/any 'r try code [r: disarm r reduce ["error" r/code]] [either value? 'r [mold :r] ["unset"]]
]
zeros: func [n /local b] [b: copy #{} loop n [insert tail b #{00}] b]
first-set: func [b /local i] [i: 0 while [all [not tail? b zero? first b]] [b: next b i: i + 1] i]
point-spec: [x [int] y [int]]
field-of: func [type bytes /local s] [s: make struct! reduce ['v to block! type] bytes s/v]
mix-spec: [c [char] s [short] i [int] f [float] d [double] text [char*] at [struct* [x [int] y [int]]]]
add: make routine! [a [int] b [int] return: [int]] lib "ffi_add"
short-minus2: make routine! [return: [short]] lib "ffi_short_minus2"
char-minus1: make routine! [return: [char]] lib "ffi_char_minus1"
char-word: make routine! [return: [char!]] lib "ffi_char_minus1"
add-words: make routine! [a [integer!] b [integer!] return: [integer!]] lib "ffi_add"
null-text: make routine! [return: [char*]] lib "ffi_null_text"
null-point: make routine! [return: [struct* [x [int] y [int]]]] lib "ffi_null_point"
greeting: make routine! [return: [string!]] lib "ffi_greeting"
half: make routine! [x [float] return: [float]] lib "ffi_half"
scale: make routine! [x [decimal!] n [integer!] return: [double]] lib "ffi_scale"
long-negative: make routine! [x [long] return: [int]] lib "ffi_long_is_negative"
char-code: make routine! [c [char] return: [int]] lib "ffi_char_code"
short-value: make routine! [s [short] return: [int]] lib "ffi_short_value"
text-length: make routine! [s [char*] return: [int]] lib "ffi_text_length"
first-byte: make routine! [s [binary!] return: [int]] lib "ffi_first_byte"
upper: make routine! [s [string!]] lib "ffi_upper"
skip-array: make routine! [a [char-array] s [char*] return: [int]] lib "ffi_text_length"
sum20: make routine! [a1 [int] a2 [double] a3 [int] a4 [double] a5 [int] a6 [double] a7 [int] a8 [double]
    a9 [int] a10 [double] a11 [int] a12 [double] a13 [int] a14 [double] a15 [int] a16 [double] a17 [int]
    a18 [double] a19 [int] a20 [double] return: [double]] lib "ffi_sum20"
fill-point: make routine! [p [struct*] x [int] y [int]] lib "ffi_fill_point"
point-sum: make routine! [p [struct*] return: [int]] lib "ffi_point_sum"
static-point: make routine! [return: [struct! [x [int] y [int]]]] lib "ffi_static_point"
fill-mix: make routine! [m [struct*]] lib "ffi_fill_mix"
check-mix: make routine! [m [struct*] return: [int]] lib "ffi_check_mix"
fill-named: make routine! [n [struct*]] lib "ffi_fill_named"
run-handler: make routine! [h [struct*] return: [int]] lib "ffi_run_handler"
sizeof: make routine! [which [int] return: [int]] lib "ffi_sizeof"
offsetof: make routine! [field [int] return: [int]] lib "ffi_offsetof"
call-int: make routine! [f [callback [char short int return: [int]]] return: [int]] lib "ffi_call_int"
call-words: make routine! [f [callback [char! short integer! return: [integer!]]] return: [int]] lib "ffi_call_int"
call-double: make routine! [f [callback [float double return: [double]]] return: [double]] lib "ffi_call_double"
call-float: make routine! [f [callback [x [float] return: [float]]] return: [float]] lib "ffi_call_float"
call-text: make routine! [f [callback [char* return: [char*]]] return: [char*]] lib "ffi_call_text"
call-point: make routine! [f [callback [[struct* [x [int] y [int]]] return: [int]]] return: [int]] lib "ffi_call_point"
call-nulls: make routine! [f [callback [char* struct* return: [int]]] return: [int]] lib "ffi_call_nulls"
call-short: make routine! [f [callback [return: [short]]] return: [short]] lib "ffi_call_short"
call-char: make routine! [f [callback [return: [char]]] return: [char]] lib "ffi_call_char"
call-void: make routine! [f [callback [int]] n [int]] lib "ffi_call_void"
two-callbacks: make routine! [f [callback [int return: [int]]] g [callback [double return: [double]]] x [int]
    return: [double]] lib "ffi_two_callbacks"
twice: make routine! [f [callback [int return: [int]]] return: [int]] lib "ffi_call_twice"
call-on-thread: make routine! [f [callback [int return: [int]]] return: [int]] lib "ffi_call_on_thread"
sort-ints: make routine! [data [binary!] n [int] cmp [callback [int int return: [int]]]] lib "ffi_sort"
)";

// Order matters: lib3 is loaded and freed by the first case of the free group and used by the
// three after it. The prelude holds 15 of the 16 callback slots, so a new case can make at most
// one more callback routine. The expected numbers of twice fit ten times the first answer plus the
// second: with n + 100 that is 101 * 10 + 102 = 1112, and with an error answering 0 it is 0 * 10 +
// 2 = 2. The nested case gives 12000 inside, then 12000 * 10 + 2 = 120002.
const FfiCase cases[] = {
    // layouts, against the offsets and sizes C gives
    {"routine spec int then double: b at 8, size 16",
     "length? third first make routine! [a [int] b [double] return: [int]] lib {ffi_add}", "16"},
    {"char then int: size 8", "length? third make struct! [c [char] i [int]] none", "8"},
    {"one char: size 4", "length? third make struct! [c [char]] none", "4"},
    {"one char aligned to 8: size 8", "length? third make struct! [[align 8] c [char]] none", "8"},
    {"mixed fields: C's size", "(length? third make struct! mix-spec none) = sizeof 1", "true"},
    {"pointer then int: size 12, or C's 16 aligned to 8",
     "reduce [length? third make struct! [t [char*] n [int]] none "
     "(length? third make struct! [[align 8] t [char*] n [int]] none) = sizeof 2]",
     "[12 true]"},
    {"char field at C's offset", "b: zeros 40 m: make struct! mix-spec b m/c: #\"A\" (first-set b) = offsetof 0", "true"},
    {"short field at C's offset", "b: zeros 40 m: make struct! mix-spec b m/s: 1 (first-set b) = offsetof 1", "true"},
    {"int field at C's offset", "b: zeros 40 m: make struct! mix-spec b m/i: 1 (first-set b) = offsetof 2", "true"},
    {"float field at C's offset", "b: zeros 40 m: make struct! mix-spec b m/f: 1.0000001 (first-set b) = offsetof 3",
     "true"},
    {"double field at C's offset",
     "b: zeros 40 m: make struct! mix-spec b m/d: 1.0000000000000002 (first-set b) = offsetof 4", "true"},
    {"int after a pointer at C's offset", "b: zeros 16 t: make struct! [t [char*] n [int]] b t/n: 1 (first-set b) = offsetof 7",
     "true"},
    {"C fills every field; reads keep their signedness", "m: make struct! mix-spec none fill-mix m second m",
     "[#\"\xFF\" 65533 -100000 1.5 2.25 \"mix\" 5 6]"},
    {"every C type word as a field: char signed, short zero-extended",
     "reduce [field-of 'char #{C8000000} to integer! field-of 'char #{C8000000} field-of 'short #{FEFF0000} "
     "field-of 'long #{F9FFFFFF} field-of 'int #{F9FFFFFF} field-of 'float #{0000C0BF} field-of 'double #{000000000000F03F}]",
     "[#\"\xC8\" 200 65534 -7 -7 -1.5 1.0]"},
    {"datatype words as fields read as their C types",
     "reduce [field-of 'char! #{C8000000} field-of 'integer! #{F9FFFFFF} field-of 'decimal! #{000000000000F03F}]",
     "[#\"\xC8\" -7 1.0]"},
    {"script fills every field; C finds each", "check-mix make struct! mix-spec reduce [#\"Z\" 300 -7 0.5 4.75 \"abc\" 1 2]",
     "127"},

    // results
    {"short result zero-extended", "short-minus2", "65534"},
    {"char result unsigned", "char-minus1", "#\"\xFF\""},
    {"results of datatype words: char unsigned, integer whole",
     "reduce [char-word to integer! char-word add-words -5 2]", "[#\"\xFF\" 255 -3]"},
    {"null char* result is none", "null-text", "none"},
    {"null struct* result is none", "null-point", "none"},
    {"char* result copied", "greeting", "\"hello\""},
    {"float argument from an integer, float result", "half 3", "1.5"},
    {"double and integer arguments", "scale 1.5 4", "6.0"},
    {"struct result refers to C's memory",
     "p: static-point p/x: 70 reduce [second p second static-point]", "[[70 8] [70 8]]"},
    {"no return: answers unset", "upper copy \"x\"", "unset"},

    // arguments
    {"int arguments", "add 2 3", "5"},
    {"int sign-extended for a C long", "long-negative -1", "1"},
    {"decimal to int truncates", "reduce [add 3.7 0 add -3.7 0 add 2147483646.5 0]", "[3 -3 2147483646]"},
    {"decimal at the int limit overflows", "add 2147483647.0 0", "error 401"},
    {"decimal below the int range overflows", "add -2147483649.0 0", "error 401"},
    {"char argument", "char-code #\"A\"", "65"},
    {"short argument wraps to 16 bits", "short-value 65535", "-1"},
    {"char* from the head of the string", "reduce [text-length \"abcd\" text-length next \"abc\"]", "[4 3]"},
    {"none char* is null", "text-length none", "-1"},
    {"binary as char*", "first-byte #{4142}", "65"},
    {"C writes into the string", "s: copy \"abc\" upper s s", "\"ABC\""},
    {"a char-array argument is checked, not passed", "skip-array \"zz\" \"abcde\"", "5"},
    {"twenty arguments, registers and stack", "sum20 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20", "210.0"},
    {"wrong argument type", "add \"x\" 1", "error 304"},
    {"struct* argument takes a structure only", "point-sum 5", "error 304"},
    {"struct* argument none is null", "point-sum none", "-1"},
    {"callback argument takes a function only", "twice 5", "error 304"},
    {"int64 argument refused", "make routine! [a [int64]] lib {ffi_add}", "error 305"},
    {"entry not in the library", "make routine! [] lib {no_such_entry}", "error 500"},
    {"name must be a string", "make routine! [] lib 'ffi_add", "error 305"},
    {"library must be a library", "make routine! [] 5 {ffi_add}", "error 305"},

    // structures
    {"fields from the initial block", "p: make struct! point-spec [1 2] reduce [p/x p/y]", "[1 2]"},
    {"set-path writes memory C reads", "p: make struct! point-spec [1 2] p/y: 40 point-sum p", "41"},
    {"C fills a structure", "p: make struct! point-spec none fill-point p 10 20 second p", "[10 20]"},
    {"mold", "mold make struct! point-spec [1 2]", "\"make struct! [x [int] y [int]] [1 2]\""},
    {"mold/all reads back", "second load mold/all make struct! point-spec [3 4]", "[3 4]"},
    {"unknown field", "p: make struct! point-spec none p/z", "error 311"},
    {"path step not a word", "p: make struct! point-spec none p/1", "error 311"},
    {"equality answers none", "p: make struct! point-spec none equal? p p", "none"},
    {"other actions cannot use a structure", "length? make struct! point-spec none", "error 312"},
    {"name without a type block", "make struct! [x] none", "error 305"},
    {"unsupported field types", "reduce [result-of [make struct! [x [int64]] none] result-of [make struct! [x [email!]] none]]",
     "[[\"error\" 305] [\"error\" 305]]"},
    {"initial value of a wrong type", "make struct! point-spec [\"x\" 2]", "error 304"},
    {"nested structure takes the following values, flattened back",
     "s: make struct! [a [int] p [struct* [x [int] y [int]]] b [int]] [1 2 3 4] reduce [s/p/y second s]",
     "[3 [1 2 3 4]]"},
    {"nested set-path writes the nested memory",
     "s: make struct! [a [int] p [struct* [x [int] y [int]]]] [1 2 3] s/p/x: 9 second s", "[1 9 3]"},
    {"struct made over a binary reaches it",
     "b: #{0100000002000000} s: make struct! point-spec b s/x: 9 reduce [s/y b]", "[2 #{0900000002000000}]"},
    {"binary shorter than the layout", "make struct! point-spec #{0100}", "error 305"},
    {"binary that shrank", "b: #{0100000002000000} s: make struct! point-spec b clear b s/x", "error 305"},
    {"char* field keeps its string through a collection",
     "s: make struct! [t [char*]] reduce [copy \"kept\"] recycle s/t", "\"kept\""},
    {"char-array field reads its declared length", "n: make struct! [name [char-array 4]] none fill-named n n/name",
     "\"abcd\""},
    {"C writing its own size into a smaller layout", "t: make struct! [t [char*] n [int]] none length? third t", "12"},
    {"callback field runs its function", "h: make struct! [run [callback [int return: [int]]] arg [int]] "
     "reduce [func [n] [n * n] 9] run-handler h", "81"},
    {"callback field none is null", "h: make struct! [run [callback [int return: [int]]] arg [int]] reduce [none 9] run-handler h",
     "-1"},
    {"spec is a private copy", "spec: copy/deep point-spec p: make struct! spec [1 2] clear spec insert tail first p 'z "
     "reduce [second p first p]", "[[1 2] [x [int] y [int]]]"},
    {"free of a saved structure", "s: make struct! [[save] x [int]] [5] free s", "unset"},

    // routines and libraries as values
    {"routine reflection", "reduce [second :add third :add]", "[\"routine\" [a [int] b [int] return: [int]]]"},
    {"routine spec structure", "second first :add", "[0 0]"},
    {"routine equality answers none", "equal? :add :add", "none"},
    {"library equality by load", "lib2: load/library first lib reduce [lib = lib lib = lib2 lib <> lib2]",
     "[true false true]"},
    {"library not found", "load/library %no-such-library.so", "error 500"},
    {"library not found names the file", "get in disarm try [load/library %nope.so] 'arg1", "\"nope.so as library\""},
    {"load/library takes a file", "load/library \"x\"", "error 304"},
    {"make library! takes a file", "make library! 5", "error 304"},
    {"libc by the loader's search",
     "strlen: make routine! [s [char*] return: [int]] load/library %libc.so.6 {strlen} strlen {four}", "4"},
    {"libm by the loader's search",
     "m: load/library %libm.so.6 pow: make routine! [x [double] y [double] return: [double]] m {pow} pow 2 10",
     "1024.0"},

    // callbacks
    {"char, short and int callback arguments", "got: none reduce [call-int func [c s i] [got: reduce [c s i] 99] got]",
     "[99 [#\"\xC8\" -3 7]]"},
    {"callback arguments of datatype words: char unsigned, short signed",
     "got: none reduce [call-words func [c s i] [got: reduce [c to integer! c s i] 99] got]",
     "[99 [#\"\xC8\" 200 -3 7]]"},
    {"float and double arguments, double result", "call-double func [f d] [f + d]", "3.75"},
    {"float result", "call-float func [x] [x * 2]", "0.5"},
    {"double kind answers 0.0 for a non-decimal", "call-double func [f d] [1]", "0.0"},
    {"char* argument, pointer result", "call-text func [s] [insert tail s \"!\" s]", "\"abc!\""},
    {"struct* argument copied into a structure", "call-point func [p] [p/x * 10 + p/y]", "34"},
    {"null char* and struct* arguments are none", "call-nulls func [s p] [either all [none? s none? p] [1] [0]]", "1"},
    {"short result through a callback", "call-short func [] [-2]", "65534"},
    {"char result through a callback", "call-char func [] [65]", "#\"A\""},
    {"callback without a result", "got: none call-void func [n] [got: n] 5 got", "5"},
    {"two callbacks of different kinds, each its own slot", "two-callbacks func [n] [n * 2] func [d] [d / 4] 10", "22.5"},
    {"error in a callback: it answers 0, the call goes on", "twice func [n] [if n = 1 [1 / 0] n]", "2"},
    {"a callback calls a routine", "twice func [n] [add n 100]", "1112"},
    {"a callback calls its own routine; the outer call keeps its function",
     "twice func [n] [either n = 1 [twice func [m] [m * 1000]] [n]]", "120002"},
    {"a callback from another thread answers 0", "call-on-thread func [n] [n + 1]", "6"},
    {"sort with a script comparator",
     "b: #{0500000001000000040000000200000003000000} sort-ints b 5 func [a b] [a - b] b",
     "#{0100000002000000030000000400000005000000}"},

    // free
    {"after free, calling a routine of the library",
     "lib3: load/library first lib r3: make routine! [a [int] b [int] return: [int]] lib3 {ffi_add} free lib3 r3 1 2",
     "error 520"},
    {"after free, making a routine", "make routine! [] lib3 {ffi_add}", "error 501"},
    {"after free, first of the library", "first lib3", "error 520"},
    {"after free, a second free does nothing", "free lib3", "unset"},
    {"another load of the same file still works", "add 20 22", "42"},

    // last: the policy refuses libraries from here on
    {"library at throw", "secure [library throw] load/library first lib", "error 514"},
};

// Names one directory per test process, so tests run side by side in separate processes do not
// overwrite each other's scripts. Within a process each call gives the same path, which lets the
// helpers call it again instead of passing it around.
std::string temp_dir() {
    const std::string dir = testing::TempDir() + "vanto_ffi_" + std::to_string(getpid());
    // An existing directory is no error here, so repeated calls are fine; a real failure throws
    // and fails the test.
    std::filesystem::create_directories(dir);
    return dir;
}

using ProgramRun = test_support::CommandRun;

// Runs a script file (or, with console input, the REPL) from the directory `cwd`.
ProgramRun run_vanto(const std::string& cwd, const std::string& args, const std::string& input = "") {
    // Written even when the input is empty, so the program reads a file that ends instead of
    // waiting on the terminal of whoever runs the tests. Each run overwrites the file of the run
    // before.
    const std::string in = temp_dir() + "/input";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the shell opens it. A named stream would have to be closed first, or the program
    // could read a short input.
    std::ofstream(in, std::ios::binary) << input;
    // The && keeps the program from starting in the wrong directory when cd fails. The arguments
    // go in unquoted because they are several words, a switch and perhaps a script path, for the
    // shell to split. Errors are merged into the output so a failed expectation can show them. The
    // --secure allow setting is the starting policy, which the last case of the table then
    // tightens for libraries.
    const std::string command = "cd '" + cwd + "' && " + VANTO_BINARY + " --secure allow " + args + " < '" + in + "' 2>&1";
    return test_support::read_command(command);
}

// Puts a header and the loading of the test library before the body, so every script made here can
// use the word lib at once. Returns the path for the command line. A second call with the same
// name replaces the file, hence a name of its own for each test.
std::string write_script(const std::string& name, const std::string& body) {
    const std::string path = temp_dir() + "/" + name;
    // FFITEST_LIBRARY is joined to its neighbours as adjacent literals, so it must be defined as a
    // string literal. The braces let the script read the path as a string, and to file! turns it
    // into the type load/library asks for. The line break before the body ends the loading line.
    std::ofstream(path, std::ios::binary) << "VANTO []\nlib: load/library to file! {" FFITEST_LIBRARY "}\n" << body;
    return path;
}

// Picks the results out of everything the program printed, in the order printed. Other lines, such
// as error reports, are dropped here, which is why the tests attach the full output to their
// messages.
std::vector<std::string> result_lines(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream stream(output);
    // The prompt has no line break of its own, so when input comes from a file several prompts can
    // pile up before one result: ">> >> => 1" has to be stripped twice before the mark is at the
    // start.
    for (std::string line; std::getline(stream, line);) {
        while (line.rfind(">> ", 0) == 0) line.erase(0, 3);  // prompts of the console
        // Searching backwards from position 0 can match only at the start of the line, so a "=> "
        // further along does not count. Only the first line of a result that spans several would
        // be kept.
        if (line.rfind("=> ", 0) == 0) lines.push_back(line.substr(3));
    }
    return lines;
}

// Runs the whole table in one process and pairs printed lines with rows by position. This works
// because result-of catches the error of a case and answers it as a value, so the script goes on
// to the next case.
TEST(FfiCases, EachCaseGivesItsResult) {
    // The prelude comes first because each case calls result-of and most use routines it defines;
    // it in turn needs the lib that write_script puts ahead of the body.
    std::string body = prelude;
    // The case add 2 3 becomes print ["=>" result-of [add 2 3]], which prints "=> 5". Passing the
    // expression as a block delays its evaluation until result-of runs it under try; evaluated
    // earlier, an error would end the script.
    for (const FfiCase& c : cases) body += std::string("print [\"=>\" result-of [") + c.expression + "]]\n";
    const ProgramRun run = run_vanto(temp_dir(), "-qw " + write_script("cases.vt", body));
    const std::vector<std::string> lines = result_lines(run.output);
    // Stops here when the counts differ: after a crash or a missing line the indexes would no
    // longer match, and the loop would blame the wrong cases or read past the end. The output
    // shows how far the script came.
    ASSERT_EQ(lines.size(), std::size(cases)) << run.output;
    // A mismatch does not end the loop, so one run reports every case that differs.
    for (size_t i = 0; i < lines.size(); i++)
        EXPECT_EQ(lines[i], cases[i].expected) << cases[i].name << ": " << cases[i].expression;
}

// Slots are taken for the run and never given back.
TEST(FfiCases, TheSeventeenthCallbackSlotIsRefused) {
    // Needs a process of its own and no prelude, since the 15 slots taken there would make the
    // refusal come far too early. The 16 routines are dropped as soon as they are made, and have
    // the same callback type, yet each still uses up a slot.
    const ProgramRun run = run_vanto(temp_dir(), "-qw " + write_script("slots.vt", R"(
        loop 16 [make routine! [f [callback [int]] n [int]] lib "ffi_call_void"]
        e: disarm try [make routine! [f [callback [int]] n [int]] lib "ffi_call_void"]
        print ["=>" e/code e/arg2]
    )"));
    // The error is printed as its code and its arg2 text. Had the loop itself failed, the script
    // would have stopped before the print and the list would be empty.
    EXPECT_EQ(result_lines(run.output), std::vector<std::string>{"329 Too many callbacks"}) << run.output;
}

// A halt in a callback waits for the routine to return: the later call of
// the callback in the same routine does not run, and the prompt comes back.
TEST(FfiCases, HaltInACallbackAfterTheRoutineReturns) {
    // Typed into the console, because the test needs a prompt to come back to. The call and the
    // print after it share one line so that the halt drops the rest of that line, while the line
    // after it is read afresh and shows how often the callback ran. The library is loaded by hand
    // since write_script is not used.
    const std::string input = std::string("lib: load/library to file! {") + FFITEST_LIBRARY + "}\n"
        "twice: make routine! [f [callback [int return: [int]]] return: [int]] lib {ffi_call_twice}\n"
        "n: 0 twice func [x] [n: n + 1 halt] print {not after the halt}\n"
        "print [\"=>\" n]\n";
    // Without a script argument the console starts and takes its lines from the input file; the
    // end of that file ends the session.
    const ProgramRun run = run_vanto(temp_dir(), "-q", input);
    // The routine would call its function twice, so 2 here would mean that the second call still
    // ran after the halt.
    EXPECT_EQ(result_lines(run.output), std::vector<std::string>{"1"}) << run.output;
    // The words searched for are also part of the input, so this check relies on the console not
    // echoing lines it reads from a file.
    EXPECT_EQ(run.output.find("not after"), std::string::npos) << run.output;
}

// Quit is asked for while C code is still on the stack. The test looks at both sides of that: the
// callback's later call is skipped, and the status given to quit/return still reaches the shell.
TEST(FfiCases, QuitInACallbackEndsTheProgramOnceTheRoutineReturns) {
    const ProgramRun run = run_vanto(temp_dir(), "-qw " + write_script("quit.vt", R"(
        twice: make routine! [f [callback [int return: [int]]] return: [int]] lib "ffi_call_twice"
        twice func [x] [print ["=>" x] quit/return 7]
        print "not after the quit"
    )"));
    // A 7 comes from quit/return alone, which tells this ending apart from a script that ran to
    // its end or a program that crashed.
    EXPECT_EQ(run.exit_code, 7) << run.output;
    // The callback prints its argument before quitting. The first call passes 1; a second call
    // would add a line with 2.
    EXPECT_EQ(result_lines(run.output), std::vector<std::string>{"1"}) << run.output;
}

// A relative file is taken from the script's directory, never the current one.
TEST(FfiCases, ARelativeLibraryIsFoundBesideTheScriptOnly) {
    // The scripts are written into this directory, so it is the one relative library names are
    // resolved against. The two links go into subdirectories of it, one of which serves as the
    // current directory of the run.
    const std::string top = temp_dir();
    // The two files have different names, so finding one can never pass for finding the other.
    for (const char* link : {"/current/libffitest-here.so", "/beside/libffitest-beside.so"}) {
        const std::filesystem::path path = top + link;
        std::filesystem::create_directories(path.parent_path());
        // Creating a link over an existing one throws, so one left by an earlier pass, as when
        // tests are repeated in one process, is removed first. Removing a missing path is no
        // error, and removing a link leaves the library it points to alone.
        std::filesystem::remove(path);
        std::filesystem::create_symlink(FFITEST_LIBRARY, path);
    }
    // The first two names point at a file that really is in the current directory, bare and with
    // ./ in front, and both must still fail. The third is relative to the script and must load,
    // which shows that the failures come from where the search looks and not from relative names
    // as such.
    const std::string script = R"(
        print ["=>" get in disarm try [load/library %libffitest-here.so] 'code]
        print ["=>" get in disarm try [load/library %./libffitest-here.so] 'code]
        print ["=>" library? load/library %beside/libffitest-beside.so]
    )";
    // The script lies in the parent of the directory the program runs in. If both were the same
    // directory, a search of the current one would look just like a search beside the script.
    const ProgramRun run = run_vanto(top + "/current", "-qw " + write_script("relative.vt", script));
    // 500 is the code for a library that was not found. The parentheses around the vector keep the
    // macro from taking the commas in the braces as separators of its own arguments.
    EXPECT_EQ(result_lines(run.output), (std::vector<std::string>{"500", "500", "true"})) << run.output;
}

}  // namespace
