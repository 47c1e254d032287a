/*
 * Opens each shared library at most once and finds symbols in it for the forwarders. A forwarder's
 * first call reaches lazy_library_symbol, which opens the library through lazy_library_open and
 * ends the program with status 100 when the library or the symbol is missing.
 */
#include "platform/lazy_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

LazyLibrary x11_library{"libX11.so.6", {}, nullptr};
LazyLibrary xft_library{"libXft.so.2", {}, nullptr};
LazyLibrary xkbcommon_library{"libxkbcommon.so.0", {}, nullptr};
LazyLibrary alsa_library{"libasound.so.2", {}, nullptr};
LazyLibrary fontconfig_library{"libfontconfig.so.1", {}, nullptr};
LazyLibrary freetype_library{"libfreetype.so.6", {}, nullptr};
LazyLibrary png_library{"libpng16.so.16", {}, nullptr};
LazyLibrary jpeg_library{"libjpeg.so.62", {}, nullptr};
LazyLibrary ssl_library{"libssl.so.3", {}, nullptr};
LazyLibrary crypto_library{"libcrypto.so.3", {}, nullptr};
LazyLibrary odbc_library{"libodbc.so.2", {}, nullptr};
LazyLibrary ffi_library{"libffi.so.8", {}, nullptr};

bool lazy_library_open(LazyLibrary& library) {
    // A failed dlopen uses up the flag too, so a missing library is not tried again.
    std::call_once(library.opened, [&library] { library.handle = dlopen(library.soname, RTLD_NOW | RTLD_LOCAL); });
    return library.handle != nullptr;
}

namespace {

[[noreturn]] void missing(const char* what) {
    const char* why = dlerror();
    std::fprintf(stderr, "Cannot load %s: %s\n", what, why ? why : "not found");
    std::_Exit(100);
}

}  // namespace

void* lazy_library_symbol(LazyLibrary& library, const char* name) {
    if (!lazy_library_open(library)) missing(library.soname);
    // Clears any older error, so that missing reports the one from dlsym.
    dlerror();
    void* address = dlsym(library.handle, name);
    if (!address) missing(name);
    return address;
}
