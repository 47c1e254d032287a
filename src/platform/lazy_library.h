// Shared libraries that a plain start-up does not need (windows, fonts,
// sound, image codecs, cryptography, databases, C calls) are opened on first
// use, so a script that never touches them never maps them.
//
// Each library's functions that the program calls are defined under their
// own names in src/platform/lazy/<library>.cpp, so call sites read as plain
// calls of the library. Each forwards to the library's own function, found
// once on its first call; the parameter types come from the library's own
// declaration, so a forwarder cannot disagree with its header.
//
// A feature that can go on without its library (windows turn headless, sound
// plays to the null sink, a codec raises feature-na...) asks
// `lazy_library_open` first. A forwarder reached while its library cannot be
// loaded ends the program with a message naming the library.
#pragma once
#include <cstddef>
#include <mutex>
#include <tuple>

struct LazyLibrary {
    const char* soname;
    std::once_flag opened;
    void* handle;  // null until opened, and when the library is missing
};

extern LazyLibrary x11_library;
extern LazyLibrary xft_library;
extern LazyLibrary xkbcommon_library;
extern LazyLibrary alsa_library;
extern LazyLibrary fontconfig_library;
extern LazyLibrary freetype_library;
extern LazyLibrary png_library;
extern LazyLibrary jpeg_library;
extern LazyLibrary ssl_library;
extern LazyLibrary crypto_library;
extern LazyLibrary odbc_library;
extern LazyLibrary ffi_library;

// Opens the library (once; later calls answer at once); false when it is missing.
bool lazy_library_open(LazyLibrary& library);
// The address of one of its symbols; the program ends when either is missing.
void* lazy_library_symbol(LazyLibrary& library, const char* name);

// ---- forwarders ---------------------------------------------------------------

template <typename F>
struct LazySignature;
template <typename R, typename... A>
struct LazySignature<R(A...)> {
    using result = R;
    template <size_t I>
    using arg = std::tuple_element_t<I, std::tuple<A...>>;
};
// Deduced from a pointer, which also drops the noexcept and the noreturn
// attribute that some compilers keep in a function's type.
template <typename R, typename... A>
LazySignature<R(A...)> lazy_signature_of(R (*)(A...));
template <typename R, typename... A>
LazySignature<R(A...)> lazy_signature_of(R (*)(A...) noexcept);
#define LAZY_SIGNATURE(name) decltype(lazy_signature_of(&name))

#define LAZY_ARG(name, i) LAZY_SIGNATURE(name)::arg<i> a##i
#define LAZY_PARAMS_0(f)
#define LAZY_PARAMS_1(f) LAZY_ARG(f, 0)
#define LAZY_PARAMS_2(f) LAZY_PARAMS_1(f), LAZY_ARG(f, 1)
#define LAZY_PARAMS_3(f) LAZY_PARAMS_2(f), LAZY_ARG(f, 2)
#define LAZY_PARAMS_4(f) LAZY_PARAMS_3(f), LAZY_ARG(f, 3)
#define LAZY_PARAMS_5(f) LAZY_PARAMS_4(f), LAZY_ARG(f, 4)
#define LAZY_PARAMS_6(f) LAZY_PARAMS_5(f), LAZY_ARG(f, 5)
#define LAZY_PARAMS_7(f) LAZY_PARAMS_6(f), LAZY_ARG(f, 6)
#define LAZY_PARAMS_8(f) LAZY_PARAMS_7(f), LAZY_ARG(f, 7)
#define LAZY_PARAMS_9(f) LAZY_PARAMS_8(f), LAZY_ARG(f, 8)
#define LAZY_PARAMS_10(f) LAZY_PARAMS_9(f), LAZY_ARG(f, 9)
#define LAZY_PARAMS_11(f) LAZY_PARAMS_10(f), LAZY_ARG(f, 10)
#define LAZY_PARAMS_12(f) LAZY_PARAMS_11(f), LAZY_ARG(f, 11)
#define LAZY_ARGS_0
#define LAZY_ARGS_1 a0
#define LAZY_ARGS_2 LAZY_ARGS_1, a1
#define LAZY_ARGS_3 LAZY_ARGS_2, a2
#define LAZY_ARGS_4 LAZY_ARGS_3, a3
#define LAZY_ARGS_5 LAZY_ARGS_4, a4
#define LAZY_ARGS_6 LAZY_ARGS_5, a5
#define LAZY_ARGS_7 LAZY_ARGS_6, a6
#define LAZY_ARGS_8 LAZY_ARGS_7, a7
#define LAZY_ARGS_9 LAZY_ARGS_8, a8
#define LAZY_ARGS_10 LAZY_ARGS_9, a9
#define LAZY_ARGS_11 LAZY_ARGS_10, a10
#define LAZY_ARGS_12 LAZY_ARGS_11, a11

#define LAZY_TARGET(library, name) \
    static const auto target = reinterpret_cast<decltype(&name)>(lazy_library_symbol(library, #name))

// The library's function `name`, taking `arity` arguments.
#define LAZY_FUNCTION(library, name, arity)                                                        \
    extern "C" LAZY_SIGNATURE(name)::result name(LAZY_PARAMS_##arity(name)) {                     \
        LAZY_TARGET(library, name);                                                                \
        return target(LAZY_ARGS_##arity);                                                          \
    }

// The same for a function that never returns (it long-jumps or exits).
#define LAZY_NORETURN_FUNCTION(library, name, arity)                                               \
    extern "C" void name(LAZY_PARAMS_##arity(name)) {                                              \
        LAZY_TARGET(library, name);                                                                \
        target(LAZY_ARGS_##arity);                                                                 \
        __builtin_unreachable();                                                                   \
    }
