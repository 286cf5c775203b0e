/*
 * Checks that a settings window keeps its sidebar row, shown pane, title and back and forward
 * buttons in step with one selection. SettingsHistory is tried alone first, with small lambdas
 * playing the window's part, and whole windows are then driven by rows, buttons, mouse clicks and
 * a caller's SelectionBinding. With a binding the caller's value decides: the window reads it,
 * writes through it, and has to follow when the value changes outside or a write is refused. The
 * last tests look at pane placement and icon colours.
 */
#include "platform/desktop/SettingsWindow.h"

#include "platform/ui/AboutView.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QListWidget>
#include <QToolButton>

using namespace qf;
using Direction = SettingsHistory::Direction;

namespace {

// Each builder captures its title by value, so the pane named General holds a label reading
// "General content". Tests can tell from that text which pane is shown.
std::vector<SettingsPane> panes(const QStringList& titles)
{
    std::vector<SettingsPane> result;
    for (const QString& title : titles)
        result.emplace_back(title, QStringLiteral("gearshape"), [title] { return new QLabel(title + " content"); });
    return result;
}

// Gives an empty string both when no pane is shown and when the content isn't a label.
QString shownText(const SettingsWindow& window)
{
    auto* label = qobject_cast<QLabel*>(window.detailContent());
    return label ? label->text() : QString();
}

// Changes the current row from code without a mouse event. Behaviour that depends on where the
// pointer lands needs a real click, as in the test on empty sidebar space.
void click(SettingsWindow& window, int row)
{
    window.sidebar()->setCurrentRow(row);
}

TEST(SettingsHistory, BackAndForwardWalkTheRecordedSelections)
{
    SettingsHistory history;
    QString current = "A";
    // The history must hear of the change while the old id is still known, so current is updated
    // last.
    const auto select = [&](const QString& id) {
        history.selectionDidChange(current, id);
        current = id;
    };
    // navigate() only names the target and leaves the selecting to its caller. The step then
    // passes through selectionDidChange() like any choice, and the history has to tell the two
    // apart so that a step isn't recorded as a new choice.
    const auto step = [&](Direction direction) {
        if (const std::optional<QString> target = history.navigate(direction, current))
            select(*target);
    };
    select("B");
    select("C");
    EXPECT_EQ(history.backStack(), (QStringList{"A", "B"}));
    // From C the target is B. B leaves the back stack, which keeps A, and C goes onto the forward
    // stack.
    step(Direction::back);
    EXPECT_EQ(current, "B");
    EXPECT_EQ(history.forwardStack(), QStringList{"C"});
    step(Direction::back);
    EXPECT_EQ(current, "A");
    EXPECT_TRUE(history.backStack().isEmpty());
    // The end of the list is the nearest step, so going forward from A reaches B first and C after
    // it.
    EXPECT_EQ(history.forwardStack(), (QStringList{"C", "B"}));
    step(Direction::forward);
    EXPECT_EQ(current, "B");
    EXPECT_EQ(history.backStack(), QStringList{"A"});
    EXPECT_EQ(history.forwardStack(), QStringList{"C"});
    // The mark must be gone once the step is complete, so that the next real choice is recorded.
    EXPECT_FALSE(history.isRestoringHistory());

    // A new choice after stepping back records the current id and ends the forward history.
    select("D");
    // The choice was made at B with A behind it, so B joins the back stack and the waiting C is
    // dropped.
    EXPECT_EQ(history.backStack(), (QStringList{"A", "B"}));
    EXPECT_FALSE(history.canGoForward());
    // The same id again records nothing; stepping with an empty stack does nothing.
    select("D");
    EXPECT_EQ(history.backStack(), (QStringList{"A", "B"}));
    // With no target, no selection change follows that could end a restore, so the mark must not
    // be set in the first place.
    EXPECT_EQ(history.navigate(Direction::forward, current), std::nullopt);
    EXPECT_FALSE(history.isRestoringHistory());
}

TEST(SettingsPane, IdDefaultsToTitleAndContentIsBuiltOnce)
{
    int built = 0;
    SettingsPane pane(QStringLiteral("General"), QStringLiteral("gearshape"), [&] {
        ++built;
        return new QLabel;
    });
    // The builder has run before anyone asks for the content, so constructing a pane already
    // creates its widget.
    EXPECT_EQ(built, 1);
    EXPECT_EQ(pane.id(), QStringLiteral("General"));
    // The longer form takes an id of its own as third argument, which keeps the id apart from the
    // visible title.
    SettingsPane named(QStringLiteral("Shelves"), QStringLiteral("books.vertical"), QStringLiteral("shelves"),
                       [] { return new QLabel; });
    EXPECT_EQ(named.id(), QStringLiteral("shelves"));
    EXPECT_EQ(named.title(), QStringLiteral("Shelves"));

    SettingsPane about = SettingsPane::about(AboutInfo{QStringLiteral("Quirefold"), {}, {}, {}}, false);
    EXPECT_EQ(about.id(), QStringLiteral("About"));
    EXPECT_EQ(about.title(), QStringLiteral("About"));
    EXPECT_EQ(about.symbol(), QStringLiteral("info.circle"));
    auto* view = qobject_cast<AboutView*>(about.content());
    ASSERT_NE(view, nullptr);
    // The second argument of about() reaches the view as its appStore() value.
    EXPECT_FALSE(view->appStore());
}

TEST(SettingsWindow, EmptyPaneListShowsNothing)
{
    // Without panes there is no first one to select, so content and title stay empty and both
    // buttons stay off.
    SettingsWindow window({});
    EXPECT_EQ(window.selection(), QString(""));
    EXPECT_EQ(window.detailContent(), nullptr);
    EXPECT_EQ(window.navigationTitle(), QString());
    EXPECT_FALSE(window.backButton()->isEnabled());
    EXPECT_FALSE(window.forwardButton()->isEnabled());
    EXPECT_EQ(window.minimumSize(), QSize(720, 500));
    EXPECT_EQ(window.backButton()->text(), QStringLiteral("Back"));
    EXPECT_EQ(window.forwardButton()->text(), QStringLiteral("Forward"));
}

TEST(SettingsWindow, ClicksAreRecordedAndButtonsWalkThem)
{
    SettingsWindow window(panes({"General", "Appearance", "Shelves", "About"}));
    EXPECT_EQ(window.selection(), QStringLiteral("General"));
    EXPECT_EQ(shownText(window), QStringLiteral("General content"));
    EXPECT_EQ(window.sidebar()->count(), 4);
    EXPECT_EQ(window.sidebar()->item(2)->text(), QStringLiteral("Shelves"));

    // The first pane was selected by the window itself, which left no entry. Its id enters the
    // back stack only now, when the selection moves away from it.
    click(window, 1);
    click(window, 2);
    click(window, 2);  // the row already selected records nothing
    EXPECT_EQ(window.history().backStack(), (QStringList{"General", "Appearance"}));
    EXPECT_EQ(window.navigationTitle(), QStringLiteral("Shelves"));
    EXPECT_TRUE(window.backButton()->isEnabled());
    EXPECT_FALSE(window.forwardButton()->isEnabled());

    // The step back from Shelves has to move the sidebar row as well as the pane, and it makes
    // Shelves the forward target.
    window.backButton()->click();
    EXPECT_EQ(shownText(window), QStringLiteral("Appearance content"));
    EXPECT_EQ(window.sidebar()->currentRow(), 1);
    EXPECT_TRUE(window.forwardButton()->isEnabled());
    window.forwardButton()->click();
    EXPECT_EQ(window.selection(), QStringLiteral("Shelves"));
    window.backButton()->click();

    // The window is at Appearance with Shelves ahead. A new choice here records Appearance behind
    // General and drops the forward entry.
    click(window, 3);
    EXPECT_EQ(window.history().backStack(), (QStringList{"General", "Appearance"}));
    EXPECT_FALSE(window.forwardButton()->isEnabled());
    EXPECT_EQ(shownText(window), QStringLiteral("About content"));
}

// A real click below the last row: the pane stays shown, and so does its row's highlight.
TEST(SettingsWindow, ClickOnEmptySidebarSpaceKeepsTheRowSelected)
{
    SettingsWindow window(panes({"General", "Appearance"}));
    window.resize(760, 520);
    window.show();
    // Item positions are used for the clicks below, so the window has to be shown and laid out
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QListWidget* sidebar = window.sidebar();
    // Item views take mouse events on their viewport, and visualItemRect() uses the viewport's
    // coordinates.
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, sidebar->visualItemRect(sidebar->item(1)).center());
    ASSERT_EQ(window.selection(), QStringLiteral("Appearance"));
    const QPoint empty(sidebar->viewport()->width() / 2, sidebar->viewport()->height() - 5);
    // Guards the test itself: if a row reached this point, the next click would select it and
    // prove nothing about empty space.
    ASSERT_FALSE(sidebar->indexAt(empty).isValid());
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, empty);
    EXPECT_EQ(window.selection(), QStringLiteral("Appearance"));
    EXPECT_EQ(shownText(window), QStringLiteral("Appearance content"));
    // The current row and the highlighted items are separate states in an item view, so the
    // highlight is checked on its own.
    EXPECT_TRUE(sidebar->item(1)->isSelected());
    EXPECT_EQ(sidebar->selectedItems().size(), 1);
}

