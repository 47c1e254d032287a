// libFuzzer target: what the protocol framework and the http scheme read
// from outside, through the functions of the running system. The first byte
// picks: 0 parse-header, 1 parse-header-date, 2 decode-url, 3 a whole HTTP
// response through the head reader and the body reader (length, chunks or
// to the close), served from a sub-port that hands out the bytes in pieces.
// For a response, the second byte gives the piece size and whether the read
// skips. The system boots once, as the program does. Any error the language
// defines is fine; a crash, a hang, a sanitizer report or another exception
// is a finding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_system.h"
#include "runtime/catch_frame.h"

namespace {

// The response driver over the feeder scheme, as the reader tests use them.
const std::string driver = std::string(feed_scheme) + R"(
fuzz-header: func [text] [parse-header none text]
fuzz-response: func [bytes [string!] step [integer!] /local h p data code line] [
    h: system/schemes/http/handler
    p: make port! http://h/x
    p/locals: h/new-locals
    p/locals/buffer: make string! 0
    p/state/index: step and 3
    p/sub-port: open/direct [scheme: 'feed]
    p/sub-port/user-data: bytes
    p/sub-port/locals: 1 + shift step 2
    p/url: http://h/x
    line: h/read-status p
    code: all [line h/status-code line]
    if code [h/read-head p]
    h/body-start p code
    data: make string! 0
    p/state/num: 1 + (step and 15)
    while [0 < h/read p tail data] []
]
)";

int http_input(void* p) {
    boot_system_once(driver.c_str());
    const auto* in = static_cast<const FuzzInput*>(p);
    if (in->size < 2) return 0;
    run_guarded([in] {
        static const char* const functions[] = {"fuzz-header", "parse-header-date", "decode-url", "fuzz-response"};
        const int32_t step = in->data[1];
        const int pick = in->data[0] & 3;
        call_with_text(functions[pick], in->data + 2, in->size - 2, pick == 3 ? &step : nullptr);
    });
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return run_fuzz_input(data, size, http_input);
}
