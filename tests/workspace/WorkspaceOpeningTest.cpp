#include "WorkspaceTestSupport.h"

#include "workspace/LibraryLocationSelection.h"

#include <QPromise>
#include <QSignalSpy>

namespace qf {
namespace {

using test::samplePdf;
using test::WorkspaceFixture;

class WorkspaceOpeningTest : public WorkspaceFixture { };

TEST_F(WorkspaceOpeningTest, CreatingALibraryRemembersItScansAndPreparesTheBooks)
{
    makeWorkspace();
    ASSERT_TRUE(waitFor([&] { return !ws().isLibraryLoading(); }));  // nothing remembered
    QSignalSpy opening(&ws(), &WorkspaceViewModel::isOpeningLibraryChanged);
    createLibrary(
        {{"Atlas.pdf", samplePdf(3, "Atlas")}, {"Notes.txt", "plain"}, {"Sub/Birds.pdf", samplePdf(2, "Birds")}});

    EXPECT_EQ(opening.count(), 2);  // shown as in progress, then done
    ASSERT_TRUE(ws().access());
    EXPECT_EQ(ws().access()->rootURL(), root());
    EXPECT_FALSE(ws().isLibraryRootInvalid());
    ASSERT_EQ(bookmarks_->saves.size(), 1u);
    EXPECT_EQ(bookmarks_->saves[0], std::pair(root(), QStringLiteral("libraryRoot")));
    EXPECT_EQ(ws().libraryBookCount(), 2);
    ASSERT_TRUE(ws().libraryID());

    // The presentation is read from each PDF in the background.
    ASSERT_TRUE(waitFor([&] {
        return book("Atlas.pdf") && book("Atlas.pdf")->pageCount == 3 && book("Birds.pdf")
               && book("Birds.pdf")->pageCount == 2;
    }));
    for (const Book& book : ws().books())
        EXPECT_TRUE(QFile::exists(SafePaths::coverFile(*ws().access(), book.fingerprint)));
    EXPECT_EQ(book("Atlas.pdf")->title, "Atlas");
}

TEST_F(WorkspaceOpeningTest, TheRememberedLibraryIsRestoredAtStartUp)
{
    createLibrary({{"Atlas.pdf", samplePdf(1, "Atlas")}});
    const LibraryID id = *ws().libraryID();

    WorkspaceViewModel& restored = makeWorkspace();
    EXPECT_TRUE(restored.isLibraryLoading());
    ASSERT_TRUE(waitForOpenLibrary());
    EXPECT_EQ(restored.libraryID(), id);
    EXPECT_EQ(restored.books().size(), 1u);
    ASSERT_TRUE(restored.scopedRoot());
    EXPECT_TRUE(restored.scopedRoot()->didAccess);
    EXPECT_TRUE(bookmarks_->saves.empty());  // not remembered again

    // A stale bookmark is saved again.
    bookmarks_->stale.insert("libraryRoot", true);
    makeWorkspace();
    ASSERT_TRUE(waitForOpenLibrary());
    EXPECT_EQ(bookmarks_->saves.size(), 1u);
}

TEST_F(WorkspaceOpeningTest, TheStoredLibraryShowsBeforeTheRescanWhoseResultReplacesIt)
{
    createLibrary({{"Atlas.pdf", samplePdf(1, "Atlas")}});

    // Every distinct non-empty book list shown (names sorted), and whether the loading state
    // was over when it was shown.
    struct Shown {
        QStringList names;
        bool loading = false;
    };
    const auto watch = [&](std::vector<Shown>& shown) {
        QObject::connect(&ws(), &WorkspaceViewModel::booksChanged, &ws(), [&] {
            QStringList names;
            for (const Book& book : ws().books())
                names << book.fileName;
            names.sort();
            if (!names.isEmpty() && (shown.empty() || shown.back().names != names))
                shown.push_back({names, ws().isLibraryLoading()});
        });
    };
    const auto waitForBook = [&](const QString& name) {
        return waitForOpenLibrary() && waitFor([&] { return book(name).has_value(); });
    };

    // Put in while the library was closed: only the rescan finds it.
    addFile("Birds.pdf", samplePdf(1, "Birds"));
    makeWorkspace();
    std::vector<Shown> restored;
    watch(restored);
    QSignalSpy loading(&ws(), &WorkspaceViewModel::isLibraryLoadingChanged);
    ASSERT_TRUE(waitForBook("Birds.pdf"));
    settle();
    ASSERT_EQ(restored.size(), 2u);
    EXPECT_EQ(restored[0].names, QStringList{"Atlas.pdf"});  // the stored library, before the scan
    EXPECT_FALSE(restored[0].loading);
    EXPECT_EQ(restored[1].names, (QStringList{"Atlas.pdf", "Birds.pdf"}));  // the rescan's result won
    EXPECT_EQ(loading.count(), 1);  // ends once, with the first applied snapshot
    EXPECT_EQ(ws().libraryBookCount(), 2);

    // An explicit opening shows the stored library first too.
    addFile("Cats.pdf", samplePdf(1, "Cats"));
    std::vector<Shown> opened;
    watch(opened);
    ws().openExistingLibrary(root());
    ASSERT_TRUE(waitForBook("Cats.pdf"));
    settle();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].names, (QStringList{"Atlas.pdf", "Birds.pdf"}));
    EXPECT_EQ(opened[1].names, (QStringList{"Atlas.pdf", "Birds.pdf", "Cats.pdf"}));
    EXPECT_EQ(loading.count(), 1);
    EXPECT_EQ(ws().libraryBookCount(), 3);
    EXPECT_FALSE(ws().errorMessage());
}

