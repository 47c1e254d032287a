// The FastCGI wire forms: record headers and their padding, and the
// name-value pairs with their one- and four-byte lengths.
#include "host/devices/fastcgi_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Takes ints so that 0x80 and 'a' can stand in one list without casts. The iterator constructor
// narrows each to a byte, so 256 would quietly become 0.
std::vector<uint8_t> bytes(std::initializer_list<int> list) { return std::vector<uint8_t>(list.begin(), list.end()); }

std::vector<uint8_t> text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The padding is the distance to the next multiple of eight: 65279 is 8160 * 8 - 1 and needs one
// byte, while 4720 is 590 * 8 and needs none.
TEST(FastcgiRecords, HeadersPadContentToAMultipleOfEight) {
    struct Row {
        size_t content;
        uint8_t padding;
    };
    for (const Row& row : {Row{0, 0}, Row{1, 7}, Row{8, 0}, Row{4720, 0}, Row{65279, 1}, Row{65535, 1}}) {
        // A nonzero fill, so content that strayed into the padding would fail the zero check
        // below.
        std::vector<uint8_t> content(row.content, 0xAB);
        std::vector<uint8_t> out;
        // The two bytes of 0x1234 differ, so an id read in the other order would come back as
        // 0x3412.
        fcgi_append_record(out, FCGI_STDOUT, 0x1234, content.data(), content.size());
        FcgiRecordHeader h{};
        ASSERT_TRUE(fcgi_read_header(out.data(), out.size(), h));
        EXPECT_EQ(h.version, 1);
        EXPECT_EQ(h.type, FCGI_STDOUT);
        EXPECT_EQ(h.request_id, 0x1234);
        EXPECT_EQ(h.content_length, row.content);
        EXPECT_EQ(h.padding_length, row.padding) << row.content << " content bytes";
        EXPECT_EQ(out.size(), fcgi_record_size(h));
        EXPECT_EQ(out[7], 0) << "reserved byte";
        // With one content byte this walks indexes 9 to 15; a row without padding skips it.
        for (size_t i = FCGI_HEADER_SIZE + row.content; i < out.size(); i++) EXPECT_EQ(out[i], 0) << "padding byte";
    }
    FcgiRecordHeader h{};
    EXPECT_FALSE(fcgi_read_header(bytes({1, 1, 0, 1, 0, 8, 0}).data(), 7, h)) << "a header of 7 bytes";
}

TEST(FastcgiRecords, EndRequestCarriesBothStatuses) {
    uint8_t content[8];
    // The array starts uninitialised, so the trailing zeros have to be written by the call. Four
    // different status bytes pin the order, highest first.
    fcgi_end_request_content(content, 0x01020304, FCGI_UNKNOWN_ROLE);
    EXPECT_EQ(std::vector<uint8_t>(content, content + 8), bytes({1, 2, 3, 4, 3, 0, 0, 0}));
}

TEST(FastcgiRecords, PairsTakeOneOrFourByteLengths) {
    struct Row {
        uint32_t name, value;
        // Each length picks its own form: one byte up to 127, four from 128. So 128/5 takes 4 + 1
        // and 200/300 takes 4 + 4.
        size_t encoded;  // bytes of both lengths
    };
    for (const Row& row : {Row{1, 0, 2}, Row{127, 127, 2}, Row{128, 5, 5}, Row{200, 300, 8}, Row{5, 70000, 5}}) {
        const std::string name(row.name, 'n'), value(row.value, 'v');
        std::vector<uint8_t> out;
        fcgi_append_pair(out, reinterpret_cast<const uint8_t*>(name.data()), row.name,
                         reinterpret_cast<const uint8_t*>(value.data()), row.value);
        EXPECT_EQ(out.size(), row.encoded + row.name + row.value) << row.name << "/" << row.value;
        std::vector<FcgiPair> pairs;
        ASSERT_TRUE(fcgi_parse_pairs(out.data(), out.size(), pairs));
        ASSERT_EQ(pairs.size(), 1u);
        EXPECT_EQ(pairs[0].name_length, row.name);
        EXPECT_EQ(pairs[0].value_length, row.value);
        // A parsed pair holds offsets into the stream, not copies, so the stream must outlive it.
        EXPECT_EQ(std::string(out.begin() + pairs[0].value, out.begin() + pairs[0].value + row.value), value);
    }
}

TEST(FastcgiRecords, AFourByteLengthHasItsHighBitMaskedOff) {
    // Left unmasked, the first length would read as 2147483651, far past these 13 bytes. Small
    // lengths may also use the long form.
    std::vector<uint8_t> stream = bytes({0x80, 0, 0, 3, 0x80, 0, 0, 2});
    for (uint8_t c : text("abcxy")) stream.push_back(c);
    std::vector<FcgiPair> pairs;
    ASSERT_TRUE(fcgi_parse_pairs(stream.data(), stream.size(), pairs));
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].name_length, 3u);
    EXPECT_EQ(pairs[0].value_length, 2u);
}

TEST(FastcgiRecords, LengthsThatRunPastTheStreamAreRefused) {
    const std::vector<uint8_t> good = bytes({1, 1, 'a', 'b'});
    struct Row {
        const char* what;
        std::vector<uint8_t> tail;
    };
    const Row rows[] = {
        {"a value past the end", bytes({1, 5, 'a', 'b'})},
        {"the largest four-byte length", bytes({0xFF, 0xFF, 0xFF, 0xFF, 1, 'x'})},
        {"two lengths whose sum passes the end", bytes({0x80, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b'})},
        {"a stream ending inside a four-byte length", bytes({0x80, 0, 0})},
        {"a stream ending before the value length", bytes({3})},
    };
    for (const Row& row : rows) {
        std::vector<uint8_t> stream = good;
        stream.insert(stream.end(), row.tail.begin(), row.tail.end());
        std::vector<FcgiPair> pairs;
        EXPECT_FALSE(fcgi_parse_pairs(stream.data(), stream.size(), pairs)) << row.what;
        // A false answer does not mean an empty list: pairs parsed before the bad one remain.
        EXPECT_EQ(pairs.size(), 1u) << row.what << ": the pair before it is kept";
    }
}

}  // namespace
