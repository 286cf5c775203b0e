/*
 * Shows a scrollable list of rows of varying height, and the panel that puts a scope picker above
 * it and swaps it with an empty state. The list takes row count, identity, height and painting
 * from hooks such as rowCount, measureRow and paintRow, and keeps the running row offsets in
 * m_tops, which painting, hit testing and scrolling all read. Those offsets hold for one width and
 * one row count, so a change of rows must go through rowsChanged before they are used again. In
 * the panel, model signals schedule a rebuild that refreshes the book, settles the scope, fills
 * the rows and then picks the page to show.
 */
#include "ReaderItemListContent.h"

#include "home/HomeMenus.h"
#include "model/KitResources.h"
#include "platform/ui/TextStyle.h"
#include "reader/ReaderItemViews.h"
#include "workspace/WorkspaceViewModel.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace qf {

namespace {

// Qt asks with the class name of the object and then of its base classes, so a derived list gets
// this interface too. Null lets Qt go on to other factories.
QAccessibleInterface* itemListAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("qf::ReaderItemListView") && object && object->isWidgetType()) {
        auto* list = static_cast<ReaderItemListView*>(object);
        return new VirtualItemsAccessible(list, list, QAccessible::List,
                                          [list] { return list->accessibleName(); });
    }
    return nullptr;
}

}  // namespace

// The action can outlive the model, so it holds a guarded pointer and does nothing once the model
// is gone.
MenuItem modelCommand(WorkspaceViewModel& model, const QString& title, std::function<void(WorkspaceViewModel&)> action)
{
    return MenuItem::command(title, [ref = QPointer<WorkspaceViewModel>(&model), action = std::move(action)] {
        if (ref)
            action(*ref);
    });
}

ReaderItemListView::ReaderItemListView(WorkspaceViewModel& model, const QString& name, const QString& accessibleName,
                                       QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_model(&model)
{
    // The static initialiser runs once per process, so further lists do not install the factory
    // again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(itemListAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    viewport()->setMouseTracking(true);
    verticalScrollBar()->setSingleStep(24);
    setObjectName(name);
    setAccessibleName(accessibleName);
}

// Built on first use and kept until the font changes, since measuring and painting may ask for
// these for each row.
const ReaderItemListView::Fonts& ReaderItemListView::fonts() const
{
    if (m_fonts)
        return *m_fonts;
    Fonts f;
    f.bookTitle = TextStyles::font(TextStyle::caption1, font());
    f.bookTitle.setWeight(QFont::Medium);
    f.page = TextStyles::font(TextStyle::caption1, font());
    f.text = textFont();
    f.note = noteFont();
    f.bookTitleLine = QFontMetrics(f.bookTitle).lineSpacing();
    f.pageLine = QFontMetrics(f.page).lineSpacing();
    f.textLine = QFontMetrics(f.text).lineSpacing();
    f.noteLine = QFontMetrics(f.note).lineSpacing();
    m_fonts = f;
    return *m_fonts;
}

void ReaderItemListView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The cache goes first: the rows measured again through rowsChanged must see the new
        // fonts, not the old line heights.
        m_fonts.reset();
        fontChanged();
        rowsChanged();
    }
}

std::optional<int> ReaderItemListView::rowOf(const Uuid& itemID) const
{
    for (int i = 0; i < rowCount(); ++i)
        if (rowID(i) == itemID)
            return i;
    return std::nullopt;
}

void ReaderItemListView::openPage(int row)
{
    if (m_model)
        m_model->openBookAtPage(rowBook(row), rowPageIndex(row));
}

std::vector<MenuItem> ReaderItemListView::rowMenu(int row) const
{
    if (!m_model || row < 0 || row >= rowCount())
        return {};
    return menuOfRow(*m_model, row);
}

// Binds the action to the item rather than to a row number. The row is looked up when the press
// happens, so it is still right after rows were added or removed, and nothing runs if the list or
// the item is gone.
std::function<void()> ReaderItemListView::pressOnRow(const Uuid& itemID, std::function<void(int row)> action) const
{
    return [self = QPointer<const ReaderItemListView>(this), itemID, action = std::move(action)] {
        if (self)
            if (const auto row = self->rowOf(itemID))
                action(*row);
    };
}

QRect ReaderItemListView::inListCoordinates(const QRect& viewportRect) const
{
    return viewportRect.translated(viewport()->mapTo(this, QPoint(0, 0)));
}

// At least 1, so a viewport narrower than its two margins never hands measureRow a zero or
// negative width.
int ReaderItemListView::columnWidth() const
{
    return std::max(1, viewport()->width() - 2 * sideMargin);
}

