#include "WorkspaceTestSupport.h"

namespace qf {
namespace {

using test::samplePdf;
using test::WorkspaceFixture;

// One session with a real library folder of generated PDFs, then the same library reopened
// in a new workspace, where every change must be found again.
class WorkspaceScriptTest : public WorkspaceFixture { };

TEST_F(WorkspaceScriptTest, EveryChangeOfASessionIsThereAfterReopening)
{
    createLibrary({{"Atlas.pdf", samplePdf(10, "Atlas")},
                   {"Birds.pdf", samplePdf(3, "Birds")},
                   {"Comets.pdf", samplePdf(4, "Comets")}});
    ASSERT_EQ(ws().books().size(), 3u);

    // Import: a folder with two copies of one book and a text file.
    const QString source = tempPath() + "/Downloads";
    QDir().mkpath(source);
    const QByteArray dunes = samplePdf(6, "Dunes");
    ASSERT_TRUE(test::writeFile(source + "/Dunes.pdf", dunes));
    ASSERT_TRUE(test::writeFile(source + "/Dunes copy.pdf", dunes));
    ASSERT_TRUE(test::writeFile(source + "/readme.txt", "not a book"));
    chooser_->filesAnswer = {source};
    ws().addBooks();
    ASSERT_TRUE(waitFor([&] { return ws().books().size() == 5 && !ws().importProgress(); }));
    waitForPreparedBooks();
    EXPECT_EQ(ws().lastImportSummary()->imported, 2);
    // The text file was left out: an ordinary skip, counted in the summary and not alerted.
    EXPECT_EQ(ws().lastImportSummary()->skippedNonBooks, 1);
    EXPECT_FALSE(ws().errorMessage());
    const Book atlas = *book("Atlas.pdf"), birds = *book("Birds.pdf"), comets = *book("Comets.pdf");
    const Book dunesBook = *book("Dunes.pdf"), dunesCopy = *book("Dunes copy.pdf");

    // Shelves: one made for a waiting book, one renamed and reordered by dragging.
    ws().setBookForNewShelf(atlas);
    ws().createShelf("Reading", "book", "Now");
    settle();  // the waiting book goes on the newest shelf once the first one exists
    ws().createShelf("Later", "clock", "");
    ASSERT_TRUE(waitFor([&] { return ws().shelves().size() == 2 && ws().memberships().contains(atlas.id); }));
    const Shelf later = ws().shelves().at(1);
    ASSERT_EQ(later.name, "Later");
    ws().toggleShelfMembership(comets, later);
    ws().toggleShelfMembership(dunesBook, later);
    settle();
    ws().selectShelf(later.id);
    ASSERT_TRUE(waitFor([&] { return ws().books().size() == 2; }));
    const Uuid lastOnShelf = ws().books().at(1).id;
    ASSERT_TRUE(ws().moveBook(lastOnShelf, ws().books().at(0).id));
    ws().updateShelf(later, "Someday", "clock", "Not yet");
    settle();
    const std::vector<Uuid> shelfOrder{ws().books().at(0).id, ws().books().at(1).id};
    EXPECT_EQ(shelfOrder.front(), lastOnShelf);
    ws().showLibrary();
    settle();

    // Reading data in the reader.
    ws().openBook(atlas);
    const Date now = currentDate();
    ws().saveReadingState(ReadingState(atlas.id, 3, 0.4, 1.25, ReaderDisplayMode::twoPages, now));
    for (int page = 0; page <= 3; ++page)
        ws().recordPageCovered(atlas.id, page, 10);
    ws().toggleBookmark(atlas, 2);
    ws().saveBookmark(atlas.id, 5, "Map of the dunes");
    ReaderAnnotation mark;
    mark.id = Uuid::random();
    mark.bookID = atlas.id;
    mark.pageIndex = 3;
    mark.rects = {ReaderAnnotationRect{72, 700, 200, 18}};
    mark.selectedText = QStringLiteral("Atlas page 4");
    mark.createdAt = mark.updatedAt = now;
    ws().addAnnotation(mark);
    ws().updateAnnotationStyle(mark, ReaderAnnotationKind::highlight, ReaderAnnotationColor::green);
    ws().updateAnnotationNote(mark, "Read again");
    ws().setDisplayTitle(comets, QStringLiteral("Comet Guide"));

    // A local link copied to the toggled bookmark, then opened from outside.
    const PageBookmark toggled = ws().bookmarks().at(atlas.id).at(0);
    ws().copyLocalLinkToBookmark(toggled, atlas);
    ASSERT_TRUE(waitFor([&] { return !clipboard_->text.isEmpty(); }));
    const QString copied = clipboard_->text;
    ws().showLibrary();
    settle();
    ws().openLocalLink(LocalLink::parse(copied));
    ASSERT_TRUE(waitFor([&] { return ws().screen().isReader(); }));
    EXPECT_EQ(ws().reader()->targetPage(), 2);
    EXPECT_FALSE(ws().errorMessage());
    ws().showLibrary();

    // The two copies: found, then merged keeping the first with the copy's title.
    ws().checkContentDuplicate(dunesBook, *ws().filePath(dunesBook));
    ws().checkContentDuplicate(dunesCopy, *ws().filePath(dunesCopy));
    ASSERT_TRUE(waitFor([&] { return ws().duplicateCandidate().has_value(); }));
    ws().resolveDuplicate(dunesBook.id, dunesCopy.id, dunesBook.id);
    ASSERT_TRUE(waitFor([&] { return !ws().duplicateCandidate().has_value(); }));

    // And one book removed.
    ws().removeBook(birds);
    settle();
    ASSERT_FALSE(ws().errorMessage()) << ws().errorMessage()->toStdString();
    const LibraryID library = *ws().libraryID();

    // --- A new workspace restores the remembered library. ---
    WorkspaceViewModel& again = makeWorkspace();
    ASSERT_TRUE(waitForOpenLibrary());
    settle();
    EXPECT_EQ(again.libraryID(), library);

    QStringList files;
    for (const Book& book : again.books())
        files << book.fileName;
    files.sort();
    // Removing a book forgets its record, not its file: the rescan finds the file as a new book.
    EXPECT_EQ(files, (QStringList{"Atlas.pdf", "Birds.pdf", "Comets.pdf", "Dunes.pdf"}));
    EXPECT_NE(book("Birds.pdf")->id, birds.id);
    EXPECT_EQ(book("Comets.pdf")->displayTitle(), "Comet Guide");
    EXPECT_EQ(book("Dunes.pdf")->title, dunesCopy.title);
    EXPECT_TRUE(QFile::exists(root() + "/Trash/" + dunesCopy.id.toString() + "-Dunes copy.pdf"));

    ASSERT_EQ(again.shelves().size(), 2u);
    EXPECT_EQ(again.shelves()[0].name, "Reading");
    EXPECT_EQ(again.shelves()[1].name, "Someday");
    EXPECT_EQ(again.shelves()[1].description, "Not yet");
    EXPECT_TRUE(again.memberships().at(atlas.id).contains(again.shelves()[0].id));
    again.selectShelf(later.id);
    ASSERT_TRUE(waitFor([&] { return again.books().size() == 2; }));
    EXPECT_EQ((std::vector<Uuid>{again.books()[0].id, again.books()[1].id}), shelfOrder);

    const ReadingState state = again.readingStates().at(atlas.id);
    EXPECT_EQ(state.pageIndex, 2);  // the link opened the book at the bookmark's page
    EXPECT_EQ(state.zoomScale, 1.25);
    EXPECT_EQ(state.displayMode, ReaderDisplayMode::twoPages);
    EXPECT_EQ(again.readingCoverage().at(atlas.id).ranges(), std::vector<PageRange>{PageRange(0, 3)});

    const auto& marks = again.bookmarks().at(atlas.id);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].id, toggled.id);
    EXPECT_EQ(marks[1].pageIndex, 5);
    EXPECT_EQ(marks[1].note, "Map of the dunes");
    ASSERT_EQ(again.annotations().at(atlas.id).size(), 1u);
    const ReaderAnnotation storedMark = again.annotations().at(atlas.id)[0];
    EXPECT_EQ(storedMark.id, mark.id);
    EXPECT_EQ(storedMark.color, ReaderAnnotationColor::green);
    EXPECT_EQ(storedMark.note, "Read again");
    EXPECT_EQ(storedMark.rects, mark.rects);

    // The copied link still leads to its bookmark.
    again.showLibrary();
    settle();
    again.openLocalLink(LocalLink::parse(copied));
    ASSERT_TRUE(waitFor([&] { return again.screen().isReader(); }));
    EXPECT_EQ(again.screen().book()->id, atlas.id);
    EXPECT_FALSE(again.errorMessage());
}

}  // namespace
}  // namespace qf
