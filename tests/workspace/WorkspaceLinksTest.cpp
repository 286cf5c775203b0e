/*
 * Runs a workspace over a library of PDFs and follows local links from the copy, through the
 * clipboard and parsing, back into the reader. Much of the work ends later than the call that
 * starts it, so a step waits for a visible result with waitFor(), or, where nothing should happen,
 * settles first and then checks that nothing did. Failures are told apart by their exact messages.
 * The later tests merge books of identical content and check which copy, title and screen remain.
 */
#include "WorkspaceTestSupport.h"

#include <QSignalSpy>

namespace qf {
namespace {

using test::samplePdf;
using test::WorkspaceFixture;

// The books held here are copies taken at one moment and do not follow later changes. Their
// identifiers stay usable, but a test that checks the current state asks book() again.
class WorkspaceLinksTest : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        // Atlas has 12 pages and Birds 4, so the page indexes the tests use, up to 7 and 1, exist
        // in them.
        createLibrary({{"Atlas.pdf", samplePdf(12, "Atlas")}, {"Birds.pdf", samplePdf(4, "Birds")}});
        atlas = *book("Atlas.pdf");
        birds = *book("Birds.pdf");
    }

    // Opens the link and waits until it either opened the reader or reported an error.
    void openAndWait(const LocalLink& link)
    {
        // Both end conditions of the wait below are cleared first: an old error or a reader still
        // open would satisfy it at once, before the link was handled.
        ws().setErrorMessage(std::nullopt);
        ws().showLibrary();
        settle();
        ws().openLocalLink(link);
        // A fatal failure here leaves this helper only, not the test that called it, so a caller
        // that needs the reader checks for it again.
        ASSERT_TRUE(waitFor([&] { return ws().errorMessage().has_value() || ws().screen().isReader(); }));
    }

    // Returns the clipboard's text once at least one write is recorded. Before a second copy the
    // test must clear the writes, or the earlier text comes back at once. The check is not fatal
    // because a fatal one needs a function that returns nothing.
    QString copiedLink()
    {
        EXPECT_TRUE(waitFor([&] { return !clipboard_->writes.empty(); }));
        return clipboard_->text;
    }

    // Adds two files of the same content, "Twin.pdf" and "Twin copy.pdf", and sets first and
    // second to their books once the library has them prepared.
    void addTwins()
    {
        const QByteArray same = samplePdf(2, "Twin");
        addFile("Twin.pdf", same);
        addFile("Twin copy.pdf", same);
        refreshAndWait();
        waitForPreparedBooks();
        first = *book("Twin.pdf");
        second = *book("Twin copy.pdf");
    }

    Book atlas;
    Book birds;
    // These two stay default books until addTwins() has run.
    Book first;
    Book second;
};

TEST_F(WorkspaceLinksTest, CopyingALinkToAPageBookmarksItOnce)
{
    EXPECT_FALSE(ws().canCopyLocalLink(atlas));  // no reader open
    ws().copyLocalLinkToPage(atlas, 2);
    settle();
    EXPECT_TRUE(clipboard_->writes.empty());

    ws().openBook(atlas);
    EXPECT_TRUE(ws().canCopyLocalLink(atlas));
    ws().copyLocalLinkToPage(atlas, 2);
    // This local hides the fixture's book of the same name for the rest of the test.
    const QString first = copiedLink();
    EXPECT_TRUE(first.startsWith("quirefold://"));
    EXPECT_EQ(first.size(), QString("quirefold://").size() + 10);
    ASSERT_EQ(ws().bookmarks().at(atlas.id).size(), 1u);
    // A page is linked through a bookmark, which is made on the way with the same index that was
    // passed in.
    EXPECT_EQ(ws().bookmarks().at(atlas.id)[0].pageIndex, 2);

    clipboard_->writes.clear();
    ws().copyLocalLinkToPage(atlas, 2);
    // The second copy finds the bookmark of page 2 and gives the same link, so links handed out
    // earlier and later agree.
    EXPECT_EQ(copiedLink(), first);
    EXPECT_EQ(ws().bookmarks().at(atlas.id).size(), 1u);

    // A bookmark of another book is not copied through this one.
    clipboard_->writes.clear();
    ws().copyLocalLinkToBookmark(ws().bookmarks().at(atlas.id)[0], birds);
    settle();
    EXPECT_TRUE(clipboard_->writes.empty());

    // A clipboard that refuses the text.
    clipboard_->accepts = false;
    // The page has its bookmark and link from above, so what is left to fail is the write to the
    // clipboard.
    ws().copyLocalLinkToPage(atlas, 2);
    ASSERT_TRUE(waitFor([&] { return ws().errorMessage().has_value(); }));
    EXPECT_EQ(ws().errorMessage(), "The local link could not be copied to the clipboard.");
}

