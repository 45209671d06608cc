/*
 * Decodes the pictures freeimage_takes accepts. The request's bytes are wrapped as a FreeImage
 * memory stream, and the format is told from the data or else forced by the extension. The loaded
 * bitmap is converted to 32 bits, shrunk to fit preview_max_side and copied top row first into
 * RGBA bytes. Each FreeImage object sits in a unique_ptr whose deleter releases it, so every early
 * return frees what was already made.
 */
#include "freeimage_decoding.h"

#include <FreeImage.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

namespace kvl::helper {

namespace {

struct memory_closer {
    void operator()(FIMEMORY* memory) const { FreeImage_CloseMemory(memory); }
};
struct bitmap_unloader {
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using memory_handle = std::unique_ptr<FIMEMORY, memory_closer>;
using bitmap_handle = std::unique_ptr<FIBITMAP, bitmap_unloader>;

// Formats FreeImage cannot tell from their data, forced by the extension.
FREE_IMAGE_FORMAT forced_format(const std::string& extension) {
    if (extension == ".pcd") return FIF_PCD;
    if (extension == ".cut") return FIF_CUT;
    return FIF_UNKNOWN;
}

// 32-bit BGRA rows, float and 16-bit pictures tone-mapped first, scaled down to fit.
bitmap_handle to_32_bits(FIBITMAP* picture) {
    // Declared outside the branch so a tone-mapped copy lives on through the ConvertTo32Bits call
    // that reads it through picture.
    bitmap_handle standard;
    if (FreeImage_GetImageType(picture) != FIT_BITMAP) {
        // Tone mapping is tried first. When it yields nothing, a linear conversion to a standard
        // type is the fallback, and a null from both becomes not_converted.
        standard.reset(FreeImage_ToneMapping(picture, FITMO_DRAGO03));
        if (!standard) standard.reset(FreeImage_ConvertToStandardType(picture, TRUE));
        if (!standard) return nullptr;
        picture = standard.get();
    }
    bitmap_handle converted(FreeImage_ConvertTo32Bits(picture));
    if (!converted) return nullptr;
    const unsigned width = FreeImage_GetWidth(converted.get());
    const unsigned height = FreeImage_GetHeight(converted.get());
    if (width <= preview_max_side && height <= preview_max_side) return converted;
    // The smaller ratio keeps the aspect: a 4000×1000 picture gets scale preview_max_side/4000, so
    // its width becomes preview_max_side and its height a quarter of that. std::max keeps each
    // side at least one pixel, so a 100000×1 strip stays one row high. A null from Rescale reaches
    // the caller as not_converted.
    const double scale = std::min(double(preview_max_side) / width, double(preview_max_side) / height);
    return bitmap_handle(FreeImage_Rescale(converted.get(), std::max(1, int(width * scale)),
                                           std::max(1, int(height * scale)), FILTER_BILINEAR));
}

preview_reply rgba_reply(FIBITMAP* picture) {
    preview_reply reply{preview_status::ok, FreeImage_GetWidth(picture), FreeImage_GetHeight(picture), {}};
    // Widened to size_t before multiplying, so the product is not taken in 32-bit unsigned.
    reply.payload.reserve(size_t{reply.width_or_rate} * reply.height_or_channels * 4);
    // FreeImage keeps the bottom row first, each pixel blue, green, red, alpha.
    for (unsigned y = 0; y < reply.height_or_channels; ++y) {
        const BYTE* line = FreeImage_GetScanLine(picture, static_cast<int>(reply.height_or_channels - 1 - y));
        for (unsigned x = 0; x < reply.width_or_rate; ++x, line += 4)
            reply.payload.insert(reply.payload.end(), {line[FI_RGBA_RED], line[FI_RGBA_GREEN],
                                                       line[FI_RGBA_BLUE], line[FI_RGBA_ALPHA]});
    }
    return reply;
}

}  // namespace

bool freeimage_takes(const std::string& extension) {
    static constexpr std::array<std::string_view, 12> taken = {
        ".jng", ".koala", ".lbm", ".iff", ".pcd", ".pcx", ".ras", ".psd", ".cut", ".dds", ".hdr", ".sgi"};
    // Compared exactly, so an extension must match the list's lower-case spelling.
    return std::find(taken.begin(), taken.end(), extension) != taken.end();
}

void load_freeimage() {
    FreeImage_Initialise(FALSE);
}

preview_reply decode_with_freeimage(const preview_request& request) {
    // FreeImage reads through a non-const pointer but does not write through it.
    const memory_handle memory(FreeImage_OpenMemory(const_cast<BYTE*>(request.data.data()),
                                                    static_cast<DWORD>(request.data.size())));
    if (!memory) return {preview_status::failed, 0, 0, {}};
    FREE_IMAGE_FORMAT format =
        FreeImage_GetFileTypeFromMemory(memory.get(), static_cast<int>(request.data.size()));
    // Only when the data tells nothing; a file whose data is recognised keeps that format whatever
    // its extension.
    if (format == FIF_UNKNOWN) format = forced_format(request.extension);
    if (format == FIF_UNKNOWN) return {preview_status::unrecognised, 0, 0, {}};
    // Declared after memory, so it is destroyed first: the bitmap is unloaded before the memory
    // stream closes.
    const bitmap_handle picture(FreeImage_LoadFromMemory(format, memory.get(), 0));
    if (!picture) return {preview_status::failed, 0, 0, {}};
    const bitmap_handle converted = to_32_bits(picture.get());
    if (!converted) return {preview_status::not_converted, 0, 0, {}};
    return rgba_reply(converted.get());
}

}  // namespace kvl::helper
