/*
 * Checks extent_reader, which turns a data_chunks list into bytes from a storage stream. read_all
 * walks the data in pieces handed to a sink, each with its storage offset and data position;
 * read_range copies by position. The fixture fills a 64 KiB memory_stream so that byte i is i mod
 * 253, and at() traces each output byte to its offset. Holes, patches, truncation, LZNT1 units
 * that decode or fail, and cancelling are checked, and both ways of reading must agree.
 */
#include "storage/extent_reader.h"

#include <gtest/gtest.h>

#include "ntfs/lznt1.h"
#include "storage/memory_stream.h"
#include "support/test_ui.h"

namespace kvl {
namespace {

// A storage of 64 KiB whose byte i is i mod 253, held in memory.
class ExtentReaderTest : public ::testing::Test {
  protected:
    // With a period of 253 rather than 256, offsets 512 or 4096 bytes apart hold different bytes,
    // so a read from a wrong place shows.
    void SetUp() override {
        for (int i = 0; i < 65536; ++i) {
            const uint8_t b = static_cast<uint8_t>(i % 253);
            storage.write(&b, 1);
        }
    }
    // The sink returns false on the stop_after-th piece, which ends the walk. The default -1 never
    // equals a count, so the walk runs to the end.
    std::vector<uint8_t> copy(const data_chunks& chunks, int32_t piece, int stop_after = -1) {
        std::vector<uint8_t> out;
        int pieces = 0;
        result = extent_reader(storage, chunks)
                     .read_all(piece, [&](int64_t, int64_t, const uint8_t* data, int32_t length) {
                         out.insert(out.end(), data, data + length);
                         return ++pieces != stop_after;
                     });
        return out;
    }
    // The same data read by position, in two reads split at `split`.
    std::vector<uint8_t> read_by_range(const data_chunks& chunks, int64_t split) {
        // Reads [0, split) and then [split, total); a split of 0 makes the first read empty.
        std::vector<uint8_t> out(static_cast<size_t>(chunks.total_length()));
        extent_reader reader(storage, chunks);
        result = reader.read_range(0, out.data(), split) &&
                 reader.read_range(split, out.data() + split, chunks.total_length() - split);
        return out;
    }
    static uint8_t at(int64_t offset) { return static_cast<uint8_t>(offset % 253); }
    // One LZNT1 block stored as it is: 4096 bytes 'z' after the header 0x3FFF.
    static std::vector<uint8_t> stored_block() {
        // The header bytes followed by 4096 data bytes make 2 + 4096 = 4098, the stored length the
        // tests give the unit.
        std::vector<uint8_t> unit = {0xFF, 0x3F};
        unit.resize(2 + 4096, 'z');
        return unit;
    }

