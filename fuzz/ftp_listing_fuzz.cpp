// libFuzzer target: directory listings as an FTP server sends them, through
// the ftp scheme's parse-files of the running system. The first byte picks
// LIST (Unix or DOS lines) or, when odd, NLST (one name per line). The system
// boots once, as the program does. Any error the language defines is fine; a
// crash, a hang, a sanitizer report or another exception is a finding.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_system.h"
#include "runtime/catch_frame.h"

namespace {

const char* const driver = R"(
fuzz-listing: func [text [string!] /local files] [
    files: system/schemes/ftp/handler/parse-files text
    foreach [name info] files [form name]
]
fuzz-names: func [text [string!]] [system/schemes/ftp/handler/parse-files/nlst text]
)";

int listing_input(void* p) {
    boot_system_once(driver);
    const auto* in = static_cast<const FuzzInput*>(p);
    if (in->size < 1) return 0;
    run_guarded([in] {
        call_with_text(in->data[0] & 1 ? "fuzz-names" : "fuzz-listing", in->data + 1, in->size - 1);
    });
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return run_fuzz_input(data, size, listing_input);
}