void ReaderItemListView::rowsChanged()
{
    // No column width equals -1, so relayout measures every row again even when the width and the
    // count stayed the same.
    m_measuredWidth = -1;
    relayout();
}

// Measures one row and shifts the tops after it, sparing the others. With tops 0, 40, 100, 130,
// row 1 growing from 60 to 80 gives 0, 40, 120, 150. The row count must be the one last laid out;
// a negative m_measuredWidth means there are no usable tops, and the next full layout covers the
// change.
void ReaderItemListView::rowHeightChanged(int row)
{
    if (row < 0 || row >= rowCount() || m_measuredWidth < 0)
        return;
    const int height = measureRow(row, m_measuredWidth);
    const int delta = height - (m_tops[std::size_t(row) + 1] - m_tops[std::size_t(row)]);
    if (delta == 0)
        return;
    for (std::size_t i = std::size_t(row) + 1; i < m_tops.size(); ++i)
        m_tops[i] += delta;
    // Width and count still match here, so this measures nothing and only updates the scroll range
    // and the view.
    relayout();
}

void ReaderItemListView::relayout()
{
    const int width = columnWidth();
    const int count = rowCount();
    // Rows are measured once the list is shown at its size, not at the size it is made with.
    if (!isVisible()) {
        // Marks the tops as unusable, so the relayout from showEvent measures everything.
        m_measuredWidth = -1;
        return;
    }
    // m_tops holds one entry more than there are rows, the last being the total height: rows of
    // 40, 60 and 30 give 0, 40, 100, 130. Row i spans m_tops[i] up to, but not including, m_tops[i
    // + 1].
    if (width != m_measuredWidth || int(m_tops.size()) != count + 1) {
        m_measuredWidth = width;
        m_tops.assign(std::size_t(count) + 1, 0);
        for (int i = 0; i < count; ++i)
            m_tops[std::size_t(i) + 1] = m_tops[std::size_t(i)] + measureRow(i, width);
    }
    // The bottom padding counts only towards the scroll range. It is not in m_tops, so a point in
    // it hits no row.
    const int content = m_tops.back() + (count > 0 ? bottomPadding : 0);
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
    // A focus row that left the list gives the focus to none.
    if (m_focusID && !focusRow())
        m_focusID.reset();
    rowsMoved();
    viewport()->update();
}

// In viewport coordinates, so the result moves with the scroll bar; empty for a row that is out of
// range or not laid out yet.
QRect ReaderItemListView::rowRect(int row) const
{
    if (row < 0 || row >= rowCount() || row + 1 >= int(m_tops.size()))
        return {};
    const int top = m_tops[std::size_t(row)] - verticalScrollBar()->value();
    return QRect(sideMargin, top, columnWidth(), m_tops[std::size_t(row) + 1] - m_tops[std::size_t(row)]);
}

std::optional<int> ReaderItemListView::rowAt(QPoint point) const
{
    if (point.x() < sideMargin || point.x() >= sideMargin + columnWidth())
        return std::nullopt;
    const int y = point.y() + verticalScrollBar()->value();
    if (y < 0 || m_tops.size() < 2 || y >= m_tops.back())
        return std::nullopt;
    // Finds the first top beyond y; the row before it holds the point. With tops 0, 40, 100, 130,
    // y = 40 finds 100 at index 2, so row 1: a shared edge belongs to the lower row.
    const auto it = std::upper_bound(m_tops.begin(), m_tops.end(), y);
    const int row = int(it - m_tops.begin()) - 1;
    return row < rowCount() ? std::optional<int>(row) : std::nullopt;
}

std::optional<int> ReaderItemListView::focusRow() const
{
    return m_focusID ? rowOf(*m_focusID) : std::nullopt;
}

void ReaderItemListView::setFocusRow(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    // The focus is kept by item, not by row number, so it follows the item when the rows around it
    // change.
    m_focusID = rowID(row);
    viewport()->update();
}

void ReaderItemListView::scrollToRow(int row)
{
    const QRect rect = rowRect(row);
    if (rect.isEmpty())
        return;
    QScrollBar* bar = verticalScrollBar();
    // Scrolls no further than needed; a row taller than the viewport is aligned at its top so that
    // its start shows. QRect's bottom is the last pixel inside, hence the + 1: in a viewport of
    // 300, a row at 280 with height 50 has bottom 329 and scrolls by 30.
    if (rect.top() < 0 || rect.height() > viewport()->height())
        bar->setValue(bar->value() + rect.top());
    else if (rect.bottom() >= viewport()->height())
        bar->setValue(bar->value() + rect.bottom() + 1 - viewport()->height());
}

