/*
 * Shows the books of the active shelf or library beside the reader, and lets a shelf's books be
 * reordered by dragging. ShelfBooksSidebar reads the workspace's books and hands them to
 * ShelfBooksList, which paints its rows itself from the rectangles of ShelfListLayout. Every
 * change of books, width or drop placeholder must go through relayout, because painting and hit
 * testing both rely on that layout. A tapped row travels back as a signal to choose, which opens
 * the book. During a drag each row entered can move the book in the workspace at once, so the drop
 * itself only ends the drag.
 */
#include "ShelfBooksSidebar.h"

#include "BookContextMenu.h"
#include "BookPresentation.h"
#include "BookSidebarRow.h"
#include "CoverImageCache.h"
#include "HomeAccessibility.h"
#include "HomeState.h"
#include "HomeStyle.h"
#include "platform/ui/Animations.h"
#include "platform/ui/StyledLabel.h"
#include "ShelfSectionMenu.h"
#include "workspace/WorkspaceViewModel.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace qf {

// Stacks the rows from top to bottom in content coordinates, before scrolling. Each row is the
// full area that reacts to the pointer, and its card is the painted part inside. At a width of 200
// a plain list has rows 200 wide with cards of 190, and a drag-enabled list has rows of 190 with
// cards of 180.
ShelfListLayout ShelfListLayout::make(std::size_t count, double width, bool dragEnabled,
                                      const std::optional<std::pair<std::size_t, ShelfDropPlaceholder::Edge>>& placeholder)
{
    ShelfListLayout layout;
    // The plain list insets each row by 5; the drag-enabled stack pads itself by 5 and each row by 5.
    const double side = dragEnabled ? 2 * edge : edge;
    double y = dragEnabled ? edge : 0;
    for (std::size_t i = 0; i < count; ++i) {
        const bool before = placeholder && placeholder->first == i && placeholder->second == ShelfDropPlaceholder::Edge::before;
        const bool after = placeholder && placeholder->first == i && placeholder->second == ShelfDropPlaceholder::Edge::after;
        // The drop bar takes up space of its own: its row, or the rows after it, move down by the
        // height of the band.
        if (before) {
            layout.band = QRectF(dragEnabled ? edge : 0, y, width - 2 * (dragEnabled ? edge : 0), bandHeight);
            y += bandHeight;
        }
        layout.rows.push_back(QRectF(side - edge, y, width - 2 * (side - edge), rowPitch));
        layout.cards.push_back(QRectF(side, y + edge, width - 2 * side, rowPitch - 2 * edge));
        y += rowPitch;
        if (after) {
            layout.band = QRectF(dragEnabled ? edge : 0, y, width - 2 * (dragEnabled ? edge : 0), bandHeight);
            y += bandHeight;
        }
    }
    layout.contentHeight = y + (dragEnabled ? edge : 0);
    return layout;
}

// The band is tested first because it shares an edge with its neighbours, and a point on the bar
// must not count as entering a row. QRectF includes its edges, so a point on the line between two
// rows belongs to the upper one.
std::optional<std::size_t> ShelfListLayout::rowAt(QPointF point) const
{
    if (band && band->contains(point))
        return std::nullopt;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].contains(point))
            return i;
    }
    return std::nullopt;
}

namespace {
ShelfBooksList::DragRunner& dragRunner()
{
    // Shared by all lists; when empty, a drag runs through QDrag.
    static ShelfBooksList::DragRunner runner;
    return runner;
}
}  // namespace

void ShelfBooksList::setDragRunner(DragRunner runner)
{
    dragRunner() = std::move(runner);
}

