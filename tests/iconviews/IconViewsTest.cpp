/*
 * Checks how symbols are resolved, tinted and painted, by rendering them to images and counting
 * pixels of an expected colour. The expected colour comes from symbolTint for a palette and state;
 * it is compared directly where the image is transparent around the symbol, and blended over the
 * background first where a widget paints one. Minimum counts prove that something was drawn, and
 * zero counts prove that no other colour crept in. The later tests cover stored shelf icon names,
 * accessibility, and how a view fits its symbol.
 */
#include "iconviews/AppIconView.h"
#include "iconviews/IconRendering.h"
#include "iconviews/ShelfIconView.h"
#include "model/AppIcon.h"
#include "model/KitResources.h"
#include "support/PaletteTestSupport.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QListWidget>
#include <QPainter>
#include <QSvgRenderer>
#include <QToolButton>

using namespace qf;

namespace {

// The shared dark palette with a selection text colour no other role has, so that a selected
// symbol's tint cannot be taken for another state's.
QPalette darkPalette()
{
    QPalette palette = test::darkPalette();
    palette.setColor(QPalette::Highlight, QColor(0x30, 0x60, 0xC0));
    palette.setColor(QPalette::HighlightedText, QColor(0xFF, 0xF0, 0x20));
    return palette;
}

// Result of one scan: pixels that show the expected colour, and pixels that are covered just as
// strongly but show another.
struct PixelCount {
    int matching = 0;
    int others = 0;
};

// Looks at the pixels the shapes cover fully (edges are left out: their alpha is partial), and
// counts those that show `tint` and those of any other colour.
PixelCount coveredPixels(const QImage& image, const QColor& tint)
{
    PixelCount count;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            const QColor pixel = argb.pixelColor(x, y);
            // Pixels weaker than the tint are skipped, with 2 steps of slack. A tint at alpha 0.28
            // is about 71 of 255, so pixels from 69 upwards are looked at. On an opaque image this
            // skips nothing, and the background is then counted under `others`.
            if (pixel.alpha() < tint.alpha() - 2)
                continue;
            // The slack absorbs rounding: colours with partial alpha lose precision when they are
            // stored premultiplied and converted back.
            const bool same = std::abs(pixel.red() - tint.red()) <= 3 && std::abs(pixel.green() - tint.green()) <= 3 &&
                              std::abs(pixel.blue() - tint.blue()) <= 3 && std::abs(pixel.alpha() - tint.alpha()) <= 2;
            ++(same ? count.matching : count.others);
        }
    return count;
}

// The same on a widget drawn over a known background: the tint blended over it.
QColor over(const QColor& tint, const QColor& background)
{
    // Plain source-over blending: a channel of 200 at alpha 0.5 over a background of 100 gives
    // 150. The result is opaque, as the pixels of a widget with a painted background are.
    const double a = tint.alphaF();
    return QColor::fromRgbF(static_cast<float>(tint.redF() * a + background.redF() * (1 - a)),
                            static_cast<float>(tint.greenF() * a + background.greenF() * (1 - a)),
                            static_cast<float>(tint.blueF() * a + background.blueF() * (1 - a)));
}

// Counts any pixel with some alpha, faint edges included, whereas coveredPixels leaves those out.
// That makes it fit for proving that an area is empty.
int visiblePixels(const QImage& image)
{
    int count = 0;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            count += qAlpha(argb.pixel(x, y)) > 0 ? 1 : 0;
    return count;
}

}  // namespace

TEST(IconRenderingTest, EverySymbolIsAValidImage)
{
    for (const QString& symbol : SystemSymbols::symbolNames()) {
        const auto image = SystemSymbols::image(symbol);
        // ASSERT rather than EXPECT, because the next lines dereference the optional.
        ASSERT_TRUE(image.has_value()) << symbol.toStdString();
        EXPECT_TRUE(QSvgRenderer(image->resourcePath()).isValid()) << symbol.toStdString();
        // A valid SVG can still draw nothing, so a minimum of visible pixels is required as well.
        EXPECT_GT(visiblePixels(renderIcon(*image, QSize(24, 24), Qt::red)), 10) << symbol.toStdString();
    }
}

TEST(IconRenderingTest, TemplateRendersInTheTintOnly)
{
    const IconImage image = AppIcon(AppIcon::star).image();
    const QImage red = renderIcon(image, QSize(48, 48), Qt::red);
    EXPECT_EQ(red.size(), QSize(48, 48));
    PixelCount count = coveredPixels(red, Qt::red);
    EXPECT_GT(count.matching, 50);
    EXPECT_EQ(count.others, 0);

    IconImage plain = image;
    plain.setTemplate(false);
    count = coveredPixels(renderIcon(plain, QSize(48, 48), Qt::red), QColor(255, 0, 0, 0));
    EXPECT_EQ(count.matching, 0);
    EXPECT_GT(count.others, 50);

    // An image without a resource renders as a fully transparent picture and gives a null icon,
    // not an error.
    EXPECT_EQ(visiblePixels(renderIcon(IconImage(), QSize(8, 8), Qt::red)), 0);
    EXPECT_TRUE(iconFor(IconImage()).isNull());
}

