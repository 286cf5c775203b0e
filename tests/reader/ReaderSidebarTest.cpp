/*
 * Checks how the navigator pane is chosen from the content mode, the book's row, the loading state
 * and the document's path. A table of cases compares whole panes for an available book, and a
 * second loop varies the availability while the document counts as loaded. Highlights and
 * bookmarks appear regardless of the document, while contents and thumbnails depend on it.
 */
#include "reader/ReaderSidebar.h"

#include <gtest/gtest.h>

using namespace qf;
using Kind = ReaderNavigatorPane::Kind;
using M = ReaderContentMode;

namespace {

// The path and fingerprint are fixed, so the expected panes can name the same values.
Book navigatorBook(std::optional<std::int64_t> pages, BookAvailability availability = BookAvailability::available)
{
    Book book;
    book.id = Uuid::random();
    book.relativePath = QStringLiteral("a/b.pdf");
    book.fingerprint = QStringLiteral("fp-1");
    book.pageCount = pages;
    book.availability = availability;
    return book;
}

// The defaults describe a pane that carries nothing but its kind, as expected for blank panes,
// verdicts, highlights and bookmarks.
ReaderNavigatorPane paneOf(Kind kind, const QString& documentID = {}, const QString& path = {},
                           std::int64_t pageCount = 0)
{
    ReaderNavigatorPane pane;
    pane.kind = kind;
    pane.documentID = documentID;
    pane.path = path;
    pane.pageCount = pageCount;
    return pane;
}

}  // namespace

// What the navigator shows: nothing while the document opens, a verdict once it has loaded or
// failed, and the book row's own identity and page count (none while it is unknown).
TEST(ReaderNavigatorPane, FollowsTheModeTheDocumentAndTheBooksRow)
{
    const QString path = QStringLiteral("/lib/library/a/b.pdf");
    const QString fingerprint = QStringLiteral("fp-1");
    struct Case {
        // Printed when a row fails, since the loop reports the same source line for each of them.
        const char* name;
        M mode;
        Book book;
        bool loaded;
        bool opening;
        std::optional<QString> path;
        ReaderNavigatorPane expected;
    };
    const Book prepared = navigatorBook(12);
    // Opening is checked before loaded, so an opening document gives a blank pane and not a
    // verdict. Without a library path, contents still work, because they need just the
    // fingerprint, but thumbnails need the file and become unavailable. An unknown page count is
    // passed on as 0 and does not block thumbnails.
    const Case cases[] = {
        {"contents, opening", M::tableOfContents, prepared, false, true, path, paneOf(Kind::blank)},
        {"thumbnails, opening", M::thumbnails, prepared, false, true, path, paneOf(Kind::blank)},
        {"contents, not loaded", M::tableOfContents, prepared, false, false, path, paneOf(Kind::noTableOfContents)},
        {"thumbnails, not loaded", M::thumbnails, prepared, false, false, path, paneOf(Kind::thumbnailsUnavailable)},
        {"contents", M::tableOfContents, prepared, true, false, path, paneOf(Kind::tableOfContents, fingerprint)},
        {"thumbnails", M::thumbnails, prepared, true, false, path, paneOf(Kind::thumbnails, fingerprint, path, 12)},
        {"thumbnails, count unknown", M::thumbnails, navigatorBook(std::nullopt), true, false, path,
         paneOf(Kind::thumbnails, fingerprint, path, 0)},
        {"thumbnails, no library", M::thumbnails, prepared, true, false, std::nullopt,
         paneOf(Kind::thumbnailsUnavailable)},
        {"contents, no library", M::tableOfContents, prepared, true, false, std::nullopt,
         paneOf(Kind::tableOfContents, fingerprint)},
        {"highlights, opening", M::highlights, prepared, false, true, path, paneOf(Kind::highlights)},
        {"bookmarks, not loaded", M::bookmarks, navigatorBook(std::nullopt, BookAvailability::unavailable), false,
         false, std::nullopt, paneOf(Kind::bookmarks)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readerNavigatorPane(c.mode, c.book, c.loaded, c.opening, c.path), c.expected) << c.name;

    // A loaded document of a book that is not available gives no contents and no thumbnails.
    for (BookAvailability availability :
         {BookAvailability::unavailable, BookAvailability::passwordRequired, BookAvailability::trashed}) {
        // Everything else is as in the rows that succeed: loaded, not opening, path present, 12
        // pages. The availability alone causes the verdict, and for contents it differs from the
        // one for a document that is not loaded, which is noTableOfContents.
        const Book book = navigatorBook(12, availability);
        EXPECT_EQ(readerNavigatorPane(M::tableOfContents, book, true, false, path).kind,
                  Kind::tableOfContentsUnavailable);
        EXPECT_EQ(readerNavigatorPane(M::thumbnails, book, true, false, path).kind, Kind::thumbnailsUnavailable);
    }
}
