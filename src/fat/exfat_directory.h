#pragma once

#include "fat/exfat_entry_set.h"
#include "fat/exfat_volume.h"

namespace kvl {

// Reads a folder's entry sets: the root (by the boot sector's root cluster), a folder in use (by
// its stream extension's data), or a deleted one. A deleted folder is one run from its first
// cluster, read only as far as its clusters are free (what follows is other data now) and to its
// end-of-directory entry; everything in it is deleted. Damage found is told once per volume; a
// size past what the volume holds is cut to that.
void read_exfat_directory(exfat_volume& volume, const exfat_data& folder, bool root, bool deleted,
                          exfat_entry_sets& out);

// Reads the entry sets of one cluster the lost-folder search found, by its byte offset from the
// volume's start. Nothing leads to it any more, so everything in it is deleted, and the folders it
// names are read as deleted ones. An offset that is not a cluster of the volume gives no entries.
void read_found_exfat_directory(exfat_volume& volume, int64_t offset, exfat_entry_sets& out);

}  // namespace kvl
