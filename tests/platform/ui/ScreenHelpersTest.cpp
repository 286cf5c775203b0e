/*
 * Tests the small helpers that screens are built from: text sizes, animation durations, line
 * wrapping, menus built from descriptions, shadows and translucent materials. Most checks compare
 * plain return values; the shadow and material tests also paint into transparent images and read
 * single pixels. The menu update test opens real menus and sends keys, so its steps depend on each
 * other's order. The application font and the animation switch are shared by the whole process,
 * and the tests that change them put them back.
 */
#include "iconviews/IconRendering.h"
#include "platform/ui/Animations.h"
#include "platform/ui/Materials.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/Shadow.h"
#include "platform/ui/TextLines.h"
#include "platform/ui/TextStyle.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTest>
#include <QWidget>

using namespace qf;

namespace {

// The size is set in pixels so that the wrapping checks do not depend on the desktop's font size.
QFont fixedFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    return font;
}

}  // namespace

TEST(TextStyleTest, SizesScaleFromBodyAndNeverGoUnderTen)
{
    // Expected pixel sizes for a body text of 13, 16 and 9 pixels.
    struct Case {
        TextStyle style;
        int at13;
        int at16;
        int at9;
    };
    const std::vector<Case> cases{
        {TextStyle::largeTitle, 26, 32, 18}, {TextStyle::title1, 22, 27, 15},    {TextStyle::title2, 17, 21, 12},
        {TextStyle::title3, 15, 18, 10},     {TextStyle::headline, 13, 16, 10},  {TextStyle::body, 13, 16, 10},
        {TextStyle::callout, 12, 15, 10},    {TextStyle::subheadline, 11, 14, 10}, {TextStyle::footnote, 10, 12, 10},
        {TextStyle::caption1, 10, 12, 10},   {TextStyle::caption2, 10, 12, 10},
    };
    // Guards against a style being added without a row in this table.
    ASSERT_EQ(cases.size(), TextStyles::all.size());
    // Sizes are the value at 13 scaled by body / 13 and rounded, with a floor of 10. For title2 at
    // 16, 17 * 16 / 13 = 20.9 gives 21; for body at 9 the result would be 9, so it becomes 10.
    for (const Case& c : cases) {
        EXPECT_EQ(TextStyles::pixelSize(c.style, 13), c.at13) << int(c.style);
        EXPECT_EQ(TextStyles::pixelSize(c.style, 16), c.at16) << int(c.style);
        EXPECT_EQ(TextStyles::pixelSize(c.style, 9), c.at9) << int(c.style);
    }
    EXPECT_EQ(TextStyles::weight(TextStyle::headline), QFont::DemiBold);
    EXPECT_EQ(TextStyles::weight(TextStyle::body), QFont::Normal);

    QFont base(QStringLiteral("DejaVu Sans"));
    base.setPixelSize(16);
    const QFont title = TextStyles::font(TextStyle::title1, base);
    EXPECT_EQ(title.pixelSize(), 27);
    EXPECT_EQ(title.family(), base.family());
    EXPECT_EQ(TextStyles::font(TextStyle::headline, base).weight(), QFont::DemiBold);

    // From the application font, whatever size the desktop gives it.
    const QFont original = QApplication::font();
    QFont appFont = original;
    appFont.setPixelSize(20);
    QApplication::setFont(appFont);
    EXPECT_EQ(TextStyles::bodyPixelSize(), 20);
    // With no base font given, the application font is the base: 26 * 20 / 13 = 40.
    EXPECT_EQ(TextStyles::font(TextStyle::largeTitle).pixelSize(), 40);
    // The checks above do not end the test when they fail, so this line is still reached and later
    // tests see the original font.
    QApplication::setFont(original);
}