TEST_F(WorkspaceLinksTest, ALinkToAJustToggledBookmarkOpensIt)
{
    ws().openBook(atlas);
    ws().toggleBookmark(atlas, 7);
    // Copied at once, before any reload: the bookmark's identifier is the stored one.
    ws().copyLocalLinkToBookmark(ws().bookmarks().at(atlas.id).at(0), atlas);
    const LocalLink link = LocalLink::parse(copiedLink());

    openAndWait(link);
    EXPECT_FALSE(ws().errorMessage());
    ASSERT_TRUE(ws().screen().isReader());
    EXPECT_EQ(ws().screen().book()->id, atlas.id);
    EXPECT_EQ(ws().reader()->targetPage(), 7);
    // Following the link moves the saved reading position too, not just the page the reader is
    // asked to show.
    EXPECT_EQ(ws().readingStates().at(atlas.id).pageIndex, 7);
    // The book was opened with no shelf selected, so the link has all books as its source and
    // selects no shelf.
    EXPECT_FALSE(ws().activeShelfID());
}

TEST_F(WorkspaceLinksTest, ShelfLinksSelectTheirShelfAndFailWithTheirMessages)
{
    ws().setBookForNewShelf(atlas);
    ws().createShelf("Maps", "map", "");
    // The new shelf takes the book set just before as its first member; the membership shows that
    // both steps are done.
    ASSERT_TRUE(waitFor([&] { return ws().memberships().contains(atlas.id); }));
    const Shelf maps = ws().shelves().at(0);
    ws().selectShelf(maps.id);
    settle();
    ws().openBook(atlas);
    // The source written into a link comes from the shelf the book was opened from.
    EXPECT_EQ(ws().readerLinkSource(), LocalLink::Source::shelf(maps.id));
    ReaderAnnotation mark;
    mark.id = Uuid::random();
    mark.bookID = atlas.id;
    mark.pageIndex = 5;
    mark.createdAt = mark.updatedAt = 1;
    ws().addAnnotation(mark);
    ws().copyLocalLinkToAnnotation(mark, atlas);
    const LocalLink link = LocalLink::parse(copiedLink());

    openAndWait(link);
    EXPECT_FALSE(ws().errorMessage());
    EXPECT_EQ(ws().activeShelfID(), maps.id);
    EXPECT_EQ(ws().homeSource(), HomeLibrarySource::shelf(maps.id));
    EXPECT_EQ(ws().reader()->targetPage(), 5);

    // Off the shelf: the copy items go away, and the link reports it.
    ws().toggleShelfMembership(atlas, maps);
    ASSERT_TRUE(waitFor([&] { return !ws().memberships().contains(atlas.id); }));
    EXPECT_FALSE(ws().canCopyLocalLink(atlas));
    openAndWait(link);
    EXPECT_EQ(ws().errorMessage(), "This book is no longer in the linked shelf.");

    // Deleting the shelf deletes its aliases; a link of the path form still names it.
    const LocalLink pathForm(*ws().libraryID(), maps.id, atlas.id, LocalLink::Target::annotation(mark.id));
    ws().deleteShelf(maps);
    settle();
    openAndWait(link);
    // The alias went with the shelf, so the lookup fails before any shelf is considered. The path
    // form carries its own identifiers and gets as far as the missing shelf, hence the other
    // message.
    EXPECT_EQ(ws().errorMessage(), "This local link no longer exists.");
    openAndWait(pathForm);
    EXPECT_EQ(ws().errorMessage(), "The shelf for this local link no longer exists.");
}

