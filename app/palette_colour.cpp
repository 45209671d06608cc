/*
 * Mirrors a colour's HSL lightness on a dark base, keeping hue, saturation and alpha.
 */
#include "palette_colour.h"

namespace kvl::app {

QColor readable_on(const QColor& colour, const QPalette& palette) {
    if (palette.color(QPalette::Base).lightness() >= 128) return colour;
    const QColor hsl = colour.toHsl();
    return QColor::fromHsl(hsl.hslHue(), hsl.hslSaturation(), 255 - hsl.lightness(), hsl.alpha());
}

}  // namespace kvl::app
