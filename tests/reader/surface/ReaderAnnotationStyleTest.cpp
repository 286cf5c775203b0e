/*
 * Checks how annotation styles are named, coloured and chosen, from the style values up to the
 * widgets that offer them. A style's string id is the link: it is stored as data on each menu
 * action, parsed back into a choice and turned into the kind and colour that the callbacks report.
 * The control tests drive real mouse clicks and menu actions and record what comes out. Red has a
 * special place throughout, being the colour of underlines and strike-outs but not an entry among
 * the highlight colours.
 */
#include "reader/surface/HighlightTool.h"
#include "reader/surface/ReaderAnnotationStyle.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace qf;

namespace {

using Kind = ReaderAnnotationKind;
using Color = ReaderAnnotationColor;
using Choice = ReaderAnnotationStyleChoice;

// Returns the ids in menu order. A separator is never checked, so it adds nothing to the list.
QStringList checkedIds(QMenu& menu)
{
    QStringList ids;
    for (QAction* action : menu.actions()) {
        if (action->isChecked())
            ids << action->data().toString();
    }
    return ids;
}

}  // namespace

TEST(ReaderAnnotationStyle, IdsParseBackAndNothingElseParses)
{
    QStringList ids;
    for (const Choice& choice : Choice::all()) {
        ids << choice.id();
        EXPECT_EQ(Choice::fromId(choice.id()), choice);
    }
    // The order matters as well as the spelling, since the style menu test addresses its entries
    // by index.
    EXPECT_EQ(ids, (QStringList{u"highlight:yellow"_qs, u"highlight:green"_qs, u"highlight:blue"_qs,
                                u"highlight:pink"_qs, u"highlight:purple"_qs, u"underline"_qs, u"strikeOut"_qs}));
    // Red is absent from all() yet its id still parses, so a red highlight can be represented
    // without being offered.
    EXPECT_EQ(Choice::fromId(u"highlight:red"), Choice::highlight(Color::red));
    // Matching is exact: a change of case, a trailing space, a missing or unknown colour and an
    // empty string are all refused.
    for (const QString& bad : {u"Highlight:yellow"_qs, u"highlight:"_qs, u"highlight:orange"_qs, u"Underline"_qs,
                               u"strikeout"_qs, QString(), u"highlight:yellow "_qs})
        EXPECT_FALSE(Choice::fromId(bad)) << bad.toStdString();
    QStringList titles;
    for (const Choice& choice : Choice::all())
        titles << choice.title();
    EXPECT_EQ(titles, (QStringList{u"Yellow"_qs, u"Green"_qs, u"Blue"_qs, u"Pink"_qs, u"Purple"_qs, u"Underline"_qs,
                                   u"Strikethrough"_qs}));
    EXPECT_EQ(Choice::underline().applied(), std::pair(Kind::underline, Color::red));
    EXPECT_EQ(Choice::highlight(Color::blue).applied(), std::pair(Kind::highlight, Color::blue));
}

