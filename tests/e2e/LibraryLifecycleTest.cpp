#include "E2EHarness.h"

#include "app/EmptyLibraryState.h"
#include "app/OnboardingActions.h"
#include "home/HomeView.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

namespace qf::e2e {
namespace {

class LibraryLifecycle : public E2EApp {};

// First launch: the window fills the screen once and onboarding shows; a library is created
// from the card, four files are added (two PDFs, an EPUB, a text file) and the summary tells
// what happened to each kind; after a quit the next launch opens the same library.
TEST_F(LibraryLifecycle, FirstLaunchCreateAddQuitRelaunch)
{
    launch();
    ASSERT_TRUE(QTest::qWaitFor([this] { return defaults().boolValue(QStringLiteral("Quirefold.didApplyInitialWindowFill")); },
                                waitLimitMs));
    EXPECT_TRUE(window().isMaximized());
    EXPECT_EQ(window().windowTitle(), QStringLiteral("Quirefold"));
    auto* home = qobject_cast<HomeView*>(content().screenWidget());
    ASSERT_TRUE(home);
    ASSERT_TRUE(QTest::qWaitFor([home] { return home->content() == HomeContent::setup; }, waitLimitMs));
    auto* create = window().findChild<LibraryLocationActionCard*>(QStringLiteral("createLibraryCard"));
    auto* open = window().findChild<LibraryLocationActionCard*>(QStringLiteral("openLibraryCard"));
    ASSERT_TRUE(create && open);
    EXPECT_TRUE(create->isVisible() && open->isVisible());
    EXPECT_EQ(create->titleLabel()->text(), QStringLiteral("Create New Library"));
    EXPECT_EQ(open->titleLabel()->text(), QStringLiteral("Open Existing Library"));
    EXPECT_FALSE(isEnabled({QStringLiteral("File"), QStringLiteral("New Shelf…")}));
    // Updates are not configured: the check is disabled.
    EXPECT_FALSE(isEnabled({QStringLiteral("Help"), QStringLiteral("Check for Updates…")}));

    shot(QStringLiteral("1-onboarding"));
    createLibraryThroughOnboarding();
    shot(QStringLiteral("1-created"));
    EXPECT_EQ(pickers().prompts().value(0), QStringLiteral("Create Library Here"));
    auto* empty = window().findChild<EmptyLibraryState*>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return (empty = window().findChild<EmptyLibraryState*>()) && empty->isVisible(); },
                                waitLimitMs));
    EXPECT_TRUE(isEnabled({QStringLiteral("File"), QStringLiteral("New Shelf…")}));

    const QStringList files{
        writeFile(QStringLiteral("Downloads/Atlas.pdf"), makeBook(3, "Atlas")),
        writeFile(QStringLiteral("Downloads/Birds.pdf"), makeBook(2, "Birds")),
        writeFile(QStringLiteral("Downloads/Story.epub"), QByteArray("PK, not really a book")),
        writeFile(QStringLiteral("Downloads/notes.txt"), "plain text"),
    };
    addFilesThroughCard(files);
    shot(QStringLiteral("1-added"));
    // The add-books card shows these texts for the import's summary.
    const auto summary = model().lastImportSummary();
    ASSERT_TRUE(summary);
    const ImportSummaryTexts texts = importSummaryTexts(*summary);
    EXPECT_EQ(texts.headline, QStringLiteral("Added 2 books"));
    const QString notesLine = QStringLiteral("“notes.txt” was not added. It is not a book: only PDFs and other book "
                                             "formats such as EPUB are added.");
    EXPECT_EQ(texts.lines, (QStringList{QStringLiteral("1 in formats we will support soon. They are kept in your library."),
                                        QStringLiteral("1 skipped because they are not books."), notesLine}));
    EXPECT_EQ(texts.buttonTitle, QStringLiteral("Continue"));
    // Leaving out a file that is not a book is an ordinary skip: no alert comes for it.
    ASSERT_TRUE(QTest::qWaitFor([this] { return model().libraryBookCount() == 2; }, waitLimitMs));
    waitForIdleLibrary();
    EXPECT_FALSE(model().errorMessage());
    EXPECT_FALSE(presented(ContentView::Presentation::error));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("Books/Quirefold/library/Story.epub"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Books/Quirefold/library/notes.txt"))));
    // The originals stay where they were.
    EXPECT_TRUE(QFileInfo::exists(files.at(0)));

    relaunch();
    waitForIdleLibrary();
    EXPECT_EQ(model().access()->rootURL(), path(QStringLiteral("Books/Quirefold")));
    EXPECT_EQ(model().libraryBookCount(), 2);
    EXPECT_TRUE(bookTitled(QStringLiteral("Atlas")));
    EXPECT_TRUE(bookTitled(QStringLiteral("Birds")));
    home = qobject_cast<HomeView*>(content().screenWidget());
    ASSERT_TRUE(home);
    ASSERT_TRUE(QTest::qWaitFor([home] { return home->content() == HomeContent::grid; }, waitLimitMs));
    // The fill happened once; a later launch leaves the window as it is.
    EXPECT_TRUE(defaults().boolValue(QStringLiteral("Quirefold.didApplyInitialWindowFill")));
}

