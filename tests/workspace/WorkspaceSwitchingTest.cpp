#include "WorkspaceTestSupport.h"

#include "platform/core/BackgroundWork.h"
#include "platform/core/LibraryLock.h"
#include "store/LibraryImporter.h"
#include "support/ForeignLibraryHolder.h"
#include "support/GlobalPoolHeld.h"
#include "workspace/StoreContinuation.h"

#include <QSignalSpy>

#include <optional>

namespace qf {
namespace {

using namespace std::chrono_literals;
using test::samplePdf;
using test::WorkspaceFixture;

// Opening another library while work of the open one is under way: each answer belongs to the
// store it was asked of, and a refused opening leaves the open library working.
class WorkspaceSwitchingTest : public WorkspaceFixture {
protected:
    // A second, empty library beside the first; its identity.
    LibraryID makeOtherLibrary(const QString& folder)
    {
        {
            LibraryStore created{DirectLibraryAccess(folder)};
        }
        return LibraryID(*Uuid::parse(*rawDatabase(folder)->queryText("SELECT value FROM library_meta WHERE key = ?",
                                                                      "libraryID")));
    }

    // A library that a later version of the application has changed: its opening is refused.
    QString makeNewerLibrary()
    {
        const QString folder = tempPath() + "/Newer/Quirefold";
        makeOtherLibrary(folder);
        rawDatabase(folder)->run("INSERT INTO quirefold_migrations (identifier) VALUES ('999_future')");
        return folder;
    }

