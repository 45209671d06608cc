// Builds the folder tree of a generated NTFS volume with a large MFT and compares the rate with
// reading the same MFT bytes raw (from the page cache).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/text.h"
#include "ntfs/disk_storage_ntfs.h"
#include "ntfs/ntfs_tree.h"

namespace {

// 131,072 records of 1,024 bytes make a 128 MiB MFT, which starts at cluster 16 of 4,096 bytes,
// that is at byte 65,536.
constexpr int64_t record_count = 131072;
constexpr int32_t record_size = 1024;
constexpr int32_t cluster_size = 4096;
constexpr int64_t mft_cluster = 16;

// Writes value little-endian into width bytes starting at at.
void put(std::vector<uint8_t>& b, size_t at, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// A record in use holding one $FILE_NAME (and, for record 0, the MFT's $DATA).
std::vector<uint8_t> make_record(int64_t index) {
    // NTFS FILE record header: the update sequence array at 0x30 with 3 entries (one number plus
    // one for each of the two 512-byte sectors), the first attribute at 0x38, and flags 1 (in use)
    // or 3 (in use, folder) at offset 22.
    std::vector<uint8_t> r(record_size, 0);
    std::memcpy(r.data(), "FILE", 4);
    put(r, 4, 0x30, 2);
    put(r, 6, 3, 2);
    put(r, 20, 0x38, 2);
    // Record 5 and every record whose index ends in 7 modulo 50 (7, 57, 107, ...) are folders.
    put(r, 22, index == 5 || index % 50 == 7 ? 3 : 1, 2);
    const std::u16string name = kvl::utf8_to_utf16("file" + std::to_string(index) + ".bin");
    size_t at = 0x38;
    // The $FILE_NAME value is 66 bytes of fields plus the UTF-16 name, and the attribute is
    // rounded up to 8: "file0.bin" has 9 characters, value 84, 24 + 84 = 108, length 112.
    const size_t value_length = 66 + 2 * name.size();
    const size_t length = (24 + value_length + 7) & ~size_t{7};
    put(r, at, 0x30, 4);
    put(r, at + 4, length, 4);
    put(r, at + 16, value_length, 4);
    put(r, at + 20, 24, 2);
    // Records below 16 and the folders themselves sit in record 5; any other record sits in the
    // folder of its block of 50, so record 123 goes in 107 and record 60 in 57.
    const int64_t parent = index % 50 == 7 || index < 16 ? 5 : index - index % 50 + 7;
    put(r, at + 24, static_cast<uint64_t>(parent), 8);
    put(r, at + 24 + 64, name.size(), 1);
    // One byte of name length, then namespace 1, then the name's characters.
    put(r, at + 24 + 65, 1, 1);
    for (size_t i = 0; i < name.size(); ++i) put(r, at + 24 + 66 + 2 * i, name[i], 2);
    at += length;
    // Only record 0 gets a non-resident $DATA: 131,072 × 1,024 / 4,096 = 32,768 clusters in one
    // run. Header 0x33 means three length bytes and three offset bytes, enough for 32,768 and 16.
    if (index == 0) {
        const uint64_t clusters = record_count * record_size / cluster_size;
        std::vector<uint8_t> pairs = {0x33};
        for (int i = 0; i < 3; ++i) pairs.push_back(static_cast<uint8_t>(clusters >> (8 * i)));
        for (int i = 0; i < 3; ++i) pairs.push_back(static_cast<uint8_t>(mft_cluster >> (8 * i)));
        pairs.push_back(0);
        put(r, at, 0x80, 4);
        // 80 bytes: 64 of header up to the run list at offset 64, then 7 run bytes and the
        // terminating zero.
        put(r, at + 4, 72 + 8, 4);
        put(r, at + 8, 1, 1);
        // The last cluster number is 32,767, and the real size at offset 48 is 32,768 × 4,096 =
        // 134,217,728 bytes.
        put(r, at + 24, clusters - 1, 8);
        put(r, at + 32, 64, 2);
        put(r, at + 48, clusters * cluster_size, 8);
        std::memcpy(r.data() + at + 64, pairs.data(), pairs.size());
        at += 80;
    }
    // The end marker follows the last attribute; the bytes in use at offset 24 count the marker's
    // 8 bytes too.
    put(r, at, 0xFFFFFFFF, 4);
    put(r, 24, at + 8, 4);
    put(r, 0x30, 1, 2);  // the update sequence number at every sector end, the saved bytes zero
    // The last two bytes of each 512-byte sector hold the same number 1 as the array, as the
    // update sequence check expects.
    put(r, 510, 1, 2);
    put(r, 1022, 1, 2);
    return r;
}

// An image already at the path is reused as it stands, whatever its size.
std::string make_image() {
    const std::string path = (std::filesystem::temp_directory_path() / "korvalen-bench-ntfs.img").string();
    if (std::filesystem::exists(path)) return path;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    std::vector<uint8_t> boot(512, 0);
    std::memcpy(boot.data() + 3, "NTFS    ", 8);
    // 512-byte sectors, 8 to a cluster, so clusters of 4,096 bytes as the records assume.
    put(boot, 11, 512, 2);
    put(boot, 13, 8, 1);
    // (65,536 + 134,217,728) / 512 + 64 = 262,336 sectors: the MFT's end plus 64 spare sectors.
    const int64_t total = (mft_cluster * cluster_size + record_count * record_size) / 512 + 64;
    put(boot, 40, static_cast<uint64_t>(total), 8);
    put(boot, 48, mft_cluster, 8);
    // 0xF6 is −10 as a signed byte, which NTFS reads as records of 2^10 = 1,024 bytes.
    put(boot, 64, 0xF6, 1);
    put(boot, 510, 0xAA55, 2);
    if (::pwrite(fd, boot.data(), boot.size(), 0) < 0) std::perror("pwrite");
    std::vector<uint8_t> mft;
    mft.reserve(static_cast<size_t>(record_count * record_size));
    for (int64_t i = 0; i < record_count; ++i) {
        const std::vector<uint8_t> r = make_record(i);
        mft.insert(mft.end(), r.begin(), r.end());
    }
    if (::pwrite(fd, mft.data(), mft.size(), mft_cluster * cluster_size) < 0) std::perror("pwrite");
    // Extends the file to the size the boot sector states, so reads up to the volume's end stay
    // inside the file.
    if (::ftruncate(fd, total * 512) != 0) std::perror("ftruncate");
    ::close(fd);
    return path;
}

// Each iteration opens the image and builds the whole tree from scratch; tree.size() is kept from
// being optimised away.
void BM_BuildNtfsTree(benchmark::State& state) {
    const std::u16string source = kvl::utf8_to_utf16(make_image());
    for (auto _ : state) {
        kvl::disk_storage storage;
        storage.open(source);
        kvl::disk_storage_ntfs volume;
        volume.assign_storage(storage);
        kvl::ntfs_tree tree;
        kvl::build_ntfs_tree(volume, tree, {false, 1024, 1024});
        benchmark::DoNotOptimize(tree.size());
        storage.close();
    }
    // kIsIterationInvariantRate multiplies the per-iteration count by the iterations and divides
    // by the time.
    state.counters["records/s"] =
        benchmark::Counter(static_cast<double>(record_count), benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(state.iterations() * record_count * record_size);
}
BENCHMARK(BM_BuildNtfsTree)->Unit(benchmark::kMillisecond);

// Reads the same 128 MiB MFT region in 1 MiB preads, 128 a pass, as the baseline for the tree
// build.
void BM_ReadMftRaw(benchmark::State& state) {
    const std::string path = make_image();
    std::vector<uint8_t> buffer(1 << 20);
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        for (int64_t done = 0; done < record_count * record_size; done += static_cast<int64_t>(buffer.size()))
            benchmark::DoNotOptimize(
                ::pread(fd, buffer.data(), buffer.size(), mft_cluster * cluster_size + done));
        ::close(fd);
    }
    state.counters["records/s"] =
        benchmark::Counter(static_cast<double>(record_count), benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(state.iterations() * record_count * record_size);
}
BENCHMARK(BM_ReadMftRaw)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