TEST_F(WorkspaceOpeningTest, AnOpeningReplacedBeforeItsStoredLibraryArrivesShowsNothingOfItInTheNext)
{
    createLibrary({{"Atlas.pdf", samplePdf(1, "Atlas")}});
    const QString other = tempPath() + "/Other/Quirefold";
    {
        LibraryStore created{DirectLibraryAccess(other)};
    }
    ws().openExistingLibrary(other);
    ASSERT_TRUE(waitForOpenLibrary());
    settle();
    ASSERT_TRUE(ws().books().empty());

    // As soon as the first library's store is in place (its stored snapshot is being read),
    // the other library is opened again.
    bool atlasShown = false;
    bool replaced = false;
    QObject::connect(&ws(), &WorkspaceViewModel::storeChanged, [&] {
        if (replaced || !ws().access() || ws().access()->rootURL() != root())
            return;
        replaced = true;
        QMetaObject::invokeMethod(
            &ws(), [&] { ws().openExistingLibrary(other); }, Qt::QueuedConnection);
    });
    // The first library is the open one until the other's store replaces it; from then on
    // nothing of it may show.
    QObject::connect(&ws(), &WorkspaceViewModel::booksChanged, [&] {
        if (!ws().access() || ws().access()->rootURL() != other)
            return;
        for (const Book& book : ws().books())
            atlasShown = atlasShown || book.fileName == "Atlas.pdf";
    });
    ws().openExistingLibrary(root());
    ASSERT_TRUE(waitFor([&] { return replaced && ws().access() && ws().access()->rootURL() == other; }));
    ASSERT_TRUE(waitForOpenLibrary());
    settle();
    EXPECT_FALSE(atlasShown);
    EXPECT_TRUE(ws().books().empty());
    EXPECT_EQ(ws().libraryBookCount(), 0);
    EXPECT_FALSE(ws().errorMessage());
}

TEST_F(WorkspaceOpeningTest, NothingRememberedOrNoLongerALibraryEndsTheLoading)
{
    makeWorkspace();
    ASSERT_TRUE(waitFor([&] { return !ws().isLibraryLoading(); }));
    EXPECT_FALSE(ws().store());

    createLibrary();
    ASSERT_TRUE(QFile::remove(root() + "/library.sqlite"));
    makeWorkspace();
    ASSERT_TRUE(waitFor([&] { return !ws().isLibraryLoading(); }));
    settle();
    EXPECT_FALSE(ws().store());
    EXPECT_FALSE(ws().errorMessage());
}

