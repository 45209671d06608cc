/*
 * Keeps a fixed number of MFT records read through its own storage handle, opened on the volume's
 * source. get answers from a slot holding the index; on a miss it reads the record into the slot
 * with the fewest hits and applies its fixups. With no slots, one uncached buffer serves every
 * read. init must come before get, and close releases the storage.
 */
#include "ntfs/record_cache.h"

#include <algorithm>

#include "ntfs/ntfs_record.h"
#include "storage/extent_reader.h"

namespace kvl {

bool record_cache::init(const disk_storage& volume_storage, const data_chunks* mft, int32_t count) {
    if (storage_.is_open()) storage_.close();
    storage_.sector_retries = volume_storage.sector_retries;
    if (!storage_.open(volume_storage.source)) return false;
    mft_ = mft;
    record_size_ = mft_record_size(storage_);
    // Dropping every slot also drops the hit counts, so the new volume starts with empty slots.
    slots_.clear();  // records of an earlier build or volume must not answer for this one
    for (int32_t i = 0; i < count; ++i) {
        auto slot = std::make_unique<cache_item>();
        slot->data.resize(record_size_, 1);
        slots_.push_back(std::move(slot));
    }
    uncached_.data.resize(record_size_, 1);
    return true;
}

bool record_cache::fill(cache_item& slot, int64_t index) {
    // The slot is marked empty first, so a failed read leaves no stale index that a later get
    // would match.
    slot.index = -1;
    slot.hits = 0;
    // The upper bound on index keeps index * record_size_ from overflowing int64_t.
    if (!mft_ || record_size_ <= 0 || slot.data.size() != record_size_ || !storage_.is_open() || index < 0 ||
        index > INT64_MAX / record_size_)
        return false;
    if (!extent_reader(storage_, *mft_).read_range(index * record_size_, slot.data.data(), record_size_))
        return false;
    slot.index = index;
    slot.hits = 1;
    apply_fixups(slot.data.bytes());
    return true;
}

// The pointer returned stays valid only until a later get, which may refill the same slot or the
// one uncached buffer.
const uint8_t* record_cache::get(int64_t index) {
    for (auto& slot : slots_) {
        if (slot->index == index) {
            ++slot->hits;
            return slot->data.data();
        }
    }
    if (slots_.empty()) return fill(uncached_, index) ? uncached_.data.data() : nullptr;
    // The victim is the slot with the fewest hits; on a tie, the earliest slot wins.
    cache_item* victim = slots_.front().get();
    for (auto& slot : slots_)
        if (slot->hits < victim->hits) victim = slot.get();
    return fill(*victim, index) ? victim->data.data() : nullptr;
}

void record_cache::close() {
    if (storage_.is_open()) storage_.close();
}

}  // namespace kvl
