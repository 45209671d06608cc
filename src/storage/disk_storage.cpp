#include "storage/disk_storage.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include "core/le_bytes.h"
#include "core/memory_block.h"
#include "core/text.h"
#include "platform/device_access.h"
#include "platform/source_reader.h"
#include "platform/storage_devices.h"
#include "storage/data_chunks.h"
#include "storage/fat_boot_sector.h"
#include "storage/gpt_table.h"
#include "storage/image_copy.h"

namespace kvl {

namespace {

// A run of decimal digits as a non-negative number; false for anything else or an overflow.
bool parse_count(std::u16string_view text, int64_t& value) {
    if (text.empty() || text.size() > 18) return false;
    value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return false;
        value = value * 10 + (c - u'0');
    }
    return true;
}

bool is_drive_letter(const std::u16string& s) {
    return s.size() == 2 && s[1] == u':' &&
           ((s[0] >= u'A' && s[0] <= u'Z') || (s[0] >= u'a' && s[0] <= u'z'));
}

source_name drive_source(const std::u16string& source) {
    const size_t blank = source.find(u' ');
    int64_t number = 0;
    int64_t start = 0;
    if (!parse_count(source.substr(0, blank), number)) return {};
    if (blank != std::u16string::npos && !parse_count(source.substr(blank + 1), start)) return {};
    const std::vector<std::u16string> drives = platform::devices().drives();
    // A drive the system does not have opens nothing, which reports "Cannot open partition".
    std::u16string device =
        number < static_cast<int64_t>(drives.size()) ? drives[static_cast<size_t>(number)] : u"";
    const bool names_sector = blank != std::u16string::npos;
    return {true,  device,       STORAGE_KIND_DRIVE,
            start, names_sector, names_sector ? source.substr(0, blank) : u""};
}

int32_t kind_of(const std::u16string& path) {
    switch (platform::devices().kind_of(path)) {
        case platform::path_kind::whole_disk:
            return STORAGE_KIND_DRIVE;
        case platform::path_kind::volume:
            return STORAGE_KIND_VOLUME;
        default:
            return STORAGE_KIND_FILE;
    }
}

// A sector size a boot sector may sensibly claim.
bool is_sector_size(uint32_t bytes) {
    return bytes >= 512 && bytes <= 4096 && (bytes & (bytes - 1)) == 0;
}

// exFAT keeps its sector size as a power of two (512 to 4096 bytes); 0 for any other value.
int32_t exfat_sector_size(const le_bytes& boot) {
    const uint8_t shift = boot.u8(108);
    return shift >= 9 && shift <= 12 ? int32_t{1} << shift : 0;
}

// The first bytes read of a source: enough for the superblock of an ext volume at byte 1024.
constexpr int32_t probe_bytes = 2048;

// An ext2/3/4 superblock: its magic, and a block size and counts that make sense, so that two
// bytes of raw data are not taken for one.
bool is_ext_superblock(const le_bytes& superblock) {
    const uint32_t log_block_size = superblock.u32(24);
    return superblock.u16(56) == 0xEF53 && log_block_size <= 6 &&
           superblock.u32(20) == (log_block_size == 0 ? 1u : 0u) && superblock.u32(0) != 0 &&
           superblock.u32(32) != 0 && superblock.u32(40) != 0;
}

// ext4 sets features ext3 does not know (extents, 64-bit, flexible groups, checksums); ext3 has a
// journal. The ones ext3 knows: compression, file types, recovery, a journal device and meta groups
// (incompatible), sparse superblocks, large files and B-tree folders (read-only compatible).
const char16_t* ext_generation(const le_bytes& superblock) {
    constexpr uint32_t ext3_incompat = 0x1F;
    constexpr uint32_t ext3_ro_compat = 0x07;
    if ((superblock.u32(96) & ~ext3_incompat) != 0 || (superblock.u32(100) & ~ext3_ro_compat) != 0)
        return u"ext4";
    return (superblock.u32(92) & 0x4) != 0 ? u"ext3" : u"ext2";
}

}  // namespace

source_name parse_source(const std::u16string& source) {
    if (source.empty()) return {};
    if (is_drive_letter(source)) return {true, source, STORAGE_KIND_VOLUME, 0, false, u""};
    if (source[0] >= u'0' && source[0] <= u'9') {
        const source_name drive = drive_source(source);
        if (drive.valid) return drive;
    }
    // "path#S": a partition of a disk image, unless the whole text names an existing file.
    const size_t hash = source.rfind(u'#');
    int64_t start = 0;
    if (hash != std::u16string::npos && parse_count(source.substr(hash + 1), start) &&
        platform::devices().kind_of(source) == platform::path_kind::missing) {
        const std::u16string path = source.substr(0, hash);
        return {true, path, kind_of(path), start, true, path};
    }
    return {true, source, kind_of(source), 0, false, u""};
}

