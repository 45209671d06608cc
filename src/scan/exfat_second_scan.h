#pragma once

#include "fat/exfat_volume.h"
#include "storage/extent_reader.h"

namespace kvl {

// Hands every cluster the allocation bitmap shows free to the handler, one at a time in cluster
// order, reading runs of free clusters with large reads; clusters the bitmap cannot tell are not
// read.
bool scan_free_clusters(exfat_volume& volume, const extent_sink& handler);

}  // namespace kvl
