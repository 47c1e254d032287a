// FastCGI on the wire: record headers and name-value pairs, over plain bytes
// so that the parsers stand alone (the request ports and the fuzz target
// share them). Every multi-byte number is big-endian.
//
//   header  version type id(2) content-length(2) padding-length reserved
//   pair    name-length value-length name value; a length below 128 takes
//           one byte, a longer one four with the high bit set
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint8_t FCGI_VERSION = 1;
constexpr uint32_t FCGI_HEADER_SIZE = 8;
// STDOUT content per record.
constexpr uint32_t FCGI_MAX_CONTENT = 0xFF00;

enum FcgiType : uint8_t {
    FCGI_BEGIN_REQUEST = 1, FCGI_ABORT_REQUEST = 2, FCGI_END_REQUEST = 3, FCGI_PARAMS = 4, FCGI_STDIN = 5,
    FCGI_STDOUT = 6, FCGI_GET_VALUES = 9, FCGI_GET_VALUES_RESULT = 10, FCGI_UNKNOWN_TYPE = 11,
};
constexpr uint16_t FCGI_RESPONDER = 1;
enum FcgiProtocolStatus : uint8_t { FCGI_REQUEST_COMPLETE = 0, FCGI_CANT_MPX_CONN = 1, FCGI_UNKNOWN_ROLE = 3 };
// The application status of a refused request.
constexpr uint32_t FCGI_REFUSED_STATUS = 40;

struct FcgiRecordHeader {
    uint8_t version;
    uint8_t type;
    uint16_t request_id;
    uint16_t content_length;
    uint8_t padding_length;
};

// The header at the front of the bytes; false when fewer than 8 are there.
bool fcgi_read_header(const uint8_t* bytes, size_t n, FcgiRecordHeader& header);
// Header, content and padding together.
inline size_t fcgi_record_size(const FcgiRecordHeader& h) {
    return FCGI_HEADER_SIZE + h.content_length + h.padding_length;
}
// The padding that brings content of n bytes to a multiple of 8.
inline uint8_t fcgi_padding(size_t n) { return static_cast<uint8_t>((8 - n % 8) % 8); }
// A header of 8 bytes for content of n bytes (at most 65535) and its padding.
void fcgi_write_header(uint8_t* out, uint8_t type, uint16_t request_id, uint16_t content_length);
// A whole record: header, content, zero padding.
void fcgi_append_record(std::vector<uint8_t>& out, uint8_t type, uint16_t request_id, const uint8_t* content,
                        size_t n);
// END_REQUEST content: application status, protocol status, 3 reserved bytes.
void fcgi_end_request_content(uint8_t out[8], uint32_t app_status, uint8_t protocol_status);

// Where one pair lies in its stream.
struct FcgiPair {
    uint32_t name, name_length;
    uint32_t value, value_length;
};
// The pairs of a stream in order. False when a length or its bytes run past
// the stream's end; the pairs before that one are kept.
bool fcgi_parse_pairs(const uint8_t* bytes, size_t n, std::vector<FcgiPair>& pairs);
void fcgi_append_pair(std::vector<uint8_t>& out, const uint8_t* name, uint32_t name_length, const uint8_t* value,
                      uint32_t value_length);
