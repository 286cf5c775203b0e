// The home screen and its sheets, light and dark: readable text, and controls that look as
// they behave.

#include "home/CenteredHomeSearchField.h"
#include "home/CoverImageCache.h"
#include "home/HomeSheets.h"
#include "home/HomeStyle.h"
#include "home/HomeView.h"
#include "platform/ui/QuirefoldStyle.h"
#include "support/ContrastAudit.h"
#include "support/PaletteTestSupport.h"
#include "workspace/WorkspaceTestSupport.h"
#include "HomeFixture.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QImage>
#include <QScopeGuard>
#include <QStyle>
#include <QTest>

using namespace qf;
using namespace qf::test;

namespace {

class HomeAppearance : public HomeFixture {
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        createLibrary();
        addFile(QStringLiteral("atlas.pdf"), samplePdf(2, "Atlas"));
        addFile(QStringLiteral("borealis.pdf"), samplePdf(3, "Borealis"));
        ws().refresh(false);
        ASSERT_TRUE(waitFor([&] {
            return ws().books().size() == 2 && ws().scanReport().phase.kind() == ScanPhase::Kind::complete;
        }));
        settle();
    }

    CoverImageCache covers;
};

// An empty shelf says so on one line, and the search field draws no focus ring when a click
// gives it the focus (Tab does draw one: see the keyboard scenarios).
TEST_F(HomeAppearance, EmptyShelfMessageKeepsItsLineAndSearchHasNoRing)
{
    ws().createShelf(QStringLiteral("Poetry"), QStringLiteral("book"), QString());
    ASSERT_TRUE(waitFor([&] { return ws().shelves().size() == 1; }));
    ws().selectShelf(ws().shelves()[0].id);
    settle();
    HomeView view(ws(), {}, &covers);
    view.resize(1000, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.rebuildNow();
    QLabel* title = view.emptyState()->titleLabel();
    QLabel* message = view.emptyState()->messageLabel();
    ASSERT_TRUE(title->isVisible());
    EXPECT_EQ(title->text(), QStringLiteral("This Shelf Is Empty"));
    EXPECT_LT(message->height(), 2 * message->fontMetrics().lineSpacing());
    EXPECT_GE(message->width(), message->fontMetrics().horizontalAdvance(message->text()));

    // Focused by a click, the field looks as it does without the focus, but for the insertion
    // point.
    struct Probe : CenteredHomeSearchField {
        using CenteredHomeSearchField::cursorRect;
    };
    CenteredHomeSearchField* field = view.searchField();
    field->clearFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !field->hasFocus(); }));
    const QImage unfocused = field->grab().toImage();
    field->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
    const QImage focused = field->grab().toImage();
    ASSERT_EQ(focused.size(), unfocused.size());
    const qreal ratio = focused.devicePixelRatio();
    const QRect cursor = (field->*(&Probe::cursorRect))().adjusted(-2, -2, 2, 2);
    int changed = 0;
    for (int y = 0; y < focused.height(); ++y)
        for (int x = 0; x < focused.width(); ++x)
            if (!cursor.contains(QPoint(int(x / ratio), int(y / ratio))) && focused.pixel(x, y) != unfocused.pixel(x, y))
                ++changed;
    EXPECT_EQ(changed, 0) << "pixels that the focus changed outside the insertion point";
}

// "Merge copies" is white on a fill that keeps it readable, looks disabled when it is, the
// check boxes, ticked or not, show on the cards, and the copies' cards are divided by a hairline.
TEST_F(HomeAppearance, DuplicateSheetIsReadableLightAndDark)
{
    // The program's style, which draws the check boxes' outlines.
    const QString previousStyle = QApplication::style()->name();
    QApplication::setStyle(new QuirefoldStyle);
    const auto restoreStyle = qScopeGuard([&] { QApplication::setStyle(previousStyle); });
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const ScopedApplicationPalette palette(dark ? darkPalette() : QApplication::palette());
        DuplicateResolutionSheet sheet(
            ws(), DuplicateCandidate::ordered(QStringLiteral("fp"), ws().books()[0].id, ws().books()[1].id), &covers);
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        covers.waitForIdle();
        QCoreApplication::processEvents();
        QPushButton* merge = sheet.mergeButton();
        merge->setEnabled(true);
        ContrastAudit audit;
        audit.auditWindow(&sheet, QStringLiteral("duplicate sheet"));
        EXPECT_TRUE(audit.findings().empty()) << audit.report();
        const QImage enabled = merge->grab().toImage();
        merge->setEnabled(false);
        EXPECT_NE(merge->grab().toImage(), enabled);
        // Dividers are separator hairlines, never the style's frame line in the text colour.
        for (const QFrame* frame : sheet.findChildren<QFrame*>())
            EXPECT_NE(frame->frameShape(), QFrame::HLine) << frame->metaObject()->className();
    }
}

}  // namespace
