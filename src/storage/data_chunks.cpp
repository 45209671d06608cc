/*
 * Maps positions in data scattered over extents to storage offsets by summing the extent lengths
 * in list order. A negative length counts as zero, and the sums saturate.
 */
#include "storage/data_chunks.h"

#include <algorithm>

#include "core/byte_ranges.h"
#include "core/text.h"

namespace kvl {

data_chunks::data_chunks(int64_t offset, int64_t length) {
    chunks.push_back({offset, length, 0});
}

int64_t data_chunks::total_length() const {
    int64_t total = 0;
    for (const chunk_item& c : chunks) total = saturating_add(total, std::max<int64_t>(c.length, 0));
    return total;
}

// Lengths 100 then 50: position 120 lies at index 1, within 20. Position 150 is past the end, so
// the answer is false.
bool data_chunks::locate(int64_t position, size_t& index, int64_t& within) const {
    if (position < 0) return false;
    int64_t before = 0;
    for (size_t i = 0; i < chunks.size(); ++i) {
        const int64_t length = std::max<int64_t>(chunks[i].length, 0);
        if (position - before < length) {
            index = i;
            within = position - before;
            return true;
        }
        before = saturating_add(before, length);
    }
    return false;
}

int64_t data_chunks::vcn_to_lcn(int64_t position) const {
    size_t index = 0;
    int64_t within = 0;
    if (!locate(position, index, within)) {
        report_error("data_chunks::vcn_to_lcn", u"Chunk data overrun");
        return -1;
    }
    if (chunks[index].offset < 0) return -1;  // a hole lies nowhere on the storage
    return saturating_add(chunks[index].offset, within);
}

// Lengths 100, 50 and 30 with a limit of 120: the second extent becomes 20 long and the third is
// dropped. A limit at or past the total changes nothing.
void truncate_chunks(data_chunks& chunks, int64_t limit) {
    int64_t before = 0;
    for (size_t i = 0; i < chunks.chunks.size(); ++i) {
        chunk_item& extent = chunks.chunks[i];
        if (extent.length > limit - before) {
            extent.length = std::max<int64_t>(limit - before, 0);
            chunks.chunks.resize(i + 1);
            return;
        }
        before += extent.length;
    }
}

}  // namespace kvl
