/*
 * Asks the preview helper to decode a sound and copies its reply into a decoded_sound, taking the
 * rate and channel count from the reply's shared width and height fields and the samples from its
 * payload.
 */
#include "helper_sound_decoder.h"

#include "core/text.h"

namespace kvl::app {

platform::decoded_sound helper_sound_decoder::decode(const std::u16string& extension,
                                                     std::span<const uint8_t> data) {
    platform::decoded_sound sound;
    preview_reply reply;
    const preview_request request{
        preview_request_kind::sound, utf16_to_utf8(extension), {data.begin(), data.end()}};
    // A failed ask or a status other than ok returns the sound untouched, so decoded is never set
    // to true.
    if (!helper_.ask(request, reply) || reply.status != preview_status::ok) return sound;
    sound.decoded = true;
    sound.rate = static_cast<int>(reply.width_or_rate);
    sound.channels = static_cast<int>(reply.height_or_channels);
    sound.samples = std::move(reply.payload);
    return sound;
}

}  // namespace kvl::app
