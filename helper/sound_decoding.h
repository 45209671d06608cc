#pragma once

#include <string>

#include "core/preview_protocol.h"

namespace kvl::helper {

// The sound formats FFmpeg decodes here: ogg, wav, mp2, mp3, wma, asf, aif, iff, flac, vag and the
// tracker modules (mod, s3m, xm, it).
bool ffmpeg_takes(const std::string& extension);
// Quiets FFmpeg's log (the helper's standard error is not read) and loads the MIDI soundfont.
void load_sound_decoders();
// The first audio stream as interleaved 16-bit samples at its own rate, mixed down to at most two
// channels and cut at preview_max_payload bytes; failed when no audio stream decodes. MIDI goes to
// FluidSynth.
preview_reply decode_sound(const preview_request& request);

}  // namespace kvl::helper
