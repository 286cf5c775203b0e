#pragma once

#include "ShelfDragState.h"
#include "model/Book.h"
#include "platform/ui/RebuildQueue.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QTimer>
#include <QVariantAnimation>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QMimeData;
class QStackedWidget;

namespace qf {

class CoverImageCache;
class ShelfSectionMenu;
class WorkspaceViewModel;

// Where the rows and the insertion bar of the shelf books list lie.
struct ShelfListLayout {
    static constexpr double rowPitch = 100;   // a 90-point card with 5 points around it
    static constexpr double bandHeight = 11;  // the 3-point bar with 4 points above and below
    static constexpr double edge = 5;

    std::vector<QRectF> cards;  // the card background of each row
    std::vector<QRectF> rows;   // each row's hit area (its padded frame)
    std::optional<QRectF> band;
    double contentHeight = 0;

    static ShelfListLayout make(std::size_t count, double width, bool dragEnabled,
                                const std::optional<std::pair<std::size_t, ShelfDropPlaceholder::Edge>>& placeholder);
    // The row under the point; the insertion bar is no row.
    std::optional<std::size_t> rowAt(QPointF point) const;
};

// The scrolling list of the shelf books sidebar.
class ShelfBooksList : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Runs the drag of one book and answers when it ends, dropped or not. The default runs a
    // QDrag; tests run none.
    using DragRunner = std::function<void(QWidget* source, QMimeData* data)>;

    ShelfBooksList(WorkspaceViewModel& model, CoverImageCache& covers, QWidget* parent = nullptr);

    void setBooks(std::vector<Book> books, bool dragEnabled);
    const std::vector<Book>& books() const { return m_books; }
    bool isDragEnabled() const { return m_dragEnabled; }
    const std::optional<Uuid>& selection() const { return m_selection; }
    void setSelection(const std::optional<Uuid>& selection);
    const ShelfDragState& drag() const { return m_drag; }
    const ShelfListLayout& layout() const { return m_layout; }
    // The card of a book in viewport coordinates.
    std::optional<QRect> rowRect(const Uuid& bookID) const;
    // While held, rows show the covers decoded already and queue no decoding: the screen that
    // holds them has work of its own first. Releasing asks for the missing ones.
    void holdCoverDecoding(bool hold);
    bool isCoverDecodingHeld() const { return m_coversHeld; }

    // The mime type that marks a drag of this list (besides the plain-text identifier).
    static inline const QString dragMimeType = QStringLiteral("application/x-quirefold-shelf-book");
    static void setDragRunner(DragRunner runner);  // empty: the real drag
    // Starts dragging a book as a press-and-move on its row does.
    void startBookDrag(const Uuid& bookID);
    // The book whose row has the keyboard focus.
    const std::optional<Uuid>& focusedBookID() const { return m_focusID; }

    // A drag held this close to the top or bottom edge scrolls the list, faster nearer the edge.
    static constexpr double autoScrollMargin = 40;
    // Pixels scrolled per tick for a drag at `y` in a viewport `height` tall; negative upwards.
    static int autoScrollStep(double y, double height);

signals:
    void rowTapped(const qf::Book& book);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void relayout();
    // Asks the cache for the covers of the rows on screen.
    void requestCovers();
    bool isOwnDrag(const QMimeData* data) const;
    // Accepts a move of this list's own drag, ignores anything else; true when accepted.
    bool acceptOwnDrag(QDropEvent* event) const;
    void dragOver(QPointF viewportPosition);
    void finishDrag();
    void updateAutoScroll();
    void autoScrollTick();
    void moveFocus(std::size_t row);
    std::optional<std::size_t> focusRow() const;
    std::optional<std::size_t> rowAtViewport(QPointF point) const;
    double currentOffset(const Uuid& bookID) const;

    WorkspaceViewModel& m_model;
    CoverImageCache& m_covers;
    bool m_coversHeld = false;
    std::vector<Book> m_books;
    bool m_dragEnabled = false;
    std::optional<Uuid> m_selection;
    ShelfDragState m_drag;
    std::optional<Uuid> m_hovered;  // the row the drag is over, for entering
    ShelfListLayout m_layout;
    std::optional<std::size_t> m_pressedRow;
    QPointF m_pressPosition;
    // Motion: rows gliding to a new place, and the fade at the end of a drag.
    std::vector<Uuid> m_layoutOrder;
    QHash<Uuid, double> m_offsets;
    double m_moveProgress = 0;
    QVariantAnimation m_moveAnimation;
    std::optional<Uuid> m_endingBookID;
    std::optional<QRectF> m_endingBand;
    double m_endProgress = 0;
    QVariantAnimation m_endAnimation;
    // A drag near an edge scrolls the list while it stays there.
    QTimer m_autoScroll;
    QPointF m_dragPosition;
    std::optional<Uuid> m_focusID;
    bool m_keyboardFocus = false;
};

// The book column of the reader's sidebar: the shelf strip, then the books of the active shelf
// (reorderable by dragging) or of the whole library; the reader's book is selected, and choosing
// another row opens that book.
class ShelfBooksSidebar : public QWidget {
    Q_OBJECT
public:
    ShelfBooksSidebar(WorkspaceViewModel& model, std::optional<Uuid> selectedBookID, CoverImageCache* covers = nullptr,
                      QWidget* parent = nullptr);

    void setSelectedBookID(const std::optional<Uuid>& bookID);
    const std::optional<Uuid>& selectedBookID() const { return m_selectedBookID; }
    ShelfSectionMenu* sectionMenu() const { return m_menu; }
    ShelfBooksList* list() const { return m_list; }
    QLabel* noBooksLabel() const { return m_noBooks; }
    void rebuildNow();

private:
    void scheduleRebuild() { m_rebuild.schedule(); }
    void choose(const Book& book);

    WorkspaceViewModel& m_model;
    std::optional<Uuid> m_selectedBookID;
    ShelfSectionMenu* m_menu;
    QStackedWidget* m_stack;
    QLabel* m_noBooks;
    ShelfBooksList* m_list;
    std::vector<Uuid> m_order;
    RebuildQueue m_rebuild{this, [this] { rebuildNow(); }};
};

}  // namespace qf
