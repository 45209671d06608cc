#include <gtest/gtest.h>

#include <random>

#include "core/text.h"
#include "scan/file_size_rules.h"
#include "storage/memory_stream.h"
#include "support/byte_builder.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace kvl {
namespace {

using sample = test::format_sample;

// The samples of every format that has a size rule.
std::vector<sample> sized_samples() {
    std::vector<sample> out = test::format_samples();
    std::erase_if(out, [](const sample& s) { return !size_rule_for(s.extension); });
    return out;
}

std::vector<uint8_t> noise(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// A source of `before` bytes of noise, then `file`, then `after`, measured through the usual
// windows and through windows of one sector. Each read that moves the window fills the half of the
// buffer it leaves with 0xA5, so a walk that keeps a view across a read (as in files larger than a
// window) goes wrong with the small windows, and the two measures differ.
hit_size measure_in(const std::vector<uint8_t>& file, const std::vector<uint8_t>& after,
                    std::u16string_view extension, int64_t expected_size = 1 << 20) {
    constexpr int32_t before = 4096;
    memory_stream source;
    const std::vector<uint8_t> head = noise(before, 7);
    source.write(head.data(), before);
    source.write(file.data(), static_cast<int32_t>(file.size()));
    source.write(after.data(), static_cast<int32_t>(after.size()));
    const hit_size wide = measure_hit(source, before, size_rule_for(extension), expected_size);
    const hit_size narrow =
        measure_hit(source, before, size_rule_for(extension), expected_size, hit_bytes::sector);
    EXPECT_EQ(narrow.size, wide.size) << "through one-sector windows";
    EXPECT_EQ(narrow.cut, wide.cut) << "through one-sector windows";
    return wide;
}

// Every sample, with noise or zeros behind it or at the very end of the source, is measured to its
// last byte, and not as cut; only a live recording (a segment of unknown length) that the source
// ends with is cut, as nothing shows it did not go on.
TEST(FileSizeRules, EverySampleIsMeasuredToItsOwnEnd) {
    const std::vector<sample> samples = sized_samples();
    ASSERT_GT(samples.size(), 40u);
    const std::vector<std::string> live = {"sample-2.webm", "sample-3.webm"};
    for (const sample& s : samples)
        for (const auto& [behind, name] :
             {std::pair{noise(300000, 1), "noise"}, std::pair{std::vector<uint8_t>(300000, 0), "zeros"},
              std::pair{std::vector<uint8_t>{}, "the source's end"}}) {
            SCOPED_TRACE(s.file + " before " + name);
            const hit_size found = measure_in(s.bytes, behind, s.extension);
            EXPECT_EQ(found.size, static_cast<int64_t>(s.bytes.size()));
            const bool open_end = behind.empty() && std::find(live.begin(), live.end(), s.file) != live.end();
            EXPECT_EQ(found.cut, open_end);
        }
}

// A file followed at once by another of its format (files written one after another on a card)
// ends where its own structure does: the second is not taken for more of the first.
TEST(FileSizeRules, AFileFollowedByAnotherOfItsFormatEndsAtItsOwnEnd) {
    for (const sample& s : sized_samples()) {
        std::vector<uint8_t> behind = s.bytes;
        behind.resize(behind.size() + 300000, 0);
        const hit_size found = measure_in(s.bytes, behind, s.extension);
        EXPECT_EQ(found.size, static_cast<int64_t>(s.bytes.size())) << s.file;
        EXPECT_FALSE(found.cut) << s.file;
    }
}

// A sample the source ends inside of is cut, and no more is claimed than the source holds.
TEST(FileSizeRules, ASampleTheSourceEndsInIsCut) {
    for (const sample& s : sized_samples()) {
        const std::vector<uint8_t> part(
            s.bytes.begin(), s.bytes.begin() + static_cast<std::ptrdiff_t>(s.bytes.size() * 3 / 5));
        const hit_size found = measure_in(part, {}, s.extension);
        EXPECT_TRUE(found.cut) << s.file;
        EXPECT_LE(found.size, static_cast<int64_t>(part.size())) << s.file;
    }
}

// Where the format's structure runs to its end (markers, chunks, pages, a closing record), a copy
// overwritten after its first part breaks off there and is cut, whatever overwrote it.
TEST(FileSizeRules, AnOverwrittenSampleIsCut) {
    const std::vector<std::u16string> walked = {u".jpg",  u".png",  u".gif", u".pdf",  u".zip",  u".docx",
                                                u".xlsx", u".pptx", u".odt", u".ods",  u".epub", u".jar",
                                                u".ogg",  u".opus", u".rar", u".flac", u".mp3"};
    for (const sample& s : sized_samples()) {
        if (std::find(walked.begin(), walked.end(), s.extension) == walked.end()) continue;
        const std::vector<uint8_t> part(
            s.bytes.begin(), s.bytes.begin() + static_cast<std::ptrdiff_t>(s.bytes.size() * 3 / 5));
        for (const auto& [behind, name] :
             {std::pair{noise(300000, 2), "noise"}, std::pair{std::vector<uint8_t>(300000, 0), "zeros"}})
            EXPECT_TRUE(measure_in(part, behind, s.extension).cut) << s.file << " then " << name;
    }
}

// A source that counts the bytes read from it.
class counted_stream : public memory_stream {
  public:
    bool read(uint8_t* data, int32_t size) override {
        read_ += size;
        return memory_stream::read(data, size);
    }
    int64_t bytes_read() const { return read_; }

  private:
    int64_t read_ = 0;
};

// A copy overwritten by other data is given up where its structure breaks, not searched on through
// what overwrote it: a damaged file costs its own bytes, not the cap's (16 MiB here). Only a ZIP entry
// with no length at all (streamed bzip2) leaves a search for the closing record.
TEST(FileSizeRules, AnOverwrittenSampleCostsItsOwnBytes) {
    const std::vector<std::u16string> walked = {u".jpg",  u".png",  u".gif", u".pdf",  u".zip",  u".docx",
                                                u".xlsx", u".pptx", u".odt", u".ods",  u".epub", u".jar",
                                                u".ogg",  u".opus", u".rar", u".flac", u".mp3"};
    const std::vector<uint8_t> behind = noise(32 << 20, 3);
    for (const sample& s : sized_samples()) {
        if (std::find(walked.begin(), walked.end(), s.extension) == walked.end() || s.file == "sample-9.zip")
            continue;
        counted_stream source;
        source.write(s.bytes.data(), static_cast<int32_t>(s.bytes.size() * 3 / 5));
        source.write(behind.data(), static_cast<int32_t>(behind.size()));
        const hit_size found = measure_hit(source, 0, size_rule_for(s.extension), 65536);
        EXPECT_TRUE(found.cut) << s.file;
        EXPECT_LT(source.bytes_read(), 2 << 20) << s.file;
    }
}

// A FLAC frame whose CRC-16 fails where its subframes end is damaged, though it may be walked to
// that end: the stream breaks off before it.
TEST(FileSizeRules, AFlacFrameFailingItsChecksumIsCut) {
    for (const sample& s : sized_samples()) {
        if (s.extension != u".flac") continue;
        std::vector<uint8_t> damaged = s.bytes;
        damaged[damaged.size() - 3] ^= 0x01;  // the last bit before the last frame's CRC-16
        const hit_size found = measure_in(damaged, noise(300000, 3), s.extension);
        EXPECT_TRUE(found.cut) << s.file;
        EXPECT_LT(found.size, static_cast<int64_t>(damaged.size()) - 2) << s.file;
    }
}

std::vector<uint8_t> bytes_of(std::initializer_list<std::pair<size_t, std::string>> texts) {
    std::vector<uint8_t> b;
    for (const auto& [at, text] : texts) test::put_text(b, at, text);
    return b;
}

std::vector<uint8_t> be32(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

std::string text_of(const std::vector<uint8_t>& b) {
    return std::string(b.begin(), b.end());
}

// Length fields that point past the source or the cap, or that loop, stop the walk within the cap
// (64 KiB expected size: a 16 MiB cap in a 32 MiB source) and mark the hit cut.
TEST(FileSizeRules, HostileLengthsStopWithinTheCap) {
    constexpr int64_t expected = 65536;
    constexpr int64_t cap = expected * size_cap_factor;
    struct hostile {
        const char* name;
        std::u16string_view extension;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> tiff_loop = bytes_of({{0, "II*"}});
    test::put(tiff_loop, 4, 8, 4);  // the first IFD at 8
    test::put(tiff_loop, 8, 1, 2);  // one entry
    test::put(tiff_loop, 10, 256, 2);
    test::put(tiff_loop, 22, 8, 4);  // next IFD: itself
    std::vector<uint8_t> riff = bytes_of({{0, "RIFF"}, {8, "WAVE"}});
    test::put(riff, 4, 0xFFFFFFF0u, 4);
    std::vector<uint8_t> seven = bytes_of({{0, "7z\xBC\xAF\x27\x1C"}});
    test::put(seven, 12, uint64_t{1} << 62, 8);
    std::vector<uint8_t> ole = bytes_of({{0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"}});
    test::put(ole, 30, 9, 2);
    test::put(ole, 44, 400, 4);  // 400 FAT sectors: 109 in the header, the rest in the DIFAT chain
    for (size_t i = 0; i < 109; ++i) test::put(ole, 76 + 4 * i, 1, 4);
    test::put(ole, 68, 0, 4);         // a DIFAT chain that starts at sector 0 …
    test::put(ole, 512 + 508, 0, 4);  // … and points to itself
    test::put(ole, 1023, 0, 1);
    // A live recording whose Cluster of unknown size goes on in 1000-byte Voids past the cap.
    std::vector<uint8_t> live =
        bytes_of({{0, "\x1A\x45\xDF\xA3\x80\x18\x53\x80\x67\xFF"}, {10, "\x1F\x43\xB6\x75\xFF"}});
    for (size_t at = live.size(); at < cap + 4096; at += 1000) test::put_text(live, at, "\xEC\x43\xE5");
    // A FLAC frame (4096 16-bit samples, its header's CRC-8 0x04) whose residual, Rice parameter 0, is
    // one unary run of zeros.
    const std::vector<uint8_t> flac_run = bytes_of({{0, "fLaC\x80"},
                                                    {7, "\x22\x10"},
                                                    {10, "\x10"},
                                                    {18, "\x01\xF4"},
                                                    {21, "\xF0"},
                                                    {42, "\xFF\xF8\xC4\x08"},
                                                    {47, "\x04\x10"}});
    const std::vector<hostile> cases = {
        {"PNG chunk past the cap", u".png",
         bytes_of({{0, "\x89PNG\r\n\x1a\n"}, {8, text_of(be32(0x7FFFFFF0))}, {12, "IDAT"}})},
        {"MP4 box of size 0", u".mp4",
         bytes_of({{0, text_of(be32(16))}, {4, "ftypisom"}, {16, text_of(be32(0))}, {20, "mdat"}})},
        {"MP4 64-bit size past the source", u".mp4",
         bytes_of({{0, text_of(be32(16))},
                   {4, "ftypisom"},
                   {16, text_of(be32(1))},
                   {20, "mdat"},
                   {24, "\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF"}})},
        {"TIFF IFD pointing to itself", u".tif", tiff_loop},
        {"RIFF size past the cap", u".wav", riff},
        {"7z next header past the source", u".7z", seven},
        {"OLE2 DIFAT chain looping", u".doc", ole},
        {"Matroska segment of unknown size", u".mkv",
         bytes_of({{0, "\x1A\x45\xDF\xA3\x80\x18\x53\x80\x67\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF"}})},
        {"Matroska cluster of unknown size running past the cap", u".webm", live},
        {"FLAC residual that never ends", u".flac", flac_run},
        {"JPEG without EOI before zeros", u".jpg", bytes_of({{0, "\xFF\xD8\xFF\xDA"}, {4, text_of({0, 2})}})},
        {"ZIP whose closing record lies", u".zip",
         bytes_of({{0, "PK\x03\x04"}, {100, "PK\x05\x06"}, {116, "\x10\x00\x00\x00"}})},
    };
    for (const hostile& h : cases) {
        const hit_size found = measure_in(h.bytes, std::vector<uint8_t>(32 << 20, 0), h.extension, expected);
        EXPECT_TRUE(found.cut) << h.name;
        EXPECT_GT(found.size, 0) << h.name;
        EXPECT_LE(found.size, cap) << h.name;
    }
}

// A camera's multi-picture JPEG: the primary image with an APP2 index, then a second JPEG after its
// EOI, listed at `second_offset` bytes from the index's TIFF header (where it lies, when 0).
std::vector<uint8_t> multi_picture(const std::vector<uint8_t>& primary, const std::vector<uint8_t>& second,
                                   int64_t second_offset = 0) {
    std::vector<uint8_t> index = bytes_of({{0, "\xFF\xE2"}, {4, std::string("MPF\0II*\0", 8)}});
    test::put(index, 12, 8, 4);  // the IFD right after the TIFF header
    test::put(index, 16, 1, 2);  // one entry: the MP entries
    test::put(index, 18, 0xB002, 2);
    test::put(index, 20, 7, 2);
    test::put(index, 22, 2 * 16, 4);
    test::put(index, 26, 8 + 2 + 12 + 4, 4);
    test::put(index, 30, 0, 4);  // no next IFD
    const size_t total = primary.size() + index.size() + 2 * 16;
    const size_t entries = 34;
    test::put(index, entries, 0x20030000, 4);
    test::put(index, entries + 4, total, 4);
    test::put(index, entries + 20, second.size(), 4);
    test::put(index, entries + 24, second_offset ? static_cast<uint64_t>(second_offset) : total - (2 + 8), 4);
    index.resize(entries + 32);
    test::put(index, 2, (index.size() - 2) >> 8, 1);
    test::put(index, 3, (index.size() - 2) & 0xFF, 1);
    std::vector<uint8_t> file = primary;
    file.insert(file.begin() + 2, index.begin(), index.end());
    file.insert(file.end(), second.begin(), second.end());
    return file;
}

// The further images a multi-picture JPEG lists after its primary image's EOI belong to it; an
// entry that points at no JPEG is not followed, and one that runs past the source leaves it cut.
TEST(FileSizeRules, AMultiPictureJpegKeepsTheImagesItsIndexLists) {
    std::vector<sample> jpegs = sized_samples();
    std::erase_if(jpegs, [](const sample& s) { return s.extension != u".jpg"; });
    ASSERT_GE(jpegs.size(), 2u);
    const std::vector<uint8_t> file = multi_picture(jpegs[0].bytes, jpegs[1].bytes);
    const hit_size whole = measure_in(file, noise(300000, 4), u".jpg");
    EXPECT_EQ(whole.size, static_cast<int64_t>(file.size()));
    EXPECT_FALSE(whole.cut);

    const std::vector<uint8_t> astray = multi_picture(jpegs[0].bytes, jpegs[1].bytes, 3);
    const hit_size primary = measure_in(astray, noise(300000, 4), u".jpg");
    EXPECT_EQ(primary.size, static_cast<int64_t>(astray.size() - jpegs[1].bytes.size()));
    EXPECT_FALSE(primary.cut);

    const std::vector<uint8_t> part(file.begin(),
                                    file.end() - static_cast<std::ptrdiff_t>(jpegs[1].bytes.size() / 2));
    const hit_size cut = measure_in(part, {}, u".jpg");
    EXPECT_EQ(cut.size, static_cast<int64_t>(part.size()));
    EXPECT_TRUE(cut.cut);
}

// A video longer than the cap keeps all the cap allows rather than its first box only; a PDF with
// no complete revision keeps the expected size. Both are marked cut.
TEST(FileSizeRules, WhatOutgrowsTheCapKeepsTheCap) {
    constexpr int64_t expected = 65536;
    constexpr int64_t cap = expected * size_cap_factor;
    const std::vector<uint8_t> long_video = bytes_of({{0, text_of(be32(16))},
                                                      {4, "ftypisom"},
                                                      {16, text_of(be32(1))},
                                                      {20, "mdat"},
                                                      {24, std::string("\0\0\0\0\x01\x40\0\0", 8)}});
    const hit_size video = measure_in(long_video, std::vector<uint8_t>(32 << 20, 1), u".mp4", expected);
    EXPECT_EQ(video.size, cap);
    EXPECT_TRUE(video.cut);
    const hit_size pdf =
        measure_in(bytes_of({{0, "%PDF-1.4\n1 0 obj"}}), std::vector<uint8_t>(1 << 20, 1), u".pdf", expected);
    EXPECT_EQ(pdf.size, expected);
    EXPECT_TRUE(pdf.cut);
}

}  // namespace
}  // namespace kvl