ShelfBooksList::ShelfBooksList(WorkspaceViewModel& model, CoverImageCache& covers, QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_model(model)
    , m_covers(covers)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area receives drag events through its viewport, so drops are enabled there and
    // not on the list itself.
    viewport()->setAcceptDrops(true);
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    // About 60 scroll steps a second while the pointer rests near an edge.
    m_autoScroll.setInterval(16);
    connect(&m_autoScroll, &QTimer::timeout, this, &ShelfBooksList::autoScrollTick);
    verticalScrollBar()->setSingleStep(20);
    // A cover that arrives later is picked up by the repaint, since painting looks only at cached
    // images.
    connect(&m_covers, &CoverImageCache::imageReady, viewport(), qOverload<>(&QWidget::update));
    m_moveAnimation.setDuration(220);
    m_moveAnimation.setEasingCurve(Animations::easing(Animations::Spring::damped));
    m_moveAnimation.setStartValue(0.0);
    m_moveAnimation.setEndValue(1.0);
    connect(&m_moveAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_moveProgress = value.toDouble();
        viewport()->update();
    });
    connect(&m_moveAnimation, &QVariantAnimation::finished, this, [this] {
        // The offsets go first: resetting the progress to 0 while they remained would put the rows
        // back at their old places.
        m_offsets.clear();
        m_moveProgress = 0;
    });
    m_endAnimation.setDuration(160);
    m_endAnimation.setEasingCurve(QEasingCurve::OutCubic);
    m_endAnimation.setStartValue(0.0);
    m_endAnimation.setEndValue(1.0);
    connect(&m_endAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_endProgress = value.toDouble();
        viewport()->update();
    });
    // The faded book and bar are forgotten once the fade is over, so the row is painted at full
    // opacity again.
    connect(&m_endAnimation, &QVariantAnimation::finished, this, [this] {
        m_endingBookID.reset();
        m_endingBand.reset();
        viewport()->update();
    });
    // The rows are painted and not widgets, so assistive technologies get them from these
    // functions: the count, one row's description, its activation and the row under a point. They
    // read the same books and layout as painting does, and -1 stands for no row.
    installPaintedItemsAccessible(this, {
        [this] { return int(m_books.size()); },
        [this](int i) {
            const Book& book = m_books[std::size_t(i)];
            PaintedItemsAccessible::Item a;
            a.name = book.displayTitle();
            if (BookPresentation::showsCoverageColumn(book)) {
                std::optional<ReadingCoverage> coverage;
                if (auto it = m_model.readingCoverage().find(book.id); it != m_model.readingCoverage().end())
                    coverage = it->second;
                a.description = BookPresentation::coverageAccessibilityLabel(coverage, book);
            }
            a.selected = m_selection == book.id;
            a.rect = rowRect(book.id).value_or(QRect());
            return a;
        },
        [this](int i) { emit rowTapped(m_books[std::size_t(i)]); },
        viewport(),
        [this](QPoint point) {
            const auto row = rowAtViewport(point);
            return row ? int(*row) : -1;
        }});
}

void ShelfBooksList::setBooks(std::vector<Book> books, bool dragEnabled)
{
    m_books = std::move(books);
    // A drag makes no sense across a change between the plain and the drag-enabled list, so its
    // state and the scrolling stop. The new flag must be set before relayout, which reads it.
    if (m_dragEnabled != dragEnabled) {
        m_drag.end();
        m_autoScroll.stop();
    }
    m_dragEnabled = dragEnabled;
    relayout();
}

void ShelfBooksList::setSelection(const std::optional<Uuid>& selection)
{
    m_selection = selection;
    viewport()->update();
}