std::u16string source_title(const std::u16string& source) {
    const size_t blank = source.find(u' ');
    int64_t drive = 0;
    int64_t start = 0;
    if (!parse_count(source.substr(0, blank), drive) ||
        (blank != std::u16string::npos && !parse_count(source.substr(blank + 1), start)))
        return u"\"" + source + u"\"";
    const std::u16string caption = u"Hard Drive " + decimal(drive + 1);
    return blank == std::u16string::npos ? caption
                                         : u"The partition at sector " + decimal(start) + u" of " + caption;
}

std::u16string partition_source(const std::u16string& disk_source, uint64_t first_sector) {
    const bool drive_number = !disk_source.empty() && disk_source[0] >= u'0' && disk_source[0] <= u'9' &&
                              parse_source(disk_source).kind == STORAGE_KIND_DRIVE;
    return disk_source + (drive_number ? u" " : u"#") + decimal(static_cast<int64_t>(first_sector));
}

bool disk_storage::save_image(const std::u16string& file_name, platform::output_mode mode) {
    image_copy copy(*this, utf16_to_utf8(file_name));
    return copy.run(mode);
}

bool disk_storage::fail_open(const char16_t* message) {
    report_error("disk_storage::open", message);
    if (is_open()) file_stream::close();
    fs_type = -1;
    return false;
}

// A refusal of access is told once, plainly, with the two ways out; the system's disk service is
// asked first where the caller allows it. Any other failure is told as the system gives it.
bool disk_storage::open_device(const source_name& name, const std::u16string& text) {
    if (is_open()) {
        file_stream::open(name.device, platform::open_access::read_only);  // refused, and said why
        report_error("disk_storage::open", u"Cannot open partition");
        return false;
    }
    {
        const scoped_silence quiet(*this);
        if (file_stream::open(name.device, platform::open_access::read_only)) return true;
    }
    const int error = open_error();
    if (error != EACCES && error != EPERM) {
        errno = error;
        report_error("file_stream::open", u"");
        report_error("disk_storage::open", u"Cannot open partition");
        return false;
    }
    platform::device_broker* broker = platform::device_access();
    if (on_denied == denied_access::ask && broker) {
        const int fd = broker->open_read_only(utf16_to_utf8(name.device));
        if (fd >= 0) return adopt(platform::os_file::from_descriptor(fd), name.device);
    }
    access_denied_ = true;
    if (on_denied == denied_access::quiet) return false;
    const std::u16string readable =
        name.names_sector ? partition_source(name.device, static_cast<uint64_t>(name.start_sector))
                          : name.device;
    report_error("disk_storage::open",
                 source_title(text) +
                     u" cannot be read without administrator rights: run `sudo korvalen ls " + readable +
                     u"` or use an image of it");
    return false;
}

bool disk_storage::open(const std::u16string& text) {
    const source_name name = parse_source(text);
    if (!name.valid) return fail_open(u"Invalid source");
    unreadable_ = {};
    start_sector = name.start_sector;
    kind = name.kind;
    names_sector = name.names_sector;
    disk_source_ = name.disk;
    source = text;
    access_denied_ = false;
    if (name.device.empty()) return fail_open(u"Cannot open partition");
    if (!open_device(name, text)) {
        if (is_open()) file_stream::close();
        fs_type = -1;
        return false;
    }
    base_offset = 0;
    sector_size = probe_sector_size();
    if (sector_size == 0) return fail_open(u"Cannot open partition");
    if (__builtin_mul_overflow(start_sector, static_cast<int64_t>(sector_size), &base_offset))
        return fail_open(u"Cannot seek to partition");
    // The probe reads quietly; a boot sector that could not be read is still the user's to know.
    if (!unreadable_in(0, sector_size).empty())
        report_error("disk_storage::open",
                     u"The first sector cannot be read; it reads as zeros, so the source's kind and size may "
                     u"be unknown");
    if (!seek_sector(0)) return fail_open(u"Cannot seek to partition");
    fs_type = detect_file_system();
    if (fs_type >= FILE_SYSTEM_FAT12 && fs_type <= FILE_SYSTEM_NTFS)
        std::copy_n(boot_sector.begin(), boot_copy.size(), boot_copy.begin());
    if (fs_type >= FILE_SYSTEM_FAT12 && fs_type <= FILE_SYSTEM_FAT32)
        std::copy_n(boot_sector.begin(), fat_bpb.size(), fat_bpb.begin());
    total_sectors = detect_storage_size_sectors();
    if (total_sectors == 0) return fail_open(u"Storage is too small");
    alignment = sector_size;
    return true;
}

