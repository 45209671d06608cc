/*
 * Turns the attributes of an MFT record into readable extents. `load` walks the record's
 * attributes into `items`, and when lists are followed it expands each $ATTRIBUTE_LIST into the
 * attributes it names in extension records. `decode_runlist` turns one non-resident extent's
 * mapping pairs into VCN/LCN runs. `merge_runlists` joins a later extent's runs onto the earlier
 * ones. `runs_to_chunks` converts the runs into `data_chunks` byte extents, with an LZNT1 filter
 * for compressed units. `get_data_chunks` chains the unnamed $DATA extents in VCN order, then cuts
 * the result at the data size and turns the part past the initialised size into zeros. Items keep
 * byte views into the record or into shared extension copies, so the loaded record must stay alive
 * and unchanged.
 */
#include "ntfs/ntfs_attributes.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/text.h"
#include "ntfs/lznt1.h"
#include "storage/extent_reader.h"

namespace kvl {

namespace {

// An attribute list is a few kilobytes; what a damaged size field claims beyond this is not read.
constexpr int64_t max_attribute_list = 100 * 1024 * 1024;
// Largest compression unit in bytes that is accepted; for example 16 clusters of 4096 bytes is 64
// KiB and passes.
constexpr int64_t max_unit_bytes = 16 * 1024 * 1024;
// A record's attributes fit in a few hundred list entries over a few dozen extension records.
constexpr size_t max_list_entries = 65536;
// Caps how many distinct extension records one list can cause to be read; an index beyond the cap
// is counted as missing.
constexpr size_t max_extension_records = 4096;

// Whether `clusters` times the cluster size fits in int64, checked by division so it cannot
// overflow; the size is floored to 1 so zero cannot divide, and negative counts are refused.
bool fits_bytes(int64_t clusters, int32_t cluster_size) {
    return clusters >= 0 && clusters <= INT64_MAX / std::max(cluster_size, 1);
}

}  // namespace

// The name's length in UTF-16 units is at byte 9 and its offset at byte 10, so the byte count is
// doubled; a trailing odd byte is dropped by the loop bound.
std::u16string attribute::name(const le_bytes& a) {
    const le_bytes units = a.sub(a.u16(10), uint64_t{a.u8(9)} * 2);
    std::u16string out;
    for (size_t i = 0; i + 1 < units.size(); i += 2) out.push_back(static_cast<char16_t>(units.u16(i)));
    return out;
}

// Offset of the value at byte 20, its length at byte 32-bit field 16; non-resident attributes have
// no value here.
le_bytes attribute::value(const le_bytes& a) {
    if (!is_resident(a)) return {};
    return a.sub(a.u16(20), a.u32(16));
}

// Bytes in use (offset 24) are checked first, because `walk_attributes` budgets its walk by them.
std::u16string record_damage(const le_bytes& record) {
    if (record.i32(24) > static_cast<int64_t>(record.size()) || record.i32(24) < 0)
        return u"its bytes in use exceed the record";
    bool names_fit = true;
    const bool whole = walk_attributes(record, [&](uint32_t, const le_bytes& a) {
        if (attribute::type(a) == AT_FILE_NAME) {
            const le_bytes value = attribute::value(a);
            // A $FILE_NAME value needs its 66-byte fixed part, then the name: the character count
            // at byte 64, times two bytes.
            names_fit = names_fit && value.fits(0, 66) && value.fits(66, 2 * uint64_t{value.u8(64)});
        }
        return true;
    });
    if (!whole) return u"its attributes break off before their end";
    if (!names_fit) return u"a file name reaches past its attribute (it is cut there)";
    return u"";
}

// Non-resident attributes of the wanted type are passed over, so a resident one later in the
// record is still found.
le_bytes find_resident_attribute(const le_bytes& record, uint32_t type) {
    le_bytes found;
    walk_attributes(record, [&](uint32_t, const le_bytes& a) {
        if (attribute::type(a) != type || !attribute::is_resident(a)) return true;
        found = attribute::value(a);
        return false;
    });
    return found;
}

// Positions count every attribute in walk order from 0, whatever its type; used when a list
// entry's instance matches no attribute.
le_bytes find_attribute_by_position(const le_bytes& record, uint32_t n) {
    le_bytes found;
    uint32_t index = 0;
    walk_attributes(record, [&](uint32_t, const le_bytes& a) {
        if (index++ != n) return true;
        found = a;
        return false;
    });
    return found;
}

// The mapping pairs start at the offset in byte 32. Each starts with a header byte: the low nibble
// is the byte count of the length, the high nibble that of the LCN delta. For example, 0x21 means
// a 1-byte length and a 2-byte delta. Each delta is added to the previous run's LCN, and a
// zero-byte delta marks a sparse run. The list ends at a 0 header byte.
std::optional<run_list> decode_runlist(int32_t cluster_size, const le_bytes& a, const run_list* previous) {
    const int64_t lowest = attribute::lowest_vcn(a);
    if (attribute::is_resident(a) || lowest < 0) return std::nullopt;
    uint64_t p = a.u16(32);
    if (p >= a.size()) return std::nullopt;
    run_list runs;
    int64_t vcn = lowest;
    int64_t lcn = 0;
    // An extent that starts later gets a placeholder over VCNs 0..lowest, so the list stays
    // indexed from VCN 0 and `merge_runlists` can drop the placeholder.
    if (lowest != 0) runs.push_back({0, LCN_NOT_MAPPED, lowest});
    while (p < a.size() && a.u8(p) != 0) {
        const unsigned h = a.u8(p);
        const unsigned length_bytes = h & 0x0F;
        const unsigned offset_bytes = h >> 4;
        if (length_bytes == 0 || length_bytes > 8 || offset_bytes > 8 ||
            !a.fits(p + 1, length_bytes + offset_bytes))
            return std::nullopt;
        const int64_t length = a.signed_n(p + 1, length_bytes);
        // A negative length, or one whose byte size would overflow, makes the whole run list
        // invalid rather than truncated.
        if (length < 0 || !fits_bytes(length, cluster_size)) return std::nullopt;
        int64_t run_lcn = LCN_HOLE;
        if (offset_bytes != 0) {
            // The delta is added with an overflow check; the resulting LCN and the end of its run
            // must be non-negative and addressable in bytes.
            if (__builtin_add_overflow(lcn, a.signed_n(p + 1 + length_bytes, offset_bytes), &lcn) ||
                lcn < 0 || !fits_bytes(lcn, cluster_size) || !fits_bytes(lcn + length, cluster_size))
                return std::nullopt;
            run_lcn = lcn;
        }
        runs.push_back({vcn, run_lcn, length});
        if (__builtin_add_overflow(vcn, length, &vcn) || !fits_bytes(vcn, cluster_size)) return std::nullopt;
        p += 1 + length_bytes + offset_bytes;
    }
    // Leaving the loop by running off the attribute, rather than on a 0 byte, means there is no
    // terminator.
    if (p >= a.size()) return std::nullopt;  // the terminating 0 must lie inside the attribute
    const int64_t highest = attribute::highest_vcn(a);
    // A stated highest VCN of 0 is accepted as it stands; otherwise it must name the last mapped
    // cluster. For example, runs of 24 and 8 clusters from VCN 0 end with vcn 32, so 31 is
    // required.
    if (highest != 0 && highest != vcn - 1) return std::nullopt;
    // Only the extent starting at VCN 0 ends with LCN_END; a later extent ends unmapped until
    // merged.
    runs.push_back({vcn, lowest == 0 ? LCN_END : LCN_NOT_MAPPED, 0});
    if (!previous) return runs;
    return merge_runlists(*previous, runs);
}

// Only real runs and holes of positive length are kept from both lists; placeholders and
// terminators are dropped, and `base` notes whether either list came from the VCN 0 extent. The
// runs are sorted by VCN, gaps become LCN_NOT_MAPPED, and overlaps fail. For example, {0,100,10}
// merged with a fresh {10,110,5} joins into {0,100,15}, followed by {15,END,0}.
std::optional<run_list> merge_runlists(const run_list& previous, const run_list& fresh) {
    run_list mapped;
    bool base = false;
    for (const run_list* list : {&previous, &fresh})
        for (const run& r : *list) {
            if (r.lcn == LCN_END) base = true;
            if (r.lcn >= LCN_HOLE && r.length > 0) mapped.push_back(r);
        }
    std::stable_sort(mapped.begin(), mapped.end(), [](const run& x, const run& y) { return x.vcn < y.vcn; });
    run_list merged;
    int64_t end = 0;
    for (const run& r : mapped) {
        if (r.vcn < end) return std::nullopt;  // overlaps what is already mapped
        if (r.vcn > end) merged.push_back({end, LCN_NOT_MAPPED, r.vcn - end});
        if (!merged.empty()) {
            run& last = merged.back();
            const bool joins = last.vcn + last.length == r.vcn &&
                               ((last.lcn == LCN_HOLE && r.lcn == LCN_HOLE) ||
                                (last.lcn >= 0 && r.lcn >= 0 && r.lcn == last.lcn + last.length));
            if (joins) {
                last.length += r.length;
                end = r.vcn + r.length;
                continue;
            }
        }
        merged.push_back(r);
        end = r.vcn + r.length;
    }
    // The merged list is terminated as complete only when the VCN 0 extent took part.
    merged.push_back({end, base ? LCN_END : LCN_NOT_MAPPED, 0});
    return merged;
}

namespace {

// Zero-length extents are dropped. Two holes (negative offset) join, and so do two uncompressed
// extents that are contiguous on disk. A compressed extent (non-zero stored length) stays
// separate, because the filter decompresses each one as a unit.
void add_extent(data_chunks& out, const chunk_item& extent) {
    if (extent.length <= 0) return;
    if (!out.chunks.empty()) {
        chunk_item& last = out.chunks.back();
        const bool both_holes =
            last.offset < 0 && extent.offset < 0 && last.stored_length == 0 && extent.stored_length == 0;
        const bool adjacent = last.offset >= 0 && last.stored_length == 0 && extent.stored_length == 0 &&
                              last.offset + last.length == extent.offset;
        if (both_holes || adjacent) {
            last.length += extent.length;
            return;
        }
    }
    out.add_chunk(extent);
}

// The runs that cover [from, to): (lcn or LCN_HOLE, clusters), in order.
std::vector<run> pieces_of(const run_list& runs, int64_t from, int64_t to) {
    std::vector<run> out;
    for (const run& r : runs) {
        const int64_t start = std::max(r.vcn, from);
        const int64_t stop = std::min(r.vcn + r.length, to);
        if (start >= stop) continue;
        out.push_back({start, r.lcn == LCN_HOLE ? LCN_HOLE : r.lcn + (start - r.vcn), stop - start});
    }
    return out;
}

// A compressed attribute is a sequence of units of u clusters: all sparse (zeros), all allocated
// (stored as they are), or allocated clusters then sparse ones (the allocated ones hold the unit
// compressed). Runs that cover whole units are taken in one step, so a huge run costs no more
// than a small one.
bool compressed_runs_to_chunks(const run_list& runs, data_chunks& out, int32_t cs, int64_t u) {
    // One past the last VCN the runs cover; the loop steps unit by unit up to it.
    const int64_t end = runs.empty() ? 0 : runs.back().vcn + runs.back().length;
    int64_t unit = 0;
    size_t cursor = 0;
    while (unit < end) {
        while (cursor < runs.size() && runs[cursor].vcn + runs[cursor].length <= unit) ++cursor;
        if (cursor == runs.size()) break;
        const run& r = runs[cursor];
        // The number of whole units from `unit` to the end of a run that covers `unit`. For
        // example, with u=16 a run over VCN 0..39 gives 2 whole units at unit 0; the last 8
        // clusters then form a partial unit.
        const int64_t whole = r.vcn <= unit ? (r.vcn + r.length - unit) / u : 0;
        if (whole > 0) {  // whole units inside one run
            const int64_t offset = r.lcn == LCN_HOLE ? -cs : (r.lcn + unit - r.vcn) * cs;
            add_extent(out, {offset, whole * u * cs, 0});
            unit += whole * u;
            continue;
        }
        // The last unit may be shorter than u when the runs end inside it.
        const int64_t unit_end = std::min(unit + u, end);
        const std::vector<run> pieces = pieces_of(runs, unit, unit_end);
        int64_t allocated = 0;
        bool contiguous = true;
        // Counts the allocated clusters of the unit. They are contiguous only if each allocated
        // piece follows the previous piece directly on disk, with no hole between them.
        for (size_t i = 0; i < pieces.size(); ++i) {
            if (pieces[i].lcn == LCN_HOLE) continue;
            if (allocated > 0 &&
                (pieces[i - 1].lcn == LCN_HOLE || pieces[i].lcn != pieces[i - 1].lcn + pieces[i - 1].length))
                contiguous = false;
            allocated += pieces[i].length;
        }
        const int64_t span = unit_end - unit;
        // A fully sparse unit reads as zeros, and a fully allocated one is stored raw. A partly
        // allocated one is a compressed chunk: span bytes long, but only `allocated` bytes stored,
        // from the first piece. For example, u=16, cs=4096 with 5 allocated clusters gives
        // {lcn*4096, 65536, 20480}.
        if (allocated == 0) {
            add_extent(out, {-cs, span * cs, 0});
        } else if (allocated == span) {
            for (const run& piece : pieces) add_extent(out, {piece.lcn * cs, piece.length * cs, 0});
        } else if (contiguous && pieces.front().lcn != LCN_HOLE) {
            add_extent(out, {pieces.front().lcn * cs, span * cs, allocated * cs});
        } else {
            return false;  // a unit whose stored clusters are scattered cannot be read as one unit
        }
        unit = unit_end;
    }
    return true;
}

}  // namespace

bool runs_to_chunks(const le_bytes& first, const run_list& runs, data_chunks& out, int32_t cs) {
    out.chunks.clear();
    // A stretch no extent maps (its extent could not be read) reads as zeros, so the data after
    // it keeps its place.
    run_list mapped;
    // The scan stops at the terminator. Unmapped stretches of positive length become holes, so
    // later runs keep their byte offsets.
    for (const run& r : runs) {
        if (r.lcn == LCN_END) break;
        if (r.lcn >= LCN_HOLE || (r.lcn == LCN_NOT_MAPPED && r.length > 0))
            mapped.push_back({r.vcn, r.lcn == LCN_NOT_MAPPED ? LCN_HOLE : r.lcn, r.length});
    }
    // Sparse attributes carry a compression unit too; only a compressed one holds LZNT1 units.
    const unsigned exponent = first.u8(34);
    // Flags at byte 12 and the compression unit exponent at byte 34 come from the first extent's
    // header, since only that one describes the whole attribute.
    const bool compressed = (first.u16(12) & ATTR_IS_COMPRESSED) != 0;
    if (exponent == 0 || !compressed) {
        out.filter.clear();
        for (const run& r : mapped) add_extent(out, {r.lcn == LCN_HOLE ? -cs : r.lcn * cs, r.length * cs, 0});
        return true;
    }
    // The shift is capped at 30 so it stays defined before the exponent is checked; exponent 4
    // with 4096-byte clusters gives u=16, a 64 KiB unit.
    const int64_t u = int64_t{1} << std::min(exponent, 30u);
    if (exponent > 16 || u * cs > max_unit_bytes) return false;
    out.filter = lznt1_decompress;
    return compressed_runs_to_chunks(mapped, out, cs, u);
}

// The update sequence array's offset is at byte 4 (low bit masked) and its count at byte 6. Entry
// i from 1 on holds the real last two bytes of 512-byte sector i, at record bytes 512*i-2 and
// 512*i-1. Patches are positions relative to the value: a value at 400 of length 300 gets patches
// at 110 and 111.
void resident_patches(const le_bytes& record, uint64_t value_start, uint64_t value_length, data_chunks& out) {
    out.patches.clear();
    const uint16_t count = record.u16(6);
    const uint64_t array = record.u16(4) & ~1u;
    for (uint64_t i = 1; i < count && record.fits(array + 2 * i, 2); ++i) {
        for (uint64_t k = 0; k < 2; ++k) {
            const uint64_t at = 512 * i - 2 + k;
            if (at >= value_start && at < value_start + value_length)
                out.patches.push_back({static_cast<int64_t>(at - value_start), record.u8(array + 2 * i + k)});
        }
    }
}

// A record read by its offset may come from an older volume with other clusters than the current
// one; its own non-resident attributes tell: allocated bytes over the clusters their runs map.
int64_t ntfs_attributes::record_number() const {
    // `record_index` is negative for a record read by offset, so the number stated in its header
    // at byte 44 is used.
    return record->record_index >= 0 ? record->record_index : record->bytes().u32(44);
}

// The volume's cluster size is used when the record has MFT extents. Otherwise the size is
// inferred from the first non-resident extent starting at VCN 0: allocated size (byte 40) divided
// by its cluster count, kept only if it is a power of two from 512 to 65536. For example, highest
// VCN 15 and 65536 allocated bytes give 4096.
int32_t ntfs_attributes::cluster_size() const {
    const int32_t volume = record && record->storage ? ntfs_cluster_size(*record->storage) : 0;
    if (!record || record->mft_chunks.total_length() != 0) return volume;
    for (const auto& item : items) {
        const le_bytes& a = item->header;
        if (a.empty() || attribute::is_resident(a) || attribute::lowest_vcn(a) != 0) continue;
        const int64_t highest = attribute::highest_vcn(a);
        if (highest < 0 || highest == INT64_MAX) continue;
        const int64_t clusters = highest + 1;
        const int64_t allocated = a.i64(40);
        if (clusters <= 0 || allocated <= 0 || allocated % clusters != 0) continue;
        const int64_t size = allocated / clusters;
        if (size >= 512 && size <= 65536 && (size & (size - 1)) == 0) return static_cast<int32_t>(size);
    }
    return volume;
}

// `record` and every item's views point into `source`, so `source` must outlive this object. List
// entries are appended right after the list's own item. A record without MFT extents cannot reach
// its extension records, so the walk stops there and the load fails.
bool ntfs_attributes::load(ntfs_record& source, bool follow_lists) {
    record = &source;
    items.clear();
    list_streams.clear();
    bool listed_without_mft = false;
    walk_attributes(source.bytes(), [&](uint32_t position, const le_bytes& a) {
        auto item = std::make_unique<attribute_item>();
        item->header = a;
        item->record = source.bytes();
        item->position = position;
        item->record_offset = source.offset;
        items.push_back(std::move(item));
        if (attribute::type(a) == AT_ATTRIBUTE_LIST && follow_lists) {
            if (source.mft_chunks.total_length() == 0) {
                listed_without_mft = true;
                return false;
            }
            follow_list(*items.back());
        }
        return true;
    });
    // Drops list-derived items that found nothing, or whose fallback by position picked an
    // attribute of another type than the entry names.
    std::erase_if(items, [](const std::unique_ptr<attribute_item>& item) {
        return !item->list_entry.empty() &&
               (item->header.empty() || attribute::type(item->header) != item->list_entry.u32(0));
    });
    if (listed_without_mft) {
        report_error("ntfs_attributes::load", u"$MFT data chunks for attrlist support not specified");
        return false;
    }
    return true;
}

// Reads the list's value and adds, for every entry, the attribute it designates in its record:
// the one with the entry's type and instance number; the entry's instance taken as a position only
// when no attribute carries that instance.
void ntfs_attributes::follow_list(const attribute_item& list) {
    // The list's own value may be resident or non-resident; a failure here leaves the record with
    // only its own attributes.
    data_chunks chunks;
    if (!get_chunks(list, chunks, cluster_size())) return;
    // A non-resident list is cut at its data size, not its allocated clusters, and any size is
    // clamped to 0..100 MiB before reading.
    const int64_t declared =
        attribute::is_resident(list.header) ? chunks.total_length() : attribute::data_size(list.header);
    truncate_chunks(chunks, std::clamp<int64_t>(declared, 0, max_attribute_list));
    auto value = std::make_unique<memory_stream>(1);
    memory_stream* target = value.get();
    list_streams.push_back(std::move(value));
    disk_storage& storage = *record->storage;
    // The list is read whole (no Cancel): a list cut short would leave attributes out unseen.
    std::vector<uint8_t> value_bytes(static_cast<size_t>(chunks.total_length()));
    // If the read fails the stream stays empty, so no entries are followed and none are reported
    // missing.
    if (!value_bytes.empty() &&
        extent_reader(storage, chunks).read_range(0, value_bytes.data(), chunks.total_length()))
        target->write(value_bytes.data(), static_cast<int32_t>(value_bytes.size()));
    const le_bytes entries(target->bytes());
    const int64_t own = record_number();
    // Each extension record is read and kept once, however many entries name it.
    std::map<int64_t, std::pair<std::shared_ptr<const std::vector<uint8_t>>, int64_t>> extensions;
    size_t count = 0;
    size_t missing = 0;
    // Each entry's length is at byte 4, its record reference at 16 and its instance at 24; the
    // count cap bounds the loop on a damaged list.
    for (uint64_t p = 0; entries.fits(p, 26) && count < max_list_entries; ++count) {
        const le_bytes entry = entries.sub(p, entries.u16(p + 4));
        // An entry with length below 26, including 0, ends the walk; otherwise `p` would not
        // advance.
        if (entry.size() < 26) break;
        const int64_t index = static_cast<int64_t>(entry.u64(16) & MFT_REFERENCE_MASK);
        auto loaded = extensions.find(index);
        if (loaded == extensions.end() && extensions.size() < max_extension_records) {
            ntfs_record extension;
            std::shared_ptr<const std::vector<uint8_t>> bytes;
            // A record that is not this one or one of its extensions holds another file's attributes.
            const bool ours =
                extension.assign_by_index(storage, index, record->mft_chunks) &&
                (index == own || static_cast<int64_t>(extension.bytes().u64(32) & MFT_REFERENCE_MASK) == own);
            if (ours)
                bytes = std::make_shared<const std::vector<uint8_t>>(extension.data.bytes().begin(),
                                                                     extension.data.bytes().end());
            loaded = extensions.emplace(index, std::make_pair(bytes, extension.offset)).first;
        }
        if (loaded != extensions.end() && loaded->second.first) {
            auto item = std::make_unique<attribute_item>();
            // `holder` shares ownership of the extension bytes, so `record` and `header` stay
            // valid after the map is gone.
            item->holder = loaded->second.first;
            item->record = le_bytes(*item->holder);
            item->record_offset = loaded->second.second;
            item->list_entry = entry;
            item->list_stream = target;
            const uint32_t type = entry.u32(0);
            const uint16_t wanted = entry.u16(24);
            walk_attributes(item->record, [&](uint32_t position, const le_bytes& a) {
                if (attribute::type(a) != type || attribute::instance(a) != wanted) return true;
                item->header = a;
                item->position = position;
                return false;
            });
            if (item->header.empty()) {
                item->header = find_attribute_by_position(item->record, wanted);
                item->position = item->header.empty()
                                     ? 0
                                     : static_cast<uint64_t>(item->header.data() - item->record.data());
            }
            if (item->header.empty()) ++missing;
            items.push_back(std::move(item));
        } else {
            ++missing;
        }
        p += entry.size();
    }
    // One report per list, counting entries with no readable record and entries whose record
    // lacked the attribute.
    if (missing > 0)
        report_error("ntfs_attributes::follow_list", u"The attribute list of MFT record " + decimal(own) +
                                                         u" names " + decimal(static_cast<int64_t>(missing)) +
                                                         u" attributes that are not in its records");
}

// Items whose header is empty are skipped; the result is an index into `items` or `npos`.
size_t ntfs_attributes::find(uint32_t type, int64_t lowest_vcn, const std::u16string& name) const {
    for (size_t i = 0; i < items.size(); ++i) {
        const le_bytes& a = items[i]->header;
        if (a.empty() || attribute::type(a) != type) continue;
        if (lowest_vcn != 0 && attribute::lowest_vcn(a) != lowest_vcn) continue;
        if (name != u"dont_care" && attribute::name(a) != name) continue;
        return i;
    }
    return npos;
}

// A resident value becomes one chunk at its place on the storage: record offset, plus the
// attribute's position, plus the value offset. Because it is read raw from disk, fixup patches
// restore its sector-end bytes. A non-resident item is decoded alone, so only that extent's runs
// are mapped.
bool ntfs_attributes::get_chunks(const attribute_item& item, data_chunks& out, int32_t cs) {
    const le_bytes& a = item.header;
    if (attribute::is_resident(a)) {
        const le_bytes value = attribute::value(a);
        const uint64_t start = item.position + a.u16(20);
        out.chunks.clear();
        out.filter.clear();
        out.add_chunk(
            {item.record_offset + static_cast<int64_t>(start), static_cast<int64_t>(value.size()), 0});
        resident_patches(item.record, start, value.size(), out);
        return true;
    }
    const std::optional<run_list> runs = decode_runlist(cs, a, nullptr);
    if (!runs || cs <= 0 || !runs_to_chunks(a, *runs, out, cs)) {
        report_error("ntfs_attributes::get_chunks", u"Runlist decoding error");
        return false;
    }
    return true;
}

bool ntfs_attributes::get_data_chunks(data_chunks& out) {
    out.chunks.clear();
    const int32_t cs = cluster_size();
    std::optional<run_list> runs;
    size_t first = npos;
    std::set<size_t> taken;
    int64_t vcn = 0;
    while (true) {
        // On the first pass `vcn` is 0, which `find` takes as any extent.
        size_t found = find(AT_DATA, vcn, u"");
        // The data begins with the extent of lowest VCN 0 ("0" alone would take any extent).
        while (first == npos && found != npos && attribute::lowest_vcn(items[found]->header) != 0) {
            size_t next = npos;
            for (size_t i = found + 1; i < items.size() && next == npos; ++i) {
                const le_bytes& a = items[i]->header;
                if (!a.empty() && attribute::type(a) == AT_DATA && attribute::name(a).empty() &&
                    attribute::lowest_vcn(a) == 0)
                    next = i;
            }
            found = next;
        }
        // `taken` stops a chain whose highest VCN leads back to an extent already used.
        if (found == npos || !taken.insert(found).second) break;
        const le_bytes& a = items[found]->header;
        if (first == npos) {
            first = found;
            // A resident $DATA has a single extent, so its chunk is the whole answer.
            if (attribute::is_resident(a)) return get_chunks(*items[found], out, cs);
        }
        // Each extent is merged into the runs gathered so far; on failure the loop keeps the runs
        // already merged.
        std::optional<run_list> next = decode_runlist(cs, a, runs ? &*runs : nullptr);
        if (!next) break;  // what came before stays: a correct beginning of the data
        runs = std::move(next);
        const int64_t highest = attribute::highest_vcn(a);
        // The next extent is searched at the VCN after this one's highest; an invalid highest VCN
        // ends the chain.
        if (highest < 0 || highest == INT64_MAX) break;
        vcn = highest + 1;
    }
    if (first == npos) return true;  // no data at all: an empty file
    const le_bytes& head = items[first]->header;
    if (!runs || cs <= 0 || !runs_to_chunks(head, *runs, out, cs)) {
        report_error("ntfs_attributes::get_data_chunks", u"Runlist decoding error");
        return false;
    }
    // The data is the file's size, not its whole clusters; past the initialised size it reads as zeros.
    const int64_t size = attribute::data_size(head);
    if (size >= 0) truncate_chunks(out, size);
    // On a short mapping, `out` still holds the mapped beginning while the call reports failure.
    if (out.total_length() < size) {
        // A run list that breaks off keeps the correct beginning it maps; the rest is reported.
        report_error("ntfs_attributes::get_data_chunks",
                     u"The run lists of MFT record " + decimal(record_number()) + u" map " +
                         decimal(out.total_length()) + u" of its " + decimal(size) + u" bytes");
        return false;
    }
    const int64_t initialized = attribute::initialized_size(head);
    // Uncompressed stored bytes past the initialised size become holes. For example, a 10000-byte
    // chunk with 6000 initialised splits into {offset, 6000} and {-1, 4000}; chunks wholly past it
    // become holes only.
    if (initialized >= 0 && initialized < size) {
        int64_t before = 0;
        std::vector<chunk_item> split;
        for (const chunk_item& c : out.chunks) {
            if (c.stored_length == 0 && c.offset >= 0 && before + c.length > initialized) {
                const int64_t keep = std::max<int64_t>(initialized - before, 0);
                if (keep > 0) split.push_back({c.offset, keep, 0});
                split.push_back({-1, c.length - keep, 0});
            } else {
                split.push_back(c);
            }
            before += c.length;
        }
        out.chunks = std::move(split);
    }
    return true;
}

}  // namespace kvl