// The switch is global, so the test first requires that it is on and turns it on again before it
// ends.
TEST(AnimationsTest, OneSwitchTurnsEveryDurationToZero)
{
    ASSERT_TRUE(Animations::enabled());
    EXPECT_EQ(Animations::duration(250), 250);
    Animations::setEnabled(false);
    EXPECT_EQ(Animations::duration(250), 0);
    Animations::setEnabled(true);
    EXPECT_EQ(Animations::duration(250), 250);
    EXPECT_EQ(Animations::easing(Animations::Spring::bouncy).type(), QEasingCurve::OutBack);
    EXPECT_EQ(Animations::easing(Animations::Spring::damped).type(), QEasingCurve::OutCubic);
}

TEST(TextLinesTest, WrapsLimitsAndElides)
{
    const QFont font = fixedFont();
    const QFontMetricsF metrics(font);
    // Just wide enough for the first three words; the extra pixel absorbs rounding, and a fourth
    // word cannot fit.
    const qreal width = metrics.horizontalAdvance(QStringLiteral("alpha beta gamma")) + 1;
    const QString text = QStringLiteral("alpha beta gamma delta epsilon zeta eta theta");

    // A limit of 0 means any number of lines.
    const TextLines all = layOutLines(text, font, width, 0);
    EXPECT_FALSE(all.truncated);
    ASSERT_GE(all.lines.size(), 3);
    EXPECT_EQ(all.lines.front(), QStringLiteral("alpha beta gamma"));
    // Wrapping drops only the space at each break, so joining the lines with spaces restores the
    // text.
    EXPECT_EQ(all.lines.join(QLatin1Char(' ')), text);
    EXPECT_DOUBLE_EQ(all.lineHeight, metrics.lineSpacing());
    EXPECT_DOUBLE_EQ(all.size().height(), metrics.lineSpacing() * all.lines.size());

    // The last allowed line takes all the remaining text, from "delta" on, and is then shortened
    // with an ellipsis to fit the width.
    const TextLines two = layOutLines(text, font, width, 2);
    ASSERT_EQ(two.lines.size(), 2);
    EXPECT_TRUE(two.truncated);
    EXPECT_EQ(two.lines[0], QStringLiteral("alpha beta gamma"));
    EXPECT_TRUE(two.lines[1].endsWith(QChar(0x2026))) << two.lines[1].toStdString();
    EXPECT_TRUE(two.lines[1].startsWith(QStringLiteral("delta"))) << two.lines[1].toStdString();
    for (const QString& line : two.lines)
        EXPECT_LE(metrics.horizontalAdvance(line), width);

    // A word longer than the width breaks inside; line breaks start lines; short text is whole.
    const TextLines longWord = layOutLines(QString(60, QLatin1Char('m')), font, 50, 0);
    EXPECT_GT(longWord.lines.size(), 1);
    for (const QString& line : longWord.lines)
        EXPECT_LE(metrics.horizontalAdvance(line), 50);
    EXPECT_EQ(layOutLines(QStringLiteral("one\ntwo"), font, 500, 0).lines, QStringList({"one", "two"}));
    // With one line allowed, the rest of the text goes on that line and its line break turns into
    // a space. It fits in 500 pixels, so nothing counts as truncated.
    const TextLines joined = layOutLines(QStringLiteral("one\ntwo"), font, 500, 1);
    EXPECT_EQ(joined.lines, QStringList({"one two"}));
    EXPECT_FALSE(joined.truncated);
    const TextLines shortText = layOutLines(QStringLiteral("short"), font, 500, 1);
    EXPECT_EQ(shortText.lines, QStringList({"short"}));
    EXPECT_FALSE(shortText.truncated);
    // Empty text and a width of zero both give no lines at all, rather than one empty line.
    EXPECT_TRUE(layOutLines(QString(), font, 100, 2).lines.isEmpty());
    EXPECT_TRUE(layOutLines(text, font, 0, 2).lines.isEmpty());
}

