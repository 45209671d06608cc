#pragma once

#include <QString>

#include "platform/device_access.h"

// Asks udisks2 over the system bus for a read-only descriptor of a drive the user may not open
// (polkit may ask for a password meanwhile); the window keeps painting while it waits.
namespace kvl::app {

class udisks_broker final : public platform::device_broker {
  public:
    int open_read_only(const std::string& path) override;
};

// udisks2's object path of a block device ("/dev/sda" -> ".../block_devices/sda"; characters
// other than letters, digits and "_" as "_" and two hex digits).
QString udisks_block_path(const std::string& device);

}  // namespace kvl::app
