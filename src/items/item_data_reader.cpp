/*
 * Opens a file item's source volume, finds the extents that hold its data and reads byte ranges
 * through them. Each open first closes whatever the reader held.
 */
#include "items/item_data_reader.h"

namespace kvl {

bool item_data_reader::open(const file_item& item, ntfs_tree* tree) {
    close();
    // A failed step leaves the reader closed.
    if (!has_data(item) || !volume_.open(item.source)) return false;
    volume_.use_tree(tree);
    if (!volume_.data_extents(item, chunks_)) {
        volume_.close();
        return false;
    }
    reader_ = std::make_unique<extent_reader>(volume_.storage(), chunks_);
    return true;
}

void item_data_reader::close() {
    reader_.reset();
    chunks_ = data_chunks();
    volume_.close();
}

bool item_data_reader::read(int64_t position, uint8_t* destination, int64_t length) {
    return reader_ && reader_->read_range(position, destination, length);
}

}  // namespace kvl
