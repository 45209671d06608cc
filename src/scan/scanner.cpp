/*
 * Runs a search over a stream. scan_chunks either replays stored hits through the callback or,
 * once prepare succeeds, clears the stored hits and walks the extents. walk checks the buffer
 * size, then has extent_reader hand each buffer to process_block through handler, and calls finish
 * afterwards. Hits go through add_hit, which stores each one and then passes it to the callback.
 */
#include "scan/scanner.h"

#include <cstring>

#include "core/memory_block.h"
#include "core/text.h"
#include "storage/extent_reader.h"

namespace kvl {

extent_sink scanner::handler() {
    return [this](int64_t disk, int64_t data_position, uint8_t* data, int32_t length) {
        return process_block(disk, data_position, data, length);
    };
}

// Returns true in every case: a failed prepare shows only in `aborted`, and walk's result is
// dropped. Replaying skips prepare.
bool scanner::scan_chunks(stream& source, const data_chunks& chunks, int32_t buffer_size, bool rescan) {
    if (has_results() && !rescan) {
        replay_results();
        aborted = false;
        return true;
    }
    aborted = !prepare();
    if (!aborted) {
        clear_results();
        walk(source, chunks, buffer_size);
    }
    return true;
}

bool scanner::scan_storage(stream& source, int32_t buffer_size, bool rescan, int64_t start) {
    const int64_t size = source.size();
    // A start past the end gives one extent of length 0.
    return scan_chunks(source, data_chunks(start, std::max<int64_t>(size - start, 0)), buffer_size, rescan);
}

bool scanner::walk(stream& source, const data_chunks& chunks, int32_t buffer_size) {
    // Records are tested at multiples of the step in each buffer, so buffers are whole sectors.
    if (buffer_size <= 0 || !is_aligned(buffer_size, source.alignment)) {
        source.report_error("scanner::walk", u"Buffer size " + decimal(buffer_size) + u" is not " +
                                                 decimal(source.alignment) + u" aligned");
        return false;
    }
    // finish runs even when reading fails partway.
    const bool read = extent_reader(source, chunks).read_all(buffer_size, handler());
    finish();
    return read;
}

void scanner::replay_results() {
    if (!results || !found_callback) return;
    // The callback may not add to the list it is replaying; a copy keeps the walk safe regardless.
    const std::vector<found_item> hits = *results;
    for (const found_item& hit : hits) found_callback(this, hit);
}

void scanner::clear_results() {
    if (results) results->clear();
}

void scanner::hit_records_beginning(std::string_view signature, int64_t disk_position, const uint8_t* data,
                                    int32_t length) {
    const int64_t size = static_cast<int64_t>(signature.size());
    // A signature that runs past the buffer's end is not matched. For example, with length 512 and
    // step 1, r = 510 is skipped for a 4-byte signature.
    for (int32_t r = 0; r + record_step <= length; r += record_step)
        if (length - r >= size && std::memcmp(data + r, signature.data(), signature.size()) == 0)
            add_hit({disk_position + r, 0, 0});
}

void scanner::add_hit(const found_item& hit) {
    if (results) results->push_back(hit);
    if (found_callback) found_callback(this, hit);
}

}  // namespace kvl
