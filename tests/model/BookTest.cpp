/*
 * Covers the book record and the library id: identity, hashing, JSON encoding and decoding, and
 * the title shown to the user. The tests share a sample book with its optional fields unset and
 * vary one field or JSON key at a time. Decoding either returns a complete book or throws
 * DecodingError. The title tests follow two steps, first the clean-up of a file name and then the
 * choice between an override, the PDF's title and the cleaned name.
 */
#include "model/Json.h"
#include "model/Book.h"
#include "support/SampleIDs.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace qf;

namespace {

using test::kBookID;

// The four optional fields are unset, which the key counts and the missing-key checks below depend
// on. The title comes from the file name, so displayTitle would clean it up.
Book sampleBook()
{
    return Book{
        .id = kBookID,
        .relativePath = QStringLiteral("Physics/feynman_lectures.pdf"),
        .fileName = QStringLiteral("feynman_lectures.pdf"),
        .title = QStringLiteral("feynman_lectures"),
        .titleOverride = std::nullopt,
        .author = std::nullopt,
        .titleSource = Book::MetadataSource::filename,
        .authorSource = std::nullopt,
        .fileSize = 1234567,
        .pageCount = std::nullopt,
        .fingerprint = QStringLiteral("file:42"),
        .availability = BookAvailability::available,
        .addedAt = 1700000000.25,
        .updatedAt = 1700000100.5,
    };
}

}  // namespace

TEST(LibraryID, IdentityAndEncoding)
{
    // A default-constructed id is a new one each time, so two of them never stand for the same
    // library.
    EXPECT_NE(LibraryID(), LibraryID());
    const LibraryID id(kBookID);
    EXPECT_EQ(id, LibraryID(kBookID));
    EXPECT_EQ(id.hash(), LibraryID(kBookID).hash());

    const Json encoded = id.toJson();
    // The id is encoded as an object with one key and upper-case digits. Lower case is accepted
    // when reading, but a bare string without the object is refused.
    EXPECT_EQ(encoded, (Json{{"rawValue", "0F8FAD5B-D9CB-469F-A165-70867728950E"}}));
    EXPECT_EQ(LibraryID::fromJson(encoded), id);
    EXPECT_EQ(LibraryID::fromJson(Json{{"rawValue", "0f8fad5b-d9cb-469f-a165-70867728950e"}}), id);
    EXPECT_THROW(LibraryID::fromJson(Json("0F8FAD5B-D9CB-469F-A165-70867728950E")), DecodingError);
    EXPECT_THROW(LibraryID::fromJson(Json{{"rawValue", "not-a-uuid"}}), DecodingError);
}

TEST(BookEnums, RawValuesAreExactCaseNames)
{
    EXPECT_EQ(allCases<BookAvailability>(),
              (std::array{BookAvailability::available, BookAvailability::unavailable,
                          BookAvailability::passwordRequired, BookAvailability::trashed}));
    EXPECT_EQ(rawValue(BookAvailability::passwordRequired), QStringLiteral("passwordRequired"));
    EXPECT_EQ(enumFromRawValue<BookAvailability>(u"trashed"), BookAvailability::trashed);
    // The capitalised name fails, since raw values are compared in exact case.
    EXPECT_FALSE(enumFromRawValue<BookAvailability>(u"Available"));
    EXPECT_FALSE(enumFromRawValue<BookAvailability>(u"missing"));

    EXPECT_EQ(allCases<Book::MetadataSource>(), (std::array{Book::MetadataSource::pdf, Book::MetadataSource::filename}));
    EXPECT_EQ(enumFromRawValue<Book::MetadataSource>(u"filename"), Book::MetadataSource::filename);
    EXPECT_FALSE(enumFromRawValue<Book::MetadataSource>(u"PDF"));
}

