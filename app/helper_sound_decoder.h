#pragma once

#include "platform/preview_controls.h"
#include "preview_helper.h"

// Sounds decoded by the preview helper, out of the window's process.
namespace kvl::app {

class helper_sound_decoder final : public platform::sound_decoder {
  public:
    explicit helper_sound_decoder(preview_helper& helper) : helper_(helper) {}
    // A helper that died or did not answer in time counts as data that does not decode.
    platform::decoded_sound decode(const std::u16string& extension, std::span<const uint8_t> data) override;

  private:
    preview_helper& helper_;
};

}  // namespace kvl::app
