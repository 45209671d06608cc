#pragma once

#include <cstdint>
#include <span>

#include "items/base_preview.h"
#include "platform/preview_controls.h"

namespace kvl {

// The catch-all previewer: the first 1000 bytes of any file, as text.
class preview_text final : public base_preview {
  public:
    bool show(const std::u16string& name, memory_stream& data) override;
    void reset() override;

    platform::text_target* target = nullptr;
    bool shown = false;
};

// Bytes as text: UTF-8 or UTF-16 when a byte-order mark says so (the mark itself not shown),
// otherwise the locale's character set. A U+0000 reads as U+FFFD, so what follows it still shows.
std::u16string preview_text_of(std::span<const uint8_t> bytes);

}  // namespace kvl
