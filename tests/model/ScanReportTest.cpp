/*
 * Checks the values that describe a library scan and the snapshot that holds a library's contents.
 * A scan phase is a kind plus, while indexing, two counts; its status text and its equality are
 * both derived from these. The snapshot keeps its per-book data in maps keyed by book ID beside
 * the list of books, and the last test shows that the two need not cover the same books.
 */
#include "model/LibrarySnapshot.h"
#include "model/ScanReport.h"

#include <gtest/gtest.h>

using namespace qf;

TEST(ScanPhase, StatusText)
{
    // A default-built phase is idle and has no text. The counts are printed as given: -1 is not
    // clamped, 0 / 0 is no special case and 1234567 gets no digit grouping.
    const std::pair<ScanPhase, QString> cases[] = {
        {ScanPhase::idle(), QString()},
        {ScanPhase(), QString()},
        {ScanPhase::scanning(), QStringLiteral("Scanning PDFs\u2026")},
        {ScanPhase::indexing(3, 120), QStringLiteral("Indexing \u00B7 3 / 120")},
        {ScanPhase::indexing(0, 0), QStringLiteral("Indexing \u00B7 0 / 0")},
        {ScanPhase::indexing(-1, 1234567), QStringLiteral("Indexing \u00B7 -1 / 1234567")},
        {ScanPhase::reconciling(), QStringLiteral("Reconciling library\u2026")},
        {ScanPhase::complete(), QStringLiteral("Indexing complete")},
    };
    for (const auto& [phase, text] : cases)
        EXPECT_EQ(phase.statusText(), text);
    EXPECT_TRUE(ScanPhase::idle().statusText().isEmpty());
}

TEST(ScanPhase, Equality)
{
    // Either count alone is enough to make two indexing phases differ.
    EXPECT_NE(ScanPhase::indexing(1, 5), ScanPhase::indexing(1, 6));
    EXPECT_NE(ScanPhase::indexing(1, 5), ScanPhase::indexing(2, 5));
    EXPECT_EQ(ScanPhase::indexing(1, 5), ScanPhase::indexing(1, 5));
    EXPECT_EQ(ScanPhase::scanning(), ScanPhase::scanning());
    EXPECT_NE(ScanPhase::idle(), ScanPhase::complete());
    // With both counts at zero the kind still tells the phases apart.
    EXPECT_NE(ScanPhase::indexing(0, 0), ScanPhase::idle());
    EXPECT_EQ(ScanPhase::indexing(7, 9).kind(), ScanPhase::Kind::indexing);
    EXPECT_EQ(ScanPhase::indexing(7, 9).processed(), 7);
    EXPECT_EQ(ScanPhase::indexing(7, 9).total(), 9);
}

TEST(ScanIssueKind, RawValues)
{
    EXPECT_EQ(allCases<ScanIssueKind>(), (std::array{ScanIssueKind::duplicate, ScanIssueKind::unreadable}));
    EXPECT_EQ(enumFromRawValue<ScanIssueKind>(u"duplicate"), ScanIssueKind::duplicate);
    EXPECT_FALSE(enumFromRawValue<ScanIssueKind>(u"Duplicate"));
}

TEST(LibrarySnapshot, MapsMayHoldBooksOutsideTheList)
{
    // Only this ID gets a Book. offShelf appears solely as a key in the maps and inside their
    // values.
    const Uuid listed = Uuid::random();
    const Uuid offShelf = Uuid::random();
    const Uuid shelf = Uuid::random();
    const LibraryID library;
    const Book book{listed, u"a.pdf"_qs, u"a.pdf"_qs, u"a"_qs, std::nullopt, std::nullopt,
                    Book::MetadataSource::filename, std::nullopt, 10, std::nullopt, u"file:1"_qs,
                    BookAvailability::available, 1, 1};
    // Designated initializers have to follow the order in which the members are declared, so
    // reordering the struct means reordering this too.
    const LibrarySnapshot snapshot{
        .books = {book},
        .followedBook = std::nullopt,
        .shelves = {Shelf{shelf, u"Physics"_qs, u"atom"_qs, QString(), 0, 1}},
        .readingStates = {{offShelf, ReadingState(offShelf, 3, std::nullopt, std::nullopt,
                                                  ReaderDisplayMode::twoPages, 10)}},
        .readingCoverage = {{offShelf, ReadingCoverage(offShelf, {PageRange(0, 2)})}},
        .memberships = {{listed, {shelf}}},
        .bookmarks = {{offShelf, {PageBookmark{Uuid::random(), offShelf, 1, std::nullopt, QString(), 1}}}},
        .annotations = {{offShelf,
                         {ReaderAnnotation{Uuid::random(), offShelf, 0, ReaderAnnotationKind::highlight,
                                           ReaderAnnotationColor::blue, {}, std::nullopt, QString(), 1, 1}}}},
        .libraryID = library,
    };
    EXPECT_EQ(snapshot.books.size(), 1u);
    EXPECT_EQ(snapshot.readingStates.at(offShelf).pageIndex, 3);
    // Page 2 is covered by PageRange(0, 2), so the upper bound belongs to the range.
    EXPECT_TRUE(snapshot.readingCoverage.at(offShelf).contains(2));
    // Memberships run from a book to the set of its shelves, not from a shelf to its books.
    EXPECT_TRUE(snapshot.memberships.at(listed).contains(shelf));
    EXPECT_EQ(snapshot.bookmarks.at(offShelf).size(), 1u);
    EXPECT_EQ(snapshot.annotations.at(offShelf).size(), 1u);
    EXPECT_EQ(snapshot.libraryID, library);
}