TEST_F(WorkspaceOpeningTest, AnExistingLibraryAtTheNewLocationAsksFirst)
{
    createLibrary({{"Atlas.pdf", samplePdf(1, "Atlas")}});
    makeWorkspace();
    ASSERT_TRUE(waitForOpenLibrary());
    bookmarks_->paths.clear();

    chooser_->folderAnswer = tempPath();
    ws().chooseNewLibraryLocation();
    ASSERT_EQ(chooser_->requests.size(), 1u);
    EXPECT_EQ(chooser_->requests[0].prompt, "Create Library Here");
    ASSERT_TRUE(waitFor([&] { return ws().existingLibraryCollision().has_value(); }));
    EXPECT_EQ(ws().existingLibraryCollision()->id(), root());
    EXPECT_TRUE(bookmarks_->saves.empty());

    ws().useExistingLibrary();
    EXPECT_FALSE(ws().existingLibraryCollision());
    ASSERT_TRUE(waitFor([&] { return !bookmarks_->saves.empty() && !ws().isOpeningLibrary(); }));
    EXPECT_EQ(bookmarks_->paths.value("libraryRoot"), root());

    // Cancelled panels do nothing; a wrongly named folder is refused with its message.
    chooser_->folderAnswer.reset();
    ws().chooseExistingLibrary();
    settle();
    EXPECT_FALSE(ws().errorMessage());
    chooser_->folderAnswer = tempPath();
    ws().chooseExistingLibrary();
    EXPECT_EQ(chooser_->requests.back().prompt, "Open Existing Library");
    ASSERT_TRUE(waitFor([&] { return ws().errorMessage().has_value(); }));
    EXPECT_EQ(ws().errorMessage(), "Choose the existing Quirefold folder that contains your library.");
}

TEST_F(WorkspaceOpeningTest, AStoreThatCannotOpenLeavesTheOpenLibraryInPlace)
{
    createLibrary({{"Atlas.pdf", samplePdf(1, "Atlas")}});
    const auto store = ws().store();

    // A library of a newer version, and a database file that is no database.
    const QString newer = tempPath() + "/Newer/Quirefold";
    const QString broken = tempPath() + "/Broken/Quirefold";
    {
        LibraryStore created{DirectLibraryAccess(newer)};
    }
    rawDatabase(newer)->run("INSERT INTO quirefold_migrations (identifier) VALUES ('999_future')");
    QDir().mkpath(broken + "/library");
    ASSERT_TRUE(test::writeFile(broken + "/library.sqlite", "not a database at all, not even close"));

    for (const QString& folder : {newer, broken}) {
        ws().setErrorMessage(std::nullopt);
        ws().openExistingLibrary(folder);
        ASSERT_TRUE(waitFor([&] { return ws().errorMessage().has_value(); })) << folder.toStdString();
        EXPECT_FALSE(ws().isOpeningLibrary());
        EXPECT_EQ(ws().store(), store);
        EXPECT_EQ(ws().access()->rootURL(), root());
        EXPECT_EQ(ws().books().size(), 1u);
        EXPECT_TRUE(ws().screen().isHome());
    }
    EXPECT_NE(ws().errorMessage()->indexOf("database"), -1);
    ws().openExistingLibrary(newer);
    ASSERT_TRUE(waitFor([&] { return ws().errorMessage()->startsWith("This library was last opened by a newer"); }));
}

// No library opens without its lock: where a new library's folder cannot be made, or something
// other than a folder lies at its place, the opening is refused with what the user can do, and
// the open library stays.
TEST_F(WorkspaceOpeningTest, ANewLibraryWhoseFolderCannotBeMadeIsRefusedAndTheOpenOneStays)
{
    createLibrary({{"Atlas.pdf", samplePdf(1, "Atlas")}});
    const auto store = ws().store();
    const std::size_t saves = bookmarks_->saves.size();
    const QString file = tempPath() + "/Taken/Quirefold";
    ASSERT_TRUE(QDir().mkpath(tempPath() + "/Taken"));
    ASSERT_TRUE(test::writeFile(file, "a file, not a folder"));

    struct Case {
        const char* name;
        QString path;
        QString message;  // how it begins
    };
    const Case cases[] = {
        {"a file at the library's place", file, LibraryLocationSelection::existingFolderNotALibraryMessage()},
        {"a file at its parent's place", file + "/Quirefold",
         QStringLiteral("Quirefold could not create the folder “%1/Quirefold”").arg(file)},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        ws().setErrorMessage(std::nullopt);
        ws().openLibrary(each.path, true, true);
        ASSERT_TRUE(waitFor([&] { return ws().errorMessage() && !ws().isOpeningLibrary(); }));
        EXPECT_TRUE(ws().errorMessage()->startsWith(each.message)) << ws().errorMessage()->toStdString();
        EXPECT_EQ(ws().store(), store);
        EXPECT_EQ(ws().access()->rootURL(), root());
        EXPECT_EQ(ws().books().size(), 1u);
        EXPECT_EQ(bookmarks_->saves.size(), saves);
    }
    EXPECT_EQ(test::fileBytes(file), "a file, not a folder");
}

