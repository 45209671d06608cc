#include "picture_decoding.h"

#include "freeimage_decoding.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QThreadPool>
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

// Qt's image conversions may spread over a thread pool: its one thread is started now, while
// threads can still be made, and kept.
void load_picture_decoders() {
    QImageReader::supportedImageFormats();
    load_freeimage();
    QThreadPool& pool = *QThreadPool::globalInstance();
    pool.setMaxThreadCount(1);
    pool.setExpiryTimeout(-1);
    pool.start([] {});
    pool.waitForDone();
}

namespace {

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
    if (image.width() > static_cast<int>(preview_max_side) ||
        image.height() > static_cast<int>(preview_max_side))
        image =
            image.scaled(preview_max_side, preview_max_side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    image = image.convertToFormat(QImage::Format_RGBA8888);
    reply.status = preview_status::ok;
    reply.width_or_rate = static_cast<uint32_t>(image.width());
    reply.height_or_channels = static_cast<uint32_t>(image.height());
    reply.payload.reserve(static_cast<size_t>(image.width()) * image.height() * 4);
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = image.constScanLine(y);
        reply.payload.insert(reply.payload.end(), line, line + image.width() * 4);
    }
    return reply;
}

}  // namespace kvl::helper