Qt::CursorShape ReaderItemListView::cursorAt(int, QPoint) const
{
    return Qt::ArrowCursor;
}

void ReaderItemListView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new width measures every row again, while a change of height alone keeps the tops and only
    // adjusts the scroll range.
    relayout();
}

void ReaderItemListView::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    relayout();
}

// Nothing is shifted here: rows are placed from the scroll bar's value when painted, so a repaint
// is enough.
void ReaderItemListView::scrollContentsBy(int, int)
{
    rowsMoved();
    viewport()->update();
}

void ReaderItemListView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const int count = rowCount();
    // The tops can lag behind the row count until the next relayout; painting then would index
    // past them.
    if (count == 0 || int(m_tops.size()) != count + 1)
        return;
    const int top = verticalScrollBar()->value();
    const QRect area = event->rect();
    // Starts at the row under the top edge of the exposed area, found as in rowAt, and stops at
    // the first row that begins below it, so a long list paints only what is needed.
    auto first = std::upper_bound(m_tops.begin(), m_tops.end(), area.top() + top);
    int row = std::max(0, int(first - m_tops.begin()) - 1);
    for (; row < count && m_tops[std::size_t(row)] - top <= area.bottom(); ++row)
        paintRow(painter, row, rowRect(row));
    // The ring shows only when the focus is driven by the keyboard. It reaches 5 pixels into the
    // side margins and stays inside the row vertically, clear of its neighbours.
    if (hasFocus() && m_keyboardFocus)
        if (const auto focused = focusRow()) {
            const QRectF ring = QRectF(rowRect(*focused)).adjusted(-5, 1.5, 5, -1.5);
            QPainterPath path;
            path.addRoundedRect(ring, 6, 6);
            painter.setPen(QPen(QuirefoldPalette::accentColor().resolved(QuirefoldPalette::appearanceOf(palette())), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(path);
        }
}

void ReaderItemListView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    // A click needs press and release on the same row, so the press only remembers the row and
    // moves the focus there.
    m_pressedRow = rowAt(event->position().toPoint());
    m_keyboardFocus = false;
    if (m_pressedRow)
        setFocusRow(*m_pressedRow);
}

void ReaderItemListView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressedRow)
        return QAbstractScrollArea::mouseReleaseEvent(event);
    const int pressed = *m_pressedRow;
    m_pressedRow.reset();
    const QPoint point = event->position().toPoint();
    if (rowAt(point) == pressed)
        rowClicked(pressed, point);
}

void ReaderItemListView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    const auto row = rowAt(point);
    viewport()->setCursor(row ? cursorAt(*row, point) : Qt::ArrowCursor);
    QAbstractScrollArea::mouseMoveEvent(event);
}

void ReaderItemListView::moveFocus(int row)
{
    const int count = rowCount();
    if (count == 0)
        return;
    // Callers may overshoot either end, as Down on the last row or a page step does; the focus
    // then stops at the first or last row.
    row = std::clamp(row, 0, count - 1);
    m_keyboardFocus = true;
    setFocusRow(row);
    scrollToRow(row);
}

