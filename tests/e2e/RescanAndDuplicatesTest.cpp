#include "E2EHarness.h"

#include "app/ManualRescanFeedbackOverlay.h"
#include "home/HomeBookGrid.h"
#include "home/HomeSheets.h"
#include "home/HomeView.h"
#include "home/ShelfBooksSidebar.h"
#include "platform/core/BackgroundWork.h"
#include "reader/ReaderSidebar.h"

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QStyleOptionButton>

namespace qf::e2e {
namespace {

using namespace std::chrono_literals;

class RescanAndDuplicates : public E2EApp {
protected:
    bool scanRunning() const
    {
        const auto phase = model().scanReport().phase.kind();
        return phase == ScanPhase::Kind::scanning || phase == ScanPhase::Kind::indexing
               || phase == ScanPhase::Kind::reconciling;
    }

};

// A book put in while the application was closed is there after the next launch; one the
// running application has not noticed (its folder watcher waits) is found by "Rescan Library":
// the overlay, "Added 1 book" once at least 1 s has passed, gone 2 s later; a second rescan says
// the library is up to date. Time is the workspace's manual clock.
TEST_F(RescanAndDuplicates, ManualRescanFeedback)
{
    useManualClock();
    folderQuietPeriod = std::chrono::hours(1);
    launchWithLibrary({{QStringLiteral("Atlas.pdf"), makeBook(2, "Atlas")}});
    ASSERT_EQ(model().libraryBookCount(), 1);
    // A file put in while the application was closed is found by the next launch's refresh.
    const QString libraryFolder = model().access()->libraryDirectory();
    quit();
    writeBytes(libraryFolder + QStringLiteral("/Dunes.pdf"), makeBook(2, "Dunes"));
    launch();
    waitForIdleLibrary();
    ASSERT_EQ(model().libraryBookCount(), 2);
    // One the running application has not noticed yet waits for "Rescan Library".
    writeBytes(libraryFolder + QStringLiteral("/Comets.pdf"), makeBook(3, "Comets"));

    const int pendingBefore = manualClock()->pendingCount();
    trigger({QStringLiteral("Library"), QStringLiteral("Rescan Library")});
    ASSERT_TRUE(model().manualRescanFeedback());
    ASSERT_TRUE(QTest::qWaitFor([this] { return content().overlay()->isVisible(); }, waitLimitMs));
    EXPECT_EQ(content().overlay()->accessibleName(), QStringLiteral("Rescanning library"));
    EXPECT_FALSE(isEnabled({QStringLiteral("Library"), QStringLiteral("Rescan Library")}));
    // The scan has finished when the result is waiting for its second on the clock.
    ASSERT_TRUE(QTest::qWaitFor([&] { return manualClock()->pendingCount() > pendingBefore; }, waitLimitMs));
    qf::waitForBackgroundWork();
    QCoreApplication::processEvents();
    EXPECT_EQ(model().manualRescanFeedback()->kind, WorkspaceViewModel::ManualRescanFeedback::Kind::scanning);
    EXPECT_TRUE(content().overlay()->isVisible());
    manualClock()->advance(999ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(model().manualRescanFeedback()->kind, WorkspaceViewModel::ManualRescanFeedback::Kind::scanning);
    manualClock()->advance(1ms);
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            return model().manualRescanFeedback()
                   && model().manualRescanFeedback()->kind == WorkspaceViewModel::ManualRescanFeedback::Kind::completed;
        },
        waitLimitMs));
    EXPECT_EQ(model().manualRescanFeedback()->addedBooks, 1);
    EXPECT_TRUE(content().overlay()->isVisible());
    EXPECT_EQ(content().overlay()->resultLabel()->text(), QStringLiteral("Added 1 book"));
    EXPECT_EQ(model().libraryBookCount(), 3);
    manualClock()->advance(1999ms);
    QCoreApplication::processEvents();
    EXPECT_TRUE(model().manualRescanFeedback());
    manualClock()->advance(1ms);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !model().manualRescanFeedback(); }, waitLimitMs));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !content().overlay()->isVisible(); }, waitLimitMs));

    trigger({QStringLiteral("Library"), QStringLiteral("Rescan Library")});
    ASSERT_TRUE(QTest::qWaitFor([this] { return content().overlay()->isVisible(); }, waitLimitMs));
    for (int step = 0; step < 2000 && model().manualRescanFeedback()
                       && model().manualRescanFeedback()->kind == WorkspaceViewModel::ManualRescanFeedback::Kind::scanning;
         ++step) {
        QTest::qWait(1);
        manualClock()->advance(1s);
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            return model().manualRescanFeedback()
                   && model().manualRescanFeedback()->kind == WorkspaceViewModel::ManualRescanFeedback::Kind::completed;
        },
        waitLimitMs));
    EXPECT_EQ(content().overlay()->resultLabel()->text(), QStringLiteral("Library is up to date"));
    manualClock()->advance(2s);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !content().overlay()->isVisible(); }, waitLimitMs));
}

