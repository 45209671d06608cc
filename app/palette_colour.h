#pragma once

#include <QColor>
#include <QPalette>

namespace kvl::app {

// A colour the core asks for (navy commands, grey groups), kept readable on the palette's base: on
// a dark base its lightness is mirrored, so navy turns light blue and dark grey light grey, with
// the same hue.
QColor readable_on(const QColor& colour, const QPalette& palette);

}  // namespace kvl::app