void disk_storage::close() {
    file_stream::close();
    fs_type = -1;
    unreadable_ = {};
}

int64_t disk_storage::byte_size() {
    return kind == STORAGE_KIND_FILE && start_sector == 0 && total_sectors >= 0 ? file_stream::size()
                                                                                : size();
}

bool disk_storage::read(uint8_t* data, int32_t size) {
    if (size < 0 || !is_aligned(size, alignment)) {
        report_error("disk_storage::read",
                     u"Size " + decimal(size) + u" is not " + decimal(alignment) + u" aligned");
        return false;
    }
    byte_ranges lost;
    read_salvaging(position_ + base_offset, data, size, lost);
    report_unreadable(lost);
    position_ += size;
    return true;
}

// Reads are positioned (pread), so the position is kept here rather than in the descriptor: a seek
// is checked but costs no system call, and a read one.
bool disk_storage::seek(int64_t offset) {
    int64_t absolute = 0;
    if (!seek_target(offset, absolute)) return false;
    position_ = offset;
    return true;
}

bool disk_storage::read_once(int64_t position, uint8_t* data, int32_t size) {
    const int64_t got = platform::reader().read_at(file(), position + base_offset, data, size);
    if (got < 0) return false;
    std::fill(data + got, data + size, 0);
    return true;
}

// Halves a failed read down to single sectors, so that the sectors around a bad one are still read.
void disk_storage::read_salvaging(int64_t at, uint8_t* data, int64_t length, byte_ranges& lost) {
    const int64_t unit = device_sector_;
    if (length <= unit) {
        read_sector(at, data, length, lost);
        return;
    }
    if (!unreadable_.intersects(at, length)) {
        const int64_t got = platform::reader().read_at(file(), at, data, length);
        if (got >= 0) {
            std::fill(data + got, data + length, 0);  // past the end of the source
            return;
        }
    }
    const int64_t half = (length / unit + 1) / 2 * unit;
    read_salvaging(at, data, half, lost);
    read_salvaging(at + half, data + half, length - half, lost);
}

void disk_storage::read_sector(int64_t at, uint8_t* data, int64_t length, byte_ranges& lost) {
    const int32_t attempts = 1 + std::clamp(sector_retries, 0, 64);
    for (int32_t attempt = 0; !unreadable_.intersects(at, length) && attempt < attempts; ++attempt) {
        const int64_t got = platform::reader().read_at(file(), at, data, length);
        if (got >= 0) {
            std::fill(data + got, data + length, 0);
            return;
        }
    }
    std::fill(data, data + length, 0);
    if (!unreadable_.intersects(at, length)) lost.add(at, length);
    unreadable_.add(at, length);
}

void disk_storage::report_unreadable(const byte_ranges& lost) {
    for (const byte_range& area : lost.all())
        report_error("disk_storage::read", decimal(area.length) + u" bytes at " +
                                               decimal(area.position - base_offset) +
                                               u" cannot be read; read as zeros");
}

std::vector<byte_range> disk_storage::unreadable_in(int64_t position, int64_t length) const {
    std::vector<byte_range> areas = unreadable_.within(position + base_offset, length);
    for (byte_range& area : areas) area.position -= base_offset;
    return areas;
}

byte_ranges disk_storage::unreadable_data(const data_chunks& chunks) const {
    byte_ranges zeros;
    int64_t data_position = 0;
    for (const chunk_item& chunk : chunks.chunks) {
        const int64_t length = std::max<int64_t>(chunk.length, 0);
        if (chunk.offset >= 0) {
            const bool unit = chunk.stored_length > 0;
            for (const byte_range& bad : unreadable_in(chunk.offset, unit ? chunk.stored_length : length)) {
                if (unit)
                    zeros.add(data_position, length);
                else
                    zeros.add(data_position + bad.position - chunk.offset, bad.length);
            }
        }
        if (__builtin_add_overflow(data_position, length, &data_position)) break;
    }
    return zeros;
}

int64_t disk_storage::size() {
    if (total_sectors < 0) return -1;
    int64_t bytes = 0;
    return __builtin_mul_overflow(total_sectors, static_cast<int64_t>(sector_size), &bytes) ? -1 : bytes;
}

