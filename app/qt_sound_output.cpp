/*
 * Plays one decoded sound at a time: play stops whatever was playing, copies the samples into a
 * byte array that the buffer reads from, and starts a sink on the default output. Stop and the
 * destructor tear the sink down before closing the buffer.
 */
#include "qt_sound_output.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QMediaDevices>

namespace kvl::app {

qt_sound_output::qt_sound_output() = default;

qt_sound_output::~qt_sound_output() {
    stop();
}

bool qt_sound_output::available() const {
    return !QMediaDevices::defaultAudioOutput().isNull();
}

bool qt_sound_output::play(const platform::decoded_sound& sound) {
    stop();
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    QAudioFormat format;
    format.setSampleRate(sound.rate);
    format.setChannelCount(sound.channels);
    format.setSampleFormat(QAudioFormat::Int16);
    // No device, or one that cannot take 16-bit samples at this rate and channel count, means
    // false.
    if (device.isNull() || !device.isFormatSupported(format)) return false;
    samples_ = QByteArray(reinterpret_cast<const char*>(sound.samples.data()),
                          static_cast<qsizetype>(sound.samples.size()));
    source_.setData(samples_);
    source_.open(QIODevice::ReadOnly);
    sink_ = std::make_unique<QAudioSink>(device, format);
    sink_->start(&source_);
    return sink_->error() == QAudio::NoError;
}

void qt_sound_output::stop() {
    if (sink_) sink_->stop();
    sink_.reset();
    source_.close();
}

}  // namespace kvl::app
