#pragma once

#include <cstdint>
#include <vector>

#include "core/base.h"
#include "core/memory_block.h"

namespace kvl {

// The byte stream all disks, partitions, images, output files and memory buffers are read and
// written through. A stream with an alignment other than 1 accepts only seek positions and read
// lengths that are multiples of it (the sector size of a raw device).
class stream : public base {
  public:
    virtual ~stream() = default;

    virtual bool flush() = 0;
    virtual int64_t get_pos() = 0;
    // Positions the stream at a byte offset from its start.
    virtual bool seek(int64_t offset) = 0;
    virtual bool read(uint8_t* data, int32_t size) = 0;
    virtual bool write(const uint8_t* data, int32_t size) = 0;
    virtual int64_t size() = 0;

    // Reads any byte range by reading the whole aligned sectors that cover it.
    bool read_unaligned(int64_t position, uint8_t* dest, int32_t length);

    int32_t alignment = 1;

  protected:
    stream() = default;

  private:
    // The sectors around an unaligned read; it grows and is reused.
    std::vector<uint8_t> scratch_;
};

}  // namespace kvl
