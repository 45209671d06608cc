/*
 * Decodes sound requests to interleaved 16-bit PCM through FFmpeg, reading the request's bytes
 * through a custom AVIO context whose callbacks move a position in memory_input. decode_sound
 * sends MIDI extensions to decode_midi and refuses extensions outside ffmpeg_takes. It then runs
 * open_audio, open_resampler and decode_all in that order on one decoding object, whose destructor
 * frees whatever was allocated on any return. Decoded frames are converted by append_frame until
 * the input ends or the payload cap would be passed.
 */
#include "sound_decoding.h"

#include "midi_decoding.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace kvl::helper {

namespace {

// The request's bytes as FFmpeg's input.
struct memory_input {
    // position stays within 0..size: seek_input refuses targets outside that range, and read_input
    // advances only by the bytes it copies.
    const uint8_t* data;
    int64_t size;
    int64_t position = 0;
};

int read_input(void* opaque, uint8_t* into, int size) {
    auto* input = static_cast<memory_input*>(opaque);
    const int64_t left = input->size - input->position;
    // With size 10000, position 8192 and 4096 asked, 1808 bytes are copied and the next call
    // returns AVERROR_EOF.
    if (left <= 0) return AVERROR_EOF;
    const int count = static_cast<int>(std::min<int64_t>(left, size));
    std::memcpy(into, input->data + input->position, static_cast<size_t>(count));
    input->position += count;
    return count;
}

int64_t seek_input(void* opaque, int64_t offset, int whence) {
    auto* input = static_cast<memory_input*>(opaque);
    // AVSEEK_SIZE asks for the stream length; masking with 3 drops flag bits such as AVSEEK_FORCE
    // from whence.
    if (whence == AVSEEK_SIZE) return input->size;
    const int64_t base = (whence & 3) == SEEK_CUR   ? input->position
                         : (whence & 3) == SEEK_END ? input->size
                                                    : 0;
    // A target before 0 or past the end returns -1 and leaves the position alone. With size 100,
    // SEEK_END and offset -10, the position moves to 90.
    if (base + offset < 0 || base + offset > input->size) return -1;
    input->position = base + offset;
    return input->position;
}

// What a decode holds, released on every path.
struct decoding {
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Released in reverse order of making: the format context is closed before the I/O context it
    // reads through. The I/O buffer is freed through io->buffer, since FFmpeg may have replaced
    // the buffer passed in.
    ~decoding() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&resampler);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io) av_free(io->buffer);
        avio_context_free(&io);
    }
};

bool open_audio(decoding& d, memory_input& input, int& stream) {
    auto* buffer = static_cast<uint8_t*>(av_malloc(4096));
    d.io = buffer ? avio_alloc_context(buffer, 4096, 0, &input, read_input, nullptr, seek_input) : nullptr;
    if (!d.io) {
        // The context was never made, so the destructor cannot reach this buffer; it is freed here
        // instead.
        av_free(buffer);
        return false;
    }
    d.format = avformat_alloc_context();
    if (!d.format) return false;
    d.format->pb = d.io;
    if (avformat_open_input(&d.format, nullptr, nullptr, nullptr) < 0) return false;  // frees format
    if (avformat_find_stream_info(d.format, nullptr) < 0) return false;
    const AVCodec* decoder = nullptr;
    // Picks the best audio stream and fills in its decoder; a negative index or no decoder ends
    // with failed.
    stream = av_find_best_stream(d.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream < 0 || !decoder) return false;
    d.codec = avcodec_alloc_context3(decoder);
    if (!d.codec || avcodec_parameters_to_context(d.codec, d.format->streams[stream]->codecpar) < 0)
        return false;
    d.codec->thread_count = 1;  // the sandbox makes no threads
    return avcodec_open2(d.codec, decoder, nullptr) >= 0;
}

