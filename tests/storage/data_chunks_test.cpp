/*
 * Checks how data_chunks maps a virtual cluster number to a logical one by finding the extent that
 * holds it, and how it totals the extent lengths. A position outside the extents gives -1 and adds
 * an overrun line to the log.
 */
#include "storage/data_chunks.h"

#include <gtest/gtest.h>

#include "support/test_ui.h"

namespace kvl {
namespace {

data_chunks two_extents() {
    data_chunks chunks;
    chunks.add_chunk({1000, 512, 0});
    chunks.add_chunk({5000, 100, 0});
    return chunks;
}

TEST(DataChunks, VcnToLcnWalksTheExtents) {
    test::test_ui ui;
    const data_chunks chunks = two_extents();
    EXPECT_EQ(chunks.total_length(), 612);
    EXPECT_EQ(chunks.vcn_to_lcn(0), 1000);
    EXPECT_EQ(chunks.vcn_to_lcn(511), 1511);
    // VCN 512 is one past the 512-cluster first extent, so it is offset 0 of the second extent,
    // 5000. VCN 611 is 5000 + 99.
    EXPECT_EQ(chunks.vcn_to_lcn(512), 5000);
    EXPECT_EQ(chunks.vcn_to_lcn(611), 5099);
    EXPECT_EQ(chunks.vcn_to_lcn(612), -1);
    EXPECT_EQ(chunks.vcn_to_lcn(-1), -1);
    EXPECT_EQ(ui.log_texts(), (std::vector<std::u16string>{u"data_chunks::vcn_to_lcn=> Chunk data overrun",
                                                           u"data_chunks::vcn_to_lcn=> Chunk data overrun"}));
    EXPECT_EQ(data_chunks().total_length(), 0);
}

TEST(DataChunks, ZeroLengthExtentsAreNeverChosen) {
    test::test_ui ui;
    data_chunks chunks;
    chunks.add_chunk({100, 0, 0});
    chunks.add_chunk({7000, 10, 0});
    chunks.add_chunk({200, 0, 0});
    // Position 0 passes over the empty extent at 100 and lands on the extent at 7000.
    EXPECT_EQ(chunks.vcn_to_lcn(0), 7000);
    EXPECT_EQ(chunks.vcn_to_lcn(10), -1);
}

TEST(DataChunks, TotalOfHugeExtentsDoesNotOverflow) {
    data_chunks chunks;
    chunks.add_chunk({0, INT64_MAX, 0});
    chunks.add_chunk({0, INT64_MAX, 0});
    // Two lengths of INT64_MAX would wrap if added plainly; the total stops at INT64_MAX.
    EXPECT_EQ(chunks.total_length(), INT64_MAX);
}

}  // namespace
}  // namespace kvl