    std::int64_t storedBooks(const QString& libraryRoot, const QString& fileName) const
    {
        return rawDatabase(libraryRoot)->queryInt64("SELECT COUNT(*) FROM books WHERE fileName = ?", fileName)
            .value_or(0);
    }
};

TEST_F(WorkspaceSwitchingTest, WorkAskedOfTheOldStoreWhileAnotherLibraryOpensStaysWithIt)
{
    createLibrary({{"Atlas.pdf", samplePdf(1, "Atlas")}, {"Birds.pdf", samplePdf(1, "Birds")}});
    const QString other = tempPath() + "/Other/Quirefold";
    const LibraryID otherID = makeOtherLibrary(other);

    // The first library's scans can write only once the other library is in place.
    addFile("Cats.pdf", samplePdf(1, "Cats"));
    const auto lock = rawDatabase();
    lock->execute("BEGIN IMMEDIATE");

    // Whatever shows while the other library is in place is the other library's.
    bool firstShownInOther = false;
    QObject::connect(&ws(), &WorkspaceViewModel::booksChanged, &ws(), [&] {
        if (ws().access() && ws().access()->rootURL() == other)
            firstShownInOther = firstShownInOther || !ws().books().empty();
    });
    QObject::connect(&ws(), &WorkspaceViewModel::libraryIDChanged, &ws(), [&] {
        if (ws().access() && ws().access()->rootURL() == other)
            firstShownInOther = firstShownInOther || (ws().libraryID() && ws().libraryID() != otherID);
    });

    ws().openExistingLibrary(other);
    ASSERT_TRUE(ws().isOpeningLibrary());
    // Meanwhile the old folder watcher fires, and "Rescan Library" and "All Books" are chosen.
    ws().refresh(false);
    ws().refresh(true);
    EXPECT_FALSE(ws().manualRescanFeedback());  // refused while the library opens
    ws().showLibrary();
    ASSERT_TRUE(waitFor([&] { return ws().access() && ws().access()->rootURL() == other; }));

    lock->execute("ROLLBACK");
    // The first library's scan ends in its own database, and its answers land nowhere.
    ASSERT_TRUE(waitFor([&] { return storedBooks(root(), "Cats.pdf") == 1; }));
    ASSERT_TRUE(waitForOpenLibrary());
    settle();
    EXPECT_FALSE(firstShownInOther);
    EXPECT_EQ(ws().libraryID(), otherID);
    EXPECT_TRUE(ws().books().empty());
    EXPECT_EQ(ws().libraryBookCount(), 0);
    EXPECT_FALSE(ws().manualRescanFeedback());
    EXPECT_FALSE(ws().errorMessage());
    EXPECT_TRUE(ws().screen().isHome());
}

// A scan of the open library that ends while another library opens: that library most likely
// replaces it, so the scan's outcome is neither read back nor prepared meanwhile (it would
// slow the opening down); once the other library is in place it is dropped.
TEST_F(WorkspaceSwitchingTest, AScanEndingWhileAnotherLibraryOpensWaitsForTheOpening)
{
    createLibrary({{"Atlas.pdf", samplePdf(1, "Atlas")}});
    const QString other = tempPath() + "/Other/Quirefold";
    const LibraryID otherID = makeOtherLibrary(other);
    // The other library's opening waits for its database, held here (out of write-ahead
    // logging, where an exclusive lock keeps readers out too).
    const auto held = rawDatabase(other);
    held->execute("PRAGMA journal_mode = DELETE");
    held->execute("BEGIN EXCLUSIVE");

    addFile("Birds.pdf", samplePdf(2, "Birds"));
    ws().refresh(false);
    ws().openExistingLibrary(other);
    // The scan stores the new book in the first library while the other one is still opening.
    ASSERT_TRUE(waitFor([&] { return storedBooks(root(), "Birds.pdf") == 1; }));
    settle();
    ASSERT_TRUE(ws().isOpeningLibrary());
    EXPECT_FALSE(book("Birds.pdf"));

    held->execute("ROLLBACK");
    ASSERT_TRUE(waitForOpenLibrary());
    settle();
    EXPECT_EQ(ws().libraryID(), otherID);
    EXPECT_TRUE(ws().books().empty());
    // Nothing of the first library was prepared after the opening began.
    EXPECT_FALSE(rawDatabase()->queryInt64("SELECT pageCount FROM books WHERE fileName = ?", "Birds.pdf"));
}

// At the application's end the stores still held somewhere (a cover in preparation holds the
// store of a library opened before) are closed: no thread of theirs runs on while the process
// is torn down, and releasing them later starts no pool work.
TEST_F(WorkspaceSwitchingTest, StoresStillHeldAtTheApplicationsEndAreClosed)
{
    createLibrary({{"Atlas.pdf", samplePdf(1, "Atlas")}});
    const std::shared_ptr<LibraryStore> first = ws().store();
    const QString other = tempPath() + "/Other/Quirefold";
    makeOtherLibrary(other);
    ws().openExistingLibrary(other);
    ASSERT_TRUE(waitFor([&] { return ws().store() && ws().store() != first; }));
    const std::shared_ptr<LibraryStore> second = ws().store();
    ASSERT_FALSE(first->isClosed());

    closeOpenStores(std::chrono::steady_clock::now() + LibraryStore::closeTimeLimit);
    EXPECT_TRUE(first->isClosed());
    EXPECT_TRUE(second->isClosed());
    EXPECT_TRUE(first->snapshot().isCanceled());
    EXPECT_TRUE(second->snapshot().isCanceled());
}

TEST_F(WorkspaceSwitchingTest, ARefusedOpeningLeavesTheOpenLibrarysWorkRunning)
{
    createLibrary({{"Atlas.pdf", samplePdf(3, "Atlas")}});
    const Book atlas = *book("Atlas.pdf");
    const LibraryID atlasLibrary = *ws().libraryID();
    const QString newer = makeNewerLibrary();
    // A link to a bookmark of Atlas, copied earlier.
    ws().openBook(atlas);
    ws().copyLocalLinkToPage(atlas, 1);
    ASSERT_TRUE(waitFor([&] { return !clipboard_->text.isEmpty(); }));
    const LocalLink link = LocalLink::parse(clipboard_->text);
    ws().showLibrary();
    settle();
    clipboard_->text.clear();

    // Started just before the opening: a manual rescan that finds a new book (to be prepared),
    // a copy of a link to a page, a reload after a write.
    addFile("Birds.pdf", samplePdf(2, "Birds"));
    ws().refresh(true);
    ws().openBook(atlas);
    ws().copyLocalLinkToPage(atlas, 2);
    ws().showLibrary();
    ws().openExistingLibrary(newer);
    // A link that arrives while the library opens waits for its outcome.
    ws().openLocalLink(link);
    EXPECT_EQ(ws().pendingLocalLink(), link);

    ASSERT_TRUE(waitFor([&] { return ws().errorMessage() && !ws().isOpeningLibrary(); }));
    EXPECT_TRUE(ws().errorMessage()->startsWith("This library was last opened by a newer version"));
    EXPECT_EQ(ws().libraryID(), atlasLibrary);

    // The link copied, the rescan's result shown and its new book prepared.
    ASSERT_TRUE(waitFor([&] { return !clipboard_->text.isEmpty(); }));
    ASSERT_TRUE(waitFor([&] { return book("Birds.pdf") && book("Birds.pdf")->pageCount == 2; }, 10000));
    settle();
    clock_->advance(1s);
    ASSERT_TRUE(waitFor([&] { return ws().manualRescanFeedback() == WorkspaceViewModel::ManualRescanFeedback::completed(1); },
                        10000));
    // The waiting link opened Atlas at its bookmark's page, in the library that stayed open.
    EXPECT_FALSE(ws().pendingLocalLink());
    ASSERT_TRUE(waitFor([&] { return ws().screen().isReader(); }, 10000));
    EXPECT_EQ(ws().screen().book()->id, atlas.id);
    EXPECT_EQ(ws().reader()->targetPage(), 1);
}

// A library is open in one program at a time: one held by another program (of another session,
// user or computer) is not opened, and the message names that program; one switched away from
// is let go of once its store has closed. Something else at the lock's path is named for removal.
TEST_F(WorkspaceSwitchingTest, ALibraryOpenInAnotherProgramIsNotOpened)
{
    createLibrary({{"Atlas.pdf", samplePdf(1, "Atlas")}});
    const LibraryID atlasLibrary = *ws().libraryID();
    const QString other = tempPath() + "/Other/Quirefold";
    const LibraryID otherID = makeOtherLibrary(other);
    LibraryLock::Holder elsewhere{QStringLiteral("far-away"), QStringLiteral("0123456789abcdef0123456789abcdef"),
                                  4242, QStringLiteral("reader"), QString()};
    const auto heldByAnother = [&](const QString& library) {
        return !test::ForeignLibraryHolder(library, elsewhere.toNote()).holds();
    };
    EXPECT_TRUE(heldByAnother(root()));

    {
        test::ForeignLibraryHolder holder(other, elsewhere.toNote());
        ASSERT_TRUE(holder.holds());
        ws().openExistingLibrary(other);
        ASSERT_TRUE(waitFor([&] { return ws().errorMessage() && !ws().isOpeningLibrary(); }));
        EXPECT_TRUE(ws().errorMessage()->contains(QStringLiteral("on the computer “far-away” (process 4242)")))
            << ws().errorMessage()->toStdString();
        settle();
        EXPECT_EQ(ws().libraryID(), atlasLibrary);
        EXPECT_EQ(ws().access()->rootURL(), root());
        EXPECT_TRUE(heldByAnother(root())) << "the open library was let go of";
    }
    ws().setErrorMessage(std::nullopt);

    const QString lockPath = LibraryLock::lockPath(other);
    ASSERT_TRUE(QFile::remove(lockPath));
    ASSERT_TRUE(QDir().mkpath(lockPath));
    ws().openExistingLibrary(other);
    ASSERT_TRUE(waitFor([&] { return ws().errorMessage() && !ws().isOpeningLibrary(); }));
    EXPECT_TRUE(ws().errorMessage()->contains(QStringLiteral("Remove “%1”").arg(lockPath)))
        << ws().errorMessage()->toStdString();
    EXPECT_EQ(ws().access()->rootURL(), root());
    ASSERT_TRUE(QDir().rmdir(lockPath));
    ws().setErrorMessage(std::nullopt);

    // Once the other program has gone, the switch takes the new library and lets go of the old.
    ws().openExistingLibrary(other);
    ASSERT_TRUE(waitForOpenLibrary());
    settle();
    EXPECT_EQ(ws().libraryID(), otherID);
    EXPECT_FALSE(ws().errorMessage());
    EXPECT_TRUE(heldByAnother(other));
    EXPECT_TRUE(waitFor([&] { return !heldByAnother(root()); })) << "the library switched away from is still held";
}

TEST_F(WorkspaceSwitchingTest, AnImportBelongsToTheLibraryItWasAddedTo)
{
    createLibrary({{"Atlas.pdf", samplePdf(1, "Atlas")}});
    const QString first = root();
    const QString other = tempPath() + "/Other/Quirefold";
    const LibraryID otherID = makeOtherLibrary(other);
    const QString source = tempPath() + "/Downloads";
    ASSERT_TRUE(QDir().mkpath(source));
    ASSERT_TRUE(test::writeFile(source + "/Birds.pdf", samplePdf(2, "Birds")));

    ws().importBooks({source + "/Birds.pdf"}, ws().access()->libraryDirectory());
    ws().openExistingLibrary(other);
    ASSERT_TRUE(waitForOpenLibrary());
    qf::waitForBackgroundWork();  // the copying has ended
    settle();
    EXPECT_TRUE(QFile::exists(first + "/library/Birds.pdf"));
    EXPECT_EQ(ws().libraryID(), otherID);
    EXPECT_FALSE(ws().lastImportSummary());
    EXPECT_FALSE(ws().importProgress());
    EXPECT_TRUE(ws().books().empty());

    // The next import in this library runs and reports as usual.
    ws().importBooks({source + "/Birds.pdf"}, ws().access()->libraryDirectory());
    ASSERT_TRUE(waitFor([&] { return ws().lastImportSummary().has_value(); }));
    EXPECT_EQ(ws().lastImportSummary()->imported, 1);
    EXPECT_FALSE(ws().importProgress());
}

// The library folder moved away or its database deleted while the application runs: the
// workspace forgets the library at once (the home then offers the library setup), and nothing
// is written into a database nobody will see again.
TEST_F(WorkspaceSwitchingTest, ALibraryThatVanishesWhileOpenIsForgotten)
{
    makeWorkspace(50ms);
    createLibrary({{"Atlas.pdf", samplePdf(3, "Atlas")}});
    ASSERT_TRUE(QFile::remove(root() + "/library.sqlite"));
    // Noticed by the watch on the library root.
    ASSERT_TRUE(waitFor([&] { return !ws().store(); }));
    EXPECT_FALSE(ws().access());
    EXPECT_TRUE(ws().books().empty());
    EXPECT_FALSE(ws().errorMessage());
}

TEST_F(WorkspaceSwitchingTest, AWriteToALibraryMovedAwayGoesWhereItWentAndTheLibraryIsForgotten)
{
    const QString parent = tempPath() + "/Shelf";
    ASSERT_TRUE(QDir().mkpath(parent));
    makeWorkspace();
    ws().createLibrary(parent);
    ASSERT_TRUE(waitForOpenLibrary());
    ASSERT_TRUE(test::writeFile(parent + "/Quirefold/library/Atlas.pdf", samplePdf(3, "Atlas")));
    refreshAndWait();
    ASSERT_TRUE(book("Atlas.pdf"));
    const Book atlas = *book("Atlas.pdf");
    ws().openBook(atlas);

    // The folder that holds the library is moved. The write has the root looked at (off the main
    // thread), and the library is forgotten. The write either went where the library went or was
    // refused, when the watch on the root saw the move first; the moved database stays whole.
    ASSERT_TRUE(QDir(tempPath()).rename("Shelf", "Moved"));
    ws().toggleBookmark(atlas, 2);
    ASSERT_TRUE(waitFor([&] { return !ws().store(); }));
    EXPECT_TRUE(ws().screen().isHome());
    EXPECT_TRUE(ws().books().empty());
    settle();
    const auto written = rawDatabase(tempPath() + "/Moved/Quirefold")->queryInt64("SELECT COUNT(*) FROM page_bookmarks");
    EXPECT_TRUE(written == 0 || written == 1) << written.value_or(-1);
}

// Qt's raster painting splits large fills into jobs on Qt's global pool and waits for them: a
// long job of the program there (on one core, the pool's only thread) holds up every paint of
// the window. The workspace's work takes none of that pool's threads: with its only thread held
// by the test, the lock's take and the library's opening, an import's copy, the look at every
// book's files before their preparation, and the close of a store switched away from (with the
// frees of its library's contents) still end. (Qt's own image work waits for that pool too:
// the covers are made while it is free.)
TEST_F(WorkspaceSwitchingTest, TheWorkspacesLongWorkTakesNoThreadOfQtsGlobalPool)
{
    std::optional<test::GlobalPoolHeld> held;
    held.emplace();
    makeWorkspace();
    ws().createLibrary(tempPath());
    ASSERT_TRUE(waitForOpenLibrary());
    const QString first = root();
    const QString source = tempPath() + "/Downloads";
    ASSERT_TRUE(QDir().mkpath(source));
    ASSERT_TRUE(test::writeFile(source + "/Birds.pdf", samplePdf(2, "Birds")));
    ws().importBooks({source + "/Birds.pdf"}, ws().access()->libraryDirectory());
    ASSERT_TRUE(waitFor([&] { return ws().lastImportSummary().has_value(); }));
    EXPECT_EQ(ws().lastImportSummary()->imported, 1);
    ASSERT_TRUE(waitFor([&] { return ws().books().size() == 1; }));
    EXPECT_TRUE(held->stillHeld());
    held.reset();
    waitForPreparedBooks();

    const QString other = tempPath() + "/Other/Quirefold";
    const LibraryID otherID = makeOtherLibrary(other);
    held.emplace();
    ws().openExistingLibrary(other);
    ASSERT_TRUE(waitForOpenLibrary());
    settle();
    EXPECT_EQ(ws().libraryID(), otherID);
    // The store switched away from has closed and let go of its library.
    LibraryLock::Holder probe{QStringLiteral("probe"), QStringLiteral("0123456789abcdef0123456789abcdef"), 4242,
                              QStringLiteral("reader"), QString()};
    EXPECT_TRUE(waitFor([&] { return test::ForeignLibraryHolder(first, probe.toNote()).holds(); }))
        << "the library switched away from is still held";
    EXPECT_TRUE(held->stillHeld());
}

}  // namespace
}  // namespace qf
