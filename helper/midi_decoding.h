#pragma once

#include <string>

#include "core/preview_protocol.h"

namespace kvl::helper {

// MIDI files (".mid", and ".rmi", a MIDI file in a RIFF wrapper), rendered by FluidSynth with the
// system's General MIDI soundfont.
bool midi_takes(const std::string& extension);
// Loads the soundfont while files can still be opened; without one, MIDI files are unsupported.
void load_midi();
// Renders the file to 16-bit stereo at 44100 Hz, cut at preview_max_payload bytes.
preview_reply decode_midi(const preview_request& request);

}  // namespace kvl::helper
