#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// What the window and the preview helper say to each other over a pair of pipes: one request, one
// reply. The helper decodes hostile data and may itself be subverted, so the window reads a reply
// only through the bounds-checked readers and believes none of its sizes beyond the caps here.
namespace kvl {

enum class preview_request_kind : uint32_t {
    picture = 1,
    sound = 2,
    // Requests the tests send to show what the helper survives and what its sandbox forbids.
    crash = 0x7E01,
    open_file = 0x7E02,
    open_socket = 0x7E03,
    spin = 0x7E04,
};

enum class preview_status : uint32_t {
    ok = 0,
    unrecognised = 1,   // the format could not be told from the data and the extension forces none
    failed = 2,         // the decoder could not decode the data
    unsupported = 3,    // no decoder here takes the extension
    not_converted = 4,  // decoded, but not into something the window can show
};

struct preview_request {
    preview_request_kind kind = preview_request_kind::picture;
    std::string extension;  // lower case, with its dot
    std::vector<uint8_t> data;
};

// A picture comes as 8-bit RGBA rows from the top, width x height; a sound as interleaved 16-bit
// little-endian samples at rate per second in channels channels.
struct preview_reply {
    preview_status status = preview_status::failed;
    uint32_t width_or_rate = 0;
    uint32_t height_or_channels = 0;
    std::vector<uint8_t> payload;
};

inline constexpr size_t preview_header_size = 24;
// The largest picture side and payload a reply may carry; the helper scales larger pictures down.
inline constexpr uint32_t preview_max_side = 4096;
inline constexpr uint64_t preview_max_payload = uint64_t{preview_max_side} * preview_max_side * 4;
// The longest extension and data a request carries.
inline constexpr uint32_t preview_max_extension = 64;
inline constexpr uint64_t preview_max_request_data = uint64_t{1} << 31;

std::vector<uint8_t> encode_request(const preview_request& request);
std::vector<uint8_t> encode_reply(const preview_reply& reply);

// A header's fields, checked: false for a wrong magic, an unknown kind or status, or sizes past the
// caps (and, for a picture, a payload that is not width x height x 4).
struct preview_header {
    uint32_t code = 0;  // the kind of a request, the status of a reply
    uint32_t first = 0;
    uint32_t second = 0;
    uint64_t length = 0;  // of what follows the header
};
bool parse_request_header(std::span<const uint8_t> bytes, preview_header& header);
bool parse_reply_header(std::span<const uint8_t> bytes, preview_request_kind asked, preview_header& header);
// A whole reply in one buffer: the header, then exactly its payload.
bool parse_reply(std::span<const uint8_t> bytes, preview_request_kind asked, preview_reply& reply);

}  // namespace kvl
