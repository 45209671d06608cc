/*
 * Turns a data_chunks list into bytes in data order. Plain extents are read from the stream, holes
 * (a negative offset) become zeros, and a unit with a stored length is read whole into stored_ and
 * decoded into decoded_ through the chunks' filter. read_all hands pieces to a sink with progress
 * and Cancel, while read_range copies any span by locating its first extent and stepping forward
 * from there. Both put the chunks' patches over the bytes last, so a patch wins over stored and
 * decoded bytes alike. piece_, stored_ and decoded_ are buffers shared by every call on one
 * reader.
 */
#include "storage/extent_reader.h"

#include <algorithm>
#include <cstring>

#include "core/byte_ranges.h"
#include "core/memory_block.h"
#include "core/text.h"

namespace kvl {

namespace {

// Decoded output is rounded up to whole blocks of this size: a unit of 5000 bytes decodes into an
// 8192-byte buffer.
constexpr int32_t lznt1_block = 4096;
// A compression unit is 16 clusters of at most 4 KiB in practice; anything far larger is damage.
constexpr int64_t max_unit_bytes = 64 * 1024 * 1024;
// Long stretches are read in pieces of this size (a whole number of any sector size).
constexpr int64_t max_read = 64 * 1024 * 1024;

}  // namespace

bool extent_reader::read_stored(int64_t offset, uint8_t* destination, int64_t length) {
    // An alignment below 1 counts as 1, so the modulo tests below never divide by zero.
    const int32_t a = std::max(storage_.alignment, 1);
    while (length > 0) {
        // Since max_read is a whole number of sectors, an aligned first piece leaves the next
        // offset aligned too.
        const int32_t n = static_cast<int32_t>(std::min(length, max_read));
        // Whole sectors go straight into place; anything else through the stream's sector copy.
        const bool aligned = offset % a == 0 && n % a == 0;
        if (aligned ? !storage_.seek(offset) || !storage_.read(destination, n)
                    : !storage_.read_unaligned(offset, destination, n))
            return false;
        offset += n;
        destination += n;
        length -= n;
    }
    return true;
}

bool extent_reader::decode_unit(const chunk_item& unit, const char* origin) {
    // The check comes before the resize, so a damaged length cannot make stored_ or decoded_ huge.
    if (unit.stored_length > max_unit_bytes || unit.length > max_unit_bytes) {
        storage_.report_error(
            origin, u"A compressed unit of " + decimal(unit.length) + u" bytes is too large to read");
        return false;
    }
    stored_.resize(static_cast<size_t>(unit.stored_length));
    if (!read_stored(unit.offset, stored_.data(), unit.stored_length)) return false;
    // A unit cut at the end of the data still decodes into whole blocks.
    decoded_.assign(static_cast<size_t>(align_up(static_cast<int32_t>(unit.length), lznt1_block)), 0);
    // A missing filter counts as a failed decode, so the unit reads as zeros and undecoded_ is
    // set; nothing in this reader clears undecoded_ again.
    const bool failed =
        !chunks_.filter || chunks_.filter(decoded_.data(), static_cast<int32_t>(decoded_.size()),
                                          stored_.data(), static_cast<int32_t>(stored_.size()));
    if (failed) {
        undecoded_ = true;
        std::fill(decoded_.begin(), decoded_.end(), 0);
        storage_.report_error(origin, u"The compressed unit at " + decimal(unit.offset) +
                                          u" does not decode; it reads as zeros");
    }
    // A unit that does not decode still returns true: only a failed storage read ends the caller's
    // walk.
    return true;
}

bool extent_reader::read_piece(int64_t offset, int32_t length) {
    const int32_t a = std::max(storage_.alignment, 1);
    if (offset % a != 0) return storage_.read_unaligned(offset, piece_.get(), length);
    // An aligned read is rounded up to whole sectors (length 700 with alignment 512 reads 1024),
    // which is why hand_plain gives piece_ room for the last sector.
    return storage_.seek(offset) && storage_.read(piece_.get(), align_up(length, a));
}

void extent_reader::put_patches(int64_t data_position, uint8_t* data, int64_t length) const {
    // Every patch is checked for every piece, and only those inside [data_position, data_position
    // + length) are written.
    for (const patch_item& patch : chunks_.patches)
        if (patch.position >= data_position && patch.position - data_position < length)
            data[patch.position - data_position] = patch.value;
}

bool extent_reader::read_all(int32_t piece_size, const extent_sink& sink) {
    if (piece_size <= 0) {
        storage_.report_error("extent_reader::read_all",
                              u"Piece size " + decimal(piece_size) + u" is not valid");
        return false;
    }
    storage_.progress.start(u"Processing", chunks_.total_length());
    // Reset on each walk, so cancelled() speaks only of the last read_all.
    cancelled_ = false;
    int64_t data_position = 0;
    for (const chunk_item& extent : chunks_.chunks) {
        // Empty extents are skipped without moving data_position.
        if (extent.length <= 0) continue;
        const walk_step step = extent.stored_length > 0 ? hand_unit(extent, data_position, sink)
                                                        : hand_plain(extent, data_position, piece_size, sink);
        // A sink that stops or a cancel gives true; only a failed read gives false.
        if (step != walk_step::go_on) return step == walk_step::stop;
        data_position = saturating_add(data_position, extent.length);
    }
    return true;
}

extent_reader::walk_step extent_reader::hand_unit(const chunk_item& unit, int64_t data_position,
                                                  const extent_sink& sink) {
    if (!decode_unit(unit, "extent_reader::read_all")) return walk_step::failed;
    const int32_t length = static_cast<int32_t>(unit.length);
    // Only unit.length bytes are patched and handed on, so the zero padding up to a whole block
    // never reaches the sink.
    put_patches(data_position, decoded_.data(), length);
    if (!sink(unit.offset, data_position, decoded_.data(), length)) return walk_step::stop;
    storage_.progress.step(length);
    cancelled_ = storage_.progress.cancelled;
    return cancelled_ ? walk_step::stop : walk_step::go_on;
}

extent_reader::walk_step extent_reader::hand_plain(const chunk_item& extent, int64_t data_position,
                                                   int32_t piece_size, const extent_sink& sink) {
    // A small file gets a small buffer, not a whole piece.
    const int64_t wanted = align_up(static_cast<int32_t>(std::min<int64_t>(piece_size, extent.length)),
                                    std::max(storage_.alignment, 1));
    if (wanted > piece_capacity_) {
        piece_ = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(wanted));
        piece_capacity_ = wanted;
    }
    for (int64_t at = 0; at < extent.length;) {
        const int32_t length = static_cast<int32_t>(std::min<int64_t>(piece_size, extent.length - at));
        // A hole reads as zeros and reaches the sink with storage offset -1.
        if (extent.offset < 0)
            std::fill_n(piece_.get(), length, 0);
        else if (!read_piece(saturating_add(extent.offset, at), length))
            return walk_step::failed;
        put_patches(data_position + at, piece_.get(), length);
        if (!sink(extent.offset < 0 ? -1 : extent.offset + at, data_position + at, piece_.get(), length))
            return walk_step::stop;
        at += length;
        storage_.progress.step(length);
        cancelled_ = storage_.progress.cancelled;
        if (cancelled_) return walk_step::stop;
    }
    return walk_step::go_on;
}

