#pragma once

#include <string>

#include "core/preview_protocol.h"

namespace kvl::helper {

// The picture formats Qt does not read (jng, koala, lbm, iff, pcd, pcx, ras, psd, cut, dds, hdr,
// sgi), through FreeImage.
bool freeimage_takes(const std::string& extension);
// Registers FreeImage's format plugins while the process can still do anything.
void load_freeimage();
// The format is told from the data, else forced by the extension (pcd, cut); the reply carries
// RGBA rows from the top, scaled down to fit preview_max_side.
preview_reply decode_with_freeimage(const preview_request& request);

}  // namespace kvl::helper