TEST(IconRenderingTest, TintOfEachStateInADarkPalette)
{
    const QPalette palette = darkPalette();
    const QColor primary = symbolTint(palette, SymbolState::normal);
    const QColor disabled = symbolTint(palette, SymbolState::disabled);
    // rgb() leaves the alpha out, so the colour is compared here and the opacity on the next line.
    // Normal and disabled share the colour and differ in opacity alone.
    EXPECT_EQ(primary.rgb(), QColor(0xEE, 0xEE, 0xEE).rgb());
    EXPECT_NEAR(primary.alphaF(), 0.85, 0.005);
    EXPECT_EQ(disabled.rgb(), QColor(0xEE, 0xEE, 0xEE).rgb());
    EXPECT_NEAR(disabled.alphaF(), 0.28, 0.005);
    // The selected tint is the palette's HighlightedText at full opacity, which is why no separate
    // alpha check follows.
    EXPECT_EQ(symbolTint(palette, SymbolState::selected), QColor(0xFF, 0xF0, 0x20));
    // Hovering maps to the normal state, so a symbol does not change colour under the pointer.
    EXPECT_EQ(symbolState(QIcon::Active), SymbolState::normal);
}

TEST(IconRenderingTest, QIconTakesTheTintOfItsModeFromTheApplicationPalette)
{
    // iconFor takes no palette, so the tint has to come from the application palette, which is
    // replaced for this test.
    test::ScopedApplicationPalette dark(darkPalette());
    const QIcon icon = iconFor(AppIcon(AppIcon::search).image());
    const std::vector<std::pair<QIcon::Mode, SymbolState>> modes{
        {QIcon::Normal, SymbolState::normal},
        {QIcon::Active, SymbolState::normal},
        {QIcon::Disabled, SymbolState::disabled},
        {QIcon::Selected, SymbolState::selected},
    };
    for (const auto& [mode, state] : modes) {
        const PixelCount count =
            coveredPixels(icon.pixmap(QSize(32, 32), mode).toImage(), symbolTint(darkPalette(), state));
        EXPECT_GT(count.matching, 20) << mode;
        EXPECT_EQ(count.others, 0) << mode;
    }

    // A palette change shows at the next paint.
    QPalette palette = darkPalette();
    palette.setColor(QPalette::WindowText, QColor(255, 0, 0));
    // The icon made before the change is used again, so a pixmap kept from the old palette would
    // show up as `others`.
    QApplication::setPalette(palette);
    const PixelCount red = coveredPixels(icon.pixmap(QSize(32, 32)).toImage(), symbolTint(palette, SymbolState::normal));
    EXPECT_GT(red.matching, 20);
    EXPECT_EQ(red.others, 0);
}

TEST(IconRenderingTest, SidebarRowsAndButtonsDrawTheirSymbolsInTheStateColour)
{
    // What the settings window does: symbols in a list and on tool buttons, under a dark theme.
    test::ScopedApplicationPalette dark(darkPalette());
    const QPalette palette = darkPalette();
    const QColor base = palette.color(QPalette::Base);

    QListWidget list;
    list.setFrameShape(QFrame::NoFrame);
    list.setIconSize(QSize(24, 24));
    list.resize(200, 80);
    auto* selected = new QListWidgetItem(iconFor(*SystemSymbols::image(u"gearshape")), QStringLiteral("General"), &list);
    new QListWidgetItem(iconFor(*SystemSymbols::image(u"info.circle")), QStringLiteral("About"), &list);
    // Making the row current also selects it, so its icon is painted in the Selected mode.
    list.setCurrentItem(selected);
    list.show();
    // The viewport is grabbed rather than the list, because visualItemRect answers in viewport
    // coordinates and the crops below use them unchanged.
    const QImage drawn = list.viewport()->grab().toImage();
    const QRect selectedRow = list.visualItemRect(selected);
    const QRect plainRow = list.visualItemRect(list.item(1));
    // The 30-pixel strip holds the 24-pixel icon at the left of the row and keeps most of the
    // label out, whose text could otherwise supply matching pixels.
    const QImage selectedIcon = drawn.copy(selectedRow.left(), selectedRow.top(), 30, selectedRow.height());
    const QImage plainIcon = drawn.copy(plainRow.left(), plainRow.top(), 30, plainRow.height());
    // The selected tint is opaque and needs no blending, while the plain row's tint is partly
    // transparent and is blended over Base. The rows have painted backgrounds, so `others` says
    // nothing here and goes unchecked.
    EXPECT_GT(coveredPixels(selectedIcon, palette.color(QPalette::HighlightedText)).matching, 10);
    EXPECT_GT(coveredPixels(plainIcon, over(symbolTint(palette, SymbolState::normal), base)).matching, 10);
    EXPECT_EQ(coveredPixels(plainIcon, Qt::black).matching, 0);

    QToolButton enabledButton;
    QToolButton disabledButton;
    for (QToolButton* button : {&enabledButton, &disabledButton}) {
        // An auto-raised button draws no raised panel while the pointer is away, so the symbol
        // lies on the plain Window colour used for blending below.
        button->setAutoRaise(true);
        button->setIcon(iconFor(*SystemSymbols::image(u"chevron.left")));
        button->setIconSize(QSize(24, 24));
        button->resize(40, 40);
    }
    disabledButton.setEnabled(false);
    const QColor window = palette.color(QPalette::Window);
    const QImage enabledImage = enabledButton.grab().toImage();
    const QImage disabledImage = disabledButton.grab().toImage();
    EXPECT_GT(coveredPixels(enabledImage, over(symbolTint(palette, SymbolState::normal), window)).matching, 5);
    EXPECT_GT(coveredPixels(disabledImage, over(symbolTint(palette, SymbolState::disabled), window)).matching, 5);
    // A disabled symbol must not contain the normal tint anywhere, which a minimum count of the
    // disabled tint alone would not show.
    EXPECT_EQ(coveredPixels(disabledImage, over(symbolTint(palette, SymbolState::normal), window)).matching, 0);
}

