/*
 * Sends the picture's bytes and its extension, converted to UTF-8, to the preview helper, then
 * turns the helper's status into a decoded_picture outcome.
 */
#include "helper_picture_decoder.h"

#include "core/text.h"

namespace kvl::app {

platform::decoded_picture helper_picture_decoder::decode(const std::u16string& extension,
                                                         std::span<const uint8_t> data) {
    using outcome = platform::decoded_picture::outcome;
    platform::decoded_picture picture;
    preview_reply reply;
    const preview_request request{
        preview_request_kind::picture, utf16_to_utf8(extension), {data.begin(), data.end()}};
    // When the ask fails, a default-constructed picture is returned.
    if (!helper_.ask(request, reply)) return picture;
    switch (reply.status) {
        case preview_status::ok:
            picture.result = outcome::shown;
            // For a picture, the width_or_rate and height_or_channels fields carry the width and
            // height, and the payload moves over as RGBA pixels.
            picture.width = static_cast<int>(reply.width_or_rate);
            picture.height = static_cast<int>(reply.height_or_channels);
            picture.rgba = std::move(reply.payload);
            break;
        case preview_status::unrecognised:
            picture.result = outcome::unrecognised;
            break;
        case preview_status::failed:
            picture.result = outcome::failed;
            break;
        case preview_status::unsupported:
        // Unsupported and not_converted both map to not_converted.
        case preview_status::not_converted:
            picture.result = outcome::not_converted;
            break;
    }
    return picture;
}

}  // namespace kvl::app
