/*
 * Builds and checks the byte messages of the preview exchange. Each message is a 24-byte
 * little-endian header (four magic bytes, a 32-bit code, two 32-bit fields and a 64-bit length)
 * followed by exactly that many bytes. The encoders write the header and then the body. The
 * parsers test the magic, the code and every size against the caps, and test a reply against the
 * kind that was asked, before the window trusts any length.
 */
#include "core/preview_protocol.h"

#include "core/le_bytes.h"

namespace kvl {

namespace {

constexpr char request_magic[] = "KVPQ";
constexpr char reply_magic[] = "KVPR";

// Writes the low `width` bytes of value, lowest first; 0x0102 with width 4 gives 02 01 00 00.
void put_le(std::vector<uint8_t>& out, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::vector<uint8_t> header(const char* magic, uint32_t code, uint32_t first, uint32_t second,
                            uint64_t length) {
    // Only the four magic characters are copied, not the string's terminating zero.
    std::vector<uint8_t> out(magic, magic + 4);
    put_le(out, code, 4);
    put_le(out, first, 4);
    put_le(out, second, 4);
    put_le(out, length, 8);
    return out;
}

bool read_header(std::span<const uint8_t> bytes, const char* magic, preview_header& header) {
    const le_bytes at(bytes);
    if (!at.fits(0, preview_header_size) || !at.equals(0, magic)) return false;
    header = {at.u32(4), at.u32(8), at.u32(12), at.u64(16)};
    return true;
}

bool known_kind(uint32_t code) {
    // An unknown code may be cast to the enum because its underlying type is fixed; no case
    // matches such a code, so it falls through to false.
    switch (static_cast<preview_request_kind>(code)) {
        case preview_request_kind::picture:
        case preview_request_kind::sound:
        case preview_request_kind::crash:
        case preview_request_kind::open_file:
        case preview_request_kind::open_socket:
        case preview_request_kind::spin:
            return true;
    }
    return false;
}

}  // namespace

std::vector<uint8_t> encode_request(const preview_request& request) {
    // In a request, first is the extension's length and length covers extension plus data, so the
    // reader can split the body into the two.
    std::vector<uint8_t> out = header(request_magic, static_cast<uint32_t>(request.kind),
                                      static_cast<uint32_t>(request.extension.size()), 0,
                                      request.extension.size() + request.data.size());
    out.insert(out.end(), request.extension.begin(), request.extension.end());
    out.insert(out.end(), request.data.begin(), request.data.end());
    return out;
}

std::vector<uint8_t> encode_reply(const preview_reply& reply) {
    std::vector<uint8_t> out = header(reply_magic, static_cast<uint32_t>(reply.status), reply.width_or_rate,
                                      reply.height_or_channels, reply.payload.size());
    out.insert(out.end(), reply.payload.begin(), reply.payload.end());
    return out;
}

bool parse_request_header(std::span<const uint8_t> bytes, preview_header& header) {
    // length >= first is tested before the subtraction so it cannot wrap: first 4 with length 2 is
    // refused rather than giving an enormous data size.
    return read_header(bytes, request_magic, header) && known_kind(header.code) &&
           header.first <= preview_max_extension && header.length >= header.first &&
           header.length - header.first <= preview_max_request_data;
}

bool parse_reply_header(std::span<const uint8_t> bytes, preview_request_kind asked, preview_header& header) {
    if (!read_header(bytes, reply_magic, header) ||
        header.code > static_cast<uint32_t>(preview_status::not_converted) ||
        header.length > preview_max_payload)
        return false;
    // A status other than ok must come with an empty payload.
    if (header.code != static_cast<uint32_t>(preview_status::ok)) return header.length == 0;
    // Both sides are at most 4096, so the 64-bit product cannot overflow; a 2 x 3 picture needs
    // exactly 24 bytes.
    if (asked == preview_request_kind::picture)
        return header.first > 0 && header.second > 0 && header.first <= preview_max_side &&
               header.second <= preview_max_side &&
               header.length == uint64_t{header.first} * header.second * 4;
    if (asked == preview_request_kind::sound)
        return header.first >= 1000 && header.first <= 384000 && header.second >= 1 && header.second <= 8 &&
               header.length % (2 * header.second) == 0;
    // The test kinds have no ok reply the window accepts.
    return false;
}

bool parse_reply(std::span<const uint8_t> bytes, preview_request_kind asked, preview_reply& reply) {
    preview_header header;
    // read_header has already checked that the header fits, so the subtraction cannot underflow.
    if (!parse_reply_header(bytes, asked, header) || bytes.size() - preview_header_size != header.length)
        return false;
    reply.status = static_cast<preview_status>(header.code);
    reply.width_or_rate = header.first;
    reply.height_or_channels = header.second;
    reply.payload.assign(bytes.begin() + preview_header_size, bytes.end());
    return true;
}

}  // namespace kvl