// Covers each field of a description at least once. The asserted sizes come before the indexing,
// so a wrong number of actions stops the test instead of reading past the list.
TEST(MenuItemTest, RendersTheDescriptionIntoAMenu)
{
    int chosen = 0;
    MenuItem open;
    open.title = QStringLiteral("Open “Tom & Jerry”");
    open.symbol = QStringLiteral("book");
    open.shortcut = QKeySequence(QStringLiteral("Ctrl+O"));
    open.action = [&] { ++chosen; };
    open.objectName = QStringLiteral("open");
    MenuItem checkedItem;
    checkedItem.title = QStringLiteral("Grid");
    checkedItem.checked = true;
    MenuItem unchecked;
    unchecked.title = QStringLiteral("List");
    // Set to false, which differs from leaving it unset: this item is checkable but not checked,
    // while "open" is not checkable.
    unchecked.checked = false;
    MenuItem hidden;
    hidden.title = QStringLiteral("Hidden");
    hidden.visible = false;
    MenuItem disabledLeaf;
    disabledLeaf.title = QStringLiteral("Disabled");
    disabledLeaf.enabled = false;

    MenuItem child;
    child.title = QStringLiteral("Shelf A&B");
    child.symbol = QStringLiteral("folder");
    MenuItem submenu;
    submenu.title = QStringLiteral("Add to Shelf");
    // Only the parent is disabled; the children keep their default, to show below that the state
    // reaches them.
    submenu.enabled = false;
    submenu.children = {child, MenuItem::separator(), child};

    QMenu menu;
    populateMenu(&menu, {open, MenuItem::separator(), checkedItem, unchecked, hidden, disabledLeaf, submenu});
    const QList<QAction*> actions = menu.actions();
    // The hidden item and the separator each keep their place, so the indexes below match the
    // order of the descriptions.
    ASSERT_EQ(actions.size(), 7);
    // A single ampersand would mark a shortcut letter in a Qt menu, so it is doubled to be shown
    // as text.
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Open “Tom && Jerry”"));
    EXPECT_EQ(actions[0]->objectName(), QStringLiteral("open"));
    EXPECT_EQ(actions[0]->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    EXPECT_FALSE(actions[0]->icon().isNull());
    EXPECT_FALSE(actions[0]->isCheckable());
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_TRUE(actions[2]->isCheckable());
    EXPECT_TRUE(actions[2]->isChecked());
    EXPECT_TRUE(actions[3]->isCheckable());
    EXPECT_FALSE(actions[3]->isChecked());
    EXPECT_FALSE(actions[4]->isVisible());
    EXPECT_FALSE(actions[5]->isEnabled());
    EXPECT_TRUE(actions[2]->icon().isNull());

    actions[0]->trigger();
    EXPECT_EQ(chosen, 1);
    // A disabled item does not run its action (its shortcut is dead too).
    actions[5]->trigger();
    EXPECT_EQ(chosen, 1);

    QMenu* sub = actions[6]->menu();
    ASSERT_NE(sub, nullptr);
    EXPECT_FALSE(actions[6]->isEnabled());
    ASSERT_EQ(sub->actions().size(), 3);
    // Includes the separator between the two shelves.
    for (QAction* action : sub->actions())
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    EXPECT_EQ(sub->actions()[0]->text(), QStringLiteral("Shelf A&&B"));
    EXPECT_EQ(menuText(QStringLiteral("&&")), QStringLiteral("&&&&"));

    // Rebuilding replaces every item.
    populateMenu(&menu, {checkedItem});
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions()[0]->text(), QStringLiteral("Grid"));
}

