/*
 * Lists drives and volumes from /sys/block in natural name order, tells what kind of thing a path
 * is, and reads a device's sector size. It also holds the storage_devices in use, which a
 * scoped_devices can replace for a scope. drives lists the whole disks is_listed_disk accepts.
 * volumes lists device-mapper and md devices whole, plus the partitions of listed disks, each with
 * the file-system label blkid finds.
 */
#include "platform/linux_devices.h"

#include <blkid/blkid.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/unicode.h"

namespace kvl::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* sys_block = "/sys/block";

bool starts_with_any(const std::string& name, std::initializer_list<const char*> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(), [&](const char* p) { return name.starts_with(p); });
}

// A folder that cannot be read gives an empty list, because the error code ends the iteration.
std::vector<std::string> sorted_entries(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end(), natural_less);
    return names;
}

// Anything but a single clear blkid probe result leaves the label empty.
std::u16string device_label(const std::string& device) {
    blkid_probe probe = blkid_new_probe_from_filename(device.c_str());  // opens the device read-only
    if (!probe) return {};
    std::u16string label;
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL);
    const char* value = nullptr;
    if (blkid_do_safeprobe(probe) == 0 && blkid_probe_lookup_value(probe, "LABEL", &value, nullptr) == 0 &&
        value)
        label = utf8_to_utf16(value);
    blkid_free_probe(probe);
    return label;
}

void add_volume(const std::string& name, std::vector<volume_entry>& out) {
    const std::string device = "/dev/" + name;
    out.push_back({utf8_to_utf16(device), utf8_to_utf16(name), device_label(device)});
}

}  // namespace

namespace {

// "sdaa" follows "sdz": the letters after these prefixes count like a number in base 26.
std::string with_letter_index(const std::string& name) {
    // Example: "sdaa" counts 1*26+1 = 27 and becomes "sd27.", while "sdz" becomes "sd26.", so the
    // digit comparison puts "sdz" first. "sda1" becomes "sd1.1". At most six letters are counted.
    for (const char* prefix : {"xvd", "sd", "vd", "hd"}) {
        const std::string p(prefix);
        if (!name.starts_with(p)) continue;
        size_t end = p.size();
        uint64_t index = 0;
        while (end < name.size() && name[end] >= 'a' && name[end] <= 'z' && end - p.size() < 6)
            index = index * 26 + static_cast<uint64_t>(name[end++] - 'a' + 1);
        // A prefix with no lowercase letters after it leaves the name unchanged.
        if (end == p.size()) return name;
        return p + std::to_string(index) + "." + name.substr(end);
    }
    return name;
}

bool digit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

// Digit runs compare by length first, then by text, so "nvme2n1" sorts before "nvme10n1". A run
// with leading zeros counts as longer.
bool natural_less(const std::string& left, const std::string& right) {
    const std::string a = with_letter_index(left);
    const std::string b = with_letter_index(right);
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            size_t ei = i, ej = j;
            while (ei < a.size() && digit(a[ei])) ++ei;
            while (ej < b.size() && digit(b[ej])) ++ej;
            const std::string na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
            i = ei;
            j = ej;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // Here one side has run out. The side with fewer characters left is a prefix and sorts first;
    // equal names give false.
    return a.size() - i < b.size() - j;
}

bool is_listed_disk(const std::string& name, bool loop_has_backing_file) {
    // A loop device counts only while it has a backing file.
    if (name.starts_with("loop")) return loop_has_backing_file;
    if (starts_with_any(name, {"ram", "zram", "dm-", "md", "sr", "fd"})) return false;
    if (name.starts_with("mmcblk"))
        return name.find("boot") == std::string::npos && name.find("rpmb") == std::string::npos;
    return starts_with_any(name, {"sd", "nvme", "vd", "xvd", "hd"});
}

std::vector<std::u16string> linux_devices::drives() {
    std::vector<std::u16string> out;
    for (const std::string& name : sorted_entries(sys_block)) {
        const bool backed = fs::exists(fs::path(sys_block) / name / "loop" / "backing_file");
        if (is_listed_disk(name, backed)) out.push_back(utf8_to_utf16("/dev/" + name));
    }
    return out;
}

std::vector<volume_entry> linux_devices::volumes() {
    std::vector<volume_entry> out;
    for (const std::string& disk : sorted_entries(sys_block)) {
        const fs::path folder = fs::path(sys_block) / disk;
        // Device-mapper and md devices are volumes themselves; no partitions are looked for under
        // them.
        if (starts_with_any(disk, {"dm-", "md"})) {
            add_volume(disk, out);
            continue;
        }
        const bool backed = fs::exists(folder / "loop" / "backing_file");
        if (!is_listed_disk(disk, backed)) continue;
        // Only sub-folders holding a "partition" entry are partitions; the others are device
        // attributes.
        for (const std::string& part : sorted_entries(folder))
            if (fs::exists(folder / part / "partition")) add_volume(part, out);
    }
    return out;
}

path_kind linux_devices::kind_of(const std::u16string& path) {
    struct stat st {};
    if (::stat(utf16_to_utf8(path).c_str(), &st) != 0) return path_kind::missing;
    // Anything that is not a block device, such as a directory or character device, is reported as
    // a regular file.
    if (!S_ISBLK(st.st_mode)) return path_kind::regular_file;
    const fs::path sys =
        "/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    std::error_code error;
    if (fs::exists(sys / "partition", error)) return path_kind::volume;
    // canonical resolves the sysfs link to the kernel's device folder, such as "dm-0". On error
    // the name is empty and the path counts as a whole disk.
    const std::string name = fs::canonical(sys, error).filename().string();
    return starts_with_any(name, {"dm-", "md"}) ? path_kind::volume : path_kind::whole_disk;
}

int32_t linux_devices::sector_size(const os_file& file, const std::u16string& path) {
    // Regular files are read in 512-byte sectors; 0 means the device's sector size could not be
    // read.
    if (kind_of(path) == path_kind::regular_file) return 512;
    int size = 0;
    if (::ioctl(file.descriptor(), BLKSSZGET, &size) != 0 || size <= 0) return 0;
    return size;
}

int64_t linux_devices::drive_size(const os_file& file, const std::u16string&) {
    return file.size();
}

namespace {

// Both statics are built on first use; in_use points at the system devices until a scope replaces
// it.
storage_devices*& current() {
    static linux_devices system;
    static storage_devices* in_use = &system;
    return in_use;
}

}  // namespace

storage_devices& devices() {
    return *current();
}

// The previous devices are saved and restored when the scope ends, so nested scopes must end in
// reverse order.
scoped_devices::scoped_devices(storage_devices& replacement) : saved_(current()) {
    current() = &replacement;
}

scoped_devices::~scoped_devices() {
    current() = saved_;
}

}  // namespace kvl::platform
