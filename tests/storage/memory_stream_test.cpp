/*
 * Tests memory_stream, an in-memory stream: its empty state, buffer growth from capacities 0 and
 * 1, seeks bounded by the data size, reads cut short at the end, flush emptying the data while
 * keeping the buffer, and set_length moving the position.
 */
#include "storage/memory_stream.h"

#include <gtest/gtest.h>

#include "support/test_ui.h"

namespace kvl {
namespace {

const uint8_t abc[] = {'a', 'b', 'c'};

TEST(MemoryStream, NewStreamIsEmpty) {
    test::test_ui ui;
    memory_stream s;
    EXPECT_EQ(s.size(), 0);
    EXPECT_EQ(s.get_pos(), 0);
    uint8_t byte = 0;
    // Reading from an empty stream fails.
    EXPECT_FALSE(s.read(&byte, 1));
    EXPECT_GE(s.capacity(), 1);
    memory_stream zero(0);  // doubling from zero would never grow
    EXPECT_TRUE(zero.write(abc, 3));
    EXPECT_EQ(zero.size(), 3);
}

TEST(MemoryStream, WritesGrowByDoubling) {
    test::test_ui ui;
    memory_stream s(1);
    ASSERT_TRUE(s.write(abc, 3));
    // Capacity 1 doubles to 2 and then to 4, the first capacity that holds 3 bytes.
    EXPECT_EQ(s.capacity(), 4);
    EXPECT_EQ(s.size(), 3);
    EXPECT_EQ(s.get_pos(), 3);
    ASSERT_TRUE(s.seek(1));
    const uint8_t five[] = {'1', '2', '3', '4', '5'};
    // Five bytes written at position 1 overwrite "bc" and run past the old end, so the size
    // becomes 6.
    ASSERT_TRUE(s.write(five, 5));
    EXPECT_EQ(s.size(), 6);
    EXPECT_EQ(std::string(s.bytes().begin(), s.bytes().end()), "a12345");
    // A zero-length write is refused.
    EXPECT_FALSE(s.write(five, 0));
}

TEST(MemoryStream, SeeksStayInsideTheData) {
    test::test_ui ui;
    memory_stream s;
    s.write(abc, 3);
    // Seeking to the end, 3, is allowed; one past it is not.
    EXPECT_TRUE(s.seek(3));
    EXPECT_FALSE(s.seek(4));
    EXPECT_EQ(s.get_pos(), 3);
    ASSERT_TRUE(s.seek(0));
    EXPECT_FALSE(s.seek(-1));
    // A 64-bit offset is never wrapped into the buffer.
    EXPECT_FALSE(s.seek((int64_t{1} << 32) + 1));
    EXPECT_EQ(s.get_pos(), 0);
    // Three refused seeks, 4, -1 and 2^32 + 1, give three log lines.
    EXPECT_EQ(ui.log.lines.size(), 3u);
    EXPECT_EQ(ui.log.lines[0].text, u"memory_stream::seek=> Seek has jumped outside the stream");
}

TEST(MemoryStream, ShortReadsAndFlush) {
    test::test_ui ui;
    memory_stream s;
    s.write(abc, 3);
    s.seek(1);
    uint8_t out[10] = {};
    // A read past the end copies the 2 bytes left and still returns true; the rest of out is
    // untouched.
    EXPECT_TRUE(s.read(out, 10));
    EXPECT_EQ(out[0], 'b');
    EXPECT_EQ(out[1], 'c');
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(s.get_pos(), 3);
    const int32_t capacity = s.capacity();
    ASSERT_TRUE(s.flush());
    EXPECT_EQ(s.size(), 0);
    EXPECT_EQ(s.get_pos(), 0);
    EXPECT_EQ(s.capacity(), capacity);
}

TEST(MemoryStream, SetLengthPullsThePositionBack) {
    test::test_ui ui;
    memory_stream s;
    s.write(abc, 3);
    // Shrinking below the position pulls it back from 3 to 1.
    ASSERT_TRUE(s.set_length(1));
    EXPECT_EQ(s.get_pos(), 1);
    ASSERT_TRUE(s.set_length(100));
    EXPECT_EQ(s.size(), 100);
    EXPECT_GE(s.capacity(), 100);
}

}  // namespace
}  // namespace kvl