// A menu bar's menu is kept up to date while the user has it open: changes that keep its shape
// are made in place (the open submenu and the item under the pointer stay), a change of shape
// waits until the menu has closed; a closed menu takes any change at once.
TEST(MenuItemTest, UpdatingAnOpenMenuKeepsItOpenWhereItWas)
{
    int ran = 0;
    // Builds the same menu with a few variations. Only the number of shelves changes its shape;
    // the label and the enabled and checked states can be updated in place.
    const auto describe = [&ran](const QString& label, bool enabled, bool checked, int shelves) {
        std::vector<MenuItem> shelfItems;
        for (int i = 0; i < shelves; ++i) {
            MenuItem shelf = MenuItem::command(QStringLiteral("Shelf %1").arg(i), [&ran, i] { ran = 100 + i; });
            // Set for each shelf, even when false, so the items are checkable from the start and a
            // later check mark changes only their state.
            shelf.checked = checked && i == 0;
            shelfItems.push_back(shelf);
        }
        return std::vector<MenuItem>{
            MenuItem::command(label, [&ran] { ran = 1; }, enabled),
            MenuItem::separator(),
            MenuItem::submenu(QStringLiteral("Add to Shelf"), shelfItems),
            MenuItem::command(QStringLiteral("Show in File Manager"), [&ran] { ran = 2; }),
        };
    };

    QWidget owner;
    auto* menu = new QMenu(&owner);
    updateMenu(menu, describe(QStringLiteral("Add Bookmark…"), true, false, 2));
    const QList<QAction*> before = menu->actions();
    ASSERT_EQ(before.size(), 4);
    // A guarded pointer, which becomes null if an update deletes the submenu, so the later wait
    // can test it before use.
    QPointer<QMenu> shelves = before[2]->menu();
    ASSERT_TRUE(shelves);

    menu->popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    menu->setActiveAction(before[2]);
    // The right arrow opens the submenu and makes its first item the active one, which the
    // following checks rely on.
    QTest::keyClick(menu, Qt::Key_Right);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shelves->isVisible(); }));
    QAction* shelfZero = shelves->actions().at(0);
    ASSERT_EQ(shelves->activeAction(), shelfZero);

    // The same shape: texts, states and commands change, nothing is replaced or closed.
    updateMenu(menu, describe(QStringLiteral("Edit Bookmark…"), false, true, 2));
    QCoreApplication::processEvents();
    // Compares the action pointers, so replaced items would fail here even with equal texts.
    EXPECT_EQ(menu->actions(), before);
    EXPECT_EQ(before[0]->text(), QStringLiteral("Edit Bookmark…"));
    EXPECT_FALSE(before[0]->isEnabled());
    EXPECT_TRUE(shelfZero->isChecked());
    EXPECT_TRUE(shelves->isVisible());
    EXPECT_EQ(menu->activeAction(), before[2]);
    EXPECT_EQ(shelves->activeAction(), shelfZero);

    // A third shelf changes the open submenu's shape: it keeps its items until it closes.
    updateMenu(menu, describe(QStringLiteral("Edit Bookmark…"), true, true, 3));
    // Gives any postponed work a chance to run, so that a rebuild arriving too early would show in
    // the checks below.
    QCoreApplication::processEvents();
    EXPECT_TRUE(shelves->isVisible());
    EXPECT_EQ(shelves->actions().size(), 2);
    EXPECT_EQ(shelves->activeAction(), shelfZero);
    EXPECT_TRUE(before[0]->isEnabled());  // the parent, same shape, still follows

    // Return chooses the item under the pointer, as it was, and the submenu then catches up.
    QTest::keyClick(shelves, Qt::Key_Return);
    // Shelf 0 sets 100 + 0. The command still runs although a new description is already waiting.
    EXPECT_EQ(ran, 100);
    // The postponed change arrives some time after the submenu closes, hence the wait rather than
    // a direct check.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shelves && shelves->actions().size() == 3; }));
    EXPECT_FALSE(menu->isVisible());

    // Closed, a change of shape rebuilds at once, and the new items run their new commands.
    updateMenu(menu, {MenuItem::command(QStringLiteral("Only"), [&ran] { ran = 7; })});
    ASSERT_EQ(menu->actions().size(), 1);
    // The result must be 7: a leftover command from the old first item would set 1.
    menu->actions()[0]->trigger();
    EXPECT_EQ(ran, 7);
}