// The kernel knows a device's logical sector size; an image file's is the one its partition table
// counts in. The first sectors, up to an ext superblock, are read here into boot_sector.
int32_t disk_storage::probe_sector_size() {
    const int32_t device = platform::devices().sector_size(file(), path());
    if (device <= 0) return 0;
    device_sector_ = device;
    const int32_t size = kind == STORAGE_KIND_FILE ? image_sector_size() : device;
    // Two sectors at least: a GPT header behind a wiped MBR makes the source a disk.
    const int32_t bytes = align_up(std::max(2 * size, probe_bytes), size);
    boot_sector.assign(static_cast<size_t>(bytes), 0);
    alignment = size;
    scoped_silence quiet(*this);
    int64_t offset = 0;
    if (__builtin_mul_overflow(start_sector, static_cast<int64_t>(size), &offset)) return 0;
    if (!seek(offset) || !read(boot_sector.data(), bytes)) return 0;
    return size;
}

// An image's logical sectors are the ones its partition table counts in, read from its first bytes
// whatever sector of it is opened.
int32_t disk_storage::image_sector_size() {
    const disk_bytes_reader read = [this](uint64_t offset, uint8_t* data, size_t length) {
        if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
        const int64_t got = platform::reader().read_at(file(), static_cast<int64_t>(offset), data,
                                                       static_cast<int64_t>(length));
        if (got < 0) return false;
        std::fill(data + got, data + length, 0);
        return true;
    };
    std::array<uint8_t, 4096 + 512> head{};
    if (!read(0, head.data(), head.size())) return 512;
    return table_sector_size(le_bytes(head.data(), head.size()), read);
}

bool disk_storage::seek_sector(int64_t sector) {
    int64_t offset = 0;
    if (__builtin_mul_overflow(sector, static_cast<int64_t>(sector_size), &offset)) {
        report_error("disk_storage::seek_sector", u"Sector " + decimal(sector) + u" is out of range");
        return false;
    }
    return seek(offset);
}

int32_t disk_storage::detect_file_system() const {
    const le_bytes first(boot_sector);
    if (first.equals(3, "NTFS")) return FILE_SYSTEM_NTFS;
    if (const int32_t fat = fat_type_of(first); fat != FILE_SYSTEM_RAW) return fat;
    if (first.equals(3, "EXFAT   ")) return FILE_SYSTEM_EXFAT;
    if (is_ext_superblock(first.sub(1024, 1024))) return FILE_SYSTEM_EXT;
    return FILE_SYSTEM_RAW;
}

int64_t disk_storage::detect_storage_size_sectors() {
    const le_bytes boot(boot_sector);
    sized_by = size_origin::whole_source;
    const bool whole = start_sector == 0 && !names_sector;
    if (whole && kind == STORAGE_KIND_DRIVE) {
        const int64_t sectors = drive_geometry_sectors();
        if (sectors < 0)
            report_error("disk_storage::detect_storage_size_sectors", u"Cannot detect physical drive size");
        return sectors;
    }
    if (whole && kind == STORAGE_KIND_FILE) {
        const int64_t bytes = file_stream::size();
        return bytes < 0 ? -1 : bytes / sector_size;
    }
    // A volume or partition: the sizes its own boot sector states. A bytes-per-sector field that no
    // volume can have (0, 3, 65535) leaves the device's sector size in force.
    int64_t sectors = -1;
    if (fs_type >= FILE_SYSTEM_FAT12 && fs_type <= FILE_SYSTEM_FAT32)
        sectors = fat_sector_count(boot, fs_type, bytes_to_end());
    else if (fs_type == FILE_SYSTEM_NTFS)
        sectors = boot.i64(40);
    else if (fs_type == FILE_SYSTEM_EXFAT && exfat_sector_size(boot) > 0 && boot.i64(72) > 0)
        sectors = boot.i64(72);
    if (sectors < 0) return size_without_boot_sector();
    if (fs_type == FILE_SYSTEM_EXFAT)
        sector_size = exfat_sector_size(boot);
    else if (is_sector_size(boot.u16(11)))
        sector_size = boot.u16(11);
    sized_by = size_origin::boot_sector;
    // A boot sector may claim more than the device or image holds: the size is what is there.
    const int64_t end = sectors_to_end();
    return end >= 0 ? std::min(sectors, end) : sectors;
}

// The bytes from the volume's first one to the end of the drive or image; -1 when unknown.
int64_t disk_storage::bytes_to_end() {
    const int64_t bytes = file_stream::size();
    return bytes < 0 ? -1 : bytes - std::min(bytes, base_offset);
}

// The same in sectors.
int64_t disk_storage::sectors_to_end() {
    const int64_t bytes = bytes_to_end();
    return bytes < 0 ? -1 : bytes / sector_size;
}

