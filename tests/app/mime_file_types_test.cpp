#include <gtest/gtest.h>

#include <QDir>
#include <QIcon>
#include <QImage>
#include <QMimeDatabase>
#include <algorithm>
#include <fstream>

#include "core/text.h"
#include "platform/qt/mime_file_types.h"
#include "support/temp_dir.h"
#include "theme_file_types.h"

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

// The window draws a type with the theme's icon of the type, else of its generic type; a type the
// theme has no icon for gets none, so the list keeps its own file picture.
TEST(ThemeFileTypes, DrawsATypeWithTheThemesIconOrItsGenericOne) {
    test::temp_dir themes;
    const std::filesystem::path folder = themes.path() / "kvl-test" / "16x16" / "mimetypes";
    std::filesystem::create_directories(folder);
    std::ofstream(themes.path() / "kvl-test" / "index.theme")
        << "[Icon Theme]\nName=kvl-test\nDirectories=16x16/mimetypes\n\n"
           "[16x16/mimetypes]\nSize=16\nType=Fixed\n";
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::transparent);
    for (int y = 4; y < 12; ++y)
        for (int x = 2; x < 14; ++x) red.setPixel(x, y, qRgb(0xCC, 0x10, 0x20));
    ASSERT_TRUE(red.save(QString::fromStdString((folder / "text-x-generic.png").string())));
    const QStringList saved_paths = QIcon::themeSearchPaths();
    const QString saved_theme = QIcon::themeName();
    QIcon::setThemeSearchPaths({QString::fromStdString(themes.path().string())});
    QIcon::setThemeName(QStringLiteral("kvl-test"));

    app::theme_file_types types;
    const std::optional<icon16> text = types.icon(u".txt");
    const std::optional<icon16> unknown = types.icon(u".no-such-type-kvl");
    QIcon::setThemeName(saved_theme);
    QIcon::setThemeSearchPaths(saved_paths);
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->opaque[8 * 16 + 8]);
    EXPECT_EQ(text->color[8 * 16 + 8], 0xCC1020u);
    EXPECT_FALSE(text->opaque[0]);
    EXPECT_EQ(unknown, std::nullopt);
    EXPECT_EQ(types.description(u".txt"), mime_file_types().description(u".txt"));
}

}  // namespace
}  // namespace kvl::platform