TEST_F(WorkspaceLinksTest, LinksThatNoLongerLeadAnywhere)
{
    ws().openBook(birds);
    ws().toggleBookmark(birds, 1);
    settle();
    const Uuid bookmark = ws().bookmarks().at(birds.id).at(0).id;
    const LibraryID library = *ws().libraryID();
    // Spells out the whole destination, so that a case can spoil one part and leave the others
    // valid.
    const auto legacy = [&](const LibraryID& id, const Uuid& book, const LocalLink::Target& target) {
        return LocalLink(
            LocalLink::Route::legacy(LocalLink::Destination(id, LocalLink::Source::allBooks(), book, target)));
    };

    // Each case has one wrong part: the alias, the library, the book, then the target. A message
    // that came from an earlier or later check would not match.
    const std::pair<LocalLink, QString> cases[] = {
        {LocalLink(LocalLink::Route::alias(QStringLiteral("abcdefghjk"))), "This local link no longer exists."},
        {legacy(LibraryID(), birds.id, LocalLink::Target::bookmark(bookmark)),
         "This local link belongs to a different Quirefold library."},
        {legacy(library, Uuid::random(), LocalLink::Target::bookmark(bookmark)), "This book no longer exists."},
        {legacy(library, birds.id, LocalLink::Target::annotation(Uuid::random())),
         "The bookmarked page or highlight for this local link no longer exists."},
    };
    for (const auto& [link, message] : cases) {
        openAndWait(link);
        EXPECT_EQ(ws().errorMessage(), message);
        EXPECT_TRUE(ws().screen().isHome());
    }
    ws().setErrorMessage(std::nullopt);
    // Text that does not parse is refused within the call, so the error is read without waiting
    // and no link is left pending.
    ws().openLocalLink(QStringLiteral("quirefold://not-an-alias"));
    EXPECT_EQ(ws().errorMessage(), "This is not a valid Quirefold local link.");
    EXPECT_FALSE(ws().pendingLocalLink());

    // Only the file goes, while the book stays known to the library. That is why the message
    // speaks of the PDF and not of a book that no longer exists.
    ASSERT_TRUE(QFile::remove(libraryFolder() + "/Birds.pdf"));
    refreshAndWait();
    openAndWait(legacy(library, birds.id, LocalLink::Target::bookmark(bookmark)));
    EXPECT_EQ(ws().errorMessage(), "The PDF for this local link is no longer available.");
}

TEST_F(WorkspaceLinksTest, ALinkArrivingWithoutALibraryWaitsForOne)
{
    ws().openBook(atlas);
    ws().copyLocalLinkToPage(atlas, 3);
    const LocalLink link = LocalLink::parse(copiedLink());
    settle();

    bookmarks_->paths.clear();  // nothing remembered: the new workspace opens no library
    WorkspaceViewModel& fresh = makeWorkspace();
    ASSERT_TRUE(waitFor([&] { return !fresh.isLibraryLoading(); }));
    // With no library open the link is kept, not reported as a failure.
    fresh.openLocalLink(link);
    EXPECT_EQ(fresh.pendingLocalLink(), link);

    // This is the library the link was made in, so its identifier matches once it has opened and
    // the waiting link is followed.
    fresh.openExistingLibrary(root());
    ASSERT_TRUE(waitFor([&] { return fresh.screen().isReader(); }));
    EXPECT_FALSE(fresh.pendingLocalLink());
    EXPECT_EQ(fresh.reader()->targetPage(), 3);
    EXPECT_FALSE(fresh.errorMessage());
}

TEST_F(WorkspaceLinksTest, DuplicatesAreOfferedAndMerged)
{
    addTwins();

    // One checked copy has nothing to match. The pair is found when its twin is checked as well.
    ws().checkContentDuplicate(first, *ws().filePath(first));
    settle();
    EXPECT_FALSE(ws().duplicateCandidate());
    ws().openBook(second);
    ws().checkContentDuplicate(second, *ws().filePath(second));
    ASSERT_TRUE(waitFor([&] { return ws().duplicateCandidate().has_value(); }));

    // Dismissed, then offered again when either book opens.
    ws().setDuplicateCandidate(std::nullopt);
    ws().showLibrary();
    ws().openBook(first);
    ASSERT_TRUE(waitFor([&] { return ws().duplicateCandidate().has_value(); }));

    // A choice outside the pair merges nothing.
    ws().resolveDuplicate(Uuid::random(), first.id, first.id);
    EXPECT_TRUE(ws().errorMessage());
    ws().setErrorMessage(std::nullopt);

    ws().openBook(second);
    // The first argument names the copy to keep and the second the copy whose title is taken. The
    // book in the reader is the one that goes, which forces the change of screen checked below.
    ws().resolveDuplicate(first.id, second.id, first.id);
    ASSERT_TRUE(waitFor([&] { return !ws().duplicateCandidate().has_value(); }));
    EXPECT_FALSE(ws().errorMessage());
    EXPECT_TRUE(ws().screen().isHome());  // the reader showed the copy that went away
    EXPECT_FALSE(book("Twin copy.pdf"));
    EXPECT_FALSE(ws().memberships().contains(second.id));
    settle();
    // The dropped copy's file is moved, not deleted, and its book's identifier is put before the
    // old file name.
    EXPECT_TRUE(QFile::exists(root() + "/Trash/" + second.id.toString() + "-Twin copy.pdf"));
    // Asked again after settling, since work that follows the merge must not bring the book back.
    EXPECT_FALSE(book("Twin copy.pdf"));
}