TEST_F(WorkspaceOpeningTest, ALocationThatCannotBeRememberedIsReportedAndStaysOpen)
{
    makeWorkspace();
    bookmarks_->savesSucceed = false;
    createLibrary();
    ASSERT_TRUE(waitFor([&] { return ws().errorMessage().has_value(); }));
    EXPECT_EQ(ws().errorMessage(), "Quirefold could not remember this library location.");
    EXPECT_TRUE(ws().store());
}

TEST_F(WorkspaceOpeningTest, ALibraryFolderThatStopsBeingALibraryIsForgottenOnTheNextRefresh)
{
    createLibrary({{"Atlas.pdf", samplePdf(1, "Atlas")}});
    ASSERT_TRUE(QDir(root()).rename("library", "elsewhere"));
    ws().refresh(false);
    ASSERT_TRUE(waitFor([&] { return !ws().store(); }));
    EXPECT_FALSE(ws().access());
    EXPECT_TRUE(ws().books().empty());
    EXPECT_FALSE(ws().errorMessage());
    EXPECT_FALSE(ws().isLibraryRootInvalid());
}

// What the screens ask of the library's folder on every rebuild is kept, never asked of the folder
// on the main thread, which may be a network folder that stalls: the watch on the root has it
// looked at, and a root that is no library any more shows as such, then is forgotten.
TEST_F(WorkspaceOpeningTest, TheRootsVerdictIsKeptAndFollowsTheWatchOnTheRoot)
{
    makeWorkspace(std::chrono::milliseconds(50));
    createLibrary();
    std::vector<bool> seen;
    QObject::connect(&ws(), &WorkspaceViewModel::isLibraryRootInvalidChanged,
                     [&] { seen.push_back(ws().isLibraryRootInvalid()); });
    ASSERT_TRUE(QFile::remove(root() + "/library.sqlite"));
    EXPECT_FALSE(ws().isLibraryRootInvalid());  // the answer kept, not asked again here
    ASSERT_TRUE(waitFor([&] { return !ws().store(); }));
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));  // found so, then forgotten with the library
    EXPECT_FALSE(ws().access());
}

// A write has the root looked at again, off the main thread, once: a look that finds it still a
// library ends there, where a look after every look would keep a pool thread and the main thread
// busy for as long as the library is open.
TEST_F(WorkspaceOpeningTest, AWriteHasTheRootLookedAtOnce)
{
    createLibrary();
    ws().createShelf("Birds", "book", "");
    settle();
    struct PostedCalls : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::MetaCall)
                ++count;
            return false;
        }
    } posted;
    QCoreApplication::instance()->installEventFilter(&posted);
    settle();
    QCoreApplication::instance()->removeEventFilter(&posted);
    EXPECT_EQ(posted.count, 0);
    EXPECT_TRUE(ws().store());
    EXPECT_FALSE(ws().isLibraryRootInvalid());
}

// The remembered library's folder has not answered yet (a network folder that stalls): once the
// wait has lasted a moment the window says what it waits for, and the library opens once the
// folder answers.
TEST_F(WorkspaceOpeningTest, AnOpeningSaysWhatItWaitsForUntilTheFolderAnswers)
{
    createLibrary({{"Atlas.pdf", samplePdf(1, "Atlas")}});
    QPromise<TakeOnce<RememberedLibrary>> lookUp;
    lookUp.start();
    rememberedLibrary_ = lookUp.future();
    WorkspaceViewModel& restored = makeWorkspace();
    ASSERT_TRUE(waitFor([&] { return restored.isOpeningLibrary(); }));
    EXPECT_TRUE(restored.isLibraryLoading());
    EXPECT_FALSE(restored.libraryWait());  // not at once: a folder that answers would only flash
    clock_->advance(std::chrono::milliseconds(400));
    EXPECT_EQ(restored.libraryWait(), (LibraryWait{LibraryWait::Kind::folder, QString()}));

    RememberedLibrary found;
    found.bookmark = ResolvedBookmark{QUrl::fromLocalFile(root()), false};
    found.root = root();
    lookUp.addResult(TakeOnce(found));
    lookUp.finish();
    ASSERT_TRUE(waitForOpenLibrary());
    EXPECT_FALSE(restored.libraryWait());
    EXPECT_EQ(restored.books().size(), 1u);
}