// Two byte-identical PDFs: opening one offers the duplicate sheet; merging keeps one book and
// moves the other file into the library's "Trash".
TEST_F(RescanAndDuplicates, DuplicateSheetMergesIntoTrash)
{
    const QByteArray bytes = makeBook(3, "Atlas");
    launchWithLibrary({{QStringLiteral("Atlas.pdf"), bytes}, {QStringLiteral("Atlas copy.pdf"), bytes}});
    ASSERT_EQ(model().libraryBookCount(), 2);
    const QString trash = model().access()->rootURL() + QStringLiteral("/Trash");

    // A copy's content is compared once its file has been read, also when the reader is left at
    // once: the second copy opened meets the first, and the sheet is offered.
    const auto openCopy = [this](const QString& name) {
        std::optional<Book> copy;
        for (const Book& book : model().books())
            if (book.fileName == name)
                copy = book;
        ASSERT_TRUE(copy);
        model().openBook(*copy);
        waitForReadyReader();
    };
    openCopy(QStringLiteral("Atlas.pdf"));
    trigger({QStringLiteral("Library"), QStringLiteral("Show Library")});
    openCopy(QStringLiteral("Atlas copy.pdf"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return presented(ContentView::Presentation::duplicate); }, waitLimitMs));
    auto* sheet = qobject_cast<DuplicateResolutionSheet*>(presented(ContentView::Presentation::duplicate));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    ASSERT_TRUE(QTest::qWaitFor([sheet] { return sheet->canMerge() && sheet->mergeButton()->isEnabled(); }, waitLimitMs));
    sheet->mergeButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !model().duplicateCandidate(); }, waitLimitMs));
    ASSERT_TRUE(QTest::qWaitFor([this] { return model().libraryBookCount() == 1; }, waitLimitMs));
    waitForIdleLibrary();
    const QStringList trashed = QDir(trash).entryList(QDir::Files);
    ASSERT_EQ(trashed.size(), 1) << trashed.join(QLatin1Char(',')).toStdString();
    const QStringList kept = QDir(model().access()->libraryDirectory()).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(trashed.front().endsWith(QLatin1Char('-') + (kept.front() == QStringLiteral("Atlas.pdf")
                                                                 ? QStringLiteral("Atlas copy.pdf")
                                                                 : QStringLiteral("Atlas.pdf"))))
        << trashed.front().toStdString();
    EXPECT_EQ(fileBytes(trash + QLatin1Char('/') + trashed.front()), bytes);
}

