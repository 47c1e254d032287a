/*
 * Converts between FastCGI records or name-value pairs and raw bytes, keeping no state between
 * calls. Readers take a pointer and a count, check the count before touching bytes, and report
 * failure by returning false. Writers append to the caller's vector or fill a buffer the caller
 * has sized. Parsed pairs are offsets into the input, so that stream must outlive their use.
 */
#include "host/devices/fastcgi_records.h"

namespace {

// A length of a pair at `at`: one byte, or four with the high bit masked
// off. False when the stream ends inside it.
bool read_length(const uint8_t* bytes, size_t n, size_t& at, uint32_t& length) {
    if (at >= n) return false;
    if (!(bytes[at] & 0x80)) {
        length = bytes[at++];
        return true;
    }
    // Subtracting is safe because at < n was checked above; at is left unmoved on this failure.
    if (n - at < 4) return false;
    // The bytes 80 00 01 2C give 0x12C, a length of 300.
    length = uint32_t{bytes[at] & 0x7Fu} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 |
             bytes[at + 3];
    at += 4;
    return true;
}

// The inverse of read_length. Length must be below 2^31, since the top bit is taken by the
// four-byte marker.
void append_length(std::vector<uint8_t>& out, uint32_t length) {
    if (length < 128) {
        out.push_back(static_cast<uint8_t>(length));
        return;
    }
    out.push_back(static_cast<uint8_t>(length >> 24 | 0x80));
    out.push_back(static_cast<uint8_t>(length >> 16));
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.push_back(static_cast<uint8_t>(length));
}

}  // namespace

// Checks neither version nor type, and content may not have arrived yet: n covers the header
// alone.
bool fcgi_read_header(const uint8_t* bytes, size_t n, FcgiRecordHeader& header) {
    if (n < FCGI_HEADER_SIZE) return false;
    header.version = bytes[0];
    header.type = bytes[1];
    header.request_id = static_cast<uint16_t>(bytes[2] << 8 | bytes[3]);
    header.content_length = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
    header.padding_length = bytes[6];
    return true;
}

void fcgi_write_header(uint8_t* out, uint8_t type, uint16_t request_id, uint16_t content_length) {
    out[0] = FCGI_VERSION;
    out[1] = type;
    out[2] = static_cast<uint8_t>(request_id >> 8);
    out[3] = static_cast<uint8_t>(request_id);
    out[4] = static_cast<uint8_t>(content_length >> 8);
    out[5] = static_cast<uint8_t>(content_length);
    out[6] = fcgi_padding(content_length);
    out[7] = 0;
}

// n must fit the header's 16-bit length field. For 13 content bytes the padding is 3 and the
// record takes 24.
void fcgi_append_record(std::vector<uint8_t>& out, uint8_t type, uint16_t request_id, const uint8_t* content,
                        size_t n) {
    uint8_t header[FCGI_HEADER_SIZE];
    fcgi_write_header(header, type, request_id, static_cast<uint16_t>(n));
    out.insert(out.end(), header, header + FCGI_HEADER_SIZE);
    if (n) out.insert(out.end(), content, content + n);
    // Byte 6 holds the padding length just written, so header and padding agree.
    out.insert(out.end(), header[6], 0);
}

void fcgi_end_request_content(uint8_t out[8], uint32_t app_status, uint8_t protocol_status) {
    out[0] = static_cast<uint8_t>(app_status >> 24);
    out[1] = static_cast<uint8_t>(app_status >> 16);
    out[2] = static_cast<uint8_t>(app_status >> 8);
    out[3] = static_cast<uint8_t>(app_status);
    out[4] = protocol_status;
    out[5] = out[6] = out[7] = 0;
}

bool fcgi_parse_pairs(const uint8_t* bytes, size_t n, std::vector<FcgiPair>& pairs) {
    size_t at = 0;
    // Even a pair with two zero lengths consumes its length bytes, so the loop advances every
    // time. An empty stream yields no pairs and true.
    while (at < n) {
        FcgiPair pair{};
        if (!read_length(bytes, n, at, pair.name_length) || !read_length(bytes, n, at, pair.value_length)) return false;
        // Both lengths are below 2^31, so their sum cannot wrap in 64 bits.
        if (uint64_t{pair.name_length} + pair.value_length > n - at) return false;
        // Offsets count from the start of the stream, not from the pair.
        pair.name = static_cast<uint32_t>(at);
        pair.value = static_cast<uint32_t>(at + pair.name_length);
        at += uint64_t{pair.name_length} + pair.value_length;
        pairs.push_back(pair);
    }
    return true;
}

void fcgi_append_pair(std::vector<uint8_t>& out, const uint8_t* name, uint32_t name_length, const uint8_t* value,
                      uint32_t value_length) {
    append_length(out, name_length);
    append_length(out, value_length);
    out.insert(out.end(), name, name + name_length);
    out.insert(out.end(), value, value + value_length);
}
