/*
 * Keeps the broker in use in one global. Each scoped_device_broker installs its own and restores
 * the one before it when destroyed.
 */
#include "platform/device_access.h"

namespace kvl::platform {

namespace {

device_broker* installed = nullptr;

}  // namespace

device_broker* device_access() {
    return installed;
}

scoped_device_broker::scoped_device_broker(device_broker& broker) : saved_(installed) {
    installed = &broker;
}

scoped_device_broker::~scoped_device_broker() {
    installed = saved_;
}

}  // namespace kvl::platform
