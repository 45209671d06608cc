/*
 * Renders MIDI through FluidSynth into interleaved 16-bit stereo PCM at 44100 Hz. load_midi
 * silences FluidSynth's logging and builds one process-wide synthesizer from the first soundfont
 * found. decode_midi reuses that synthesizer and gives each request a fresh player, deleted on
 * return. An .rmi file is first unwrapped to its RIFF data chunk. Without a synthesizer every
 * request answers unsupported.
 */
#include "midi_decoding.h"

#include <fluidsynth.h>

#include <filesystem>
#include <memory>
#include <span>

#include "core/le_bytes.h"

namespace kvl::helper {

namespace {

constexpr int sample_rate = 44100;

// The synthesizer with its soundfont, made once before the sandbox; null when there is none.
struct midi_synth {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    // The synthesizer is deleted before the settings it was made from.
    ~midi_synth() {
        if (synth) delete_fluid_synth(synth);
        if (settings) delete_fluid_settings(settings);
    }
};

midi_synth& synth_state() {
    static midi_synth state;
    return state;
}

// The General MIDI soundfont Debian's soundfont packages install.
std::string soundfont_path() {
    // The error_code overload keeps a failing check from throwing. The first path that exists
    // wins, and an empty string means none.
    for (const char* path : {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf3/default-GM.sf3"})
        if (std::error_code error; std::filesystem::exists(path, error)) return path;
    return {};
}

// The MIDI data of an RMI file: its RIFF "data" chunk.
std::span<const uint8_t> rmi_data(std::span<const uint8_t> file) {
    const le_bytes bytes(file);
    if (!bytes.equals(0, "RIFF") || !bytes.equals(8, "RMID")) return {};
    // Chunks start after the 12-byte RIFF header, each an id and a 32-bit length, and an odd body
    // is padded by one byte. So a chunk at 12 of length 5 is followed by one at 12 + 8 + 5 + 1 =
    // 26. No data chunk, or a header other than RIFF…RMID, gives an empty span, which decode_midi
    // reports as failed.
    for (uint64_t at = 12; bytes.fits(at, 8);) {
        const uint64_t length = bytes.u32(at + 4);
        if (bytes.equals(at, "data")) {
            const le_bytes data = bytes.sub(at + 8, length);
            return {data.data(), data.size()};
        }
        at += 8 + length + (length & 1);
    }
    return {};
}

struct player_deleter {
    void operator()(fluid_player_t* player) const { delete_fluid_player(player); }
};

}  // namespace

bool midi_takes(const std::string& extension) {
    return extension == ".mid" || extension == ".rmi";
}

void load_midi() {
    // A null function for each level turns FluidSynth's messages off.
    for (const int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
        fluid_set_log_function(level, nullptr, nullptr);
    const std::string soundfont = soundfont_path();
    if (soundfont.empty()) return;
    midi_synth& state = synth_state();
    state.settings = new_fluid_settings();
    if (!state.settings) return;
    fluid_settings_setnum(state.settings, "synth.sample-rate", sample_rate);
    // One core keeps FluidSynth from starting extra synthesis threads; memory locking is off.
    fluid_settings_setint(state.settings, "synth.cpu-cores", 1);
    fluid_settings_setint(state.settings, "synth.lock-memory", 0);
    state.synth = new_fluid_synth(state.settings);
    if (state.synth && fluid_synth_sfload(state.synth, soundfont.c_str(), 1) == FLUID_FAILED) {
        delete_fluid_synth(state.synth);
        state.synth = nullptr;
    }
}

preview_reply decode_midi(const preview_request& request) {
    fluid_synth_t* synth = synth_state().synth;
    if (!synth) return {preview_status::unsupported, 0, 0, {}};
    const std::span<const uint8_t> midi = request.extension == ".rmi" ? rmi_data(request.data) : request.data;
    const std::unique_ptr<fluid_player_t, player_deleter> player(new_fluid_player(synth));
    if (!player || midi.empty() || fluid_player_add_mem(player.get(), midi.data(), midi.size()) != FLUID_OK ||
        fluid_player_play(player.get()) != FLUID_OK)
        return {preview_status::failed, 0, 0, {}};
    preview_reply reply{preview_status::ok, sample_rate, 2, {}};
    // Holds 1024 frames of two channels. The write puts left samples at even indices and right at
    // odd ones (offsets 0 and 1, stride 2), so each pass appends 4096 bytes in host byte order.
    int16_t block[2 * 1024];
    // Stops when the song ends or when the next 4096-byte block would pass preview_max_payload, so
    // the payload never exceeds the cap.
    while (fluid_player_get_status(player.get()) == FLUID_PLAYER_PLAYING &&
           reply.payload.size() + sizeof block <= preview_max_payload) {
        if (fluid_synth_write_s16(synth, 1024, block, 0, 2, block, 1, 2) != FLUID_OK) break;
        const auto* bytes = reinterpret_cast<const uint8_t*>(block);
        reply.payload.insert(reply.payload.end(), bytes, bytes + sizeof block);
    }
    // A player that stops before its first block yields no bytes, which is reported as failed.
    if (reply.payload.empty()) return {preview_status::failed, 0, 0, {}};
    return reply;
}

}  // namespace kvl::helper
