#include "WorkspaceTestSupport.h"

#include <QSignalSpy>

#include <chrono>
#include <cstdio>

namespace qf {
namespace {

using namespace std::chrono_literals;
using Feedback = WorkspaceViewModel::ManualRescanFeedback;
using test::samplePdf;
using test::WorkspaceFixture;

class WorkspaceRefreshTest : public WorkspaceFixture {
protected:
    // Waits until a manual rescan has done its store work and waits for its minimum time.
    void waitForRescanWork()
    {
        ASSERT_TRUE(waitFor([&] { return clock_->pendingCount() > 0; }));
    }
};

TEST_F(WorkspaceRefreshTest, AManualRescanShowsItsFeedbackForItsTimes)
{
    createLibrary({{"Atlas.pdf", samplePdf(1, "Atlas")}});
    addFile("Birds.pdf", samplePdf(1, "Birds"));
    QSignalSpy reports(&ws(), &WorkspaceViewModel::scanReportChanged);

    ws().refresh(true);
    EXPECT_EQ(ws().manualRescanFeedback(), Feedback::scanning());
    EXPECT_EQ(ws().scanReport().phase.kind(), ScanPhase::Kind::scanning);
    EXPECT_EQ(ws().scanReport().discovered, 0);

    // A second manual request while this one scans is ignored.
    const int reportsBefore = reports.count();
    ws().refresh(true);
    EXPECT_EQ(reports.count(), reportsBefore);

    waitForRescanWork();
    // The library is already up to date; the feedback waits for its one second.
    EXPECT_TRUE(book("Birds.pdf"));
    EXPECT_EQ(ws().manualRescanFeedback(), Feedback::scanning());
    EXPECT_NE(ws().scanReport().phase.kind(), ScanPhase::Kind::complete);  // the store's own complete is held back
    clock_->advance(999ms);
    EXPECT_EQ(ws().manualRescanFeedback(), Feedback::scanning());
    clock_->advance(1ms);
    EXPECT_EQ(ws().manualRescanFeedback(), Feedback::completed(1));
    EXPECT_EQ(ws().scanReport().phase.kind(), ScanPhase::Kind::complete);
    EXPECT_EQ(ws().scanReport().discovered, 2);

    clock_->advance(1999ms);
    EXPECT_EQ(ws().manualRescanFeedback(), Feedback::completed(1));
    clock_->advance(1ms);
    EXPECT_FALSE(ws().manualRescanFeedback());
}

// The store reports every file; the screens get the count at most once a frame, each new phase
// at once, and the final report in full.
TEST_F(WorkspaceRefreshTest, ScanProgressReachesTheScreensAtMostOnceAFrame)
{
    createLibrary({});
    constexpr int files = 400;
    for (int i = 0; i < files; ++i)
        addFile(QStringLiteral("shelf%1/book%2.pdf").arg(i % 8).arg(i), samplePdf(1, "Book"));
    std::vector<std::chrono::steady_clock::time_point> counts;
    std::vector<ScanPhase::Kind> kinds;
    QObject::connect(&ws(), &WorkspaceViewModel::scanReportChanged, &ws(), [&] {
        const ScanPhase::Kind kind = ws().scanReport().phase.kind();
        if (kinds.empty() || kinds.back() != kind)
            kinds.push_back(kind);
        if (kind == ScanPhase::Kind::indexing)
            counts.push_back(std::chrono::steady_clock::now());
    });
    refreshAndWait();
    EXPECT_EQ(ws().scanReport().phase.kind(), ScanPhase::Kind::complete);
    EXPECT_EQ(ws().scanReport().discovered, files);
    EXPECT_EQ(kinds.back(), ScanPhase::Kind::complete);
    // A frame is 16 ms; a timer may fire up to a twentieth early.
    for (std::size_t i = 1; i < counts.size(); ++i)
        EXPECT_GE(counts[i] - counts[i - 1], 15ms) << "report " << i << " of " << counts.size();
    EXPECT_EQ(ws().books().size(), std::size_t(files));
}

TEST_F(WorkspaceRefreshTest, ASecondRescanDuringTheCompletedFeedbackKeepsItsOwnFeedback)
{
    createLibrary({{"Atlas.pdf", samplePdf(1, "Atlas")}});
    ws().refresh(true);
    waitForRescanWork();
    clock_->advance(1s);
    EXPECT_EQ(ws().manualRescanFeedback(), Feedback::completed(0));

    ASSERT_TRUE(QFile::remove(libraryFolder() + "/Atlas.pdf"));
    ws().refresh(true);
    EXPECT_EQ(ws().manualRescanFeedback(), Feedback::scanning());
    clock_->advance(5s);  // the first dismissal was cancelled
    EXPECT_EQ(ws().manualRescanFeedback(), Feedback::scanning());
    waitForRescanWork();
    clock_->advance(1s);
    // A book that went missing does not count negatively.
    EXPECT_EQ(ws().manualRescanFeedback(), Feedback::completed(0));
    ASSERT_EQ(ws().books().size(), 1u);
    EXPECT_EQ(ws().books()[0].availability, BookAvailability::unavailable);

    // Back again: counted as added.
    addFile("Atlas.pdf", samplePdf(1, "Atlas"));
    clock_->advance(2s);
    ws().refresh(true);
    waitForRescanWork();
    clock_->advance(1s);
    EXPECT_EQ(ws().manualRescanFeedback(), Feedback::completed(1));
}

TEST_F(WorkspaceRefreshTest, AFailedManualRescanEndsItsFeedbackSoTheNextOneRuns)
{
    createLibrary({{"Atlas.pdf", samplePdf(1, "Atlas")}});
    rawDatabase()->run("ALTER TABLE page_bookmarks RENAME TO page_bookmarks_away");

    ws().refresh(true);
    ASSERT_TRUE(waitFor([&] { return ws().errorMessage().has_value(); }));
    EXPECT_FALSE(ws().manualRescanFeedback());
    EXPECT_FALSE(ws().isLibraryLoading());
    EXPECT_NE(ws().scanReport().phase.kind(), ScanPhase::Kind::scanning);

    rawDatabase()->run("ALTER TABLE page_bookmarks_away RENAME TO page_bookmarks");
    ws().setErrorMessage(std::nullopt);
    ws().refresh(true);
    EXPECT_EQ(ws().manualRescanFeedback(), Feedback::scanning());
    waitForRescanWork();
    clock_->advance(1s);
    EXPECT_EQ(ws().manualRescanFeedback(), Feedback::completed(0));
    EXPECT_FALSE(ws().errorMessage());
}

TEST_F(WorkspaceRefreshTest, ResultsOfAReplacedLibraryAreDropped)
{
    createLibrary({{"Atlas.pdf", samplePdf(1, "Atlas")}});
    const Uuid oldBook = ws().books().at(0).id;
    const auto oldStore = ws().store();

    // A second, empty library elsewhere.
    const QString other = tempPath() + "/Other";
    QDir().mkpath(other);
    // Until the new store is in place the old library is the open one; after that none of its
    // answers may show.
    bool oldBookShownAfterSwitch = false;
    bool switched = false;
    QObject::connect(&ws(), &WorkspaceViewModel::storeChanged, [&] {
        switched = switched || (ws().store() && ws().store() != oldStore);
    });
    QObject::connect(&ws(), &WorkspaceViewModel::booksChanged, [&] {
        if (switched)
            for (const Book& book : ws().books())
                oldBookShownAfterSwitch = oldBookShownAfterSwitch || book.id == oldBook;
    });

    ws().openBook(ws().books().at(0));
    ws().copyLocalLinkToPage(ws().books().at(0), 1);
    ASSERT_TRUE(waitFor([&] { return !clipboard_->text.isEmpty(); }));
    const LocalLink link = LocalLink::parse(clipboard_->text);
    ws().showLibrary();
    settle();

    ws().refresh(true);
    ws().reloadSnapshot(oldStore);
    ws().openBook(ws().books().at(0));  // looks up a duplicate candidate
    ws().showLibrary();
    ws().openLocalLink(link);  // resolved against the old library's store
    ws().createLibrary(other);
    ASSERT_TRUE(waitFor([&] { return ws().store() && ws().store() != oldStore && !ws().isOpeningLibrary(); }));
    settle();
    clock_->advance(10s);
    settle();
    EXPECT_FALSE(oldBookShownAfterSwitch);
    EXPECT_TRUE(ws().books().empty());
    EXPECT_FALSE(ws().manualRescanFeedback());  // the old rescan shows no completion
    EXPECT_FALSE(ws().errorMessage());
    EXPECT_TRUE(ws().screen().isHome());  // the old library's link opened nothing
}

TEST_F(WorkspaceRefreshTest, AShelfShowsItsBooksWhileTheLibraryIsCountedWhole)
{
    createLibrary({{"Atlas.pdf", samplePdf(1, "Atlas")}, {"Birds.pdf", samplePdf(1, "Birds")}});
    ws().createShelf("Favourites", "star", "");
    ASSERT_TRUE(waitFor([&] { return ws().shelves().size() == 1; }));
    ws().toggleShelfMembership(*book("Birds.pdf"), ws().shelves()[0]);
    ws().selectShelf(ws().shelves()[0].id);
    ASSERT_TRUE(waitFor([&] { return ws().books().size() == 1; }));

    refreshAndWait();
    ASSERT_EQ(ws().books().size(), 1u);
    EXPECT_EQ(ws().books()[0].fileName, "Birds.pdf");
    EXPECT_EQ(ws().libraryBookCount(), 2);
}

TEST_F(WorkspaceRefreshTest, OnlyBooksThatNeedItArePreparedAgain)
{
    createLibrary({{"Atlas.pdf", samplePdf(2, "Atlas")}, {"Birds.pdf", samplePdf(3, "Birds")}});
    ASSERT_TRUE(waitFor([&] { return book("Atlas.pdf")->pageCount && book("Birds.pdf")->pageCount; }));
    settle();
    const QString atlasCover = SafePaths::coverFile(*ws().access(), book("Atlas.pdf")->fingerprint);
    const QString birdsCover = SafePaths::coverFile(*ws().access(), book("Birds.pdf")->fingerprint);
    // Marks on the covers show whether they are written again.
    ASSERT_TRUE(test::writeFile(atlasCover, "kept"));
    ASSERT_TRUE(QFile::remove(birdsCover));

    refreshAndWait();
    ASSERT_TRUE(waitFor([&] { return QFile::exists(birdsCover); }));
    settle();
    EXPECT_EQ(test::fileBytes(atlasCover), "kept");  // an unchanged book with a cover is not read
}

// A cover that runs out of time is drawn once more, alone, once the preparations are done;
// one that runs out of time then too is not read again at every refresh, until its file changes.
TEST_F(WorkspaceRefreshTest, ACoverOutOfTimeIsRetriedOnceThenLeftUntilItsFileChanges)
{
    createLibrary();
    const auto slowCover = [](const QByteArray& tail) {
        test::PdfContent pdf;
        test::PageContent page;
        for (int i = 0; i < 20000; ++i)
            page.rawContent += QByteArray::number(i % 600) + ' ' + QByteArray::number((i / 600) % 790) + " 3 3 re f\n";
        pdf.pages.push_back(std::move(page));
        return test::buildPdf(pdf) + tail;
    };
    ws().store()->setCoverTimeLimitForTesting(std::chrono::milliseconds(1));
    addFile("Slow.pdf", slowCover({}));
    refreshAndWait();
    waitForPreparedBooks();
    // Looked up before it is read: a book missing here fails the test instead of reading nothing.
    ASSERT_TRUE(book("Slow.pdf"));
    const Book prepared = *book("Slow.pdf");
    EXPECT_EQ(prepared.pageCount, 1);
    const QString cover = SafePaths::coverFile(*ws().access(), prepared.fingerprint);
    EXPECT_FALSE(QFile::exists(cover));
    // The workspace has asked for the retry: there is none left to make, whatever the limit.
    ws().store()->setCoverTimeLimitForTesting(std::chrono::milliseconds(60000));
    EXPECT_TRUE(ws().store()->retryTimedOutCovers().result().empty());

    refreshAndWait();
    ASSERT_TRUE(book("Slow.pdf"));
    EXPECT_EQ(book("Slow.pdf")->updatedAt, prepared.updatedAt);  // not read, not written
    EXPECT_FALSE(QFile::exists(cover));

    addFile("Slow.pdf", slowCover("% changed\n"));
    refreshAndWait();
    EXPECT_TRUE(waitFor([&] { return QFile::exists(cover); }));
}

TEST_F(WorkspaceRefreshTest, ImportCopiesWithProgressThenRefreshes)
{
    createLibrary();
    const QString source = tempPath() + "/Source";
    QDir().mkpath(source);
    for (const QString& name : {QStringLiteral("One.pdf"), QStringLiteral("Two.pdf"), QStringLiteral("Three.pdf")})
        ASSERT_TRUE(test::writeFile(source + "/" + name, samplePdf(1, name.toLatin1())));
    ASSERT_TRUE(test::writeFile(source + "/notes.txt", "text"));

    std::vector<std::optional<std::pair<std::int64_t, std::int64_t>>> progress;
    QObject::connect(&ws(), &WorkspaceViewModel::importProgressChanged, [&] {
        const auto& value = ws().importProgress();
        progress.push_back(value ? std::optional(std::pair(value->done, value->total)) : std::nullopt);
    });
    chooser_->filesAnswer = {source};
    ws().addBooks();
    EXPECT_EQ(chooser_->requests.back().prompt, "Add");
    EXPECT_FALSE(ws().lastImportSummary());
    ws().addBooks();  // an import runs: no second panel
    EXPECT_EQ(chooser_->requests.size(), 1u);

    ASSERT_TRUE(waitFor([&] { return ws().books().size() == 3; }));
    using P = std::pair<std::int64_t, std::int64_t>;
    const std::vector<std::optional<P>> expected{P{0, 0}, P{0, 3}, P{1, 3}, P{2, 3}, P{3, 3}, std::nullopt};
    EXPECT_EQ(progress, expected);
    ASSERT_TRUE(ws().lastImportSummary());
    EXPECT_EQ(ws().lastImportSummary()->imported, 3);
    EXPECT_EQ(ws().lastImportSummary()->skippedNonBooks, 1);
}

// Once the library shows books, the add-books card with the summary is gone: files that failed
// are named in a message, each with what to do about it, and the files that are not books with
// them. Leaving out files that are not books is an ordinary skip: alone, it raises no message.
TEST_F(WorkspaceRefreshTest, FilesNotAddedAreNamedWhenTheLibraryShowsBooks)
{
    createLibrary();
    const auto writeBytewise = [](const QByteArray& path, const QByteArray& bytes) {
        FILE* file = std::fopen(path.constData(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), file);
        std::fclose(file);
    };

    // Into an empty library where nothing was added, the summary on its page says it: no message.
    const QString only = tempPath() + "/Only";
    QDir().mkpath(only);
    writeBytewise(QFile::encodeName(only) + "/c-\xfe.pdf", samplePdf(1, "Alone"));
    chooser_->folderAnswer = only;
    ws().addBookFolder();
    ASSERT_TRUE(waitFor([&] { return ws().lastImportSummary().has_value(); }));
    settle();
    EXPECT_EQ(ws().lastImportSummary()->notAdded.size(), 1u);
    EXPECT_FALSE(ws().errorMessage());

    const QString source = tempPath() + "/Papers";
    QDir().mkpath(source);
    ASSERT_TRUE(test::writeFile(source + "/Good.pdf", samplePdf(1, "Good")));
    ASSERT_TRUE(test::writeFile(source + "/notes.txt", "not a book"));
    writeBytewise(QFile::encodeName(source) + "/b-\xff.pdf", samplePdf(1, "Bad"));
    chooser_->folderAnswer = source;
    ws().addBookFolder();
    ASSERT_TRUE(waitFor([&] { return ws().books().size() == 1; }));
    ASSERT_TRUE(ws().lastImportSummary());
    EXPECT_EQ(ws().lastImportSummary()->failed, 1);
    ASSERT_TRUE(ws().errorMessage());
    EXPECT_EQ(*ws().errorMessage(), QStringLiteral("Some of the files you chose were not added to the library.\n\n"
                                                   "“Papers/b-\uFFFD.pdf” was not added. Its name is not valid UTF-8 "
                                                   "text. Rename the file, then add it again.\n\n"
                                                   "“Papers/notes.txt” was not added. It is not a book: only PDFs "
                                                   "and other book formats such as EPUB are added."));

    // A folder of PDFs with a README beside them: the README is skipped, and nothing is said.
    ws().setErrorMessage(std::nullopt);
    const QString more = tempPath() + "/More";
    QDir().mkpath(more);
    ASSERT_TRUE(test::writeFile(more + "/Next.pdf", samplePdf(1, "Next")));
    ASSERT_TRUE(test::writeFile(more + "/Last.pdf", samplePdf(1, "Last")));
    ASSERT_TRUE(test::writeFile(more + "/README", "not a book"));
    chooser_->folderAnswer = more;
    ws().addBookFolder();
    ASSERT_TRUE(waitFor([&] { return ws().books().size() == 3; }));
    ASSERT_TRUE(ws().lastImportSummary());
    EXPECT_EQ(ws().lastImportSummary()->imported, 2);
    EXPECT_EQ(ws().lastImportSummary()->skippedNonBooks, 1);
    settle();
    EXPECT_FALSE(ws().errorMessage()) << ws().errorMessage()->toStdString();

    // Nor when the chosen files hold no book at all: the summary tells of them.
    const QString photos = tempPath() + "/Photos";
    QDir().mkpath(photos);
    ASSERT_TRUE(test::writeFile(photos + "/cover.jpg", "not a book"));
    chooser_->folderAnswer = photos;
    ws().addBookFolder();
    ASSERT_TRUE(waitFor([&] { return ws().lastImportSummary().has_value(); }));
    EXPECT_EQ(ws().lastImportSummary()->skippedNonBooks, 1);
    settle();
    EXPECT_FALSE(ws().errorMessage()) << ws().errorMessage()->toStdString();
}

// Nothing could show the folder (no file manager, no program for folders): a window says so and
// names the folder, for the library's root and for a book's file alike.
TEST_F(WorkspaceRefreshTest, ARevealThatNothingCouldShowSaysSoAndNamesTheFolder)
{
    createLibrary({{"Atlas.pdf", samplePdf(1, "Atlas")}});
    ASSERT_TRUE(waitFor([&] { return ws().books().size() == 1; }));
    ws().revealInFileManager(root());
    EXPECT_FALSE(ws().errorMessage());

    revealer_->failsWithFolder = root();
    ws().revealInFileManager(root());
    ASSERT_TRUE(ws().errorMessage());
    EXPECT_EQ(*ws().errorMessage(), revealFailureMessage(root()));
    EXPECT_TRUE(ws().errorMessage()->endsWith(QDir::toNativeSeparators(root())));

    ws().setErrorMessage(std::nullopt);
    revealer_->failsWithFolder = libraryFolder();
    ws().showInFinder(ws().books().front());
    EXPECT_EQ(ws().errorMessage(), revealFailureMessage(libraryFolder()));
    EXPECT_EQ(revealer_->revealed.back(), libraryFolder() + "/Atlas.pdf");
}

TEST_F(WorkspaceRefreshTest, AFolderCanBeAddedOnItsOwnAndTheLibraryShown)
{
    createLibrary();
    const QString source = tempPath() + "/Folder";
    QDir().mkpath(source + "/Inner");
    ASSERT_TRUE(test::writeFile(source + "/Inner/Deep.pdf", samplePdf(1, "Deep")));
    chooser_->folderAnswer = source;
    ws().addBookFolder();
    ASSERT_EQ(chooser_->requests.size(), 1u);
    EXPECT_EQ(chooser_->requests[0].prompt, "Add");
    ASSERT_TRUE(waitFor([&] { return ws().books().size() == 1; }));
    EXPECT_EQ(ws().lastImportSummary()->imported, 1);
    ws().setLastImportSummary(std::nullopt);
    EXPECT_FALSE(ws().lastImportSummary());

    ws().revealInFileManager(root());
    EXPECT_EQ(revealer_->revealed, std::vector<QString>{root()});
}

}  // namespace
}  // namespace qf
