#include "picture_decoding.h"

#include "freeimage_decoding.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <map>
#include <string>

namespace kvl::helper {

namespace {

// Formats with no signature, forced by their extension when the data does not tell.
QByteArray forced_format(const std::string& extension) {
    static const std::map<std::string, QByteArray> forced = {
        {".tga", "tga"}, {".targa", "tga"}, {".mng", "mng"}, {".wbmp", "wbmp"}};
    const auto found = forced.find(extension);
    return found == forced.end() ? QByteArray() : found->second;
}

// A decoder may ask for no more than this for one picture.
constexpr int allocation_limit_mb = 512;

}  // namespace

void load_picture_decoders() {
    QImageReader::supportedImageFormats();
    load_freeimage();
}

namespace {

// Qt converts and scales large pictures on threads, which the sandbox does not let the helper make:
// each output row is converted on its own (one source row, nearest sample), which Qt does in line.
preview_reply rgba_reply(const QImage& image) {
    QSize fitted = image.size();
    if (fitted.width() > int{preview_max_side} || fitted.height() > int{preview_max_side})
        fitted.scale(preview_max_side, preview_max_side, Qt::KeepAspectRatio);
    fitted = fitted.expandedTo({1, 1});
    preview_reply reply{preview_status::ok,
                        static_cast<uint32_t>(fitted.width()),
                        static_cast<uint32_t>(fitted.height()),
                        {}};
    reply.payload.reserve(size_t{reply.width_or_rate} * reply.height_or_channels * 4);
    for (int y = 0; y < fitted.height(); ++y) {
        const int source_y = static_cast<int>(int64_t{y} * image.height() / fitted.height());
        const QImage row = image.copy(0, source_y, image.width(), 1).convertToFormat(QImage::Format_RGBA8888);
        if (row.isNull()) return {preview_status::not_converted, 0, 0, {}};
        const uchar* pixels = row.constScanLine(0);
        for (int x = 0; x < fitted.width(); ++x) {
            const auto* at = pixels + int64_t{x} * image.width() / fitted.width() * 4;
            reply.payload.insert(reply.payload.end(), at, at + 4);
        }
    }
    return reply;
}

QImage read_as(QBuffer& buffer, const QByteArray& format) {
    buffer.seek(0);
    QImageReader reader(&buffer, format);
    reader.setAllocationLimit(allocation_limit_mb);
    return reader.read();
}

}  // namespace

// Qt tells some formats from weak signatures (a TGA can pass for an icon): when the format told
// does not decode, the one the extension forces is tried.
preview_reply decode_picture(const preview_request& request) {
    if (freeimage_takes(request.extension)) return decode_with_freeimage(request);
    preview_reply reply;
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(request.data.data()),
                                               static_cast<qsizetype>(request.data.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray told = QImageReader::imageFormat(&buffer);
    const QByteArray forced = forced_format(request.extension);
    if (told.isEmpty() && forced.isEmpty()) {
        reply.status = preview_status::unrecognised;
        return reply;
    }
    QImage image = read_as(buffer, told.isEmpty() ? forced : told);
    if (image.isNull() && !forced.isEmpty() && forced != told) image = read_as(buffer, forced);
    if (image.isNull()) {
        reply.status = preview_status::failed;
        return reply;
    }
    return rgba_reply(image);
}

}  // namespace kvl::helper