TEST(ShadowTest, BlurredAroundTheShapeAndCached)
{
    const ShadowStyle shadow{QPointF(0, 4), 8, 0.5};
    const QPixmap pixmap = shadowPixmap(QSizeF(40, 20), 7, shadow, 1.0);
    // The blur radius of 8 is added on every side: 40 + 16 by 20 + 16. The offset does not enlarge
    // the pixmap; it matters only when the shadow is drawn.
    ASSERT_EQ(pixmap.size(), QSize(56, 36));
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    const int centre = qAlpha(image.pixel(28, 18));
    EXPECT_NEAR(centre, 128, 12);  // the shape's opacity in its middle
    // The shape starts at x = 8, so this pixel lies two pixels outside its left edge.
    EXPECT_GT(qAlpha(image.pixel(6, 18)), 0);          // the blur reaches beyond the shape
    EXPECT_LT(qAlpha(image.pixel(6, 18)), centre / 2);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    // Equal cache keys mean that the second call returned the same pixmap instead of drawing
    // another. The next check asks for a scale of 2 and gets twice the pixels each way.
    EXPECT_EQ(pixmap.cacheKey(), shadowPixmap(QSizeF(40, 20), 7, shadow, 1.0).cacheKey());
    EXPECT_EQ(shadowPixmap(QSizeF(40, 20), 7, shadow, 2.0).size(), QSize(112, 72));
    EXPECT_TRUE(shadowPixmap(QSizeF(), 7, shadow, 1.0).isNull());

    // Drawn with its offset: darker below the shape than above it.
    QImage canvas(100, 100, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    drawShadow(painter, QRectF(30, 40, 40, 20), 7, shadow);
    painter.end();
    // Both rows lie about three pixels from the shape, which spans 40 to 60. Moved down by 4, the
    // shadow spans 44 to 64 before blurring, so row 63 is inside it and row 37 only in its faint
    // upper edge.
    EXPECT_GT(qAlpha(canvas.pixel(50, 63)), qAlpha(canvas.pixel(50, 37)));
}

// A material is the palette's window colour at a fixed opacity, with a thin stroke in a lighter
// tone here because the text colour is white.
TEST(MaterialTest, FillAndInsideStroke)
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(40, 40, 40));
    palette.setColor(QPalette::WindowText, Qt::white);
    const std::vector<std::pair<Material, double>> cases{
        {Material::regular, 0.80}, {Material::thin, 0.65}, {Material::thick, 0.92},
        {Material::bar, 0.85},     {Material::glass, 0.70},
    };
    for (const auto& [material, opacity] : cases) {
        EXPECT_DOUBLE_EQ(materialOpacity(material), opacity);
        EXPECT_EQ(materialFill(palette, material).rgb(), QColor(40, 40, 40).rgb());
        // The tolerance covers alpha held in 8 bits, where one step is about 0.004.
        EXPECT_NEAR(materialFill(palette, material).alphaF(), opacity, 0.005);
    }
    QImage canvas(40, 40, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    QPainterPath shape;
    shape.addRect(QRectF(10, 10, 20, 20));
    paintMaterial(painter, shape, palette, Material::thick);
    painter.end();
    EXPECT_EQ(qAlpha(canvas.pixel(9, 20)), 0);  // nothing outside the shape
    // Column 10 is the first one inside the shape, and (20, 20) is well away from any edge, so it
    // shows the plain fill.
    EXPECT_GT(qRed(canvas.pixel(10, 20)), qRed(canvas.pixel(20, 20)));  // the light stroke inside the edge
    // 0.92 * 255 = 234.6, rounded to 235.
    EXPECT_EQ(canvas.pixelColor(20, 20).alpha(), qRound(0.92 * 255));
}
