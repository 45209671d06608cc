/*
 * Shows a file as a picture when its exact lower-case extension is in the list and both a decoder
 * and a target are bound. The decoder's outcome picks between showing the picture and a status
 * message. Once the file is taken, show answers true in every case, so a picture file that fails
 * to decode is never passed on to the text previewer.
 */
#include "items/preview_image.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace kvl {

bool is_picture_extension(const std::u16string& extension) {
    static constexpr std::array<std::u16string_view, 35> taken = {
        u".jpeg", u".bmp",    u".ico", u".jpg",    u".jif",  u".jpe",   u".jng",  u".koala",  u".lbm",
        u".iff",  u".mng",    u".pbm", u".pbmraw", u".pcd",  u".pcx",   u".pgm",  u".pgmraw", u".png",
        u".ppm",  u".ppmraw", u".ras", u".targa",  u".tiff", u".tif",   u".wbmp", u".psd",    u".cut",
        u".xbm",  u".xpm",    u".dds", u".gif",    u".hdr",  u".faxg3", u".sgi",  u".tga"};
    // The match is exact and case-sensitive: ".JPG" is not taken.
    return std::find(taken.begin(), taken.end(), extension) != taken.end();
}

bool preview_image::show(const std::u16string& name, memory_stream& data) {
    status_text.clear();
    const std::u16string extension = preview_extension(name);
    // Answering false here passes the file on to the next previewer.
    if (!decoder || !target || !is_picture_extension(extension)) return false;
    const platform::decoded_picture picture = decoder->decode(extension, data.bytes());
    switch (picture.result) {
        case platform::decoded_picture::outcome::shown:
            target->show_picture(picture);
            shown = true;
            break;
        case platform::decoded_picture::outcome::unrecognised:
            status_text = u"ZIM does not recognise the file type";
            break;
        case platform::decoded_picture::outcome::failed:
            status_text = u"FreeImage_LoadFromMemory failed";
            break;
        case platform::decoded_picture::outcome::not_converted:
            status_text = u"Can't preview image";
            break;
    }
    // A failed decode still counts as taken; the caller then shows status_text in the caption.
    return true;
}

void preview_image::reset() {
    // The target is hidden even when nothing was shown.
    if (target) target->hide();
    shown = false;
}

}  // namespace kvl
