#pragma once

#include <string>

// Access to drives the process may not open itself. The window installs a broker that asks the
// system's disk service for a read-only descriptor (which may ask the user for a password); the
// command line installs none, so a refusal stays a refusal.
namespace kvl::platform {

class device_broker {
  public:
    virtual ~device_broker() = default;
    // A descriptor open read-only on the device at path, or -1 when none is given.
    virtual int open_read_only(const std::string& path) = 0;
};

// The broker in use, or null.
device_broker* device_access();

class scoped_device_broker {
  public:
    explicit scoped_device_broker(device_broker& broker);
    ~scoped_device_broker();
    scoped_device_broker(const scoped_device_broker&) = delete;
    scoped_device_broker& operator=(const scoped_device_broker&) = delete;

  private:
    device_broker* saved_;
};

}  // namespace kvl::platform
