// The FastCGI record and name-value pair parsers on arbitrary bytes, read
// as a stream of records the way a request port reads its connection: every
// pair found lies inside its stream, pairs written back parse to the same
// pairs, and a record written back reads with the same header.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/devices/fastcgi_records.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

void check_pairs(const uint8_t* bytes, size_t n) {
    std::vector<FcgiPair> pairs;
    const bool whole = fcgi_parse_pairs(bytes, n, pairs);
    std::vector<uint8_t> again;
    for (const FcgiPair& p : pairs) {
        require(uint64_t{p.name} + p.name_length <= n && uint64_t{p.value} + p.value_length <= n);
        require(p.value == p.name + p.name_length);
        fcgi_append_pair(again, bytes + p.name, p.name_length, bytes + p.value, p.value_length);
    }
    std::vector<FcgiPair> reread;
    require(fcgi_parse_pairs(again.data(), again.size(), reread) && reread.size() == pairs.size());
    for (size_t i = 0; i < pairs.size(); i++) {
        require(reread[i].name_length == pairs[i].name_length && reread[i].value_length == pairs[i].value_length);
        require(std::memcmp(again.data() + reread[i].name, bytes + pairs[i].name, pairs[i].name_length) == 0);
        require(std::memcmp(again.data() + reread[i].value, bytes + pairs[i].value, pairs[i].value_length) == 0);
    }
    // Pairs written in the shortest form parse back to the same length.
    if (whole) require(again.size() <= n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> params;
    size_t at = 0;
    FcgiRecordHeader h;
    while (fcgi_read_header(data + at, size - at, h) && size - at >= fcgi_record_size(h)) {
        const uint8_t* content = data + at + FCGI_HEADER_SIZE;
        if (h.type == FCGI_PARAMS) params.insert(params.end(), content, content + h.content_length);
        if (h.type == FCGI_GET_VALUES) check_pairs(content, h.content_length);
        std::vector<uint8_t> record;
        fcgi_append_record(record, h.type, h.request_id, content, h.content_length);
        FcgiRecordHeader back;
        require(fcgi_read_header(record.data(), record.size(), back) && record.size() == fcgi_record_size(back));
        require(back.type == h.type && back.request_id == h.request_id && back.content_length == h.content_length);
        require(record.size() % 8 == 0);
        at += fcgi_record_size(h);
    }
    check_pairs(params.data(), params.size());
    return 0;
}
