/*
 * Checks the preview protocol in both directions: a request is encoded and its header parsed back,
 * and replies are parsed into a status, two numbers and a payload. It also feeds in replies whose
 * fields disagree or break a cap, which parse_reply must refuse. Every reply is judged against the
 * kind of request it answers, so the same bytes can pass for a picture and fail for a crash
 * request.
 */
#include <gtest/gtest.h>

#include "core/preview_protocol.h"

namespace kvl {
namespace {

// The payload is all 0x5A so a parsed payload can be compared by content. first and second are
// width and height for a picture, or rate and channels for a sound.
std::vector<uint8_t> reply_bytes(preview_status status, uint32_t first, uint32_t second, size_t payload) {
    return encode_reply({status, first, second, std::vector<uint8_t>(payload, 0x5A)});
}

TEST(PreviewProtocol, RequestsAndRepliesGoThereAndBack) {
    const preview_request sent{preview_request_kind::picture, ".png", {1, 2, 3, 4, 5}};
    const std::vector<uint8_t> bytes = encode_request(sent);
    preview_header header;
    ASSERT_TRUE(parse_request_header(bytes, header));
    // For this picture request the code is 1. first holds the extension's length, 4 for ".png",
    // and length covers the extension plus the data, 4 + 5 = 9. The extension sits right after the
    // header.
    EXPECT_EQ(header.code, 1u);
    EXPECT_EQ(header.first, 4u);
    EXPECT_EQ(header.length, 9u);
    EXPECT_EQ(std::string(bytes.begin() + preview_header_size, bytes.begin() + preview_header_size + 4),
              ".png");

    preview_reply reply;
    // A picture payload must be width x height x 4 bytes: 3 x 2 x 4 = 24. A status other than ok
    // with an empty payload still parses.
    ASSERT_TRUE(parse_reply(reply_bytes(preview_status::ok, 3, 2, 24), preview_request_kind::picture, reply));
    EXPECT_EQ(reply.status, preview_status::ok);
    EXPECT_EQ(reply.width_or_rate, 3u);
    EXPECT_EQ(reply.height_or_channels, 2u);
    EXPECT_EQ(reply.payload, std::vector<uint8_t>(24, 0x5A));
    ASSERT_TRUE(
        parse_reply(reply_bytes(preview_status::ok, 44100, 2, 400), preview_request_kind::sound, reply));
    ASSERT_TRUE(parse_reply(reply_bytes(preview_status::unrecognised, 0, 0, 0), preview_request_kind::picture,
                            reply));
    EXPECT_EQ(reply.status, preview_status::unrecognised);
}

// A reply is believed only when every size in it agrees with the others and stays under the caps:
// a subverted helper cannot make the window allocate or read past them.
TEST(PreviewProtocol, RepliesThatDoNotAddUpAreRefused) {
    // Each damaged copy changes one field of an otherwise valid reply, so only that field can
    // cause the refusal. Byte 3 lies in the magic, byte 4 is the status, and 0x7F in byte 23
    // raises the stated length past the cap.
    std::vector<uint8_t> wrong_magic = reply_bytes(preview_status::ok, 1, 1, 4);
    wrong_magic[3] = 'X';
    std::vector<uint8_t> unknown_status = reply_bytes(preview_status::ok, 1, 1, 4);
    unknown_status[4] = 9;
    std::vector<uint8_t> huge_length = reply_bytes(preview_status::ok, 4096, 4096, 0);
    huge_length[23] = 0x7F;
    std::vector<uint8_t> trailing = reply_bytes(preview_status::ok, 1, 1, 4);
    trailing.push_back(0);
    // 3 x 3 x 4 is 36, so 35 bytes is one short. Six bytes do not make whole frames of two
    // channels, while 400 do. A crash request accepts no ok reply at all.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        preview_request_kind asked;
    } cases[] = {
        {"empty", {}, preview_request_kind::picture},
        {"half a header", std::vector<uint8_t>(12, 0), preview_request_kind::picture},
        {"wrong magic", wrong_magic, preview_request_kind::picture},
        {"unknown status", unknown_status, preview_request_kind::picture},
        {"length past the cap", huge_length, preview_request_kind::picture},
        {"bytes after the payload", trailing, preview_request_kind::picture},
        {"payload short of width x height x 4", reply_bytes(preview_status::ok, 3, 3, 35),
         preview_request_kind::picture},
        {"a side past the cap", reply_bytes(preview_status::ok, 4097, 1, 4097 * 4),
         preview_request_kind::picture},
        {"no pixels", reply_bytes(preview_status::ok, 0, 0, 0), preview_request_kind::picture},
        {"a failure with a payload", reply_bytes(preview_status::failed, 0, 0, 8),
         preview_request_kind::picture},
        {"a sound rate of 0", reply_bytes(preview_status::ok, 0, 2, 8), preview_request_kind::sound},
        {"a sound of 9 channels", reply_bytes(preview_status::ok, 44100, 9, 36), preview_request_kind::sound},
        {"half a sample frame", reply_bytes(preview_status::ok, 44100, 2, 6), preview_request_kind::sound},
        {"an answer to a test request", reply_bytes(preview_status::ok, 1, 1, 4),
         preview_request_kind::crash},
    };
    for (const auto& c : cases) {
        preview_reply reply;
        EXPECT_FALSE(parse_reply(c.bytes, c.asked, reply)) << c.what;
    }
}

}  // namespace
}  // namespace kvl