// Two copies of a PDF without a title of its own, so each is titled from its file name. The
// sheet comes while the reader shows the copy opened second; the user keeps that copy and takes
// the other's title, shown beside the choice as the library shows it. After "Merge copies" the
// reader's title bar, the reader's book list and the grid show that title.
TEST_F(RescanAndDuplicates, TheKeptCopyShowsTheChosenTitleEverywhere)
{
    test::PdfContent untitled;
    for (int i = 0; i < 3; ++i) {
        test::PageContent page;
        page.texts.push_back(test::TextRun{72, 700, 18, "Untitled page " + QByteArray::number(i + 1)});
        untitled.pages.push_back(page);
    }
    const QByteArray bytes = test::buildPdf(untitled);
    launchWithLibrary({{QStringLiteral("fresh-copy-duplicate.pdf"), bytes}, {QStringLiteral("kept-copy.pdf"), bytes}});
    const QString chosen = QStringLiteral("Fresh Copy Duplicate");
    openBookFromGrid(chosen);
    trigger({QStringLiteral("Library"), QStringLiteral("Show Library")});
    openBookFromGrid(QStringLiteral("Kept Copy"));
    waitForReadyReader();
    const Book kept = *bookTitled(QStringLiteral("Kept Copy"));
    const Book other = *bookTitled(chosen);
    EXPECT_TRUE(window().windowTitle().startsWith(QStringLiteral("Kept Copy \u2014 "))) << window().windowTitle().toStdString();

    ASSERT_TRUE(QTest::qWaitFor([this] { return presented(ContentView::Presentation::duplicate); }, waitLimitMs));
    auto* sheet = qobject_cast<DuplicateResolutionSheet*>(presented(ContentView::Presentation::duplicate));
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitFor([sheet] { return sheet->canMerge() && sheet->mergeButton()->isEnabled(); }, waitLimitMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet, waitLimitMs));
    const auto card = [sheet](const Uuid& id) {
        for (const auto& toggles : sheet->cards())
            if (toggles.bookID == id)
                return toggles;
        ADD_FAILURE() << "no card";
        return sheet->cards().front();
    };
    // A check box with a label takes clicks on its box and label only, not across its width.
    const auto clickBox = [](QCheckBox* box) {
        QStyleOptionButton option;
        option.initFrom(box);
        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        QTest::mouseClick(box, Qt::LeftButton, {}, indicator.center());
    };
    clickBox(card(kept.id).keep);
    clickBox(card(other.id).title);
    ASSERT_EQ(sheet->state().canonicalID, kept.id);
    ASSERT_EQ(sheet->state().titleID, other.id);
    // Beside the choice, the title as the grid shows it (the card's heading shows it too).
    QStringList otherTexts;
    for (QLabel* label : card(other.id).title->parentWidget()->findChildren<QLabel*>())
        otherTexts << label->text();
    EXPECT_EQ(otherTexts.count(chosen), 2) << otherTexts.join(u'|').toStdString();
    EXPECT_FALSE(otherTexts.contains(QStringLiteral("fresh-copy-duplicate")));

    sheet->mergeButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !model().duplicateCandidate(); }, waitLimitMs));
    ASSERT_TRUE(QTest::qWaitFor([this] { return model().libraryBookCount() == 1; }, waitLimitMs));
    waitForIdleLibrary();
    ASSERT_TRUE(model().screen().isReader());
    EXPECT_EQ(model().screen().book()->id, kept.id);
    // The title bar follows the book's row: its merged title, and its page count too.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window().windowTitle() == chosen + QStringLiteral(" \u2014 Page 1 of 3"); }, waitLimitMs))
        << window().windowTitle().toStdString();
    const auto names = [](QWidget* list) {
        QStringList texts;
        QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(list);
        for (int i = 0; rows && i < rows->childCount(); ++i)
            texts << rows->child(i)->text(QAccessible::Name);
        return texts;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return names(reader()->sidebar()->books()->list()) == QStringList{chosen}; },
                                waitLimitMs))
        << names(reader()->sidebar()->books()->list()).join(u'|').toStdString();

    // A display title given while the reader shows the book reaches the title bar too.
    model().setDisplayTitle(*bookTitled(chosen), QStringLiteral("Field Notes"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window().windowTitle().startsWith(QStringLiteral("Field Notes \u2014 ")); }, waitLimitMs))
        << window().windowTitle().toStdString();
    model().setDisplayTitle(*bookTitled(QStringLiteral("Field Notes")), chosen);

    trigger({QStringLiteral("Library"), QStringLiteral("Show Library")});
    auto* home = qobject_cast<HomeView*>(content().screenWidget());
    ASSERT_TRUE(home);
    home->rebuildNow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return names(home->grid()) == QStringList{chosen}; }, waitLimitMs))
        << names(home->grid()).join(u'|').toStdString();
}

}  // namespace
}  // namespace qf::e2e
