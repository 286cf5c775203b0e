/*
 * Checks the chain from an icon's name to its picture: app icons, shelf icons and system symbols
 * each lead to an icon-set name, which the icon set turns into a resource path, through an alias
 * where there is one. A helper gathers the names these catalogues can produce, and the tests
 * compare them with the compiled resources in both directions, so a missing icon fails as well as
 * a surplus one. The last test covers fitting an image into a frame without distorting it.
 */
#include "model/AppIcon.h"
#include "model/IconImage.h"
#include "model/ShelfIcon.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

using namespace qf;

namespace {

// Every icon-set name the catalogues can ask for.
QSet<QString> namesTheCataloguesDraw()
{
    QSet<QString> names;
    for (const QString& name : ShelfIcon::allIconNames())
        names.insert(ShelfIcon::normalizedIconName(name));
    for (const QString& legacy : ShelfIcon::legacyIconNames().keys())
        names.insert(ShelfIcon::normalizedIconName(legacy));
    // An unknown shelf icon name is normalized to some name as well, and that one must also exist
    // as a resource.
    names.insert(ShelfIcon::normalizedIconName(QStringLiteral("no such icon")));
    for (AppIcon icon : AppIcon::allCases()) {
        names.insert(icon.rawValue());
        if (const auto symbolIcon = SystemSymbols::iconName(icon.systemSymbolName()))
            names.insert(*symbolIcon);
    }
    // The result is dereferenced unchecked, so each name in symbolNames() must have an icon name.
    for (const QString& symbol : SystemSymbols::symbolNames())
        names.insert(*SystemSymbols::iconName(symbol));
    return names;
}

}  // namespace

TEST(AppIconTest, CasesRawValuesAndSymbols)
{
    const auto& cases = AppIcon::allCases();
    ASSERT_EQ(cases.size(), 39u);
    EXPECT_EQ(cases.front(), AppIcon::library);
    EXPECT_EQ(cases.back(), AppIcon::home);
    QSet<QString> raws;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // A case's value is its position in allCases(), so inserting or moving a case shifts the
        // values after it. The raw values do not depend on the position.
        EXPECT_EQ(cases[i].value(), i);
        raws.insert(cases[i].rawValue());
        EXPECT_EQ(AppIcon::fromRawValue(cases[i].rawValue()), cases[i]);
        EXPECT_EQ(cases[i].hash(), qHash(cases[i].rawValue()));
    }
    EXPECT_EQ(raws.size(), 39);

    const std::vector<std::tuple<AppIcon, const char*, const char*>> table{
        {AppIcon::library, "library-big", "books.vertical"},
        {AppIcon::home, "house", "house"},
        {AppIcon::warning, "triangle-alert", "exclamationmark.triangle"},
        {AppIcon::copy, "copy", "doc.on.doc"},
        {AppIcon::textUnderline, "text-underline", "underline"},
        {AppIcon::sliders, "sliders-horizontal", "slider.horizontal.3"},
        {AppIcon::bookPlus, "book-plus", "book.badge.plus"},
    };
    for (const auto& [icon, raw, symbol] : table) {
        EXPECT_EQ(icon.rawValue(), QLatin1String(raw));
        EXPECT_EQ(icon.systemSymbolName(), QLatin1String(symbol));
    }
    EXPECT_EQ(AppIcon::fromRawValue(u"house"), AppIcon::home);
    // Lookup takes exact raw values only. "home" and "warning" are case names whose raw values are
    // "house" and "triangle-alert", "House" differs in letter case, and "books.vertical" is a
    // symbol name.
    for (const char16_t* text : {u"home", u"warning", u"House", u"", u"books.vertical"})
        EXPECT_FALSE(AppIcon::fromRawValue(QStringView(text)).has_value());
}

TEST(IconSetTest, EveryNameTheCataloguesDrawIsAResource)
{
    for (const QString& name : namesTheCataloguesDraw()) {
        const auto path = IconSet::resourcePath(name);
        ASSERT_TRUE(path.has_value()) << name.toStdString();
        EXPECT_TRUE(QFile::exists(*path)) << name.toStdString();
    }
    for (AppIcon icon : AppIcon::allCases())
        EXPECT_TRUE(SystemSymbols::image(icon.systemSymbolName()).has_value()) << icon.rawValue().toStdString();
}

TEST(SystemSymbolsTest, EverySymbolTheScreensNameIsATemplateImage)
{
    // The settings panes, toolbars, menus and about links name these.
    const char16_t* const names[] = {
        u"gearshape", u"circle.lefthalf.filled.inverse", u"books.vertical", u"info.circle", u"chevron.left",
        u"chevron.right", u"chevron.down", u"ellipsis", u"rectangle.grid.3x2", u"minus.magnifyingglass",
        u"1.magnifyingglass", u"plus.magnifyingglass", u"checkmark", u"arrow.down", u"globe",
        u"checkmark.shield", u"heart", u"list.bullet", u"square.grid.2x2", u"highlighter", u"bookmark",
        u"folder.badge.plus", u"slider.horizontal.3", u"folder", u"book.badge.plus", u"arrow.up.right",
        u"exclamationmark.triangle", u"book", u"sidebar.left",
    };
    for (const char16_t* name : names) {
        const std::optional<IconImage> image = SystemSymbols::image(QStringView(name));
        ASSERT_TRUE(image.has_value()) << QString::fromUtf16(name).toStdString();
        EXPECT_TRUE(image->isTemplate()) << QString::fromUtf16(name).toStdString();
        EXPECT_FALSE(image->accessibilityDescription().has_value());
    }
}

