#pragma once

#include <optional>
#include <string>

#include "items/file_item.h"
#include "storage/disk_storage.h"

namespace kvl {

// The texts of an NTFS entry's MFT record: its header and every attribute. Every line ends in CR LF.
struct record_texts {
    std::u16string header;
    std::u16string attributes;
};

// Reads the record an NTFS entry stands for: by its number, or for a record found in free space
// by its offset. Nothing when the storage holds no NTFS volume or the record cannot be read.
std::optional<record_texts> read_record_texts(disk_storage& storage, const file_item& item);

}  // namespace kvl
