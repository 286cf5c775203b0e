/*
 * Encodes one sample of each record, writes it to text, parses it again and compares the resulting
 * key list with the expected one. This works only while Json keeps keys in insertion order on
 * writing and on parsing; a type that sorted them would put "author" before "id" and fail.
 */
#include "model/Json.h"
#include "model/Book.h"
#include "model/ReaderAnnotation.h"
#include "model/ReadingCoverage.h"
#include "model/ReadingState.h"
#include "model/Shelf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qf;

namespace {

std::vector<std::string> keysInWrittenOrder(const Json& object)
{
    // Read back from the text, so that the order is the one written out.
    const Json written = Json::parse(object.dump());
    std::vector<std::string> keys;
    for (const auto& [key, value] : written.items())
        keys.push_back(key);
    return keys;
}

}  // namespace

// Every record writes its keys in field order, optional ones included.
TEST(JsonKeyOrder, EncodersWriteKeysInFieldOrder)
{
    const Uuid id = *Uuid::parse(u"0F8FAD5B-D9CB-469F-A165-70867728950E");
    // Each field is given a value, the optional ones too, so that no expected key depends on how
    // an absent value is written.
    const Book book{id, u"a/b.pdf"_qs, u"b.pdf"_qs, u"b"_qs, u"Bee"_qs, u"Ann"_qs, Book::MetadataSource::pdf,
                    Book::MetadataSource::pdf, 10, 3, u"file:1"_qs, BookAvailability::available, 1, 2};
    const ReaderAnnotation annotation{id, id, 4, ReaderAnnotationKind::highlight, ReaderAnnotationColor::blue,
                                      {{1, 2, 3, 4}}, u"text"_qs, u"note"_qs, 5, 6};
    // The whole lists are compared, so a key that is added, dropped or renamed fails here just
    // like one that moved.
    const struct {
        const char* record;
        Json encoded;
        std::vector<std::string> keys;
    } cases[] = {
        {"LibraryID", LibraryID(id).toJson(), {"rawValue"}},
        {"Book", book.toJson(),
         {"id", "relativePath", "fileName", "title", "titleOverride", "author", "titleSource", "authorSource",
          "fileSize", "pageCount", "fingerprint", "availability", "addedAt", "updatedAt"}},
        {"ReadingState", ReadingState(id, 2, 0.5, 1.25, ReaderDisplayMode::twoPages, 7).toJson(),
         {"bookID", "pageIndex", "scrollPosition", "zoomScale", "displayMode", "updatedAt"}},
        {"PageBookmark", PageBookmark{id, id, 2, u"Title"_qs, u"note"_qs, 7}.toJson(),
         {"id", "bookID", "pageIndex", "title", "note", "createdAt"}},
        {"ReaderAnnotationRect", ReaderAnnotationRect{1, 2, 3, 4}.toJson(), {"x", "y", "width", "height"}},
        {"ReaderAnnotation", annotation.toJson(),
         {"id", "bookID", "pageIndex", "kind", "color", "rects", "selectedText", "note", "createdAt", "updatedAt"}},
        {"PageRange", PageRange(2, 9).toJson(), {"lowerBound", "upperBound"}},
        {"Shelf", Shelf{id, u"Name"_qs, u"folder"_qs, u"About"_qs, 1, 7}.toJson(),
         {"id", "name", "iconName", "description", "sortOrder", "createdAt"}},
    };
    for (const auto& [record, encoded, keys] : cases)
        EXPECT_EQ(keysInWrittenOrder(encoded), keys) << record;
    // The helper lists outer keys only, so the rectangles inside an annotation need their own
    // check. The sample holds one rectangle, which makes index 0 valid.
    EXPECT_EQ(keysInWrittenOrder(annotation.toJson()["rects"][0]), (std::vector<std::string>{"x", "y", "width", "height"}));
}
