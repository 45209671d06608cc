#include "udisks_broker.h"

#include <gtest/gtest.h>

namespace kvl::app {
namespace {

// udisks2 names a block device's object by its kernel name, other characters than letters, digits
// and "_" written as "_" and their hex code.
TEST(UdisksBroker, ObjectPathsFollowTheKernelNames) {
    const struct {
        const char* device;
        const char* object;
    } cases[] = {
        {"/nonexistent/sda", "/org/freedesktop/UDisks2/block_devices/sda"},
        {"/nonexistent/nvme0n1p2", "/org/freedesktop/UDisks2/block_devices/nvme0n1p2"},
        {"/nonexistent/dm-0", "/org/freedesktop/UDisks2/block_devices/dm_2d0"},
        {"/nonexistent/mmcblk0", "/org/freedesktop/UDisks2/block_devices/mmcblk0"},
    };
    for (const auto& c : cases) EXPECT_EQ(udisks_block_path(c.device).toStdString(), c.object) << c.device;
}

}  // namespace
}  // namespace kvl::app