TEST(SettingsWindow, ExternalSelectionIsShownAndRecordedLikeAClick)
{
    QString selected = QStringLiteral("General");
    int writes = 0;
    // The binding is a pair of functions, one that reads the caller's value and one that writes
    // it. Counting the writes shows when the window changes the value itself.
    SettingsWindow window(panes({"General", "Shelves"}),
                          SettingsWindow::SelectionBinding{[&] { return selected; },
                                                           [&](const QString& id) {
                                                               ++writes;
                                                               selected = id;
                                                           }});
    // A menu command opens the Shelves pane.
    selected = QStringLiteral("Shelves");
    // The value is set first and announced second, because the window reads it during this call.
    // It must not write the same value back, so the count stays at zero.
    window.selectionValueChanged();
    EXPECT_EQ(shownText(window), QStringLiteral("Shelves content"));
    EXPECT_EQ(writes, 0);
    // Back is possible only because the outside change was recorded, and it goes through the
    // binding as exactly one write.
    window.backButton()->click();
    EXPECT_EQ(selected, QStringLiteral("General"));
    EXPECT_EQ(writes, 1);

    click(window, 1);
    EXPECT_EQ(selected, QStringLiteral("Shelves"));

    // A selection that names no pane leaves the detail column empty.
    selected = QStringLiteral("Nowhere");
    window.selectionValueChanged();
    EXPECT_EQ(window.detailContent(), nullptr);
    EXPECT_EQ(window.navigationTitle(), QString());
    // A current row of -1 means that no row is current, so the sidebar doesn't point at a pane
    // that isn't shown.
    EXPECT_EQ(window.sidebar()->currentRow(), -1);
}

