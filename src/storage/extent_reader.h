#pragma once

#include <boost/function.hpp>
#include <cstdint>
#include <memory>
#include <vector>

#include "storage/data_chunks.h"
#include "storage/stream.h"

namespace kvl {

// Receives data piece by piece in data order: the storage offset the piece was read from (-1 in a
// hole), its position in the data, the bytes and their count; answers false to stop. The bytes are
// the receiver's to change (NTFS fixups) until it returns.
using extent_sink =
    boost::function<bool(int64_t storage_offset, int64_t data_position, uint8_t* data, int32_t length)>;

// The one reader of data scattered over extents. Files, folders, the MFT, attribute lists and the
// searches all read through it, so one rule holds everywhere: a hole reads as zeros, patches are
// put back over what the storage holds, and a compressed unit is decoded, or reads as zeros with a
// report when it does not decode, so that the bytes after it keep their places.
class extent_reader {
  public:
    extent_reader(stream& storage, const data_chunks& chunks) : storage_(storage), chunks_(chunks) {}

    // Hands all of the data to the sink in pieces of piece_size bytes (a compressed unit as one
    // piece of its own), with progress ("Processing") and Cancel. False only when the piece size is
    // not positive or a read fails; a sink that stops and a cancel end the walk early with true.
    bool read_all(int32_t piece_size, const extent_sink& sink);
    // Reads `length` bytes of the data from `position` on; false (reported) when they reach past the
    // data or a read fails.
    bool read_range(int64_t position, uint8_t* destination, int64_t length);

    // Whether the last read_all was cancelled before the end of the data.
    bool cancelled() const { return cancelled_; }
    // Whether a compressed unit did not decode (it was given as zeros) since the reader was made.
    bool undecoded() const { return undecoded_; }

  private:
    enum class walk_step { go_on, stop, failed };
    walk_step hand_unit(const chunk_item& unit, int64_t data_position, const extent_sink& sink);
    walk_step hand_plain(const chunk_item& extent, int64_t data_position, int32_t piece_size,
                         const extent_sink& sink);
    bool read_stored(int64_t offset, uint8_t* destination, int64_t length);
    // Reads a piece of a plain extent into the piece buffer: sector-aligned pieces straight in.
    bool read_piece(int64_t offset, int32_t length);
    // Decodes the unit into decoded_; false when its stored bytes cannot be read.
    bool decode_unit(const chunk_item& unit, const char* origin);
    void put_patches(int64_t data_position, uint8_t* data, int64_t length) const;

    stream& storage_;
    const data_chunks& chunks_;
    // One piece, with room for its last sector whole; its bytes are always read before use.
    std::unique_ptr<uint8_t[]> piece_;
    int64_t piece_capacity_ = 0;
    bool cancelled_ = false;
    bool undecoded_ = false;
    std::vector<uint8_t> stored_;
    std::vector<uint8_t> decoded_;
};

}  // namespace kvl
