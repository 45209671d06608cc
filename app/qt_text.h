#pragma once

#include <QString>
#include <string>
#include <string_view>

// The core speaks UTF-16 as std::u16string, Qt as QString: the same code units both ways.
namespace kvl::app {

inline QString to_qt(std::u16string_view text) {
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

inline std::u16string from_qt(const QString& text) {
    return text.toStdU16String();
}

}  // namespace kvl::app
