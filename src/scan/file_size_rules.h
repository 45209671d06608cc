#pragma once

#include <cstdint>
#include <string_view>

#include "scan/hit_bytes.h"
#include "storage/stream.h"

namespace kvl {

// How long a hit's file is by its own structure, and whether that structure broke off (damaged,
// overwritten or past the cap) before the format's end: then `size` is what was walked.
struct hit_size {
    int64_t size = 0;
    bool cut = false;
};

// A format family's walk over a hit's bytes from its signature on.
using size_walker = hit_size (*)(hit_bytes& bytes);

// The walk for a format by its extension (".jpg"); null for a format without a rule, whose hits keep
// the expected size.
size_walker size_rule_for(std::u16string_view extension);

// The walks go no further than this many times the expected size (the setting
// "generic_scan_expected_file_size"): 1 GiB at the shipped 4 MiB, beyond any photo, document or
// song, while a broken length field or a marker that never comes costs at most that much reading.
inline constexpr int64_t size_cap_factor = 256;

// The size of the hit at `position` of the source by the rule; without one, or when not even the
// start of the structure could be walked, the expected size (or what the source holds from the hit
// on, when less), marked cut in the latter case.
hit_size measure_hit(stream& source, int64_t position, size_walker rule, int64_t expected_size,
                     int64_t window = hit_bytes::default_window);

}  // namespace kvl
