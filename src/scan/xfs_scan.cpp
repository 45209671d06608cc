/*
 * Scans the source block by block, testing each record, record_step bytes apart, against the
 * selected formats' signatures and adding a hit with its measured size for each match. A record
 * whose XFS_MATCH_WINDOW runs past the block waits in carry_ with its disk position. The next
 * block's first bytes are appended to it, so it sees the same bytes as if both blocks were one
 * buffer. finish tests whatever still waits using only the bytes there are.
 */
#include "scan/xfs_scan.h"

#include <algorithm>
#include <vector>

namespace kvl {

bool xfs_scan::prepare() {
    return std::any_of(definitions.nodes.begin(), definitions.nodes.end(),
                       [](const xfs_node& node) { return node.selected; });
}

// Rebuilt on each block and on finish, so a selection changed between blocks takes effect.
void xfs_scan::choose_candidates() {
    candidates_.clear();
    for (size_t j = 0; j < definitions.nodes.size(); ++j) {
        const xfs_node& node = definitions.nodes[j];
        if (node.selected)
            candidates_.push_back({&node, static_cast<int32_t>(j), node.offset, node.first_byte(),
                                   size_rule_for(node.extension)});
    }
}

int32_t xfs_scan::test_records(int64_t disk_position, const uint8_t* data, int32_t length, int32_t limit,
                               bool complete) {
    const int32_t step = record_step;
    int32_t r = 0;
    // The limit stops a pass over carried bytes at the records that began in the previous block;
    // records in the appended head are left for the block's own pass.
    for (; r + step <= length && r < limit; r += step) {
        // With length 20000, step 512 and a 16384 window, the record at 3584 still sees 16416
        // bytes, but the one at 4096 sees 15904, so 4096 is answered.
        if (!complete && length - r < XFS_MATCH_WINDOW) return r;
        const int32_t seen = std::min(length - r, XFS_MATCH_WINDOW);
        for (const candidate& c : candidates_) {
            // Most records fail on the first byte; the full test runs only where it agrees.
            if (c.first >= 0 && (c.offset >= seen || data[r + c.offset] != c.first)) continue;
            if (!c.node->matches(data + r, seen)) continue;
            const hit_size size = sizing_source
                                      ? measure_hit(*sizing_source, disk_position + r, c.rule, expected_size)
                                      : hit_size{expected_size, false};
            add_hit({disk_position + r, size.size, c.index, size.cut});
        }
    }
    return r;
}

bool xfs_scan::process_block(int64_t disk_position, int64_t, uint8_t* data, int32_t length) {
    choose_candidates();
    int32_t start = 0;
    // Carried bytes that the new block does not continue are tested on their own first.
    if (!carry_.empty() && disk_position != carry_position_ + static_cast<int64_t>(carry_.size())) finish();
    if (!carry_.empty()) {
        // The waiting records see the start of this block; when it is too short even for that,
        // all of it waits with them.
        const int32_t carried = static_cast<int32_t>(carry_.size());
        const int32_t head = std::min(length, XFS_MATCH_WINDOW);
        carry_.insert(carry_.end(), data, data + head);
        const int32_t done =
            test_records(carry_position_, carry_.data(), static_cast<int32_t>(carry_.size()), carried, false);
        if (done < carried) {
            carry_.erase(carry_.begin(), carry_.begin() + done);
            carry_position_ += done;
            return true;
        }
        // Records step past the carried end. With 300 carried and a 512 step, done is 512, so the
        // block's pass starts at 212.
        start = done - carried;
        carry_.clear();
    }
    const int32_t done =
        start + test_records(disk_position + start, data + start, length - start, length, false);
    // From the first untested record to the block's end, to be tested once the next block arrives.
    carry_.assign(data + done, data + length);
    carry_position_ = disk_position + done;
    return true;
}

void xfs_scan::finish() {
    choose_candidates();
    // Complete data tests every record, each seeing the bytes up to the end of the carry.
    test_records(carry_position_, carry_.data(), static_cast<int32_t>(carry_.size()),
                 static_cast<int32_t>(carry_.size()), true);
    carry_.clear();
}

}  // namespace kvl