bool extent_reader::read_range(int64_t position, uint8_t* destination, int64_t length) {
    size_t index = 0;
    int64_t within = 0;
    // A zero length succeeds at any position; otherwise the start must lie in an extent and the
    // end must not pass the total length.
    if (length < 0 || (length > 0 && (!chunks_.locate(position, index, within) ||
                                      saturating_add(position, length) > chunks_.total_length()))) {
        storage_.report_error("extent_reader::read_range", u"Chunk data overrun");
        return false;
    }
    for (int64_t done = 0; done < length; ++index, within = 0) {
        const chunk_item& extent = chunks_.chunks[index];
        // Each later extent is entered at within = 0; one with no bytes left is skipped by the
        // continue, which still advances index.
        const int64_t n = std::min(length - done, std::max<int64_t>(extent.length, 0) - within);
        if (n <= 0) continue;
        uint8_t* into = destination + done;
        if (extent.stored_length > 0) {
            // A compressed unit is decoded whole even when only part of it is wanted, and the part
            // is copied from within.
            if (!decode_unit(extent, "extent_reader::read_range")) return false;
            std::memcpy(into, decoded_.data() + within, static_cast<size_t>(n));
        } else if (extent.offset < 0) {
            std::fill_n(into, n, 0);
        } else if (!read_stored(saturating_add(extent.offset, within), into, n)) {
            storage_.report_error("extent_reader::read_range", u"Cannot read data");
            return false;
        }
        put_patches(position + done, into, n);
        done += n;
    }
    return true;
}

}  // namespace kvl
