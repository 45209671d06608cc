#pragma once

#include <cstdint>
#include <memory>

#include "items/file_item.h"
#include "items/source_volume.h"
#include "storage/data_chunks.h"
#include "storage/extent_reader.h"

namespace kvl {

// A file's data read in ranges, on demand: the hex view shows a file of any size without reading
// more of it than is on the screen. The file's source stays open while the reader is.
class item_data_reader : public base {
  public:
    explicit item_data_reader(icon_cache& icons) : volume_(icons) {}

    // Opens item's data; tree is the NTFS folder tree its source is listed from (null for FAT).
    bool open(const file_item& item, ntfs_tree* tree);
    void close();
    bool is_open() const { return reader_ != nullptr; }
    // The data's length in bytes; 0 when closed.
    int64_t size() const { return is_open() ? chunks_.total_length() : 0; }
    // Reads length bytes from position; false (reported) past the data or when a read fails.
    bool read(int64_t position, uint8_t* destination, int64_t length);

  private:
    source_volume volume_;
    data_chunks chunks_;
    std::unique_ptr<extent_reader> reader_;
};

}  // namespace kvl