bool open_resampler(decoding& d, AVChannelLayout& out_layout) {
    // At most two output channels and at least one: mono stays mono, 5.1 is mixed down to stereo,
    // and a layout reporting no channels is given one.
    const int channels = std::min(d.codec->ch_layout.nb_channels, 2);
    av_channel_layout_default(&out_layout, std::max(channels, 1));
    // The rate is the same on both sides, so only the sample format and the channel layout change.
    return swr_alloc_set_opts2(&d.resampler, &out_layout, AV_SAMPLE_FMT_S16, d.codec->sample_rate,
                               &d.codec->ch_layout, d.codec->sample_fmt, d.codec->sample_rate, 0,
                               nullptr) == 0 &&
           swr_init(d.resampler) >= 0;
}

// Appends a decoded frame's samples; false once the payload is full.
bool append_frame(decoding& d, int channels, std::vector<uint8_t>& pcm) {
    // An upper bound on what this frame, plus anything the resampler still holds, can produce. The
    // payload grows by that much and is then shrunk to what swr_convert made: for stereo, room
    // 1152 grows it by 4608 bytes, and 1100 samples made keep 4400.
    const int room = swr_get_out_samples(d.resampler, d.frame->nb_samples);
    if (room <= 0) return true;
    const size_t at = pcm.size();
    const size_t frame_bytes = static_cast<size_t>(channels) * 2;
    // A frame that would pass the cap is dropped whole and ends the decode, so nothing is written
    // past preview_max_payload.
    if (at + static_cast<size_t>(room) * frame_bytes > preview_max_payload) return false;
    pcm.resize(at + static_cast<size_t>(room) * frame_bytes);
    uint8_t* out = pcm.data() + at;
    const int made = swr_convert(d.resampler, &out, room, const_cast<const uint8_t**>(d.frame->extended_data),
                                 d.frame->nb_samples);
    // A negative result from swr_convert keeps none of this frame's bytes.
    pcm.resize(at + static_cast<size_t>(std::max(made, 0)) * frame_bytes);
    return true;
}

void decode_all(decoding& d, int stream, int channels, std::vector<uint8_t>& pcm) {
    bool room = true;
    // Packets of other streams are skipped. Each accepted packet is drained of every frame it
    // yields, and every packet is unreferenced before the next read reuses it.
    while (room && av_read_frame(d.format, d.packet) >= 0) {
        if (d.packet->stream_index == stream && avcodec_send_packet(d.codec, d.packet) >= 0)
            while (room && avcodec_receive_frame(d.codec, d.frame) >= 0)
                room = append_frame(d, channels, pcm);
        av_packet_unref(d.packet);
    }
}

}  // namespace

bool ffmpeg_takes(const std::string& extension) {
    static constexpr std::array<std::string_view, 14> taken = {".ogg", ".wav", ".mp2", ".mp3",  ".wma",
                                                               ".asf", ".aif", ".iff", ".flac", ".vag",
                                                               ".mod", ".s3m", ".xm",  ".it"};
    return std::find(taken.begin(), taken.end(), extension) != taken.end();
}

void load_sound_decoders() {
    av_log_set_level(AV_LOG_QUIET);
    load_midi();
}

preview_reply decode_sound(const preview_request& request) {
    if (midi_takes(request.extension)) return decode_midi(request);
    if (!ffmpeg_takes(request.extension)) return {preview_status::unsupported, 0, 0, {}};
    memory_input input{request.data.data(), static_cast<int64_t>(request.data.size())};
    decoding d;
    int stream = -1;
    AVChannelLayout layout{};
    // The packet and frame allocated in decoding's initialisers are checked here, before either is
    // used.
    if (!d.packet || !d.frame || !open_audio(d, input, stream) || !open_resampler(d, layout))
        return {preview_status::failed, 0, 0, {}};
    // The resampler keeps the input rate, so the codec's rate is the output rate. The channel
    // count comes from the chosen output layout.
    preview_reply reply{preview_status::ok,
                        static_cast<uint32_t>(d.codec->sample_rate),
                        static_cast<uint32_t>(layout.nb_channels),
                        {}};
    av_channel_layout_uninit(&layout);
    decode_all(d, stream, static_cast<int>(reply.height_or_channels), reply.payload);
    // A decode that produced no samples at all is failed rather than an empty ok.
    if (reply.payload.empty()) return {preview_status::failed, 0, 0, {}};
    return reply;
}

}  // namespace kvl::helper