void ReaderItemListView::keyPressEvent(QKeyEvent* event)
{
    const auto focused = focusRow();
    const int current = focused.value_or(-1);
    // A page step is estimated at 60 pixels a row, not taken from the real heights: a viewport of
    // 600 moves 10 rows, and a very low one still moves 1.
    const int pageRows = std::max(1, viewport()->height() / 60);
    switch (event->key()) {
    case Qt::Key_Down:
        moveFocus(focused ? current + 1 : 0);
        return;
    case Qt::Key_Up:
        moveFocus(focused ? current - 1 : 0);
        return;
    case Qt::Key_Home:
        moveFocus(0);
        return;
    case Qt::Key_End:
        moveFocus(rowCount() - 1);
        return;
    case Qt::Key_PageDown:
        moveFocus(focused ? current + pageRows : 0);
        return;
    case Qt::Key_PageUp:
        moveFocus(focused ? current - pageRows : 0);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (focused)
            activateRow(current);
        return;
    default:
        break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void ReaderItemListView::contextMenuEvent(QContextMenuEvent* event)
{
    std::optional<int> row;
    QPoint global = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        row = focusRow();
        // The pointer may be anywhere when the menu key is pressed, so the menu opens at the
        // centre of the focused row.
        if (row)
            global = viewport()->mapToGlobal(rowRect(*row).center());
    } else {
        row = rowAt(event->pos());
    }
    if (!row)
        return;
    setFocusRow(*row);
    const std::vector<MenuItem> items = rowMenu(*row);
    if (!items.empty())
        presentMenu(items, global, this);
}

void ReaderItemListView::focusInEvent(QFocusEvent* event)
{
    // Focus gained by a click, or given back when a popup closes, shows no ring; other reasons,
    // such as Tab, do.
    m_keyboardFocus = event->reason() != Qt::MouseFocusReason && event->reason() != Qt::PopupFocusReason;
    if (!focusRow() && rowCount() > 0) {
        // The first row in view takes the focus.
        setFocusRow(rowAt(QPoint(sideMargin, 0)).value_or(0));
    }
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void ReaderItemListView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

ReaderItemListContent::ReaderItemListContent(WorkspaceViewModel& model, Book currentBook,
                                             const ReaderItemLists::EmptyState& empty, QWidget* parent)
    : QWidget(parent)
    , m_model(&model)
    , m_currentBook(std::move(currentBook))
    , m_rebuild(this, [this] { rebuildNow(); })
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_picker = new ReaderItemScopePicker(this);
    layout->addWidget(m_picker);
    m_stack = new QStackedWidget(this);
    m_empty = new ReaderItemEmptyState(empty.title, empty.icon, m_stack);
    m_stack->addWidget(m_empty);
    layout->addWidget(m_stack, 1);

    connect(m_picker, &ReaderItemScopePicker::scopeChosen, this, [this](bool shelf) {
        if (m_model)
            m_model->reader()->setItemScope(shelf ? ReaderItemScope::shelf : ReaderItemScope::book);
    });
    // Several of these can arrive for one change, so they go through scheduleRebuild instead of
    // rebuilding directly.
    for (auto signal : {&WorkspaceViewModel::booksChanged, &WorkspaceViewModel::readerBookRowChanged,
                        &WorkspaceViewModel::activeShelfIDChanged, &WorkspaceViewModel::libraryIDChanged,
                        &WorkspaceViewModel::membershipsChanged})
        connect(&model, signal, this, &ReaderItemListContent::scheduleRebuild);
    connect(model.reader(), &ReaderViewModel::itemScopeChanged, this, &ReaderItemListContent::scheduleRebuild);
    // Starts from the present state, so that updateScope resets the scope only when a shelf goes
    // away while this panel exists.
    m_hadShelf = model.activeShelfID().has_value();
}

// Adding the view leaves the empty state as the current page; the rows appear once showRows is
// told there are some.
void ReaderItemListContent::setRowsView(ReaderItemListView* view)
{
    m_rows = view;
    m_stack->addWidget(view);
}

bool ReaderItemListContent::showsEmptyState() const
{
    return m_stack->currentWidget() == m_empty;
}

// The order matters: the book is refreshed and the scope settled before fillRows runs, as both
// decide what is listed. When the model has no row for the book, the last known copy stays.
void ReaderItemListContent::rebuildNow()
{
    if (!m_model)
        return;
    // The workspace's row of the open book, as it is now (renamed, moved, prepared), whatever
    // shelf the home lists.
    if (const std::optional<Book> row = m_model->currentRow(m_currentBook.id))
        m_currentBook = *row;
    const bool shelf = updateScope();
    showRows(fillRows(*m_model, shelf));
}

// Returns whether the rows should cover the shelf. The scope lives in the reader model, so
// resetting it here reaches whatever else reads it.
bool ReaderItemListContent::updateScope()
{
    WorkspaceViewModel& model = *m_model;
    const bool shelfAvailable = model.activeShelfID().has_value();
    // The active shelf went away: the shared scope returns to this book.
    if (m_hadShelf && !shelfAvailable)
        model.reader()->setItemScope(ReaderItemScope::book);
    // Updated only after the comparison above, which needs the previous value to notice that the
    // shelf went away.
    m_hadShelf = shelfAvailable;
    // Read after the possible reset, so the picker and the result agree with the scope now in
    // force.
    const bool chosen = model.reader()->itemScope() == ReaderItemScope::shelf;
    m_picker->setState(chosen, shelfAvailable);
    return ReaderItemLists::listsShelf(chosen, shelfAvailable);
}

void ReaderItemListContent::showRows(bool any)
{
    // Falls back to the empty state also when no rows view has been set.
    m_stack->setCurrentWidget(any && m_rows ? static_cast<QWidget*>(m_rows) : m_empty);
}

}  // namespace qf