TEST(Book, EqualityAndHashCoverEveryField)
{
    const Book book = sampleBook();
    EXPECT_EQ(book, sampleBook());
    EXPECT_EQ(book.hash(), sampleBook().hash());

    Book later = book;
    // Changing the timestamp alone must make the books unequal, although the id is the same.
    later.updatedAt += 1;
    EXPECT_NE(book, later);

    Book withEmptyAuthor = book;
    withEmptyAuthor.author = QString();
    EXPECT_NE(book, withEmptyAuthor);  // present-but-empty differs from absent

    // The third element equals the first, so two remain. This needs equality and hash to agree:
    // `later` shares the id but has to count as another element.
    std::unordered_set<Book> set{book, later, book};
    EXPECT_EQ(set.size(), 2u);
}

TEST(Book, EncodingLeavesOutAbsentOptionalsAndRoundTrips)
{
    const Book minimal = sampleBook();
    const Json encoded = minimal.toJson();
    // Fourteen fields less the four absent optionals leave ten keys.
    EXPECT_EQ(encoded.size(), 10u);
    for (const char* key : {"titleOverride", "author", "authorSource", "pageCount"})
        EXPECT_FALSE(encoded.contains(key)) << key;
    EXPECT_EQ(encoded["id"], "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(encoded["titleSource"], "filename");
    EXPECT_EQ(encoded["availability"], "available");
    EXPECT_EQ(encoded["addedAt"], 1700000000.25);
    EXPECT_EQ(Book::fromJson(encoded), minimal);

    // With all four optionals set, the encoding grows to the full fourteen keys.
    Book full = minimal;
    full.titleOverride = QStringLiteral("Lectures");
    full.author = QStringLiteral("Richard Feynman");
    full.authorSource = Book::MetadataSource::pdf;
    full.pageCount = 560;
    full.availability = BookAvailability::passwordRequired;
    const Json fullEncoded = full.toJson();
    EXPECT_EQ(fullEncoded.size(), 14u);
    EXPECT_EQ(Book::fromJson(fullEncoded), full);
}

TEST(Book, DecodingIsAllOrNothing)
{
    const Json good = sampleBook().toJson();

    // A null optional reads as absent, and a key the model does not know is ignored rather than
    // refused.
    Json nullPageCount = good;
    nullPageCount["pageCount"] = nullptr;
    nullPageCount["unknownKey"] = 3;
    EXPECT_FALSE(Book::fromJson(nullPageCount).pageCount);

    // Changes one key on a copy of the good JSON, so each case fails for its own reason alone.
    const auto with = [&](const char* key, Json value) {
        Json changed = good;
        changed[key] = std::move(value);
        return changed;
    };
    Json missingTitle = good;
    missingTitle.erase("title");
    // An optional field is held to its type once it is present: the page count 1.5 and the source
    // "web" throw and are not treated as absent.
    const std::pair<const char*, Json> bad[] = {
        {"availability 'missing'", with("availability", "missing")},
        {"authorSource 'web'", with("authorSource", "web")},
        {"titleSource wrong case", with("titleSource", "PDF")},
        {"bad id", with("id", "0F8FAD5B")},
        {"fileSize as text", with("fileSize", "12")},
        {"pageCount as fraction", with("pageCount", 1.5)},
        {"title as number", with("title", 7)},
        {"missing title", missingTitle},
        {"not an object", Json::array()},
    };
    for (const auto& [label, json] : bad)
        EXPECT_THROW(Book::fromJson(json), DecodingError) << label;
}

TEST(Book, PrettifiedFilenameTitle)
{
    // Underscores, hyphens and white space separate words, and runs of them give no empty words. A
    // word from the table takes its fixed spelling; any other has its first letter raised and the
    // rest left alone. "IOS-dev-GUIDE" splits into IOS, dev and GUIDE and becomes "iOS Dev GUIDE".
    // "html5" is not the whole word "html", so it becomes "Html5". Input without any word, such as
    // "__-__", comes back unchanged.
    const std::pair<QString, QString> cases[] = {
        {u"machine_learning-basics"_qs, u"Machine Learning Basics"_qs},
        {u"intro_to_ai"_qs, u"Intro To AI"_qs},
        {u"IOS-dev-GUIDE"_qs, u"iOS Dev GUIDE"_qs},
        {u"javascript_THE_good_parts"_qs, u"JavaScript THE Good Parts"_qs},
        {u"TypeScript-handbook"_qs, u"TypeScript Handbook"_qs},
        {u"css_api_html"_qs, u"CSS API HTML"_qs},
        {u"html5_canvas"_qs, u"Html5 Canvas"_qs},
        {u"2024-annual-report"_qs, u"2024 Annual Report"_qs},
        {u"iPhone_photography"_qs, u"IPhone Photography"_qs},
        {u"3d_models"_qs, u"3d Models"_qs},
        {u"  two   spaces "_qs, u"Two Spaces"_qs},
        {u""_qs, u""_qs},
        {u"__-__"_qs, u"__-__"_qs},
        {u"   "_qs, u"   "_qs},
        // Unicode white space of every sort separates words: tab, line feed, no-break
        // space, ideographic space, line separator, narrow no-break space.
        {u"a\tb\nc\u00A0d\u3000e\u2028f\u202Fg"_qs, u"A B C D E F G"_qs},
        {u"a\u0085b\u1680c\u2009d\u205Fe"_qs, u"A B C D E"_qs},
        // Zero-width spaces and the Mongolian vowel separator are no white space.
        {u"a\u200Bb"_qs, u"A\u200Bb"_qs},
        {u"a\u180Eb"_qs, u"A\u180Eb"_qs},
        // Non-ASCII letters; the upper case of the first character may be longer.
        {u"élan_vital"_qs, u"Élan Vital"_qs},
        {u"straße_über"_qs, u"Straße Über"_qs},
        {u"ßtrasse"_qs, u"SStrasse"_qs},
        {u"ǆungla"_qs, u"Ǆungla"_qs},
        {u"ﬁsh-tales"_qs, u"FIsh Tales"_qs},
        // A decomposed first letter keeps its combining mark.
        {u"e\u0301tude"_qs, u"E\u0301tude"_qs},
        // A letter outside the BMP (Deseret).
        {u"\U00010428\U00010429"_qs, u"\U00010400\U00010429"_qs},
        {u"日本語_入門"_qs, u"日本語 入門"_qs},
        // Table words match case-insensitively, whole words only.
        {u"AI-ios-Api"_qs, u"AI iOS API"_qs},
        {u"javascripts"_qs, u"Javascripts"_qs},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(Book::prettifiedFilenameTitle(input), expected) << input.toStdString();
}

TEST(Book, DisplayTitle)
{
    Book book = sampleBook();
    book.title = QStringLiteral("my_pdf_title");

    // A title from the PDF's own metadata is shown as it is, underscores included.
    book.titleSource = Book::MetadataSource::pdf;
    EXPECT_EQ(book.displayTitle(), QStringLiteral("my_pdf_title"));

    // The same text is cleaned up once it is marked as coming from the file name.
    book.titleSource = Book::MetadataSource::filename;
    EXPECT_EQ(book.displayTitle(), QStringLiteral("My Pdf Title"));
    EXPECT_FALSE(book.hasTitleOverride());

    // An empty override counts as none, so the title falls back to the cleaned file name.
    book.titleOverride = QString();
    EXPECT_FALSE(book.hasTitleOverride());
    EXPECT_EQ(book.displayTitle(), QStringLiteral("My Pdf Title"));

    // A single space is not empty and is not trimmed here, so it does count as an override and is
    // shown.
    book.titleOverride = QStringLiteral(" ");
    EXPECT_TRUE(book.hasTitleOverride());
    EXPECT_EQ(book.displayTitle(), QStringLiteral(" "));

    // An override is shown exactly as typed; the clean-up is not applied to it even though the
    // source is still the file name.
    book.titleOverride = QStringLiteral("my_own_title");
    EXPECT_EQ(book.displayTitle(), QStringLiteral("my_own_title"));
}