// Computes the rectangles anew from the books, the viewport width and the drag placeholder, then
// starts a glide if the order changed and sets the scroll range. Call it after m_books or m_drag
// has changed; until then the layout describes the old list.
void ShelfBooksList::relayout()
{
    std::optional<std::pair<std::size_t, ShelfDropPlaceholder::Edge>> placeholder;
    // The placeholder names a book, the layout wants an index. If the book is no longer listed, no
    // band is drawn.
    if (const auto& p = m_drag.placeholder()) {
        for (std::size_t i = 0; i < m_books.size(); ++i)
            if (m_books[i].id == p->bookID)
                placeholder = std::pair{i, p->edge};
    }
    // Rows that change place glide from where they were (a damped spring of 0.22 s).
    QHash<Uuid, double> oldTops;
    // Old positions must be read before the layout is replaced. The remaining offset is included
    // so that a row caught in mid-glide goes on from where it is seen: a card at 100 with 20 left,
    // now placed at 60, starts with an offset of 60.
    for (std::size_t i = 0; i < m_layoutOrder.size() && i < m_layout.cards.size(); ++i)
        oldTops.insert(m_layoutOrder[i], m_layout.cards[i].top() + currentOffset(m_layoutOrder[i]));
    m_layout = ShelfListLayout::make(m_books.size(), viewport()->width(), m_dragEnabled, placeholder);
    std::vector<Uuid> order;
    order.reserve(m_books.size());
    for (const Book& book : m_books)
        order.push_back(book.id);
    // The first filling of the list and a mere change of width or band do not start a glide.
    if (order != m_layoutOrder && !m_layoutOrder.empty() && Animations::enabled()) {
        m_offsets.clear();
        for (std::size_t i = 0; i < order.size(); ++i) {
            auto old = oldTops.constFind(order[i]);
            // Books that were not in the old layout have no starting point and appear in place.
            if (old != oldTops.constEnd() && *old != m_layout.cards[i].top())
                m_offsets.insert(order[i], *old - m_layout.cards[i].top());
        }
        if (!m_offsets.isEmpty()) {
            m_moveAnimation.stop();
            m_moveAnimation.start();
        }
    }
    m_layoutOrder = std::move(order);
    verticalScrollBar()->setPageStep(viewport()->height());
    // The range is what does not fit: a content of 640.5 in a viewport of 600 scrolls by up to 41.
    // Rounding up keeps the last fraction reachable, and content that fits gives 0.
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(m_layout.contentHeight)) - viewport()->height()));
    viewport()->update();
}

// The offset shrinks as the glide advances: 40 points at a progress of 0.25 leave 30. Books
// without an offset stay at their layout position.
double ShelfBooksList::currentOffset(const Uuid& bookID) const
{
    auto it = m_offsets.constFind(bookID);
    return it == m_offsets.constEnd() ? 0.0 : *it * (1.0 - m_moveProgress);
}

// The card in viewport coordinates, grown to whole pixels; nothing when the book is not listed.
std::optional<QRect> ShelfBooksList::rowRect(const Uuid& bookID) const
{
    for (std::size_t i = 0; i < m_books.size(); ++i)
        if (m_books[i].id == bookID && i < m_layout.cards.size())
            return m_layout.cards[i].translated(0, -verticalScrollBar()->value()).toAlignedRect();
    return std::nullopt;
}

std::optional<std::size_t> ShelfBooksList::rowAtViewport(QPointF point) const
{
    return m_layout.rowAt(point + QPointF(0, verticalScrollBar()->value()));
}

void ShelfBooksList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void ShelfBooksList::scrollContentsBy(int, int)
{
    // There are no child widgets to shift; the rows are painted again at the new scroll value.
    viewport()->update();
}

void ShelfBooksList::holdCoverDecoding(bool hold)
{
    if (hold == m_coversHeld)
        return;
    m_coversHeld = hold;
    // An empty request withdraws what this list was waiting for. On release the repaint asks
    // again, because paintEvent ends in requestCovers.
    if (hold)
        m_covers.request(this, {});
    else
        viewport()->update();
}

void ShelfBooksList::requestCovers()
{
    // The rows on screen, whatever part of it was painted; a row scrolled away is no longer
    // waited for. None while held.
    std::vector<CoverKey> onScreen;
    if (m_model.access() && !m_coversHeld) {
        const QString root = m_model.access()->rootURL();
        const QRectF screen(0, verticalScrollBar()->value(), viewport()->width(), viewport()->height());
        for (std::size_t i = 0; i < m_books.size() && i < m_layout.rows.size(); ++i)
            if (m_layout.rows[i].intersects(screen))
                onScreen.push_back(CoverKey{root, m_books[i].fingerprint});
    }
    m_covers.request(this, std::move(onScreen));
}