TEST(ReaderAnnotationStyle, MarkColoursFollowTheKindAndColour)
{
    EXPECT_NEAR(annotationMarkColor(Kind::highlight, Color::yellow).alphaF(), 0.55, 1e-4);
    EXPECT_NEAR(annotationMarkColor(Kind::highlight, Color::green).alphaF(), 0.45, 1e-4);
    EXPECT_NEAR(annotationMarkColor(Kind::highlight, Color::blue).alphaF(), 0.42, 1e-4);
    EXPECT_FLOAT_EQ(annotationMarkColor(Kind::highlight, Color::red).alphaF(), 1.0f);
    // The colour passed in is ignored for these two kinds; yellow and blue both come out as red.
    EXPECT_EQ(annotationMarkColor(Kind::underline, Color::yellow), annotationColor(Color::red));
    EXPECT_EQ(annotationMarkColor(Kind::strikeOut, Color::blue), annotationColor(Color::red));
    EXPECT_EQ(annotationColor(Color::yellow), QColor(255, 204, 0));
    // At scale 2 the 14-point swatch is 28 pixels wide, so (14, 14) lies at its centre. The
    // transparent corner shows that the shape does not fill its square.
    const QImage swatch = swatchImage(Color::green, 2.0);
    EXPECT_EQ(swatch.size(), QSize(28, 28));
    EXPECT_EQ(swatch.pixelColor(14, 14), annotationColor(Color::green));
    EXPECT_EQ(swatch.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(menuTitle(Color::pink).marker, u"\u25CF  "_qs);
    EXPECT_EQ(menuTitle(Color::pink).title, u"Pink"_qs);
}

TEST(ReaderAnnotationStyle, TheStyleMenuChecksTheCurrentStyleAndSelectsOnlyOnCheck)
{
    struct Case {
        Kind kind;
        Color color;
        QStringList checked;
    };
    // A red highlight checks nothing because the menu has no red entry. The eight actions are five
    // colours at 0 to 4, the separator at 5, then underline and strike-out.
    for (const Case& c : {Case{Kind::underline, Color::yellow, {u"underline"_qs}},
                          Case{Kind::highlight, Color::red, {}},
                          Case{Kind::highlight, Color::pink, {u"highlight:pink"_qs}}}) {
        QMenu menu;
        populateStyleMenu(&menu, c.kind, c.color, {});
        EXPECT_EQ(checkedIds(menu), c.checked);
        ASSERT_EQ(menu.actions().size(), 8);
        EXPECT_TRUE(menu.actions()[5]->isSeparator());
    }
    QMenu menu;
    std::vector<QString> selected;
    populateStyleMenu(&menu, Kind::highlight, Color::yellow,
                      [&](const Choice& choice) { selected.push_back(choice.id()); });
    menu.actions()[0]->trigger();  // the checked yellow: unchecking calls nothing
    menu.actions()[6]->trigger();
    EXPECT_EQ(selected, std::vector<QString>{u"underline"_qs});
}

TEST(HighlightToolControl, SegmentsSwitchMarkupModeAndPickAStyle)
{
    HighlightToolControl control;
    // The control needs its preferred size and a shown layout before the positions below mean
    // anything.
    control.resize(control.sizeHint());
    control.show();
    std::vector<bool> modes;
    std::vector<std::pair<Kind, Color>> styles;
    std::vector<std::pair<Kind, Color>> applied;
    control.onHighlightModeChange = [&](bool on) { modes.push_back(on); };
    control.onStyleChange = [&](Kind k, Color c) { styles.emplace_back(k, c); };
    control.onApplySelection = [&](Kind k, Color c) { applied.emplace_back(k, c); };

    EXPECT_EQ(control.width(), 67);
    // The boundary lies at x 38: from there to the right edge at 66 is the style segment, and x 37
    // still belongs to the mode segment.
    EXPECT_EQ(control.segmentAt(67 - 29), 1);
    EXPECT_EQ(control.segmentAt(67 - 30), 0);
    EXPECT_EQ(control.childAt(QPoint(67 - 29, 5)), control.styleButton());
    EXPECT_EQ(control.childAt(QPoint(67 - 30, 5)), control.modeButton());

    QTest::mouseClick(control.modeButton(), Qt::LeftButton);
    QTest::mouseClick(control.modeButton(), Qt::LeftButton);
    EXPECT_EQ(modes, (std::vector<bool>{true, false}));
    control.setState(Kind::highlight, Color::green, true);
    EXPECT_TRUE(control.modeButton()->isChecked());

    auto menu = control.styleMenu();
    EXPECT_EQ(menu->title(), u"Highlight Style"_qs);
    EXPECT_EQ(checkedIds(*menu), QStringList{u"highlight:green"_qs});
    // Actions carry their style id as object name too, which lets one be found without relying on
    // its index.
    menu->findChild<QAction*>(u"underline"_qs)->trigger();
    EXPECT_EQ(styles, (std::vector<std::pair<Kind, Color>>{{Kind::underline, Color::red}}));
    // One pick calls both callbacks with the same pair, so the new default and the current
    // selection cannot disagree.
    EXPECT_EQ(applied, styles);
    // An id that does not parse is dropped before it reaches a callback.
    control.selectStyle(u"nonsense"_qs);
    EXPECT_EQ(applied.size(), 1u);

    // The chevron pops the menu up (never exec) below the control, 28 points from its right edge.
    QTest::mouseClick(control.styleButton(), Qt::LeftButton);
    QMenu* popup = nullptr;
    // The control hands out no pointer to its pop-up, so it is looked up among the top-level
    // widgets; the visibility test skips menus that are not open.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* menu = qobject_cast<QMenu*>(widget); menu && menu->isVisible())
            popup = menu;
    }
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->title(), u"Highlight Style"_qs);
    EXPECT_EQ(popup->pos(), control.mapToGlobal(QPoint(control.width() - 28, control.height() + 4)));
    // The earlier pick has replaced the green set through setState, so a newly opened menu shows
    // underline.
    EXPECT_EQ(checkedIds(*popup), QStringList{u"underline"_qs});
    popup->close();
}

TEST(HighlightNotePreview, ShowsAtMostEightLinesWithinItsWidthLimits)
{
    QStringList twenty;
    for (int i = 0; i < 20; ++i)
        twenty << u"Line %1"_qs.arg(i + 1);
    HighlightNotePreview longNote(twenty.join(u'\n'));
    ASSERT_EQ(longNote.visibleLines().size(), 8);
    EXPECT_TRUE(longNote.visibleLines().back().endsWith(QChar(0x2026)));
    EXPECT_TRUE(longNote.visibleLines().front().startsWith(u"Line 1"_qs));

    HighlightNotePreview word(u"Hi"_qs);
    EXPECT_EQ(word.visibleLines(), QStringList{u"Hi"_qs});
    EXPECT_GE(word.sizeHint().width(), 80);
    // A run of 400 letters has no space to wrap at, which makes it the hard case for the width
    // limit.
    HighlightNotePreview wide(QString(400, u'w'));
    EXPECT_LE(wide.sizeHint().width(), 280);
}
