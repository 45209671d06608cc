#pragma once

#include <cstdint>

#include "core/le_bytes.h"

namespace kvl {

// The CRC-32 of IEEE 802.3 (reflected, polynomial 0xEDB88320), as GPT headers and their entry
// arrays carry it. `previous` continues a sum over bytes given in pieces.
uint32_t crc32(const le_bytes& bytes, uint32_t previous = 0);

}  // namespace kvl
