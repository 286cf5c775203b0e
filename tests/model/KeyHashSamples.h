#pragma once

// One key of each key type, hashed the way Qt's containers hash it in the file that includes
// this header. KeyHashTest.cpp includes Qt's containers before our headers, KeyHashOtherOrder.cpp
// after them: a key whose qHash one file finds and the other does not hashes differently in the
// two, and a record one of them files is missing for the other.

#include "model/AppIcon.h"
#include "model/Book.h"
#include "model/LocalLink.h"
#include "model/ReaderAnnotation.h"
#include "model/ReadingState.h"
#include "model/Shelf.h"
#include "model/ShelfIcon.h"
#include "model/Uuid.h"

#include <QHash>
#include <QSet>

#include <cstddef>
#include <vector>

namespace qf::test {

// Checked while each file compiles: at run time the linker may keep one copy of a container
// function that two files made differently and hide the difference.
static_assert(QHashPrivate::HasQHashOverload<Uuid> && QHashPrivate::HasQHashOverload<LibraryID>
                  && QHashPrivate::HasQHashOverload<Book> && QHashPrivate::HasQHashOverload<Shelf>
                  && QHashPrivate::HasQHashOverload<LocalLink> && QHashPrivate::HasQHashOverload<ReadingState>
                  && QHashPrivate::HasQHashOverload<PageBookmark>
                  && QHashPrivate::HasQHashOverload<ReaderAnnotationRect>
                  && QHashPrivate::HasQHashOverload<ReaderAnnotation> && QHashPrivate::HasQHashOverload<ShelfIcon>
                  && QHashPrivate::HasQHashOverload<AppIcon>,
              "Qt's containers hash a key of ours through std::hash in this file");

namespace {

// What QHash and QSet compute in this file for one key of each type.
std::vector<std::size_t> sampleHashesHere(std::size_t seed)
{
    using QHashPrivate::calculateHash;
    const Uuid id = *Uuid::parse(u"0F8FAD5B-D9CB-469F-A165-70867728950E");
    Book book;
    book.id = id;
    book.title = QStringLiteral("Atlas");
    Shelf shelf;
    shelf.id = id;
    shelf.name = QStringLiteral("Maps");
    PageBookmark bookmark;
    bookmark.id = id;
    bookmark.pageIndex = 3;
    ReaderAnnotation annotation;
    annotation.id = id;
    annotation.rects = {{1, 2, 3, 4}};
    return {calculateHash(id, seed),
            calculateHash(LibraryID(id), seed),
            calculateHash(book, seed),
            calculateHash(shelf, seed),
            calculateHash(LocalLink(LocalLink::Route::alias(u"a2b3c4d5e6")), seed),
            calculateHash(ReadingState(id, 7, 0.5, 2.0, ReaderDisplayMode::twoPages, 100), seed),
            calculateHash(bookmark, seed),
            calculateHash(annotation.rects.front(), seed),
            calculateHash(annotation, seed),
            calculateHash(ShelfIcon(ShelfIcon::folder), seed),
            calculateHash(AppIcon(AppIcon::home), seed)};
}

}  // namespace

// Made in KeyHashOtherOrder.cpp.
std::vector<std::size_t> sampleHashesInOtherOrder(std::size_t seed);
QSet<Uuid> filedInOtherOrder(const std::vector<Uuid>& ids);
bool foundInOtherOrder(const QSet<Uuid>& set, const Uuid& id);

}  // namespace qf::test
