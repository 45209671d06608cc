/*
 * Plays a file whose extension is in the list, provided ready() holds. It decodes the bytes, plays
 * them on the output and records that playback has started. A failed decode or a failed play still
 * counts as taken, with a status message. reset stops only a sound this previewer started.
 */
#include "items/preview_sound.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace kvl {

bool is_sound_extension(const std::u16string& extension) {
    static constexpr std::array<std::u16string_view, 17> taken = {
        u".ogg", u".wav", u".mp2", u".mp3", u".wma", u".asf", u".aif", u".iff", u".flac",
        u".vag", u".mod", u".s3m", u".sgt", u".xm",  u".mid", u".rmi", u".it"};
    return std::find(taken.begin(), taken.end(), extension) != taken.end();
}

bool preview_sound::show(const std::u16string& name, memory_stream& data) {
    status_text.clear();
    const std::u16string extension = preview_extension(name);
    // When not ready, sound files fall through to the picture and text previewers.
    if (!ready() || !is_sound_extension(extension)) return false;
    const platform::decoded_sound sound = decoder->decode(extension, data.bytes());
    if (sound.decoded && output->play(sound)) {
        playing = true;
        return true;
    }
    // The decode or the play failed. The file is still taken so that the caption shows this
    // message.
    status_text = u"Can't preview file " + name;
    return true;
}

void preview_sound::reset() {
    // stop is called only when this previewer started the playback.
    if (playing && output) output->stop();
    playing = false;
}

}  // namespace kvl