TEST(SettingsWindow, OfTwoPanesWithOneIdTheFirstIsShown)
{
    std::vector<SettingsPane> list;
    list.emplace_back(QStringLiteral("First"), QString(), QStringLiteral("same"), [] { return new QLabel("one"); });
    list.emplace_back(QStringLiteral("Second"), QString(), QStringLiteral("same"), [] { return new QLabel("two"); });
    SettingsWindow window(std::move(list));
    EXPECT_EQ(shownText(window), QStringLiteral("one"));
    // Both rows carry the id "same", so the choice changes nothing. The window looks up the first
    // pane with that id and moves the row back to 0, without a history entry.
    click(window, 1);
    EXPECT_EQ(shownText(window), QStringLiteral("one"));
    EXPECT_EQ(window.navigationTitle(), QStringLiteral("First"));
    EXPECT_EQ(window.sidebar()->currentRow(), 0);
    EXPECT_TRUE(window.history().backStack().isEmpty());
}

TEST(SettingsWindow, RowFollowsABindingThatRefusesAnId)
{
    QString selected = QStringLiteral("General");
    SettingsWindow window(panes({"General", "Shelves"}),
                          SettingsWindow::SelectionBinding{[&] { return selected; },
                                                           [&](const QString& id) {
                                                               // This setter silently ignores Shelves and accepts
                                                               // other ids, so a write can leave the value as it
                                                               // was.
                                                               if (id != QStringLiteral("Shelves"))
                                                                   selected = id;
                                                           }});
    // The sidebar has already moved to row 1 when the write is refused. The window has to read the
    // value again, find General, and put the row back without recording a move.
    click(window, 1);
    EXPECT_EQ(selected, QStringLiteral("General"));
    EXPECT_EQ(window.sidebar()->currentRow(), 0);
    EXPECT_EQ(shownText(window), QStringLiteral("General content"));
    EXPECT_TRUE(window.history().backStack().isEmpty());
}

}  // namespace

