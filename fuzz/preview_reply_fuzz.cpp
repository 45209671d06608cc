// The window's reader of the preview helper's replies: whatever a subverted helper writes, the
// reader stays inside the bytes and believes no size past the caps.
#include <cstddef>
#include <cstdint>

#include "core/preview_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const auto asked : {kvl::preview_request_kind::picture, kvl::preview_request_kind::sound}) {
        kvl::preview_reply reply;
        if (kvl::parse_reply({data, size}, asked, reply) && reply.status == kvl::preview_status::ok &&
            asked == kvl::preview_request_kind::picture &&
            reply.payload.size() != static_cast<size_t>(reply.width_or_rate) * reply.height_or_channels * 4)
            __builtin_trap();
    }
    return 0;
}
