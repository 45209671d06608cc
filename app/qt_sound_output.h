#pragma once

#include <QAudioSink>
#include <QBuffer>
#include <QByteArray>
#include <memory>

#include "platform/preview_controls.h"

// The speakers through Qt Multimedia: decoded samples played from memory on the default output.
namespace kvl::app {

class qt_sound_output final : public platform::sound_output {
  public:
    qt_sound_output();
    ~qt_sound_output() override;
    bool available() const override;
    bool play(const platform::decoded_sound& sound) override;
    void stop() override;

  private:
    QByteArray samples_;
    QBuffer source_;
    std::unique_ptr<QAudioSink> sink_;
};

}  // namespace kvl::app
