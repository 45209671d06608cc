#pragma once

#include <string>

#include "core/base.h"
#include "storage/memory_stream.h"

namespace kvl {

// A previewer of the Preview page: it takes the files of its kinds, by the extension of their names.
class base_preview : public base {
  public:
    virtual ~base_preview() = default;
    // Tries to show data: true when this previewer takes the file (whether or not showing it
    // worked), false when it does not handle files of this kind. name is the file name as listed.
    virtual bool show(const std::u16string& name, memory_stream& data) = 0;
    // Stops showing: hides the previewer's control, stops playback, releases what show acquired.
    virtual void reset() = 0;

    // A message the caption shows instead of the file's name; empty after a plain success.
    std::u16string status_text;
};

// The extension of a listed name, lower-cased, with its dot; "" when it has none.
std::u16string preview_extension(const std::u16string& name);

}  // namespace kvl
