/*
 * Checks file_stream against a 64 KiB pattern file in a temporary directory. It covers positions
 * counted from base_offset, alignment checks that refuse misaligned seeks and reads without moving
 * the file, reads of the sectors covering an unaligned range, and zero fill past the end. It also
 * checks the log lines for misuse: a second open, a double close, a write to a read-only handle, a
 * failed open, and a stream destroyed while open. Each test reads what the stream reported through
 * test_ui's log.
 */
#include "storage/file_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"
#include "support/test_ui.h"

namespace kvl {
namespace {

// A file whose byte i is i mod 251, so every position has a recognisable value.
std::vector<uint8_t> pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    // Because 251 does not divide 512, sector k starts with (512·k) mod 251, so neighbouring
    // sectors start 10 apart and a read from the wrong sector shows.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i % 251);
    return bytes;
}

class FileStreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::write_file(dir.file("disk.img"), pattern(64 * 1024));
        // Every fixture test starts with disk.img open read-only.
        ASSERT_TRUE(source.open(dir.u16("disk.img"), platform::open_access::read_only));
    }
    void TearDown() override {
        // Closes only if still open, so tests that close the stream themselves get no extra
        // "already closed" line.
        if (source.is_open()) source.close();
    }

    // Declared first, so it is constructed before and destroyed after the directory and the
    // stream.
    test::test_ui ui;
    test::temp_dir dir;
    file_stream source;
};

TEST_F(FileStreamTest, PositionsAreRelativeToTheBaseOffset) {
    source.alignment = 512;
    source.base_offset = 32256;
    ASSERT_TRUE(source.seek(0));
    EXPECT_EQ(source.get_pos(), 0);
    uint8_t sector[512];
    ASSERT_TRUE(source.read(sector, 512));
    // 32256 mod 251 is 128, so position 0 reads file byte 32256, not byte 0.
    EXPECT_EQ(sector[0], 32256 % 251);
    EXPECT_EQ(source.get_pos(), 512);
    EXPECT_EQ(source.size(), 64 * 1024);  // the whole file, whatever the base
}

TEST_F(FileStreamTest, MisalignedSeekAndReadAreRefusedBeforeAnySystemCall) {
    source.alignment = 512;
    source.base_offset = 32256;
    ASSERT_TRUE(source.seek(512));
    // 100 is not a multiple of 512, so the seek fails and the position stays at the 512 set just
    // before.
    EXPECT_FALSE(source.seek(100));
    uint8_t data[1000] = {};
    // 1000 bytes is not a whole number of 512-byte sectors.
    EXPECT_FALSE(source.read(data, 1000));
    EXPECT_EQ(source.get_pos(), 512);  // neither moved the file
    EXPECT_EQ(ui.log_texts(), (std::vector<std::u16string>{
                                  u"file_stream::seek=> Offset (signed __int64) 100 is not 512 aligned",
                                  u"file_stream::read=> Size 1000 is not 512 aligned"}));
}

TEST_F(FileStreamTest, ReadUnalignedReadsTheCoveringSectors) {
    source.alignment = 512;
    uint8_t two[2] = {};
    // Bytes 511 and 512 straddle the first sector boundary, so sectors 0 and 1 are read; 511 mod
    // 251 is 9 and 512 mod 251 is 10.
    ASSERT_TRUE(source.read_unaligned(511, two, 2));
    EXPECT_EQ(two[0], 511 % 251);
    EXPECT_EQ(two[1], 512 % 251);
    EXPECT_EQ(source.get_pos(), 1024);  // two whole sectors from 0

    std::vector<uint8_t> range(1500);
    // Bytes 700 to 2199 lie in sectors 1 to 4 (bytes 512 to 2559), and the copy starts 188 bytes
    // into the first of them.
    ASSERT_TRUE(source.read_unaligned(700, range.data(), 1500));
    const auto expected = pattern(64 * 1024);
    EXPECT_TRUE(std::equal(range.begin(), range.end(), expected.begin() + 700));
    EXPECT_TRUE(ui.log.lines.empty());
}