void ShelfBooksList::hideEvent(QHideEvent* event)
{
    // A list no one sees waits for no cover.
    m_covers.request(this, {});
    QAbstractScrollArea::hideEvent(event);
}

void ShelfBooksList::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const double top = verticalScrollBar()->value();
    // The dirty area in content coordinates, widened a little so that rows right beside it are
    // painted as well.
    const QRectF visible = QRectF(event->rect()).translated(0, top).adjusted(0, -10, 0, 10);
    painter.translate(0, -top);
    std::optional<QString> root;
    if (m_model.access())
        root = m_model.access()->rootURL();
    for (std::size_t i = 0; i < m_books.size(); ++i) {
        const Book& book = m_books[i];
        const double offset = currentOffset(book.id);
        // The test uses the gliding position, since a row can be in view while its final place is
        // not, or the reverse.
        if (!m_layout.rows[i].translated(0, offset).intersects(visible))
            continue;
        QImage cover;
        if (root) {
            const CoverKey key{*root, book.fingerprint};
            // Painting takes only what the cache already has and passes an empty image otherwise.
            // requestCovers below asks for the missing covers.
            auto found = m_covers.cached(key);
            if (found.state == CoverImageCache::Lookup::State::image)
                cover = found.image;
        }
        std::optional<ReadingCoverage> coverage;
        if (auto it = m_model.readingCoverage().find(book.id); it != m_model.readingCoverage().end())
            coverage = it->second;
        painter.save();
        // The dragged row is dimmed to 0.45 and after the drag rises back to 1: halfway through
        // the fade it is at 0.725.
        if (m_drag.draggedBookID() == book.id)
            painter.setOpacity(0.45);
        else if (m_endingBookID == book.id)
            painter.setOpacity(0.45 + 0.55 * m_endProgress);
        BookSidebarRow::paint(painter, m_layout.cards[i].translated(0, offset), book, coverage, cover,
                              m_selection == book.id, palette());
        painter.restore();
    }
    requestCovers();
    auto paintBar = [&](const QRectF& band, double opacity) {
        const QRectF bar = band.adjusted(8, 4, -8, -4);
        QPainterPath path;
        path.addRoundedRect(bar, 2, 2);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(opacity);
        painter.fillPath(path, HomeStyle::accent(palette()));
        painter.restore();
    };
    // A live band wins over a fading one, for example when a new drag begins before the last fade
    // has ended.
    if (m_layout.band)
        paintBar(*m_layout.band, 1.0);
    else if (m_endingBand)
        paintBar(*m_endingBand, 1.0 - m_endProgress);
    // The ring shows only while the focus is used from the keyboard; a mouse press clears
    // m_keyboardFocus.
    if (hasFocus() && m_keyboardFocus)
        if (const auto row = focusRow()) {
            QPainterPath ring;
            ring.addRoundedRect(m_layout.cards[*row].adjusted(-2, -2, 2, 2), 9, 9);
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(HomeStyle::accent(palette()), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(ring);
            painter.restore();
        }
}

// A left press only notes the row and position. Whether it becomes a drag or a tap is decided by
// the move or the release that follows. The focus goes to the pressed book, so the arrow keys
// continue from there.
void ShelfBooksList::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    m_pressedRow = rowAtViewport(event->position());
    m_pressPosition = event->position();
    m_keyboardFocus = false;
    if (m_pressedRow)
        m_focusID = m_books[*m_pressedRow].id;
}

void ShelfBooksList::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressedRow || !m_dragEnabled || !(event->buttons() & Qt::LeftButton))
        return;
    // Small movements of the hand still count as a tap.
    if ((event->position() - m_pressPosition).manhattanLength() < QApplication::startDragDistance())
        return;
    const Uuid id = m_books[*m_pressedRow].id;
    // Cleared before the drag, which blocks until it ends, so that a release arriving later is not
    // taken for a tap. The id is read first because it needs the row.
    m_pressedRow.reset();
    startBookDrag(id);
}

