#include "model/AppIcon.h"
#include "model/AppIconView.h"
#include "model/IconImage.h"
#include "model/ShelfIcon.h"
#include "model/ShelfIconView.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QPalette>
#include <QSet>
#include <QSvgRenderer>

using namespace qf;

namespace {

// One QApplication for the whole test binary (icon rendering and the views need it).
class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (QCoreApplication::instance())
            return;
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "quirefold_model_tests";
        static char* argv[] = {name, nullptr};
        static QApplication* app = new QApplication(argc, argv);
        Q_UNUSED(app);
    }
};

[[maybe_unused]] ::testing::Environment* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// Every icon-set name the catalogues can ask for.
QSet<QString> namesTheCataloguesDraw()
{
    QSet<QString> names;
    for (const QString& name : ShelfIcon::allIconNames())
        names.insert(ShelfIcon::normalizedIconName(name));
    for (const QString& legacy : ShelfIcon::legacyIconNames().keys())
        names.insert(ShelfIcon::normalizedIconName(legacy));
    names.insert(ShelfIcon::normalizedIconName(QStringLiteral("no such icon")));
    for (AppIcon icon : AppIcon::allCases()) {
        names.insert(icon.rawValue());
        if (const auto symbolIcon = SystemSymbols::iconName(icon.systemSymbolName()))
            names.insert(*symbolIcon);
    }
    for (const QString& symbol : SystemSymbols::symbolNames())
        names.insert(*SystemSymbols::iconName(symbol));
    return names;
}

// Counts fully opaque pixels of the colour, and in otherColours those of any other colour
// (edge pixels are left out: premultiplied alpha rounds their colour).
int visiblePixels(const QImage& image)
{
    int count = 0;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            count += qAlpha(argb.pixel(x, y)) > 0 ? 1 : 0;
    return count;
}

int opaquePixelsOfColour(const QImage& image, QColor colour, int* otherColours)
{
    int count = 0;
    *otherColours = 0;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            const QColor pixel = argb.pixelColor(x, y);
            if (pixel.alpha() < 255)
                continue;
            if (pixel.rgb() == colour.rgb())
                ++count;
            else
                ++*otherColours;
        }
    return count;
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
    for (const char16_t* text : {u"home", u"warning", u"House", u"", u"books.vertical"})
        EXPECT_FALSE(AppIcon::fromRawValue(QStringView(text)).has_value());
}

TEST(IconSetTest, EveryNameTheCataloguesDrawIsAResource)
{
    for (const QString& name : namesTheCataloguesDraw()) {
        const auto path = IconSet::resourcePath(name);
        ASSERT_TRUE(path.has_value()) << name.toStdString();
        EXPECT_TRUE(QSvgRenderer(*path).isValid()) << name.toStdString();
    }
    for (AppIcon icon : AppIcon::allCases())
        EXPECT_TRUE(SystemSymbols::image(icon.systemSymbolName()).has_value()) << icon.rawValue().toStdString();
}

TEST(IconSetTest, CompiledIconsAreExactlyTheOnesDrawn)
{
    // Keeps the icon list free of names nothing draws.
    QSet<QString> compiled;
    QDirIterator it(QStringLiteral(":/icons"));
    while (it.hasNext())
        compiled.insert(QFileInfo(it.next()).completeBaseName());
    QSet<QString> drawn;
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
    for (const char16_t* name : {u"", u"no-such-icon", u"Folder", u"../licenses/lucide", u"books.vertical"})
        EXPECT_FALSE(IconSet::image(QStringView(name)).has_value()) << QString::fromUtf16(name).toStdString();
    EXPECT_FALSE(SystemSymbols::iconName(u"gearshape").has_value());
}