TEST_F(FileStreamTest, ReadPastTheEndGivesZerosNotStaleBytes) {
    source.alignment = 512;
    ASSERT_TRUE(source.seek(64 * 1024 - 512));
    // Filled with 0xAA so that leftover bytes would show; only 512 bytes of the file remain from
    // this position.
    std::vector<uint8_t> data(1024, 0xAA);
    ASSERT_TRUE(source.read(data.data(), 1024));
    // 65535 mod 251 is 24, the file's last byte.
    EXPECT_EQ(data[511], (64 * 1024 - 1) % 251);
    EXPECT_EQ(std::count(data.begin() + 512, data.end(), 0), 512);
}

TEST_F(FileStreamTest, SecondOpenIsRefusedAndTheFirstFileStaysOpen) {
    test::write_file(dir.file("other"), {1, 2, 3});
    EXPECT_FALSE(source.open(dir.u16("other"), platform::open_access::read_only));
    EXPECT_EQ(ui.log_texts(),
              std::vector<std::u16string>{u"file_stream::open=> Please close previous handle first"});
    // The refused open leaves the first file's path and size in place.
    EXPECT_EQ(source.path(), dir.u16("disk.img"));
    EXPECT_EQ(source.size(), 64 * 1024);
}

TEST_F(FileStreamTest, ClosingTwiceIsReported) {
    source.close();
    source.close();
    EXPECT_EQ(ui.log_texts(), std::vector<std::u16string>{u"file_stream::close=> Handle is already closed"});
    // After close, seek reports that the handle is not open rather than failing silently.
    EXPECT_FALSE(source.seek(0));
    EXPECT_EQ(ui.log_texts().back(), u"file_stream::seek=> Handle is not opened");
}

TEST_F(FileStreamTest, ASourceOpenedForReadingRefusesWrites) {
    const uint8_t byte = 0x55;
    // The handle was opened read_only, so the system rejects the write with EBADF, and that
    // error's text is what the log shows.
    EXPECT_FALSE(source.write(&byte, 1));
    EXPECT_EQ(ui.log_texts(), std::vector<std::u16string>{u"file_stream::write=> Bad file descriptor"});
    EXPECT_EQ(test::read_file(dir.file("disk.img")), pattern(64 * 1024));
}

TEST(FileStream, FailedOpenReportsTheSystemTextAndForgetsThePath) {
    test::test_ui ui;
    test::temp_dir dir;
    file_stream missing;
    EXPECT_FALSE(missing.open(dir.u16("absent.img"), platform::open_access::read_only));
    EXPECT_EQ(ui.log_texts(), std::vector<std::u16string>{u"file_stream::open=> No such file or directory"});
    // After a failed open, path() is empty rather than the name that was asked for.
    EXPECT_EQ(missing.path(), u"");
}

TEST(FileStream, CreateTruncatesWithMode0644AndFlushAppends) {
    test::test_ui ui;
    test::temp_dir dir;
    test::write_file(dir.file("out.bin"), pattern(5000));
    file_stream out;
    // The umask is cleared around create so that the mode checked below is the one create asks
    // for. The old mask is put back straight after.
    const mode_t saved_mask = ::umask(0);
    ASSERT_TRUE(out.create(dir.u16("out.bin")));
    ::umask(saved_mask);
    EXPECT_EQ(out.size(), 0);
    const uint8_t first[] = {1, 2, 3};
    const uint8_t second[] = {4, 5};
    ASSERT_TRUE(out.write(first, 3));
    // Seeking to 0 and then flushing leaves the position at 3, the end of the data, so the next
    // write appends instead of overwriting byte 0.
    ASSERT_TRUE(out.seek(0));
    ASSERT_TRUE(out.flush());
    EXPECT_EQ(out.get_pos(), 3);
    ASSERT_TRUE(out.write(second, 2));
    out.close();
    EXPECT_EQ(test::read_file(dir.file("out.bin")), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("out.bin").c_str(), &st), 0);
    // Only the permission bits are compared: owner read-write, group and others read.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_TRUE(ui.log.lines.empty());
}

TEST(FileStream, DestroyingAnOpenStreamIsReported) {
    test::test_ui ui;
    test::temp_dir dir;
    test::write_file(dir.file("f"), {1});
    {
        file_stream forgotten;
        // The stream leaves scope still open, and its destructor writes the warning checked below.
        ASSERT_TRUE(forgotten.open(dir.u16("f"), platform::open_access::read_only));
    }
    EXPECT_EQ(ui.log_texts(),
              std::vector<std::u16string>{u"~file_stream::file_stream=> Handle is not closed"});
}

}  // namespace
}  // namespace kvl
