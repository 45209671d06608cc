/*
 * Serves bounds-checked views of a hit's bytes from a two-half buffer that is refilled from the
 * source only when a range is not already held. The searches read through le in slices of at most
 * max_view bytes.
 */
#include "scan/hit_bytes.h"

#include <algorithm>
#include <cstring>

namespace kvl {

// limit_ is 0 when position lies past the source's end. half_ is at least max_view + sector, so a
// range of max_view bytes, loaded from the sector start before it, still fits in one half.
hit_bytes::hit_bytes(stream& source, int64_t position, int64_t cap, int64_t window)
    : source_(source),
      position_(position),
      cap_(cap),
      limit_(std::max<int64_t>(0, std::min(cap, source.size() - position))),
      window_size_(std::max<int64_t>(window, sector)),
      half_(std::max<int64_t>(window_size_, max_view + sector)),
      buffer_(std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(2 * half_))),
      window_(buffer_.get()) {}

bool hit_bytes::load(int64_t offset, int32_t length) {
    if (offset >= window_start_ && offset + length <= window_start_ + window_length_) return true;
    // The window starts at the sector holding offset. It takes window_size_ bytes, or enough to
    // cover the range if that is more, but never reaches past limit_.
    const int64_t start = offset - offset % sector;
    const int64_t size = std::min(std::max<int64_t>(window_size_, offset + length - start), limit_ - start);
    if (loaded_ > 4 * (limit_ + default_window)) return false;
    loaded_ += size;
    std::fill_n(window_, window_length_, uint8_t{0xA5});
    window_ = window_ == buffer_.get() ? buffer_.get() + half_ : buffer_.get();
    // The length is cleared before the read, so a failed read leaves no window that later calls
    // would take as loaded.
    window_length_ = 0;
    if (!source_.read_unaligned(position_ + start, window_, static_cast<int32_t>(size))) return false;
    window_start_ = start;
    window_length_ = size;
    return true;
}

le_bytes hit_bytes::le(int64_t offset, int32_t length) {
    if (offset < 0 || length < 0 || length > max_view || offset > limit_ || length > limit_ - offset)
        return {};
    if (!load(offset, length)) return {};
    return le_bytes(window_ + (offset - window_start_), static_cast<size_t>(length));
}

le_bytes hit_bytes::le_up_to(int64_t offset, int32_t length) {
    if (offset < 0 || offset > limit_) return {};
    return le(offset, static_cast<int32_t>(std::min<int64_t>(length, limit_ - offset)));
}

int64_t hit_bytes::find(int64_t from, int64_t to, std::string_view pattern) {
    to = std::min(to, limit_);
    const auto n = static_cast<int64_t>(pattern.size());
    // Slices overlap by n - 1 bytes, so a pattern that crosses a slice boundary is still found.
    // For example, a 5-byte pattern advances by 65532 per 65536-byte slice.
    for (int64_t at = std::max<int64_t>(from, 0); n > 0 && at + n <= to;) {
        const auto length = static_cast<int32_t>(std::min<int64_t>(max_view, to - at));
        const le_bytes view = le(at, length);
        // A view shorter than the pattern means the range could not be read, so the search stops
        // there.
        if (view.size() < static_cast<size_t>(n)) return -1;
        const std::string_view text(reinterpret_cast<const char*>(view.data()), view.size());
        const size_t found = text.find(pattern);
        if (found != std::string_view::npos) return at + static_cast<int64_t>(found);
        at += length - n + 1;
    }
    return -1;
}

hit_bytes::marker hit_bytes::find_before_zeros(int64_t from, int64_t to,
                                               std::initializer_list<std::string_view> patterns) {
    to = std::min(to, limit_);
    for (int64_t at = std::max<int64_t>(from, 0); at < to;) {
        const int64_t sector_end = (at / sector + 1) * sector;
        // The zero test runs only at a sector start, so a search that begins partway into a sector
        // searches that sector without the test.
        if (at % sector == 0 && zero_sector(at)) return {};
        marker first;
        size_t which = 0;
        for (const std::string_view pattern : patterns) {
            // Each pattern is searched up to the sector's end plus its length minus one. This way
            // a match that starts in this sector and runs into the next is found before the next
            // sector is tested for zeros.
            const int64_t end = std::min(to, sector_end + static_cast<int64_t>(pattern.size()) - 1);
            const int64_t found = find(at, end, pattern);
            if (found >= 0 && (first.at < 0 || found < first.at)) first = {found, which};
            ++which;
        }
        if (first.at >= 0) return first;
        at = sector_end;
    }
    return {};
}

bool hit_bytes::zero_sector(int64_t offset) {
    const int64_t start = offset - offset % sector;
    const le_bytes view = le(start, sector);
    // A sector cut short by the limit, or one that cannot be read, does not count as zeroed.
    if (view.size() != static_cast<size_t>(sector)) return false;
    return std::all_of(view.data(), view.data() + view.size(), [](uint8_t b) { return b == 0; });
}

}  // namespace kvl
