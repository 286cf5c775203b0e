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

// One bookmark row as shown: the book title (shelf scope), the page, the row's title and the
// note line.
struct ReaderBookmarkRow {
    Book book;
    PageBookmark bookmark;
    QString title;
    std::optional<QString> note;
};

// The bookmark rows, painted: icon, book title (shelf scope), page, title and note; a click or
// Return opens the bookmark's page.
class ReaderBookmarkList : public ReaderItemListView {
    Q_OBJECT

public:
    static constexpr int rowPadding = 8;
    static constexpr int iconWidth = 18;
    static constexpr int iconSpacing = 10;

    explicit ReaderBookmarkList(WorkspaceViewModel& model, QWidget* parent = nullptr);

    void setRows(std::vector<ReaderBookmarkRow> rows, bool showsBookTitle);
    const std::vector<ReaderBookmarkRow>& rows() const { return m_rows; }
    int rowCount() const override { return int(m_rows.size()); }

    std::vector<VirtualAccessibleItem> accessibleItems() const override;

protected:
    Uuid rowID(int row) const override { return m_rows[std::size_t(row)].bookmark.id; }
    const Book& rowBook(int row) const override { return m_rows[std::size_t(row)].book; }
    std::int64_t rowPageIndex(int row) const override { return m_rows[std::size_t(row)].bookmark.pageIndex; }
    std::vector<MenuItem> menuOfRow(WorkspaceViewModel& model, int row) const override;
    QFont textFont() const override;
    QFont noteFont() const override;
    int measureRow(int row, int width) const override;
    void paintRow(QPainter& painter, int row, const QRect& rect) override;
    void rowClicked(int row, QPoint point) override;
    void activateRow(int row) override;
    Qt::CursorShape cursorAt(int row, QPoint point) const override;

private:
    std::vector<ReaderBookmarkRow> m_rows;
};

// The bookmarks of the open book or of the active shelf's books.
class ReaderBookmarksContent : public ReaderItemListContent {
    Q_OBJECT

public:
    // `outlines` gives each book's sections, read once per file.
    ReaderBookmarksContent(WorkspaceViewModel& model, Book currentBook, OutlineCache* outlines,
                           QWidget* parent = nullptr);

    ReaderBookmarkList* list() const { return m_list; }

protected:
    bool fillRows(WorkspaceViewModel& model, bool shelf) override;

private:
    QPointer<OutlineCache> m_outlines;
    ReaderBookmarkList* m_list;
};

}  // namespace qf
