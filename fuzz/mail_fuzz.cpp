// libFuzzer target: what the mail schemes read from outside, through the
// functions of the running system. The first byte picks: 0 parse-email-addrs,
// 1 import-email, 2 IMAP responses (literals included) read, parsed and taken
// in by the imap handler from a sub-port that hands out the bytes in pieces;
// there the second byte gives the piece size and the kind of access (box,
// UID, search or list). The system boots once, as the program does. Any error
// the language defines is fine; a crash, a hang, a sanitizer report or
// another exception is a finding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_system.h"
#include "runtime/catch_frame.h"

namespace {

const std::string driver = std::string(feed_scheme) + R"(
fuzz-import: func [text] [import-email text]
fuzz-imap: func [bytes [string!] step [integer!] /local h p] [
    h: system/schemes/imap/handler
    p: make port! imap://h/INBOX
    p/locals: h/new-locals
    p/locals/access/type: pick [box iuid search list] 1 + (step and 3)
    p/locals/recv-section: "RFC822"
    p/locals/msg-num: 1
    p/sub-port: open/direct [scheme: 'feed]
    p/sub-port/user-data: bytes
    p/sub-port/locals: 1 + shift step 2
    forever [h/imap-update p h/imap-parse h/imap-read-line p]
]
)";

int mail_input(void* p) {
    boot_system_once(driver.c_str());
    const auto* in = static_cast<const FuzzInput*>(p);
    if (in->size < 2) return 0;
    run_guarded([in] {
        static const char* const functions[] = {"parse-email-addrs", "fuzz-import", "fuzz-imap", "fuzz-imap"};
        const int32_t step = in->data[1];
        const int pick = in->data[0] & 3;
        call_with_text(functions[pick], in->data + 2, in->size - 2, pick >= 2 ? &step : nullptr);
    });
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return run_fuzz_input(data, size, mail_input);
}
