#pragma once

#include "model/Book.h"
#include "model/ReadingState.h"
#include "platform/ui/MenuItem.h"
#include "reader/ReaderItemListContent.h"

#include <QPointer>
#include <QWidget>

#include <vector>

namespace qf {

class OutlineCache;
class WorkspaceViewModel;

// "Copy Local Link" when a link can be made, then "Remove Bookmark".
std::vector<MenuItem> bookmarkRowMenu(WorkspaceViewModel& model, const Book& book, const PageBookmark& bookmark);

// One bookmark: icon, book title (shelf scope), page, title and note; a click opens its page.
class ReaderBookmarkRow : public QWidget {
    Q_OBJECT

public:
    ReaderBookmarkRow(WorkspaceViewModel& model, Book book, PageBookmark bookmark, bool showsBookTitle,
                      const QString& rowTitle, QWidget* parent = nullptr);

    const PageBookmark& bookmark() const { return m_bookmark; }
    const QString& rowTitle() const { return m_rowTitle; }
    std::vector<MenuItem> contextMenu() const;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QPointer<WorkspaceViewModel> m_model;
    Book m_book;
    PageBookmark m_bookmark;
    QString m_rowTitle;
};

// The bookmarks of the open book or of the active shelf's books.
class ReaderBookmarksContent : public ReaderItemListContent {
    Q_OBJECT

public:
    // `outlines` gives each book's sections, read once per file.
    ReaderBookmarksContent(WorkspaceViewModel& model, Book currentBook, OutlineCache* outlines,
                           QWidget* parent = nullptr);

    const std::vector<ReaderBookmarkRow*>& rows() const { return m_rows; }
    void rebuildNow() override;

private:
    QPointer<OutlineCache> m_outlines;
    std::vector<ReaderBookmarkRow*> m_rows;
};

}  // namespace qf
