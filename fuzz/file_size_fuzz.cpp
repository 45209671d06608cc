// The size walkers over hostile bytes: the first byte picks the format family, the rest is the hit.
// Every walk must end, read only inside the source and answer a size within the cap.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

#include "fuzz_support.h"
#include "scan/file_size_rules.h"
#include "storage/memory_stream.h"

namespace {

constexpr std::array<std::u16string_view, 21> families = {
    u".jpg", u".png", u".gif", u".bmp", u".tif", u".psd",    u".pdf", u".zip", u".wav",  u".mp4", u".mkv",
    u".ogg", u".mp3", u".rar", u".7z",  u".doc", u".sqlite", u".exe", u".avi", u".heic", u".flac"};

// A small expected size makes the cap (64 KiB) shorter than the source, which zeros fill to
// 128 KiB behind the input: walks that run on meet the cap, not the end of the source.
constexpr int64_t expected = 256;
constexpr int32_t source_size = 128 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    kvl::fuzz::quiet_ui ui;
    kvl::memory_stream source(1);
    source.write(data + 1, static_cast<int32_t>(std::min<size_t>(size - 1, source_size)));
    if (source.size() < source_size) source.set_length(source_size);
    const kvl::size_walker rule = kvl::size_rule_for(families[data[0] % families.size()]);
    const kvl::hit_size found = kvl::measure_hit(source, 0, rule, expected);
    if (found.size <= 0 || found.size > expected * kvl::size_cap_factor) std::abort();
    return 0;
}
