#include <gtest/gtest.h>

#include <QMimeDatabase>
#include <algorithm>

#include "core/text.h"
#include "platform/qt/mime_file_types.h"

namespace kvl::platform {
namespace {

// Types are named by the extension alone, as the database's comment with a capital first letter;
// an extension the database does not know, or none, has no description, so the list shows its
// own "File" texts.
TEST(MimeFileTypes, NamesTypesByTheExtensionAlone) {
    mime_file_types types;
    const QString comment =
        QMimeDatabase().mimeTypeForFile(QStringLiteral("a.txt"), QMimeDatabase::MatchExtension).comment();
    ASSERT_FALSE(comment.isEmpty());
    const std::optional<std::u16string> text = types.description(u".txt");
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->substr(1), comment.toStdU16String().substr(1));
    EXPECT_EQ(text->front(), comment.at(0).toUpper().unicode());
    EXPECT_EQ(types.description(u".TXT"), text);
    EXPECT_EQ(types.description(u".jpg").value_or(u"").empty(), false);
    for (const std::u16string unknown : {u"", u".", u".no-such-type-kvl", u".\u0434\u043e\u043a"}) {
        SCOPED_TRACE(utf16_to_utf8(unknown));
        EXPECT_EQ(types.description(unknown), std::nullopt);
        EXPECT_TRUE(types.icon_names(unknown).empty());
    }
    const std::vector<std::u16string> icons = types.icon_names(u".txt");
    EXPECT_NE(std::find(icons.begin(), icons.end(), u"text-plain"), icons.end());
    EXPECT_NE(std::find(icons.begin(), icons.end(), u"text-x-generic"), icons.end());
    EXPECT_EQ(types.icon(u".txt"), std::nullopt);
}

}  // namespace
}  // namespace kvl::platform
