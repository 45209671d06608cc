#include "scan/file_size_rules.h"

#include <algorithm>
#include <array>
#include <utility>

#include "scan/size_walkers.h"

namespace kvl {

namespace {

using namespace size_walkers;

// Formats built on another share its walk: office documents, e-books and Java archives are ZIP,
// WAV, AVI and WebP are RIFF, the MPEG-4 family and HEIF are boxes.
constexpr std::array<std::pair<std::u16string_view, size_walker>, 39> rules = {{
    {u".jpg", jpeg},       {u".png", png},       {u".gif", gif},       {u".bmp", bmp},
    {u".tif", tiff},       {u".psd", psd},       {u".pdf", pdf},       {u".zip", zip},
    {u".docx", zip},       {u".xlsx", zip},      {u".pptx", zip},      {u".odt", zip},
    {u".ods", zip},        {u".odp", zip},       {u".epub", zip},      {u".jar", zip},
    {u".wav", riff},       {u".avi", riff},      {u".webp", riff},     {u".mp4", iso_boxes},
    {u".mov", iso_boxes},  {u".3gp", iso_boxes}, {u".m4a", iso_boxes}, {u".heic", iso_boxes},
    {u".avif", iso_boxes}, {u".mkv", matroska},  {u".webm", matroska}, {u".ogg", ogg},
    {u".opus", ogg},       {u".spx", ogg},       {u".ogv", ogg},       {u".mp3", mp3},
    {u".flac", flac},      {u".rar", rar},       {u".7z", seven_zip},  {u".doc", ole2},
    {u".sqlite", sqlite},  {u".exe", pe},        {u".psb", psd},
}};

}  // namespace

size_walker size_rule_for(std::u16string_view extension) {
    for (const auto& [name, walker] : rules)
        if (name == extension) return walker;
    return nullptr;
}

hit_size measure_hit(stream& source, int64_t position, size_walker rule, int64_t expected_size,
                     int64_t window) {
    if (!rule) return {expected_size, false};
    hit_bytes bytes(source, position, expected_size * size_cap_factor, window);
    const hit_size found = rule(bytes);
    if (found.size <= 0) return {std::min(expected_size, bytes.limit()), true};
    // A walk that broke off after a jump past the limit keeps only what the limit allows.
    if (found.size > bytes.limit()) return {bytes.limit(), true};
    return found;
}

}  // namespace kvl