TEST(IconSetTest, CompiledIconsAreExactlyTheOnesDrawn)
{
    // Keeps the icon list free of names nothing draws.
    QSet<QString> compiled;
    // Without flags the iterator does not enter subdirectories, so just the entries directly under
    // :/icons are compared.
    QDirIterator it(QStringLiteral(":/icons"));
    while (it.hasNext())
        compiled.insert(QFileInfo(it.next()).completeBaseName());
    QSet<QString> drawn;
    // Names go through resourcePath() before the comparison because an alias has no file of its
    // own: "text-underline" has to count as "underline", or the two sets would differ.
    for (const QString& name : namesTheCataloguesDraw())
        drawn.insert(QFileInfo(*IconSet::resourcePath(name)).completeBaseName());
    EXPECT_EQ(compiled, drawn);
}

TEST(IconSetTest, AliasesAndUnknownNames)
{
    EXPECT_EQ(IconSet::resourcePath(u"text-underline"), QStringLiteral(":/icons/underline.svg"));
    EXPECT_EQ(IconSet::resourcePath(u"folder"), QStringLiteral(":/icons/folder.svg"));
    for (auto it = IconSet::aliases().cbegin(); it != IconSet::aliases().cend(); ++it)
        EXPECT_NE(it.key(), it.value());
    // A name yields an image only if the icon set knows it exactly: letter case matters, a
    // relative path leads nowhere, and a symbol name has to be translated by SystemSymbols first.
    for (const char16_t* name : {u"", u"no-such-icon", u"Folder", u"../licenses/lucide", u"books.vertical"})
        EXPECT_FALSE(IconSet::image(QStringView(name)).has_value()) << QString::fromUtf16(name).toStdString();
    EXPECT_FALSE(SystemSymbols::iconName(u"no.such.symbol").has_value());
    EXPECT_EQ(SystemSymbols::iconName(u"gearshape"), QStringLiteral("settings"));
}

TEST(IconSetTest, LicenceShipsWithTheIcons)
{
    // The path comes from IconSet and is opened as a resource, so the test fails if the licence
    // text is no longer built in.
    QFile licence(IconSet::licenseResourcePath.toString());
    ASSERT_TRUE(licence.open(QIODevice::ReadOnly));
    EXPECT_TRUE(licence.readAll().startsWith("ISC License"));
}

TEST(AppIconTest, ImagesAreTemplatesWithTheirDescription)
{
    for (AppIcon icon : AppIcon::allCases()) {
        const IconImage image = icon.image();
        EXPECT_FALSE(image.isNull());
        EXPECT_TRUE(image.isTemplate());
        EXPECT_FALSE(image.accessibilityDescription().has_value());
    }
    const IconImage bookmark = AppIcon(AppIcon::bookmark).image(QStringLiteral("Bookmark"));
    EXPECT_EQ(bookmark.resourcePath(), QStringLiteral(":/icons/bookmark.svg"));
    EXPECT_EQ(bookmark.accessibilityDescription(), QStringLiteral("Bookmark"));
    EXPECT_EQ(AppIcon(AppIcon::home).image().resourcePath(), QStringLiteral(":/icons/house.svg"));
    EXPECT_EQ(AppIcon(AppIcon::textUnderline).image().resourcePath(), QStringLiteral(":/icons/underline.svg"));
}

TEST(IconImageTest, AspectFitRect)
{
    struct Case {
        QSizeF image;
        QRectF frame;
        QRectF expected;
    };
    // The smaller of the two scale factors wins and the image is centred along the other side. A
    // 24 by 24 image in a 40 by 20 frame becomes 20 by 20 with (40 - 20) / 2 = 10 on the left; in
    // the second row the top is 5 + (32 - 16) / 2 = 13.
    const std::vector<Case> cases{
        {{24, 24}, {0, 0, 40, 20}, {10, 0, 20, 20}},
        {{24, 24}, {5, 5, 16, 32}, {5, 13, 16, 16}},
        {{48, 24}, {0, 0, 24, 24}, {0, 6, 24, 12}},
        {{24, 24}, {0, 0, 24, 24}, {0, 0, 24, 24}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(aspectFitRect(c.image, c.frame), c.expected);
    EXPECT_TRUE(aspectFitRect({24, 24}, {0, 0, 0, 10}).isEmpty());
    // A default QSizeF is -1 by -1, not 0 by 0, so this covers an invalid image size.
    EXPECT_TRUE(aspectFitRect({}, {0, 0, 10, 10}).isEmpty());
}
