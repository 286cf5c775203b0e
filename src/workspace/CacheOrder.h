#pragma once

#include "model/ReaderAnnotation.h"
#include "model/ReadingState.h"

#include <algorithm>
#include <vector>

namespace qf {

// The order of the cached lists: bookmarks by page, annotations by page and then creation
// time. A new element goes after the elements that equal it, as a stable sort after
// appending it would put it.

inline void insertInOrder(std::vector<PageBookmark>& list, PageBookmark bookmark)
{
    const auto at =
        std::upper_bound(list.begin(), list.end(), bookmark,
                         [](const PageBookmark& a, const PageBookmark& b) { return a.pageIndex < b.pageIndex; });
    list.insert(at, std::move(bookmark));
}

inline void insertInOrder(std::vector<ReaderAnnotation>& list, ReaderAnnotation annotation)
{
    const auto at = std::upper_bound(list.begin(), list.end(), annotation,
                                     [](const ReaderAnnotation& a, const ReaderAnnotation& b) {
        return a.pageIndex != b.pageIndex ? a.pageIndex < b.pageIndex : a.createdAt < b.createdAt;
    });
    list.insert(at, std::move(annotation));
}

}  // namespace qf