void ShelfBooksList::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressedRow)
        return QAbstractScrollArea::mouseReleaseEvent(event);
    const auto row = rowAtViewport(event->position());
    const auto pressed = *m_pressedRow;
    m_pressedRow.reset();
    // A tap needs press and release on the same row; a release outside the rows gives an empty
    // value, which never matches. The size is checked because the list may have shrunk in between.
    // The book is copied into the call, as the list can change before it runs.
    if (row == pressed && pressed < m_books.size())
        // Opening a book may rebuild the reader around this list: announced after this event.
        QMetaObject::invokeMethod(this, [this, book = m_books[pressed]] { emit rowTapped(book); }, Qt::QueuedConnection);
}

void ShelfBooksList::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu key opens the focused row's menu.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        if (const auto row = focusRow())
            presentMenu(BookContextMenu::items(m_model, m_books[*row]),
                        viewport()->mapToGlobal(m_layout.cards[*row].translated(0, -verticalScrollBar()->value()).center().toPoint()),
                        this);
        // Without a focused row the key opens no menu, rather than one for whatever lies at the
        // event's position.
        return;
    }
    // Empty space between or below the rows has no menu.
    if (auto row = rowAtViewport(event->pos()))
        presentMenu(BookContextMenu::items(m_model, m_books[*row]), event->globalPos(), this);
}

// Runs a whole drag and returns only after it has ended. The moves happen meanwhile, through the
// drag events that reach this same list.
void ShelfBooksList::startBookDrag(const Uuid& bookID)
{
    if (!m_dragEnabled)
        return;
    m_drag.begin(bookID);
    // The book's own row counts as already entered, so the first movement over it does nothing.
    m_hovered = bookID;
    viewport()->update();
    auto* data = new QMimeData;
    data->setText(bookID.toString());
    data->setData(dragMimeType, bookID.toString().toUtf8());
    // The drag runs an event loop of its own in which the list may be deleted, hence the guarded
    // pointer.
    QPointer<ShelfBooksList> self(this);
    if (dragRunner()) {
        // The runner only borrows the data, so it is deleted here. QDrag, below, takes ownership
        // of it.
        dragRunner()(viewport(), data);
        delete data;
    } else {
        auto* drag = new QDrag(viewport());
        drag->setMimeData(data);
        drag->exec(Qt::MoveAction);
    }
    // The drag has ended, whether it was dropped on a row, elsewhere or cancelled.
    if (self)
        self->finishDrag();
}

// The order of the tests matters: the dragged id is read only once a drag is known to be running.
// Comparing it with the data also refuses a drag that another list started.
bool ShelfBooksList::isOwnDrag(const QMimeData* data) const
{
    // Only a drag that this list started reorders; text from elsewhere is refused.
    return data && m_dragEnabled && m_drag.isDragging() && data->hasFormat(dragMimeType)
        && QString::fromUtf8(data->data(dragMimeType)) == m_drag.draggedBookID()->toString();
}