// Copies whose PDF has no title of its own: the kept one takes the other's file-name title as
// the library showed it ("Fresh Copy Duplicate", not the file's stem), also after a refresh.
TEST_F(WorkspaceLinksTest, TheKeptCopyShowsTheChosenTitleAsTheLibraryShowedIt)
{
    // Without a title in the PDF, the library has to make one from the file name.
    test::PdfContent untitled;
    untitled.pages.resize(2);
    const QByteArray same = test::buildPdf(untitled);
    addFile("kept-copy.pdf", same);
    addFile("fresh-copy-duplicate.pdf", same);
    refreshAndWait();
    waitForPreparedBooks();
    const Book kept = *book("kept-copy.pdf");
    const Book other = *book("fresh-copy-duplicate.pdf");
    ASSERT_EQ(other.titleSource, Book::MetadataSource::filename);
    // Hyphens became spaces and each word got a capital. Had the title been the plain stem, the
    // checks at the end could not tell the shown title from the stored one.
    ASSERT_EQ(other.displayTitle(), "Fresh Copy Duplicate");

    ws().checkContentDuplicate(other, *ws().filePath(other));
    settle();
    ws().openBook(kept);
    ws().checkContentDuplicate(kept, *ws().filePath(kept));
    ASSERT_TRUE(waitFor([&] { return ws().duplicateCandidate().has_value(); }));
    ws().resolveDuplicate(kept.id, other.id, kept.id);
    ASSERT_TRUE(waitFor([&] { return !ws().duplicateCandidate().has_value(); }));
    settle();
    EXPECT_FALSE(ws().errorMessage());
    // Here the reader shows the kept copy, so it stays open through the merge.
    EXPECT_TRUE(ws().screen().isReader());
    ASSERT_TRUE(book("kept-copy.pdf"));
    EXPECT_EQ(book("kept-copy.pdf")->displayTitle(), "Fresh Copy Duplicate");

    // A refresh could derive a title from kept-copy.pdf again; the chosen one has to win over it.
    refreshAndWait();
    ASSERT_TRUE(book("kept-copy.pdf"));
    EXPECT_EQ(book("kept-copy.pdf")->displayTitle(), "Fresh Copy Duplicate");
}

TEST_F(WorkspaceLinksTest, AMergeOfACopyThatLeftTheLibraryIsAFailure)
{
    addTwins();
    ws().checkContentDuplicate(first, *ws().filePath(first));
    ws().checkContentDuplicate(second, *ws().filePath(second));
    ASSERT_TRUE(waitFor([&] { return ws().duplicateCandidate().has_value(); }));

    // Removing a book that a candidate names works.
    ws().removeBook(second);
    // The merge has to start after the removal is complete, or it would still find both copies.
    ASSERT_TRUE(waitFor([&] { return !book("Twin copy.pdf"); }));
    EXPECT_FALSE(ws().errorMessage());

    // The choice lies within the pair, so it is not turned down as an invalid one. It fails
    // because the pair's other book is gone.
    ws().resolveDuplicate(first.id, first.id, first.id);
    ASSERT_TRUE(waitFor([&] { return ws().errorMessage().has_value(); }));
    EXPECT_EQ(ws().errorMessage(), "These copies could not be merged because one of them is no longer in the library.");
    // A failed merge keeps the candidate and leaves the remaining book in place.
    EXPECT_TRUE(ws().duplicateCandidate());
    EXPECT_TRUE(book("Twin.pdf"));
}

}  // namespace
}  // namespace qf