    test::test_ui ui;
    memory_stream storage;
    bool result = false;
};

TEST_F(ExtentReaderTest, HolesGiveZeros) {
    data_chunks chunks;
    // The middle extent has offset -1, a hole. With pieces of 300, out[1000] is the first byte of
    // the extent at 5000.
    chunks.add_chunk({1000, 700, 0});
    chunks.add_chunk({-1, 300, 0});
    chunks.add_chunk({5000, 10, 0});
    const std::vector<uint8_t> out = copy(chunks, 300);
    ASSERT_TRUE(result);
    ASSERT_EQ(out.size(), 1010u);
    EXPECT_EQ(out[0], at(1000));
    EXPECT_EQ(out[699], at(1699));
    EXPECT_EQ(std::count(out.begin() + 700, out.begin() + 1000, 0), 300);
    EXPECT_EQ(out[1000], at(5000));
}

// A resident value read raw from its record, with the saved sector ends put back, also where a
// piece boundary splits them.
TEST_F(ExtentReaderTest, PatchesLandAcrossPieceBoundaries) {
    data_chunks value(1000, 700);
    // With pieces of 300, position 299 ends the first piece and 300 begins the second, so both
    // sides of the boundary must be patched.
    value.patches = {{299, 0xA1}, {300, 0xA2}, {699, 0xA3}};
    const std::vector<uint8_t> out = copy(value, 300);
    ASSERT_EQ(out.size(), 700u);
    EXPECT_EQ(out[298], at(1298));
    EXPECT_EQ(out[299], 0xA1);
    EXPECT_EQ(out[300], 0xA2);
    EXPECT_EQ(out[699], 0xA3);
}

TEST_F(ExtentReaderTest, SinkThatStopsAndPieceSizeZero) {
    data_chunks chunks(0, 2000);
    // Stopping after one piece still counts as success. A piece size of 0 is refused and logged,
    // and gives nothing.
    EXPECT_EQ(copy(chunks, 512, 1).size(), 512u);
    EXPECT_TRUE(result);
    EXPECT_TRUE(copy(chunks, 0).empty());
    EXPECT_FALSE(result);
    EXPECT_EQ(ui.log_texts(),
              std::vector<std::u16string>{u"extent_reader::read_all=> Piece size 0 is not valid"});
}

TEST_F(ExtentReaderTest, TruncateCutsAtTheLimitAndZeroLeavesEmptyExtents) {
    data_chunks chunks;
    chunks.add_chunk({0, 100, 0});
    chunks.add_chunk({200, 100, 0});
    chunks.add_chunk({400, 100, 0});
    data_chunks cut = chunks;
    // At 150, the first extent stays whole, the second keeps 50 bytes and the third goes. At 0,
    // one empty extent remains, which reads as nothing, successfully. A limit above the total
    // changes nothing.
    truncate_chunks(cut, 150);
    EXPECT_EQ(cut.chunks, (std::vector<chunk_item>{{0, 100, 0}, {200, 50, 0}}));
    truncate_chunks(chunks, 0);
    EXPECT_EQ(chunks.chunks, (std::vector<chunk_item>{{0, 0, 0}}));
    EXPECT_TRUE(copy(chunks, 512).empty());
    EXPECT_TRUE(result);
    data_chunks whole(0, 100);
    truncate_chunks(whole, 1000);
    EXPECT_EQ(whole.chunks, (std::vector<chunk_item>{{0, 100, 0}}));
}

TEST_F(ExtentReaderTest, CompressedUnitsDecodeAndACutUnitDeliversItsBeginning) {
    // One stored LZNT1 block of 4096 bytes 'z' at storage offset 8192, a unit of 8192 bytes output.
    const std::vector<uint8_t> unit = stored_block();
    ASSERT_TRUE(storage.seek(8192));
    ASSERT_TRUE(storage.write(unit.data(), static_cast<int32_t>(unit.size())));
    data_chunks chunks;
    chunks.filter = lznt1_decompress;
    chunks.add_chunk({0, 10, 0});
    // The third field is the stored length: 8192 output bytes from 4098 stored. The single block
    // gives positions 10 to 4105, and 4106 to 8201 are zeros.
    chunks.add_chunk({8192, 8192, 4098});
    chunks.add_chunk({100, 5, 0});
    std::vector<uint8_t> out = copy(chunks, 4096);
    ASSERT_EQ(out.size(), 10u + 8192 + 5);
    EXPECT_EQ(std::count(out.begin() + 10, out.begin() + 4106, 'z'), 4096);
    EXPECT_EQ(std::count(out.begin() + 4106, out.begin() + 8202, 0),
              4096);  // the unit's second block is absent

    // After the cut, only the unit's first 3000 bytes are delivered, still decoded from its start.
    truncate_chunks(chunks, 10 + 3000);
    out = copy(chunks, 4096);
    ASSERT_EQ(out.size(), 3010u);
    EXPECT_EQ(std::count(out.begin() + 10, out.end(), 'z'), 3000);

    data_chunks broken;
    broken.filter = lznt1_decompress;
    broken.add_chunk({0, 8192, 100});  // bytes 0..99 of the storage are no LZNT1 data
    broken.add_chunk({100, 5, 0});
    out = copy(broken, 4096);
    // An undecodable unit reads as zeros, reported, so the bytes after it keep their places.
    ASSERT_EQ(out.size(), 8192u + 5);
    EXPECT_EQ(std::count(out.begin(), out.begin() + 8192, 0), 8192);
    EXPECT_EQ(out[8192], at(100));
    EXPECT_TRUE(result);
    ASSERT_FALSE(ui.log.lines.empty());
    EXPECT_EQ(ui.log.lines.back().text,
              u"extent_reader::read_all=> The compressed unit at 0 does not decode; it reads as zeros");
}

// Reading by position follows the same rule as the walk: holes, patches, a decoded unit and one that
// does not decode give the same bytes either way, wherever a read begins.
TEST_F(ExtentReaderTest, ReadingByPositionGivesWhatTheWalkGives) {
    const std::vector<uint8_t> unit = stored_block();
    ASSERT_TRUE(storage.seek(8192));
    ASSERT_TRUE(storage.write(unit.data(), static_cast<int32_t>(unit.size())));
    data_chunks chunks;
    chunks.filter = lznt1_decompress;
    chunks.add_chunk({1000, 700, 0});
    chunks.add_chunk({-1, 300, 0});
    chunks.add_chunk({8192, 8192, 4098});
    chunks.add_chunk({0, 8192, 100});  // does not decode
    chunks.add_chunk({100, 5, 0});
    chunks.patches = {{1, 0xA1}, {699, 0xA3}};
    const std::vector<uint8_t> walked = copy(chunks, 512);
    ASSERT_TRUE(result);
    // Positions: first extent 0–699, hole 700–999, unit 1000–9191, broken unit 9192–17383. Splits
    // fall inside the first extent (350), at the unit's start (1000), in its zero half (5000) and
    // in the broken unit (9200).
    for (const int64_t split : {int64_t{0}, int64_t{350}, int64_t{1000}, int64_t{5000}, int64_t{9200}}) {
        EXPECT_EQ(read_by_range(chunks, split), walked) << split;
        EXPECT_TRUE(result);
    }
    EXPECT_EQ(walked[1], 0xA1);
}

TEST_F(ExtentReaderTest, ARangePastTheDataIsRefusedAndOneInsideCrossesExtents) {
    data_chunks chunks;
    chunks.add_chunk({1000, 512, 0});
    chunks.add_chunk({5000, 100, 0});
    std::vector<uint8_t> out(200, 0xEE);
    extent_reader reader(storage, chunks);
    // The total is 612, so 450 + 200 runs past the end and is refused. 450 + 162 ends exactly at
    // 612: 62 bytes from 1450, then 100 from 5000.
    EXPECT_FALSE(reader.read_range(450, out.data(), 200));
    EXPECT_EQ(ui.log_texts(), std::vector<std::u16string>{u"extent_reader::read_range=> Chunk data overrun"});
    ASSERT_TRUE(reader.read_range(450, out.data(), 162));
    for (int i = 0; i < 62; ++i) ASSERT_EQ(out[static_cast<size_t>(i)], at(1450 + i)) << i;
    for (int i = 0; i < 100; ++i) ASSERT_EQ(out[static_cast<size_t>(62 + i)], at(5000 + i)) << i;
}

TEST_F(ExtentReaderTest, PiecesCarryTheirStorageOffsetsAndDataPositions) {
    struct piece {
        int64_t storage_offset;
        int64_t data_position;
        int32_t length;
        bool operator==(const piece&) const = default;
    };
    data_chunks chunks;
    // With pieces of 1024, the first extent of 3172 bytes splits 1024, 1024, 1024, 100, so no
    // piece crosses an extent. The hole's piece has storage offset -1 at position 3172, and the
    // data is checked only where the offset is real.
    chunks.add_chunk({1024, 3 * 1024 + 100, 0});
    chunks.add_chunk({-1, 1024, 0});
    chunks.add_chunk({9 * 4096, 512, 0});
    std::vector<piece> pieces;
    ASSERT_TRUE(
        extent_reader(storage, chunks).read_all(1024, [&](int64_t d, int64_t p, uint8_t* data, int32_t n) {
            pieces.push_back({d, p, n});
            if (d >= 0) {
                EXPECT_EQ(data[0], at(d));
            }
            return true;
        }));
    EXPECT_EQ(pieces, (std::vector<piece>{{1024, 0, 1024},
                                          {2048, 1024, 1024},
                                          {3072, 2048, 1024},
                                          {4096, 3072, 100},
                                          {-1, 3172, 1024},
                                          {9 * 4096, 4196, 512}}));
}

TEST_F(ExtentReaderTest, CancelEndsTheCopyAfterThePiece) {
    storage.progress.show_after_delay = false;
    // With no delay the progress shows at once. Pressing cancel on the second pump ends the walk
    // after the piece in hand, so 2 of 10 pieces of 1000 arrive, and a cancel still counts as
    // success.
    ui.pump.on_pump = [&] {
        if (ui.pump.calls == 2) ui.progress.press_cancel();
    };
    EXPECT_EQ(copy(data_chunks(0, 10000), 1000).size(), 2000u);
    EXPECT_TRUE(result);
}

}  // namespace
}  // namespace kvl
