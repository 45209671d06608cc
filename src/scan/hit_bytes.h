#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "core/le_bytes.h"
#include "storage/stream.h"

namespace kvl {

// The bytes of one hit as its size rule walks them: from the hit's position on, never past the end
// of the source or the cap, read from the source in windows only as the walk asks for them. Every
// answer is a bounds-checked view; bytes that lie past the limit or cannot be read give an empty one,
// as do all once the walk has read four times the limit (and 1 MiB) in all. A view holds only until
// the next read that moves the window: the window then moves to the other half of the buffer and the
// half it leaves is filled with 0xA5, so a walk that kept a view reads that, not plausible bytes of
// another place. A walk takes what it needs from a view before it asks for more.
class hit_bytes {
  public:
    // Windows of 256 KiB let a walk over small records read each part of the source once; tests
    // use small ones to show that no walk keeps a view across a read.
    static constexpr int64_t default_window = 256 * 1024;

    hit_bytes(stream& source, int64_t position, int64_t cap, int64_t window = default_window);

    // How far a walk may go: the cap, or less where the source ends.
    int64_t limit() const { return limit_; }
    int64_t cap() const { return cap_; }
    // [offset, offset + length), length at most max_view.
    le_bytes le(int64_t offset, int32_t length);
    be_bytes be(int64_t offset, int32_t length) { return be_bytes(le(offset, length)); }
    // As le and be, but a range that runs past the limit gives the bytes up to it: a header read
    // whole that may be longer than the last record of a file at the very end of the source.
    le_bytes le_up_to(int64_t offset, int32_t length);
    be_bytes be_up_to(int64_t offset, int32_t length) { return be_bytes(le_up_to(offset, length)); }
    // The first of `patterns` in [from, to) (its offset, -1 for none, and which one), searched no
    // further than a zeroed sector, which the bodies such searches pass over (a PDF's objects,
    // compressed data) never hold.
    struct marker {
        int64_t at = -1;
        size_t which = 0;
    };
    marker find_before_zeros(int64_t from, int64_t to, std::initializer_list<std::string_view> patterns);
    // Whether the sector (512 bytes from a multiple of 512) at offset holds only zeros: marker
    // searches stop there, as the bodies they skip never hold a zeroed sector.
    bool zero_sector(int64_t offset);

    static constexpr int32_t max_view = 65536;
    static constexpr int32_t sector = 512;

  private:
    bool load(int64_t offset, int32_t length);
    // The offset of the first `pattern` in [from, to), or -1.
    int64_t find(int64_t from, int64_t to, std::string_view pattern);

    stream& source_;
    int64_t position_;
    int64_t cap_;
    int64_t limit_;
    int64_t window_size_;
    // Two halves, each with room for the largest window, allocated once: a view kept by mistake
    // still points into it.
    int64_t half_;
    std::unique_ptr<uint8_t[]> buffer_;
    uint8_t* window_ = nullptr;
    int64_t window_start_ = 0;
    int64_t window_length_ = 0;
    // Bytes read so far: a walk that jumps back and forth between far-apart tables (crafted, or
    // hopelessly scattered) would read the source again and again.
    int64_t loaded_ = 0;
};

}  // namespace kvl
