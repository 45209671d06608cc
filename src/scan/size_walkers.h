#pragma once

#include "scan/file_size_rules.h"

// The walkers of each format family; file_size_rules picks one by extension.
namespace kvl::size_walkers {

// The end of a structure that says it ends at `end`: cut at the limit when that lies before it.
inline hit_size ends_at(const hit_bytes& bytes, int64_t end) {
    if (end > bytes.limit()) return {bytes.limit(), true};
    return {end, false};
}
inline hit_size broken_at(int64_t walked) {
    return {walked, true};
}

hit_size jpeg(hit_bytes& bytes);
hit_size png(hit_bytes& bytes);
hit_size gif(hit_bytes& bytes);
hit_size bmp(hit_bytes& bytes);
hit_size tiff(hit_bytes& bytes);
hit_size psd(hit_bytes& bytes);

hit_size riff(hit_bytes& bytes);
hit_size iso_boxes(hit_bytes& bytes);
hit_size matroska(hit_bytes& bytes);
hit_size ogg(hit_bytes& bytes);
hit_size mp3(hit_bytes& bytes);
hit_size flac(hit_bytes& bytes);

hit_size zip(hit_bytes& bytes);
hit_size rar(hit_bytes& bytes);
hit_size seven_zip(hit_bytes& bytes);

hit_size pdf(hit_bytes& bytes);
hit_size ole2(hit_bytes& bytes);
hit_size sqlite(hit_bytes& bytes);
hit_size pe(hit_bytes& bytes);

}  // namespace kvl::size_walkers
