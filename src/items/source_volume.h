#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/base.h"
#include "fat/disk_storage_fat.h"
#include "fat/exfat_volume.h"
#include "items/file_row.h"
#include "items/folder_trail.h"
#include "ntfs/disk_storage_ntfs.h"
#include "ntfs/ntfs_entry.h"
#include "ntfs/ntfs_tree.h"
#include "storage/disk_storage.h"

namespace kvl {

// What reading a file's data takes from the settings.
struct data_options {
    int64_t cap = -1;           // bytes; -1 for none (previews are capped, recovery is not)
    int32_t piece_size = 0;     // "file_recovery_buf_size"
    int32_t fat_algorithm = 0;  // "fat.recover_algorithm"

    static data_options from_settings(bool apply_cap);
};

// How the settings say an NTFS folder tree is built.
ntfs_tree_options ntfs_tree_settings();

// A source opened for reading its folders and files, whatever its file system: the storage, and
// the NTFS volume, or the FAT or exFAT volume with its table in memory. It stays open across many folders and
// files (a whole listing, a whole recovery), so the volume's structures are read once.
class source_volume : public base {
  public:
    explicit source_volume(icon_cache& icons) : icons_(icons) {}
    ~source_volume() { close(); }
    source_volume(const source_volume&) = delete;
    source_volume& operator=(const source_volume&) = delete;

    bool open(const std::u16string& source);
    // Whether its folders can be listed: false, reported plainly, for a file system this version
    // recognises but does not read. A volume that opens can still be searched.
    bool lists_files();
    void close();
    bool is_open() const { return storage_.is_open(); }
    disk_storage& storage() { return storage_; }
    const std::u16string& source() const { return source_; }
    // The NTFS folder tree the folders are listed from (kept by the caller, in the scan results).
    void use_tree(ntfs_tree* tree);
    // Builds that tree from the MFT when it is empty or a rescan is asked for, with the settings'
    // options, and lists from it. True when there was nothing to build or the build read the MFT.
    bool build_tree(ntfs_tree& tree, bool rescan);

    // The rows of a folder: a volume's root (a source item at position 0), a folder or "Lost
    // files" row, or a folder the lost FAT entry search found. In the tree's or the disk's order.
    void rows(const file_item& folder, const row_sink& sink);
    // The same rows in the file list's order (folders first, then by type and name).
    std::vector<file_row> sorted_rows(const file_item& folder);
    // How many files lie below a folder, for a progress total; nothing is read for NTFS.
    int64_t count_files(const file_item& folder);

    // Writes a file's data into destination. False when the item has no data, its data cannot be
    // found, a read fails, not all of it could be read (what could is written, zeros in the gaps,
    // and the log says which bytes) or the destination refused a write.
    bool read_data(const file_item& item, stream& destination, const data_options& options);
    // The extents of a file's data, to be read in ranges rather than whole (the hex view). False
    // when the item has no data or its data cannot be found.
    bool data_extents(const file_item& item, data_chunks& chunks);
    // Whether the last read_data stopped because the destination refused a write, or because the
    // user cancelled the copy (what was copied so far is in the destination).
    bool destination_failed() const { return destination_failed_; }
    bool cancelled() const { return cancelled_; }
    // How many bytes the last read_data wrote.
    int64_t delivered_bytes() const { return delivered_bytes_; }

  private:
    void bind_file_system();
    bool file_chunks(const file_item& item, const data_options& options, data_chunks& chunks, bool& whole);
    bool ntfs_chunks(const file_item& item, data_chunks& chunks, bool& whole);
    bool found_record_chunks(const file_item& item, data_chunks& chunks, bool& whole);
    bool fat_chunks(const file_item& item, const data_options& options, data_chunks& chunks, bool& whole);
    bool exfat_chunks(const file_item& item, data_chunks& chunks, bool& whole);
    bool within_volume(const data_chunks& chunks);
    int64_t count_ntfs(int64_t key, int depth, std::vector<int64_t>& passed);
    // Counts by listing each folder (FAT and exFAT, which keep no tree).
    int64_t count_listed(const file_item& folder, int depth, folder_trail& passed);

    icon_cache& icons_;
    std::u16string source_;
    disk_storage storage_;
    std::unique_ptr<disk_storage_ntfs> ntfs_;
    // The MFT records files are read from, many at a read.
    std::unique_ptr<ntfs_entry_reader> records_;
    std::unique_ptr<disk_storage_fat> fat_;
    std::unique_ptr<exfat_volume> exfat_;
    ntfs_tree* tree_ = nullptr;
    bool bound_ = false;
    bool destination_failed_ = false;
    bool cancelled_ = false;
    int64_t delivered_bytes_ = 0;
};

}  // namespace kvl