// Creating a library where one exists offers to open it or choose again; opening a folder
// that is not a library tells why and leaves the folder as it was.
TEST_F(LibraryLifecycle, CollisionChoicesAndInvalidFolder)
{
    launch();
    createLibraryThroughOnboarding();
    const QString root = model().access()->rootURL();
    quit();
    defaults().remove(QStringLiteral("Quirefold.selectedLibraryRootBookmark"));
    launch();
    ASSERT_FALSE(model().access());
    shot(QStringLiteral("9-relaunched"));
    auto* homeView = qobject_cast<HomeView*>(content().screenWidget());
    ASSERT_TRUE(homeView);
    ASSERT_TRUE(QTest::qWaitFor([homeView] { return homeView->content() == HomeContent::setup; }, waitLimitMs))
        << int(homeView->content());

    // Create again in the same place: the collision dialog.
    pickers().pushFolder(path(QStringLiteral("Books")));
    visibleChild<QAbstractButton>(&window(), QStringLiteral("createLibraryCard"))->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return presented(ContentView::Presentation::libraryCollision); }, waitLimitMs));
    auto* dialog = qobject_cast<QMessageBox*>(presented(ContentView::Presentation::libraryCollision));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->text(), QStringLiteral("Library Already Exists"));
    EXPECT_EQ(dialog->informativeText(),
              QStringLiteral("The selected location already contains a complete Quirefold library. Opening it will "
                             "make it your active library."));
    ASSERT_TRUE(button(dialog, QStringLiteral("Open Existing Library")));
    QPushButton* another = button(dialog, QStringLiteral("Choose Another Location"));
    ASSERT_TRUE(another);
    another->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !model().existingLibraryCollision(); }, waitLimitMs));
    EXPECT_FALSE(model().access());

    pickers().pushFolder(path(QStringLiteral("Books")));
    visibleChild<QAbstractButton>(&window(), QStringLiteral("createLibraryCard"))->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return presented(ContentView::Presentation::libraryCollision); }, waitLimitMs));
    button(presented(ContentView::Presentation::libraryCollision), QStringLiteral("Open Existing Library"))->click();
    waitForIdleLibrary();
    EXPECT_EQ(model().access()->rootURL(), root);

    // "Choose Library…" on a plain folder: the validation text, the folder untouched.
    QDir(home()).mkpath(QStringLiteral("Plain"));
    writeFile(QStringLiteral("Plain/readme.txt"), "mine");
    pickers().pushFolder(path(QStringLiteral("Plain")));
    trigger({QStringLiteral("File"), QStringLiteral("Choose Library…")});
    ASSERT_TRUE(QTest::qWaitFor([this] { return presented(ContentView::Presentation::error); }, waitLimitMs));
    auto* alert = qobject_cast<QMessageBox*>(presented(ContentView::Presentation::error));
    ASSERT_TRUE(alert);
    EXPECT_FALSE(alert->text().isEmpty());
    EXPECT_EQ(alert->text(), model().errorMessage().value_or(QString()));
    EXPECT_EQ(QDir(path(QStringLiteral("Plain"))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
              QStringList{QStringLiteral("readme.txt")});
    EXPECT_EQ(model().access()->rootURL(), root);
    button(alert, QStringLiteral("OK"))->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !model().errorMessage(); }, waitLimitMs));
}

}  // namespace
}  // namespace qf::e2e