TEST(IconSetTest, LicenceShipsWithTheIcons)
{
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

TEST(ShelfIconViewTest, ImageNormalisesTheStoredName)
{
    const std::vector<std::pair<QString, QString>> cases{
        {"books.vertical", ":/icons/library-big.svg"}, {"airplane", ":/icons/plane.svg"},
        {"diamond", ":/icons/diamond.svg"},            {"unknown", ":/icons/folder.svg"},
        {"", ":/icons/folder.svg"},                    {"Folder", ":/icons/folder.svg"},
    };
    for (const auto& [name, path] : cases) {
        const IconImage image = ShelfIconView::image(name, std::nullopt);
        EXPECT_EQ(image.resourcePath(), path) << name.toStdString();
        EXPECT_TRUE(image.isTemplate());
    }
    ShelfIconView view(QStringLiteral("books.vertical"), QStringLiteral("Books"));
    EXPECT_EQ(view.iconName(), QStringLiteral("books.vertical"));
    EXPECT_EQ(view.image().resourcePath(), QStringLiteral(":/icons/library-big.svg"));
    EXPECT_EQ(view.image().accessibilityDescription(), QStringLiteral("Books"));
    EXPECT_TRUE(view.image().isTemplate());
}

TEST(IconImageTest, TemplateRendersInTheTintOnly)
{
    const IconImage image = AppIcon(AppIcon::star).image();
    int others = 0;
    const QImage red = image.render(QSize(48, 48), Qt::red);
    EXPECT_EQ(red.size(), QSize(48, 48));
    EXPECT_GT(opaquePixelsOfColour(red, Qt::red, &others), 50);
    EXPECT_EQ(others, 0);

    IconImage plain = image;
    plain.setTemplate(false);
    EXPECT_EQ(opaquePixelsOfColour(plain.render(QSize(48, 48), Qt::red), Qt::red, &others), 0);
    EXPECT_GT(others, 50);

    EXPECT_EQ(visiblePixels(IconImage().render(QSize(8, 8), Qt::red)), 0);
    EXPECT_TRUE(IconImage().naturalSize().isEmpty());
    EXPECT_TRUE(IconImage().icon().isNull());
}

TEST(IconImageTest, QIconFollowsTheApplicationPalette)
{
    const QPalette original = QApplication::palette();
    QPalette palette = original;
    palette.setColor(QPalette::Active, QPalette::WindowText, QColor(0, 0, 255));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0, 255, 0));
    QApplication::setPalette(palette);

    const QIcon icon = AppIcon(AppIcon::search).image().icon();
    int others = 0;
    EXPECT_GT(opaquePixelsOfColour(icon.pixmap(QSize(32, 32)).toImage(), QColor(0, 0, 255), &others), 20);
    EXPECT_EQ(others, 0);
    EXPECT_GT(opaquePixelsOfColour(icon.pixmap(QSize(32, 32), QIcon::Disabled).toImage(), QColor(0, 255, 0), &others), 20);
    EXPECT_EQ(others, 0);

    palette.setColor(QPalette::Active, QPalette::WindowText, QColor(255, 0, 0));
    QApplication::setPalette(palette);
    EXPECT_GT(opaquePixelsOfColour(icon.pixmap(QSize(32, 32)).toImage(), QColor(255, 0, 0), &others), 20);
    EXPECT_EQ(others, 0);
    QApplication::setPalette(original);
}

TEST(IconImageTest, AspectFitRect)
{
    struct Case {
        QSizeF image;
        QRectF frame;
        QRectF expected;
    };
    const std::vector<Case> cases{
        {{24, 24}, {0, 0, 40, 20}, {10, 0, 20, 20}},
        {{24, 24}, {5, 5, 16, 32}, {5, 13, 16, 16}},
        {{48, 24}, {0, 0, 24, 24}, {0, 6, 24, 12}},
        {{24, 24}, {0, 0, 24, 24}, {0, 0, 24, 24}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(aspectFitRect(c.image, c.frame), c.expected);
    EXPECT_TRUE(aspectFitRect({24, 24}, {0, 0, 0, 10}).isEmpty());
    EXPECT_TRUE(aspectFitRect({}, {0, 0, 10, 10}).isEmpty());
}

TEST(IconViewTest, AccessibilityFollowsTheDescription)
{
    AppIconView decorative(AppIcon::bookmark);
    AppIconView labelled(AppIcon::bookmark, QStringLiteral("Bookmark"));
    ShelfIconView shelf(QStringLiteral("heart"));

    EXPECT_TRUE(decorative.isHiddenFromAccessibility());
    EXPECT_TRUE(shelf.isHiddenFromAccessibility());
    EXPECT_FALSE(labelled.isHiddenFromAccessibility());
    EXPECT_EQ(labelled.icon(), AppIcon::bookmark);

    QAccessibleInterface* hidden = QAccessible::queryAccessibleInterface(&decorative);
    ASSERT_NE(hidden, nullptr);
    EXPECT_TRUE(hidden->state().invisible);
    EXPECT_EQ(hidden->text(QAccessible::Name), QString());
    EXPECT_EQ(hidden->role(), QAccessible::Graphic);

    labelled.show();
    QAccessibleInterface* visible = QAccessible::queryAccessibleInterface(&labelled);
    ASSERT_NE(visible, nullptr);
    EXPECT_FALSE(visible->state().invisible);
    EXPECT_EQ(visible->text(QAccessible::Name), QStringLiteral("Bookmark"));
}

TEST(IconViewTest, DrawsFittedInTheTextColour)
{
    AppIconView view(AppIcon::circlePlus);
    QPalette palette = view.palette();
    palette.setColor(QPalette::WindowText, QColor(200, 0, 100));
    view.setPalette(palette);
    view.resize(120, 40);
    const QImage drawn = view.grab().toImage().convertToFormat(QImage::Format_ARGB32);

    int others = 0;
    EXPECT_GT(opaquePixelsOfColour(drawn, QColor(200, 0, 100), &others), 20);
    EXPECT_EQ(others, 0);
    // Fitted and centred: a 40 × 40 square in the middle; the sides stay empty.
    const QImage left = drawn.copy(0, 0, 40, 40);
    const QImage right = drawn.copy(80, 0, 40, 40);
    EXPECT_GT(visiblePixels(drawn.copy(40, 0, 40, 40)), 20);
    EXPECT_EQ(visiblePixels(left), 0);
    EXPECT_EQ(visiblePixels(right), 0);
}