namespace {

TEST(SettingsWindow, PanesSitAtTheTopLeadingCornerUnlessTheyGrow)
{
    // The argument lists the directions in which the content grows. A growing direction gets no
    // alignment flag, because a layout stretches a widget only where it isn't aligned, and with
    // both directions growing no flag is left.
    EXPECT_EQ(paneContentAlignment({}), Qt::AlignLeading | Qt::AlignTop);
    EXPECT_EQ(paneContentAlignment(Qt::Horizontal), Qt::Alignment(Qt::AlignTop));
    EXPECT_EQ(paneContentAlignment(Qt::Vertical), Qt::Alignment(Qt::AlignLeading));
    EXPECT_EQ(paneContentAlignment(Qt::Horizontal | Qt::Vertical), Qt::Alignment());

    std::vector<SettingsPane> list = panes({"General"});
    list.push_back(SettingsPane::about(AboutInfo{QStringLiteral("Q"), QStringLiteral("t"), {}, {}}, false));
    SettingsWindow window(std::move(list));
    window.resize(SettingsWindow::minimumWidth, SettingsWindow::minimumHeight);
    window.show();
    QWidget* label = window.detailContent();
    ASSERT_NE(label, nullptr);
    const QRect column = label->parentWidget()->rect();
    EXPECT_EQ(label->geometry().topLeft(), column.topLeft());
    EXPECT_EQ(label->size(), label->sizeHint());
    // One line of text is far lower than a quarter of the column, so a label stretched to the full
    // height would fail here.
    EXPECT_LT(label->height(), column.height() / 4);

    // A scrolling form grows to fill the column.
    window.setSelection(QStringLiteral("About"));
    QWidget* about = window.detailContent();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->geometry(), about->parentWidget()->rect());
}

TEST(SettingsWindow, SymbolsAreTintedTemplates)
{
    SettingsWindow window(panes({"General", "Other"}));
    for (int row = 0; row < window.sidebar()->count(); ++row)
        EXPECT_FALSE(window.sidebar()->item(row)->icon().isNull());
    EXPECT_FALSE(window.backButton()->icon().isNull());
    EXPECT_FALSE(window.forwardButton()->icon().isNull());
    // A disabled chevron takes the disabled (tertiary) text colour, an enabled one the primary.
    const QImage disabled = window.backButton()->icon().pixmap(QSize(16, 16), QIcon::Disabled).toImage();
    const QImage normal = window.backButton()->icon().pixmap(QSize(16, 16), QIcon::Normal).toImage();
    // Edge pixels of the glyph are partly transparent. Only the highest alpha in the picture shows
    // the opacity of the colour it was painted with.
    int maxDisabled = 0;
    int maxNormal = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            maxDisabled = std::max(maxDisabled, qAlpha(disabled.pixel(x, y)));
            maxNormal = std::max(maxNormal, qAlpha(normal.pixel(x, y)));
        }
    // The expected values are 217 and 71 of 255, with a margin of 3 for rounding while painting.
    EXPECT_NEAR(maxNormal, qRound(0.85 * 255), 3);
    EXPECT_NEAR(maxDisabled, qRound(0.28 * 255), 3);
}

}  // namespace
