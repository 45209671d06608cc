/*
 * Tests of the scanner base class, using a memory stream that claims a sector size and counts its
 * reads, and a scanner that records one hit per block it is given. The tests check three
 * behaviours: a buffer that is not a whole number of sectors is refused before anything is read; a
 * second scan without a rescan replays the stored hits without touching the stream, while a rescan
 * reads again; and a declined prepare marks the scan aborted and leaves the earlier hits in place.
 */
#include "scan/scanner.h"

#include <gtest/gtest.h>

#include "storage/memory_stream.h"
#include "support/test_ui.h"

namespace kvl {
namespace {

// A memory stream that pretends to have sectors and counts its reads.
class sector_stream final : public memory_stream {
  public:
    sector_stream(int32_t size, int32_t sector) {
        // The alignment is set before the bytes are written, so the stream reports this sector
        // size to every caller.
        alignment = sector;
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        // Each byte takes its value from its offset modulo 241, so the content varies along the
        // stream; byte 241 is 0 again.
        for (int32_t i = 0; i < size; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(i % 241);
        write(bytes.data(), size);
    }
    bool read(uint8_t* data, int32_t size) override {
        ++reads;
        return memory_stream::read(data, size);
    }
    int reads = 0;
};

class counting_scanner final : public scanner {
  public:
    counting_scanner() : scanner(SCANNER_PARTITION_SCAN) {}
    bool prepare() override { return proceed; }
    bool process_block(int64_t disk, int64_t, uint8_t*, int32_t) override {
        // One hit per block, placed at the block's disk offset, so a 4096-byte stream walked with
        // a 1024-byte buffer gives hits at 0, 1024, 2048 and 3072.
        add_hit({disk, 0, 0});
        return true;
    }
    bool proceed = true;
};

TEST(ScannerWalk, RefusesABufferThatIsNotWholeSectors) {
    test::test_ui ui;
    sector_stream s(4096, 512);
    counting_scanner search;
    // 1000 is not a multiple of 512, so walk fails and logs before reading; the read count below
    // stays 0.
    EXPECT_FALSE(search.walk(s, data_chunks(0, 4096), 1000));
    EXPECT_EQ(ui.log_texts(),
              std::vector<std::u16string>{u"scanner::walk=> Buffer size 1000 is not 512 aligned"});
    EXPECT_EQ(s.reads, 0);
}

TEST(Scanner, SecondRunReplaysStoredHitsWithoutReading) {
    test::test_ui ui;
    sector_stream s(4096, 512);
    std::vector<found_item> hits;
    std::vector<int64_t> seen;
    counting_scanner search;
    search.results = &hits;
    search.found_callback = [&](scanner*, const found_item& hit) {
        seen.push_back(hit.position);
        return true;
    };
    ASSERT_TRUE(search.scan_storage(s, 1024, false, 0));
    EXPECT_EQ(seen, (std::vector<int64_t>{0, 1024, 2048, 3072}));
    // This records the reads of the first scan, so the second, replayed scan can be shown to add
    // none.
    const int reads = s.reads;
    seen.clear();
    ASSERT_TRUE(search.scan_storage(s, 1024, false, 0));
    EXPECT_EQ(seen, (std::vector<int64_t>{0, 1024, 2048, 3072}));
    // An unchanged read count shows that the hits came from results and not from the stream.
    EXPECT_EQ(s.reads, reads);
    ASSERT_TRUE(search.scan_storage(s, 1024, true, 2048));  // a rescan reads again from the start offset
    // From 2048 with 1024-byte blocks, only the blocks at 2048 and 3072 remain, and results then
    // holds just those two hits.
    EXPECT_EQ(hits.size(), 2u);
}

TEST(Scanner, DeclinedPreparationKeepsThePreviousHits) {
    test::test_ui ui;
    sector_stream s(4096, 512);
    std::vector<found_item> hits = {{7, 0, 0}};
    counting_scanner search;
    search.results = &hits;
    search.proceed = false;
    // scan_storage still reports success when prepare declines; the refusal shows only through
    // aborted.
    ASSERT_TRUE(search.scan_storage(s, 1024, true, 0));
    EXPECT_TRUE(search.aborted);
    EXPECT_EQ(hits.size(), 1u);
    EXPECT_EQ(s.reads, 0);
}

}  // namespace
}  // namespace kvl
