#pragma once

#include "platform/preview_controls.h"
#include "preview_helper.h"

// Pictures decoded by the preview helper, out of the window's process.
namespace kvl::app {

class helper_picture_decoder final : public platform::picture_decoder {
  public:
    explicit helper_picture_decoder(preview_helper& helper) : helper_(helper) {}
    // A helper that died or did not answer in time counts as a decoder that failed.
    platform::decoded_picture decode(const std::u16string& extension, std::span<const uint8_t> data) override;

  private:
    preview_helper& helper_;
};

}  // namespace kvl::app