// Answers the event either way; a false result tells the caller to leave the drag state alone.
bool ShelfBooksList::acceptOwnDrag(QDropEvent* event) const
{
    if (!isOwnDrag(event->mimeData())) {
        event->ignore();
        return false;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    return true;
}

void ShelfBooksList::dragEnterEvent(QDragEnterEvent* event)
{
    if (acceptOwnDrag(event))
        dragOver(event->position());
}

void ShelfBooksList::dragMoveEvent(QDragMoveEvent* event)
{
    if (acceptOwnDrag(event))
        dragOver(event->position());
}

// Gives the scroll distance of one tick: negative near the top, positive near the bottom, 0
// between. The speed grows from 2 at the inner border of the margin to 14 at the edge, and stays
// at 14 beyond it. With a margin of 30, a pointer at y = 15 gives -(2 + 12 * 15 / 30) = -8. In a
// low viewport the margin is at most a third of the height, so the two zones cannot meet.
int ShelfBooksList::autoScrollStep(double y, double height)
{
    const double margin = std::min(autoScrollMargin, height / 3);
    auto step = [margin](double distance) { return int(std::ceil(2 + 12 * (margin - distance) / margin)); };
    if (y < margin)
        return -step(std::max(0.0, y));
    if (y > height - margin)
        return step(std::max(0.0, height - y));
    return 0;
}

void ShelfBooksList::updateAutoScroll()
{
    const int step = autoScrollStep(m_dragPosition.y(), viewport()->height());
    QScrollBar* bar = verticalScrollBar();
    // The timer runs only while there is something left to scroll in that direction.
    const bool canScroll = (step < 0 && bar->value() > bar->minimum()) || (step > 0 && bar->value() < bar->maximum());
    if (canScroll && m_drag.isDragging()) {
        // Starting a running timer would restart its interval, and a stream of move events could
        // then hold back every tick.
        if (!m_autoScroll.isActive())
            m_autoScroll.start();
    } else {
        m_autoScroll.stop();
    }
}

void ShelfBooksList::autoScrollTick()
{
    QScrollBar* bar = verticalScrollBar();
    const int before = bar->value();
    bar->setValue(before + autoScrollStep(m_dragPosition.y(), viewport()->height()));
    // Rows passing under the still pointer are entered as if the pointer had moved onto them.
    dragOver(m_dragPosition);
    // The scroll bar keeps values within its range, so an unchanged value means the end has been
    // reached.
    if (bar->value() == before)
        m_autoScroll.stop();
}

// Common path of pointer moves and scroll ticks: remembers the position, keeps the scrolling up to
// date and acts when a different row is entered. An accepted move is applied to the workspace and
// to m_books, so both hold the same order.
void ShelfBooksList::dragOver(QPointF viewportPosition)
{
    m_dragPosition = viewportPosition;
    updateAutoScroll();
    const auto row = rowAtViewport(viewportPosition);
    const std::optional<Uuid> hovered = row ? std::optional<Uuid>(m_books[*row].id) : std::nullopt;
    // Resting on one row must not move the book again and again.
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    if (!hovered)
        return;  // over the bar or the padding: no row is entered
    std::vector<Uuid> order;
    order.reserve(m_books.size());
    for (const Book& book : m_books)
        order.push_back(book.id);
    if (auto move = m_drag.enter(*hovered, order)) {
        // If the workspace refuses, the books here keep their order and only the layout is
        // refreshed.
        if (!m_model.moveBook(move->dragged, move->destination)) {
            relayout();
            return;
        }
        // Follow the move at once, so the next event hits the new order.
        const auto from = std::find(order.begin(), order.end(), move->dragged) - order.begin();
        const auto to = std::find(order.begin(), order.end(), move->destination) - order.begin();
        // Both indexes come from the order before the move. In A B C D, dragging A onto C removes
        // index 0 and inserts at 2, giving B C A D, after C. Dragging D onto B gives A D B C,
        // before B. The copy is needed because erasing destroys the original.
        Book moved = m_books[std::size_t(from)];
        m_books.erase(m_books.begin() + from);
        m_books.insert(m_books.begin() + to, moved);
        relayout();
        // The dragged book now lies under the pointer, or the bar does.
        const auto now = rowAtViewport(viewportPosition);
        // Otherwise the next event would take the row that slid under the pointer for a newly
        // entered one and could move the book again.
        m_hovered = now ? std::optional<Uuid>(m_books[*now].id) : std::nullopt;
    }
}

// The drag goes on outside the list, so only hovering and scrolling stop. With the hovered row
// cleared, coming back onto the same row counts as entering it.
void ShelfBooksList::dragLeaveEvent(QDragLeaveEvent* event)
{
    m_hovered.reset();
    m_autoScroll.stop();
    event->accept();
}

void ShelfBooksList::dropEvent(QDropEvent* event)
{
    // The order was already changed while hovering. startBookDrag calls finishDrag once more when
    // the drag returns.
    if (acceptOwnDrag(event))
        finishDrag();
}

void ShelfBooksList::finishDrag()
{
    // Lets that second call pass without starting the fade again.
    if (!m_drag.isDragging() && !m_drag.placeholder())
        return;
    // The dimmed row and the bar fade out (ease-out, 0.16 s).
    if (Animations::enabled()) {
        // Book and band are saved before the drag ends, because ending it and laying out again
        // removes them.
        m_endingBookID = m_drag.draggedBookID();
        m_endingBand = m_layout.band;
        m_endProgress = 0;
        m_endAnimation.stop();
        m_endAnimation.start();
    }
    m_drag.end();
    m_hovered.reset();
    m_autoScroll.stop();
    relayout();
}

// The focus is kept as a book id, so it follows its book through reordering. A book that has left
// the list gives no row.
std::optional<std::size_t> ShelfBooksList::focusRow() const
{
    if (!m_focusID)
        return std::nullopt;
    for (std::size_t i = 0; i < m_books.size(); ++i)
        if (m_books[i].id == *m_focusID)
            return i;
    return std::nullopt;
}

// Puts the keyboard focus on a row and scrolls just far enough to show all of it. A row past the
// end is ignored.
void ShelfBooksList::moveFocus(std::size_t row)
{
    if (row >= m_books.size())
        return;
    m_focusID = m_books[row].id;
    m_keyboardFocus = true;
    // The first and last rows come with the stack's padding.
    const double pad = m_dragEnabled ? ShelfListLayout::edge : 0;
    const QRectF rect = m_layout.rows[row]
                            .adjusted(0, row == 0 ? -pad : 0, 0, row + 1 == m_books.size() ? pad : 0)
                            .translated(0, -verticalScrollBar()->value());
    QScrollBar* bar = verticalScrollBar();
    // Rounding goes outwards, so no fraction of the row stays hidden: a bottom edge at 630.5 in a
    // viewport of 600 scrolls by 31.
    if (rect.top() < 0)
        bar->setValue(bar->value() + int(std::floor(rect.top())));
    else if (rect.bottom() > viewport()->height())
        bar->setValue(bar->value() + int(std::ceil(rect.bottom() - viewport()->height())));
    viewport()->update();
}

void ShelfBooksList::keyPressEvent(QKeyEvent* event)
{
    if (m_books.empty())
        return QAbstractScrollArea::keyPressEvent(event);
    const auto current = focusRow();
    switch (event->key()) {
    case Qt::Key_Down:
        // Without a focused row both arrows begin at the first one; at either end the focus stays
        // where it is.
        moveFocus(current ? std::min(*current + 1, m_books.size() - 1) : 0);
        return;
    case Qt::Key_Up:
        moveFocus(current && *current > 0 ? *current - 1 : 0);
        return;
    case Qt::Key_Home:
        moveFocus(0);
        return;
    case Qt::Key_End:
        moveFocus(m_books.size() - 1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (current)
            // Opening a book may rebuild the reader around this list: announced after this event.
            QMetaObject::invokeMethod(this, [this, book = m_books[*current]] { emit rowTapped(book); },
                                      Qt::QueuedConnection);
        return;
    default:
        break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void ShelfBooksList::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // Focus gained by a click, or back from a closed popup such as a menu, shows no ring.
    m_keyboardFocus = event->reason() != Qt::MouseFocusReason && event->reason() != Qt::PopupFocusReason;
    // The focus starts on the selected row, else on the first row in view.
    if (!focusRow() && !m_books.empty()) {
        std::size_t start = 0;
        bool found = false;
        for (std::size_t i = 0; i < m_books.size(); ++i)
            if (m_books[i].id == m_selection) {
                start = i;
                found = true;
            }
        // The probe at y = 6 lies just below the 5-point padding of the drag-enabled list, so at
        // the top it meets the first row. If it meets none, row 0 is used.
        if (!found)
            start = rowAtViewport(QPointF(viewport()->width() / 2.0, 6)).value_or(0);
        m_focusID = m_books[start].id;
    }
    viewport()->update();
}

void ShelfBooksList::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

ShelfBooksSidebar::ShelfBooksSidebar(WorkspaceViewModel& model, std::optional<Uuid> selectedBookID,
                                     CoverImageCache* covers, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_selectedBookID(selectedBookID)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_menu = new ShelfSectionMenu(model, 5, this);
    column->addWidget(m_menu, 0, Qt::AlignHCenter);
    m_stack = new QStackedWidget(this);
    m_noBooks = new StyledLabel(QStringLiteral("No books"), TextStyle::body, QuirefoldPalette::TextLevel::secondary, m_stack);
    m_noBooks->setAlignment(Qt::AlignCenter);
    // Without a cache of its own the sidebar uses the shared one, which must be a reference
    // because the list keeps it as one.
    m_list = new ShelfBooksList(model, covers ? *covers : CoverImageCache::shared(), m_stack);
    m_stack->addWidget(m_noBooks);
    m_stack->addWidget(m_list);
    column->addWidget(m_stack, 1);
    m_list->setSelection(selectedBookID);
    connect(m_list, &ShelfBooksList::rowTapped, this, &ShelfBooksSidebar::choose);
    // Each of these signals can change which rows are listed or what they show, and they all lead
    // to the same rebuild.
    for (auto signal : {&WorkspaceViewModel::booksChanged, &WorkspaceViewModel::activeShelfIDChanged,
                        &WorkspaceViewModel::readingCoverageChanged, &WorkspaceViewModel::accessChanged})
        connect(&model, signal, this, &ShelfBooksSidebar::scheduleRebuild);
    // The first fill happens at once, so the sidebar never starts out empty while waiting for a
    // scheduled rebuild.
    rebuildNow();
}

void ShelfBooksSidebar::setSelectedBookID(const std::optional<Uuid>& bookID)
{
    // Kept apart from the list's selection, as the value to return to when the selected row
    // disappears.
    m_selectedBookID = bookID;
    m_list->setSelection(bookID);
}

void ShelfBooksSidebar::choose(const Book& book)
{
    if (book.id == m_selectedBookID)
        return;
    // The workspace may refuse to open the book (its file is missing or trashed): then the
    // previous row stays selected.
    m_model.openBook(book);
    const auto& shown = m_model.screen().book();
    // Only the list's highlight moves here; m_selectedBookID stays as it is until
    // setSelectedBookID is called.
    if (shown && shown->id == book.id)
        m_list->setSelection(book.id);
}

// Brings the list in line with the workspace: the selection first, then the books, then the choice
// between the list and the "No books" page.
void ShelfBooksSidebar::rebuildNow()
{
    // A rebuild still waiting would only repeat this one.
    m_rebuild.cancel();
    const auto& books = m_model.books();
    std::vector<Uuid> order;
    order.reserve(books.size());
    for (const Book& book : books)
        order.push_back(book.id);
    // A change of coverage or titles alone leaves the ids and their order as they were, so the
    // selection is not looked at again.
    if (order != m_order) {
        m_order = order;
        // A selected book that left the list gives way to the reader's book.
        const auto& selection = m_list->selection();
        if (selection && std::find(order.begin(), order.end(), *selection) == order.end())
            m_list->setSelection(m_selectedBookID);
    }
    // Dragging is enabled only while a shelf is active.
    m_list->setBooks(books, m_model.activeShelfID().has_value());
    // The cast gives both branches a common type, which the conditional expression cannot find
    // between two different widget classes.
    m_stack->setCurrentWidget(books.empty() ? static_cast<QWidget*>(m_noBooks) : m_list);
}

}  // namespace qf
