#include "E2EHarness.h"

#include "app/ManualRescanFeedbackOverlay.h"
#include "home/HomeSheets.h"
#include "platform/core/BackgroundWork.h"

#include <QLabel>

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

}  // namespace
}  // namespace qf::e2e