TEST(ShelfIconViewTest, ImageNormalisesTheStoredName)
{
    // Known stored names map to their own file; an unknown name and an empty one both end at the
    // folder symbol, so a shelf always gets a picture.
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
    // The view keeps the name as it was stored and resolves it for the image only, so reading
    // iconName gives back what was put in.
    EXPECT_EQ(view.iconName(), QStringLiteral("books.vertical"));
    EXPECT_EQ(view.image().resourcePath(), QStringLiteral(":/icons/library-big.svg"));
    EXPECT_EQ(view.image().accessibilityDescription(), QStringLiteral("Books"));
    EXPECT_TRUE(view.image().isTemplate());
}

TEST(IconViewTest, AccessibilityFollowsTheDescription)
{
    // A view made without a description counts as decoration and is hidden from assistive
    // technology; a description makes it a named graphic.
    AppIconView decorative(AppIcon::bookmark);
    AppIconView labelled(AppIcon::bookmark, QStringLiteral("Bookmark"));
    ShelfIconView shelf(QStringLiteral("heart"));

    EXPECT_TRUE(decorative.isHiddenFromAccessibility());
    EXPECT_TRUE(shelf.isHiddenFromAccessibility());
    EXPECT_FALSE(labelled.isHiddenFromAccessibility());
    EXPECT_EQ(labelled.icon(), AppIcon::bookmark);

    // Qt owns the returned interface, so the test must not delete it.
    QAccessibleInterface* hidden = QAccessible::queryAccessibleInterface(&decorative);
    ASSERT_NE(hidden, nullptr);
    EXPECT_TRUE(hidden->state().invisible);
    EXPECT_EQ(hidden->text(QAccessible::Name), QString());
    EXPECT_EQ(hidden->role(), QAccessible::Graphic);

    // The view has to be shown first, because Qt reports a widget that is not shown as invisible
    // whatever its description says.
    labelled.show();
    QAccessibleInterface* visible = QAccessible::queryAccessibleInterface(&labelled);
    ASSERT_NE(visible, nullptr);
    EXPECT_FALSE(visible->state().invisible);
    EXPECT_EQ(visible->text(QAccessible::Name), QStringLiteral("Bookmark"));
}

TEST(IconViewTest, DrawsFittedInTheTextColourOfItsState)
{
    AppIconView view(AppIcon::circlePlus);
    QPalette palette = darkPalette();
    palette.setColor(QPalette::WindowText, QColor(200, 0, 100));
    view.setPalette(palette);
    view.resize(120, 40);
    QImage drawn = view.grab().toImage();

    const PixelCount count = coveredPixels(drawn, symbolTint(palette, SymbolState::normal));
    EXPECT_GT(count.matching, 20);
    // Zero `others` requires the grab to be transparent around the symbol; a painted background
    // would be counted here.
    EXPECT_EQ(count.others, 0);
    // Fitted and centred: a 40 × 40 square in the middle; the sides stay empty.
    EXPECT_GT(visiblePixels(drawn.copy(40, 0, 40, 40)), 20);
    // The three crops start at x = 0, 40 and 80 and together cover the whole 120-pixel width, so
    // stray drawing at either side is caught.
    EXPECT_EQ(visiblePixels(drawn.copy(0, 0, 40, 40)), 0);
    EXPECT_EQ(visiblePixels(drawn.copy(80, 0, 40, 40)), 0);

    // The same view and palette are drawn again, so the change of tint can come from the enabled
    // state alone.
    view.setEnabled(false);
    drawn = view.grab().toImage();
    const PixelCount disabled = coveredPixels(drawn, symbolTint(palette, SymbolState::disabled));
    EXPECT_GT(disabled.matching, 20);
    EXPECT_EQ(disabled.others, 0);
}
