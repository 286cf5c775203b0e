// The home screen and its sheets, light and dark: readable text, and controls that look as
// they behave.

#include "home/CenteredHomeSearchField.h"
#include "home/CoverImageCache.h"
#include "home/HomeSheets.h"
#include "home/HomeStyle.h"
#include "home/HomeView.h"
#include "support/ContrastAudit.h"
#include "support/PaletteTestSupport.h"
#include "workspace/WorkspaceTestSupport.h"
#include "HomeFixture.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionFrame>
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

// An empty shelf says so on one line, and the search field draws no focus ring.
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

    struct Probe : CenteredHomeSearchField {
        using CenteredHomeSearchField::initStyleOption;
    };
    CenteredHomeSearchField* field = view.searchField();
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
    QStyleOptionFrame option;
    (field->*(&Probe::initStyleOption))(&option);
    EXPECT_FALSE(option.state & QStyle::State_HasFocus);
}

// "Merge copies" is white on a fill that keeps it readable, looks disabled when it is, and the
// copies' cards are divided by a hairline.
TEST_F(HomeAppearance, DuplicateSheetIsReadableLightAndDark)
{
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
