#pragma once

#include <cstdint>

#include "scan/hit_bytes.h"

namespace kvl {

// Where the deflate stream that starts at `offset` of a hit ends (the byte after its final block),
// found by decoding its codes without keeping the output; -1 when the stream is not valid deflate
// or breaks off first. A ZIP entry written by a stream has no length but this.
int64_t deflate_end(hit_bytes& bytes, int64_t offset);

}  // namespace kvl
