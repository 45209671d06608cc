#pragma once

#include "core/preview_protocol.h"

namespace kvl::helper {

// Loads the picture decoders (Qt's image plugins, FreeImage) while files can still be opened.
void load_picture_decoders();

// Decodes a picture, through FreeImage for the formats Qt does not read: the format is told from
// the data, else forced by the extension for the formats that have no signature; the reply carries
// RGBA rows from the top, scaled down to fit preview_max_side.
preview_reply decode_picture(const preview_request& request);

}  // namespace kvl::helper
