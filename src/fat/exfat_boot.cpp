/*
 * Fills an exfat_boot from a boot sector's little-endian fields and returns the first reason they
 * cannot place a volume, or an empty string when they can. It also computes the boot region
 * checksum by rotating a 32-bit sum right by one and adding each byte.
 */
#include "fat/exfat_boot.h"

#include "core/text.h"

namespace kvl {

std::u16string exfat_boot::read(const le_bytes& sector) {
    if (!sector.equals(3, "EXFAT   ")) return u"it does not say EXFAT";
    sector_shift = sector.u8(108);
    cluster_shift = sector.u8(109);
    volume_length = sector.u64(72);
    fat_offset = sector.u32(80);
    fat_length = sector.u32(84);
    heap_offset = sector.u32(88);
    cluster_count = sector.u32(92);
    root_cluster = sector.u32(96);
    flags = sector.u16(106);
    fat_count = sector.u8(110);
    // Sectors of 512 to 4096 bytes and clusters of at most 32 MiB.
    if (sector_shift < 9 || sector_shift > 12) return u"its sector size shift is " + decimal(sector_shift);
    // The two shifts together may reach 25 at most: with 4096-byte sectors (shift 12),
    // cluster_shift can be at most 13.
    if (cluster_shift > 25 - sector_shift) return u"its cluster size shift is " + decimal(cluster_shift);
    if (fat_count != 1 && fat_count != 2) return u"it counts " + decimal(fat_count) + u" FATs";
    if (fat_offset < 24 || fat_length == 0) return u"it places the FAT in the boot region";
    // Widened to 64 bits so that offset plus two FAT lengths cannot wrap around 32 bits and pass.
    if (uint64_t{heap_offset} < uint64_t{fat_offset} + uint64_t{fat_length} * fat_count)
        return u"it places the cluster heap inside the FAT";
    // Clusters are numbered from 2, so 100 clusters run from 2 to 101; testing root_cluster < 2
    // first keeps root_cluster - 2 from wrapping.
    if (cluster_count == 0 || root_cluster < 2 || root_cluster - 2 >= cluster_count)
        return u"its root folder cluster " + decimal(root_cluster) + u" is not one of its " +
               decimal(cluster_count) + u" clusters";
    return {};
}

uint32_t exfat_boot_checksum(const le_bytes& region, int32_t sector_size) {
    uint32_t sum = 0;
    const uint64_t end = uint64_t{11} * static_cast<uint64_t>(sector_size);
    for (uint64_t at = 0; at < end && region.fits(at, 1); ++at) {
        if (at == 106 || at == 107 || at == 112) continue;
        // The sum is rotated right by one bit, then the byte is added; a region shorter than
        // eleven sectors stops the sum at its last byte.
        sum = ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + region.u8(at);
    }
    return sum;
}

}  // namespace kvl
