#pragma once

#include "model/Book.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/RebuildQueue.h"
#include "reader/ReaderItemLists.h"
#include "reader/VirtualAccessible.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QStackedWidget;

namespace qf {

class ReaderItemEmptyState;
class ReaderItemScopePicker;
class WorkspaceViewModel;

// A command of a row's menu that acts on the model while it lives.
MenuItem modelCommand(WorkspaceViewModel& model, const QString& title, std::function<void(WorkspaceViewModel&)> action);

// A painted list of rows of different heights, the rows of the highlights and bookmarks lists.
// Only the rows in view are painted; every other row costs its measured height. The keyboard
// moves a focus row (Up, Down, Home, End, Page Up, Page Down), Return activates it and the menu
// key opens its menu. Rows keep the focus by id across updates. Each row is an item of a book,
// on a page of it; the book's title shows above the rows' own text in the shelf scope.
class ReaderItemListView : public QAbstractScrollArea, public VirtualAccessibleItems {
    Q_OBJECT

public:
    // Rows stay clear of the scroll bar and of the sidebar's edge by the same margin.
    static constexpr int sideMargin = 14;
    static constexpr int bottomPadding = 14;

    virtual int rowCount() const = 0;
    std::optional<int> rowOf(const Uuid& itemID) const;
    bool showsBookTitle() const { return m_showsBookTitle; }
    // A row in viewport coordinates (as wide as the rows' column).
    QRect rowRect(int row) const;
    std::optional<int> rowAt(QPoint viewportPoint) const;
    std::optional<int> focusRow() const;
    void setFocusRow(int row);
    // Scrolls the least that shows the whole row (its top when it is taller than the view).
    void scrollToRow(int row);
    int columnWidth() const;
    // The menu of a row, as data (none without the model); the view pops it up for a
    // secondary click or the menu key.
    std::vector<MenuItem> rowMenu(int row) const;

protected:
    ReaderItemListView(WorkspaceViewModel& model, const QString& name, const QString& accessibleName, QWidget* parent);

    // The fonts of the rows and their line spacings, made once per font change: the book
    // title and the page are the same in both lists, the text and the note each list's own.
    struct Fonts {
        QFont bookTitle;
        QFont page;
        QFont text;
        QFont note;
        int bookTitleLine = 0;
        int pageLine = 0;
        int textLine = 0;
        int noteLine = 0;
    };
    const Fonts& fonts() const;
    virtual QFont textFont() const = 0;
    virtual QFont noteFont() const = 0;

    // The rows changed: every row is measured again, and the focus row found again by id.
    void rowsChanged();
    // For the rows of a shelf's books; takes effect with rowsChanged().
    void setShowsBookTitle(bool shows) { m_showsBookTitle = shows; }
    // One row's height changed.
    void rowHeightChanged(int row);
    // Opens the row's book at the row's page.
    void openPage(int row);
    // For an accessible item: `action` on the row of that id as the list has it when pressed;
    // nothing once the list or the row is gone.
    std::function<void()> pressOnRow(const Uuid& itemID, std::function<void(int row)> action) const;
    // A rectangle of the viewport in the list's own coordinates, as accessible items give them.
    QRect inListCoordinates(const QRect& viewportRect) const;

    virtual Uuid rowID(int row) const = 0;
    virtual const Book& rowBook(int row) const = 0;
    virtual std::int64_t rowPageIndex(int row) const = 0;
    virtual std::vector<MenuItem> menuOfRow(WorkspaceViewModel& model, int row) const = 0;
    virtual int measureRow(int row, int width) const = 0;
    virtual void paintRow(QPainter& painter, int row, const QRect& rect) = 0;
    // A click released on the row it was pressed on; the point is in viewport coordinates.
    virtual void rowClicked(int row, QPoint point) = 0;
    // Return on the focus row.
    virtual void activateRow(int row) = 0;
    virtual Qt::CursorShape cursorAt(int row, QPoint point) const;
    // The rows' positions moved (a scroll or a new layout).
    virtual void rowsMoved() {}
    // The font changed; called before the rows are measured again.
    virtual void fontChanged() {}

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

    QPointer<WorkspaceViewModel> m_model;

private:
    void relayout();
    void moveFocus(int row);
    std::vector<int> m_tops{0};  // each row's top in the column, then the column's height
    int m_measuredWidth = -1;
    std::optional<Uuid> m_focusID;
    std::optional<int> m_pressedRow;
    bool m_keyboardFocus = false;
    bool m_showsBookTitle = false;
    mutable std::optional<Fonts> m_fonts;
};

// What the highlights and bookmarks lists share: the scope picker over a stack of the empty
// state and the painted rows, and the rebuild on the changes both follow.
class ReaderItemListContent : public QWidget {
    Q_OBJECT

public:
    ReaderItemScopePicker* picker() const { return m_picker; }
    bool showsEmptyState() const;
    // Rebuilds at once (normally once per event-loop turn after a change).
    void rebuildNow();

protected:
    ReaderItemListContent(WorkspaceViewModel& model, Book currentBook, const ReaderItemLists::EmptyState& empty,
                          QWidget* parent);

    // The rows' view; called once by the subclass's constructor.
    void setRowsView(ReaderItemListView* view);
    void scheduleRebuild() { m_rebuild.schedule(); }
    // Gives the rows view the items in scope (the active shelf's books' or the open book's);
    // false when there are none.
    virtual bool fillRows(WorkspaceViewModel& model, bool shelf) = 0;
    // A book's items in `byBook` (the model's items per book id), null for a book without any.
    template <typename Map>
    static auto itemsIn(const Map& byBook)
    {
        return [&byBook](const Uuid& id) -> const typename Map::mapped_type* {
            const auto it = byBook.find(id);
            return it == byBook.end() ? nullptr : &it->second;
        };
    }

    QPointer<WorkspaceViewModel> m_model;
    Book m_currentBook;

private:
    // Updates the picker; true when the rows are the active shelf's books'.
    bool updateScope();
    // Shows the rows, or the empty state when there are none.
    void showRows(bool any);

    ReaderItemScopePicker* m_picker;
    QStackedWidget* m_stack;
    ReaderItemEmptyState* m_empty;
    ReaderItemListView* m_rows = nullptr;
    RebuildQueue m_rebuild;
    bool m_hadShelf = false;
};

}  // namespace qf