// A volume whose boot sector gives no size (wiped, or of a file system this version does not read)
// is as large as the system says for a partition device, else as its partition-table entry says,
// else it runs to the end of the drive or image; the log says which (size_origin_text).
int64_t disk_storage::size_without_boot_sector() {
    const int64_t end = sectors_to_end();
    const bool partition_device = kind == STORAGE_KIND_VOLUME && !names_sector;
    const int64_t listed = partition_device ? -1 : partition_entry_sectors();
    sized_by = partition_device ? size_origin::kernel
               : listed > 0     ? size_origin::partition_entry
                                : size_origin::source_end;
    if (listed > 0) return end >= 0 ? std::min(listed, end) : listed;
    if (end < 0) report_error("disk_storage::detect_storage_size_sectors", u"Cannot detect partition size");
    return end;
}

// The size of the entry of the disk's partition table (primary or logical) that starts where this
// volume does; -1 when there is none.
int64_t disk_storage::partition_entry_sectors() const {
    disk_storage disk;
    disk.silent = true;
    disk.sector_retries = sector_retries;
    if (disk_source_.empty() || !disk.open(disk_source_)) return -1;
    const int64_t sectors = disk.is_disk() && disk.sector_size == sector_size
                                ? disk.listed_sectors(static_cast<uint64_t>(start_sector))
                                : -1;
    disk.close();
    return sectors;
}

// The size of the partition this disk's table (GPT or MBR) lists at a sector; -1 when none.
int64_t disk_storage::listed_sectors(uint64_t first_sector) {
    if (has_gpt()) {
        gpt_table table;
        table.silent = true;
        if (!table.read(*this)) return -1;
        for (const gpt_partition& entry : table.partitions)
            if (entry.first_sector == first_sector) return static_cast<int64_t>(entry.sectors());
        return -1;
    }
    partition_list list{};
    if (!get_partition_list(list)) return -1;
    for (const partition_entry& entry : list)
        if (entry.type != PARTITION_TYPE_EMPTY && !is_container_type(entry.type) &&
            entry.first_sector == first_sector)
            return entry.sectors;
    return -1;
}

std::u16string disk_storage::size_origin_text() const {
    const std::u16string sectors = decimal(total_sectors) + u" sectors";
    const std::u16string lead = u"No boot sector gives the size of " + source_title(source) + u"; ";
    switch (sized_by) {
        case size_origin::partition_entry:
            return lead + u"it is taken from its partition-table entry: " + sectors;
        case size_origin::kernel:
            return lead + u"it is the size the system gives for the partition: " + sectors;
        case size_origin::source_end:
            return lead + u"it is taken to run to the end of the " +
                   (kind == STORAGE_KIND_FILE     ? u"image: "
                    : kind == STORAGE_KIND_VOLUME ? u"partition: "
                                                  : u"drive: ") +
                   sectors;
        default:
            return {};
    }
}

int64_t disk_storage::drive_geometry_sectors() {
    const int32_t size = platform::devices().sector_size(file(), path());
    const int64_t bytes = platform::devices().drive_size(file(), path());
    if (size <= 0 || bytes < 0) return -1;
    sector_size = size;
    return bytes / size;
}

bool disk_storage::has_gpt() const {
    return is_disk() && leads_to_gpt(le_bytes(boot_sector), sector_size);
}

bool disk_storage::is_disk() const {
    if (names_sector || start_sector != 0 || fs_type != FILE_SYSTEM_RAW) return false;
    return kind == STORAGE_KIND_DRIVE ||
           (kind == STORAGE_KIND_FILE &&
            (is_partition_table(le_bytes(boot_sector)) || leads_to_gpt(le_bytes(boot_sector), sector_size)));
}

std::u16string disk_storage::file_system_name() const {
    switch (fs_type) {
        case FILE_SYSTEM_FAT12:
            return u"FAT12";
        case FILE_SYSTEM_FAT16:
            return u"FAT16";
        case FILE_SYSTEM_FAT32:
            return u"FAT32";
        case FILE_SYSTEM_NTFS:
            return u"NTFS";
        case FILE_SYSTEM_EXFAT:
            return u"exFAT";
        case FILE_SYSTEM_EXT:
            return ext_generation(le_bytes(boot_sector).sub(1024, 1024));
        default:
            return u"RAW";
    }
}

std::u16string disk_storage::unread_file_system_text() const {
    if (fs_type != FILE_SYSTEM_EXT) return {};
    return source_title(source) + u" is an " + file_system_name() +
           u" volume; this version does not read ext2, ext3 or ext4";
}

}  // namespace kvl