// The start's library is claimed as a start claims it, whenever that claim ends: handed to the
// program that has it (this one then ends), refused with the start's message when that program
// cannot be reached, or taken here and opened, by the workspace's claim or by the start's behind
// the window. Each start's claim ends once, also when nothing is remembered.
TEST_F(WorkspaceOpeningTest, TheStartsLibraryIsClaimedAsTheStartDoes)
{
    createLibrary();
    const auto handedOver = [] {
        StartClaim claim;
        claim.handedOver = true;
        claim.handedTo = QStringLiteral("/run/holder.socket");
        return claim;
    };
    const auto refused = [] {
        StartClaim claim;
        claim.startProblem = QStringLiteral("Held by a program on another computer.");
        return claim;
    };
    const auto takenHere = [](const QString& root) {
        return StartClaim::of(LibraryLock::take(root, LibraryLock::Holder::thisProcess({})));
    };
    struct Case {
        const char* name;
        std::function<StartClaim(const QString&)> claim;  // by the workspace, once the folder answered
        std::function<StartClaim(const QString&)> startClaim;  // by the start, behind the window
        std::vector<QString> ends;
        bool opens;
    };
    const std::vector<Case> cases{
        {"handed over by the workspace's claim", [&](const QString&) { return handedOver(); }, nullptr,
         {QStringLiteral("handed over to /run/holder.socket")}, false},
        {"held where it cannot be reached", [&](const QString&) { return refused(); }, nullptr,
         {QStringLiteral("refused: Held by a program on another computer.")}, false},
        {"handed over by the start's claim", nullptr, [&](const QString&) { return handedOver(); },
         {QStringLiteral("handed over to /run/holder.socket")}, false},
        {"taken here", takenHere, nullptr, {QStringLiteral("here")}, true},
        {"taken by the start's claim", nullptr, takenHere, {QStringLiteral("here")}, true},
    };
    // Each workspace starts with the library's lock let go by the one before it, and with what
    // the start found (`before`).
    const auto restart = [&](const std::function<void()>& before) {
        const QHash<QString, QString> remembered = bookmarks_->paths;
        m_workspace.reset();
        bookmarks_ = nullptr;
        qf::waitForBackgroundWork();
        if (before)
            before();
        WorkspaceViewModel& restarted = makeWorkspace();
        bookmarks_->paths = remembered;  // looked up on the next turn of the event loop
        return std::ref(restarted);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        claimStartLibrary_ = c.claim;
        WorkspaceViewModel& restored = restart([&] {
            if (!c.startClaim)
                return;
            RememberedLibrary remembered;
            remembered.bookmark = ResolvedBookmark{QUrl::fromLocalFile(root()), false};
            remembered.root = root();
            rememberedLibrary_ = QtFuture::makeReadyFuture(TakeOnce(remembered));
            startClaim_ = QtFuture::makeReadyFuture(TakeOnce(c.startClaim(root())));
        });
        std::vector<QString> ends;
        QObject::connect(&restored, &WorkspaceViewModel::startClaimSettled, [&](bool handed, const QString& to) {
            ends.push_back(handed ? QStringLiteral("handed over to ") + to : QStringLiteral("here"));
        });
        QObject::connect(&restored, &WorkspaceViewModel::startClaimRefused,
                         [&](const QString& problem) { ends.push_back(QStringLiteral("refused: ") + problem); });
        ASSERT_TRUE(waitFor([&] { return !ends.empty(); }));
        if (c.opens) {
            EXPECT_TRUE(waitForOpenLibrary());
        }
        settle();
        EXPECT_EQ(ends, c.ends);
        EXPECT_EQ(restored.store() != nullptr, c.opens);
    }

    // Nothing remembered: the start's claim ends with nothing claimed.
    bookmarks_->paths.clear();
    WorkspaceViewModel& fresh = restart({});
    int ends = 0;
    QObject::connect(&fresh, &WorkspaceViewModel::startClaimSettled, [&](bool handed, const QString&) {
        EXPECT_FALSE(handed);
        ++ends;
    });
    ASSERT_TRUE(waitFor([&] { return !fresh.isLibraryLoading(); }));
    settle();
    EXPECT_EQ(ends, 1);
}

TEST_F(WorkspaceOpeningTest, TheFolderWatcherRefreshesAfterAChange)
{
    makeWorkspace(std::chrono::milliseconds(50));
    createLibrary();
    addFile("Later.pdf", samplePdf(1, "Later"));
    // The watcher reports after its quiet period (shortened here) of real time.
    ASSERT_TRUE(waitFor([&] { return book("Later.pdf").has_value(); }));
}

}  // namespace
}  // namespace qf
