#pragma once

// Internal to this folder: what the files that implement ReaderView share.

#include "model/Book.h"
#include "workspace/WorkspaceViewModel.h"

#include <vector>

namespace qf {

// How long the cover and the duplicate check wait for the first page at most.
inline constexpr int afterFirstPageWaitMs = 500;

inline std::vector<PageBookmark> bookmarksOf(const WorkspaceViewModel& model, const Uuid& id)
{
    const auto it = model.bookmarks().find(id);
    return it == model.bookmarks().end() ? std::vector<PageBookmark>{} : it->second;
}

inline std::vector<ReaderAnnotation> annotationsOf(const WorkspaceViewModel& model, const Uuid& id)
{
    const auto it = model.annotations().find(id);
    return it == model.annotations().end() ? std::vector<ReaderAnnotation>{} : it->second;
}

}  // namespace qf
