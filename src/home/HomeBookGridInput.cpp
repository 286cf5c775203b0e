// The home grid's input: presses and clicks on tiles, the context menu, and the keyboard focus
// with its ring and arrow-key moves.

#include "HomeBookGrid.h"

#include "HomeStyle.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>

namespace qf {

// Input arrives as viewport points or keys and is turned into tiles: a point gains the scroll
// bar's value before m_layout is asked, while keys move an index in m_flat. What is kept between
// events is a section id with a book id, not an index, so a press or the focus still finds its
// tile after placeSections has rebuilt m_flat. Clicks and key activation both end in a queued
// bookActivated. Focus moves by key pass through moveFocus, which stores the tile, scrolls to it
// and repaints, and paintFocusRing looks the tile up again when drawing.
std::optional<HomeBookGrid::Pressed> HomeBookGrid::pressedAt(QPointF viewportPoint) const
{
    const auto hit = m_layout.itemAt(viewportPoint + QPointF(0, verticalScrollBar()->value()));
    if (!hit)
        return std::nullopt;
    return Pressed{m_sections[hit->section].id, book(hit->section, hit->item).id};
}

void HomeBookGrid::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    const auto hit = m_layout.itemAt(event->position() + QPointF(0, verticalScrollBar()->value()));
    // A press on a gap or on an unavailable book ends here, before any press state changes, so no
    // press effect starts for it.
    if (!hit || book(hit->section, hit->item).availability == BookAvailability::unavailable)
        return;
    m_pressed = pressedAt(event->position());
    m_pressInside = true;
    if (HomeStyle::animationsEnabled()) {
        m_pressAnimation.stop();
        // Starting from the current amount keeps the movement continuous: a press that lands while
        // the tile is at 0.4 runs from 0.4 to 1.0 instead of jumping back to 0.
        m_pressAnimation.setStartValue(m_pressAmount);
        m_pressAnimation.setEndValue(1.0);
        m_pressAnimation.start();
    } else {
        m_pressAmount = 1.0;
    }
    viewport()->update();
}

void HomeBookGrid::mouseMoveEvent(QMouseEvent* event)
{
    const auto hit = pressedAt(event->position());
    viewport()->setCursor(hit ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // A gap yields an empty optional, which differs from the pressed key. Dragging off the tile
    // therefore clears the flag and dragging back sets it again. The same book in another section
    // counts as outside.
    if (m_pressed)
        m_pressInside = hit == m_pressed;
}

void HomeBookGrid::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return QAbstractScrollArea::mouseReleaseEvent(event);
    // Copied because the branch without animation resets m_pressed before the key is looked up
    // below.
    const Pressed pressed = *m_pressed;
    const bool inside = m_pressInside && pressedAt(event->position()) == pressed;
    if (HomeStyle::animationsEnabled()) {
        m_pressAnimation.stop();
        m_pressAnimation.setStartValue(m_pressAmount);
        m_pressAnimation.setEndValue(0.0);
        connect(&m_pressAnimation, &QVariantAnimation::finished, this, [this] { m_pressed.reset(); },
                Qt::SingleShotConnection);
        m_pressAnimation.start();
    } else {
        m_pressAmount = 0;
        m_pressed.reset();
    }
    viewport()->update();
    if (!inside)
        return;
    // The key is resolved against the present sections, so a tile removed between press and
    // release activates nothing.
    for (const auto& section : m_sections) {
        if (section.id != pressed.sectionID)
            continue;
        for (const std::uint32_t place : section.items)
            if (const Book& book = m_books[place]; book.id == pressed.bookID) {
                // Opening a book replaces the home screen: announced after this event is done.
                QMetaObject::invokeMethod(this, [this, book] { emit bookActivated(book); }, Qt::QueuedConnection);
                return;
            }
    }
}

void HomeBookGrid::leaveEvent(QEvent* event)
{
    viewport()->unsetCursor();
    QAbstractScrollArea::leaveEvent(event);
}

void HomeBookGrid::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu key opens the focused tile's menu.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // The menu is placed at the tile's centre, as the mouse may be elsewhere. With no focused
        // tile the event ends here and the mouse position is not used instead.
        if (const auto index = focusIndex()) {
            const auto [s, item] = m_flat[*index];
            emit contextMenuRequested(book(s, item), viewport()->mapToGlobal(tileRect(s, item).center()));
        }
        return;
    }
    // The menu belongs to every book, also one whose PDF is missing.
    if (auto book = bookAt(event->pos()))
        emit contextMenuRequested(*book, event->globalPos());
}

// Scans m_flat for the remembered key. Both ids must match, since one book may stand in several
// sections. When the tile is gone the result is empty but m_focus is kept, so the tile is found
// again if a later rebuild brings it back.
std::optional<std::size_t> HomeBookGrid::focusIndex() const
{
    if (!m_focus)
        return std::nullopt;
    for (std::size_t i = 0; i < m_flat.size(); ++i) {
        const auto [s, item] = m_flat[i];
        if (m_sections[s].id == m_focus->sectionID && book(s, item).id == m_focus->bookID)
            return i;
    }
    return std::nullopt;
}

std::optional<Uuid> HomeBookGrid::focusedBookID() const
{
    const auto index = focusIndex();
    if (!index)
        return std::nullopt;
    return book(m_flat[*index].first, m_flat[*index].second).id;
}

void HomeBookGrid::moveFocus(std::size_t index)
{
    if (index >= m_flat.size())
        return;
    const auto [s, item] = m_flat[index];
    m_focus = Pressed{m_sections[s].id, book(s, item).id};
    // Shows the ring even when the grid had got its focus by a mouse click.
    m_keyboardFocus = true;
    scrollTileIntoView(index);
    viewport()->update();
}

// Measures against the current layout, so callers that replace books or sections ask before they
// do so, as setContent does.
bool HomeBookGrid::focusedTileShown() const
{
    if (!hasFocus())
        return false;
    const auto index = focusIndex();
    return index && viewport()->rect().intersects(tileRect(m_flat[*index].first, m_flat[*index].second));
}

void HomeBookGrid::scrollTileIntoView(std::size_t index)
{
    const auto [s, item] = m_flat[index];
    // The 8 pixels above and below leave room for the focus ring, which stands that far off the
    // tile.
    const QRect tile = tileRect(s, item).adjusted(0, -8, 0, 8);
    QScrollBar* bar = verticalScrollBar();
    // A top at -30 scrolls up by 30. In a viewport 600 high, a top at 450 and bottom at 659 scroll
    // down by 659 + 1 - 600 = 60, the 1 being there because QRect's bottom is inclusive. For a
    // tile taller than the viewport the smaller value, its top, wins, so its upper edge stays in
    // view.
    if (tile.top() < 0)
        bar->setValue(bar->value() + tile.top());
    else if (tile.bottom() >= viewport()->height())
        bar->setValue(bar->value() + std::min(tile.top(), tile.bottom() + 1 - viewport()->height()));
}

std::optional<std::size_t> HomeBookGrid::verticalNeighbour(std::size_t index, bool down) const
{
    // The tile in the same column of the row above or below, or the nearest one of a shorter
    // row; rows continue across sections.
    const std::size_t columns = std::size_t(std::max(1, m_layout.columns));
    const auto [s, item] = m_flat[index];
    // With 5 columns, item 7 is in column 2 of row 1, both counted from 0. Each section starts a
    // new row.
    const std::size_t column = item % columns;
    const std::size_t row = item / columns;
    std::size_t targetSection = s;
    std::size_t targetRow = row;
    if (down) {
        // Rounded up so that a partly filled last row counts: 12 items in 5 columns make 3 rows.
        const std::size_t rows = (m_sections[s].items.size() + columns - 1) / columns;
        if (row + 1 < rows) {
            targetRow = row + 1;
        } else {
            // Steps at least one section on and passes over empty ones. Running out of sections
            // gives no neighbour, and the focus stays where it is.
            do {
                if (++targetSection >= m_sections.size())
                    return std::nullopt;
            } while (m_sections[targetSection].items.empty());
            targetRow = 0;
        }
    } else {
        if (row > 0) {
            targetRow = row - 1;
        } else {
            do {
                if (targetSection == 0)
                    return std::nullopt;
                --targetSection;
            } while (m_sections[targetSection].items.empty());
            targetRow = (m_sections[targetSection].items.size() - 1) / columns;
        }
    }
    const std::size_t count = m_sections[targetSection].items.size();
    // Column 4 of row 2 would be item 14; in a section of 12 it becomes 11, the last. The target
    // section has at least one item, so count - 1 cannot wrap around.
    const std::size_t target = std::min(targetRow * columns + column, count - 1);
    // m_flat is filled section by section, so a section's start plus the item number is the tile's
    // index there.
    return m_sectionStarts[targetSection] + target;
}

void HomeBookGrid::keyPressEvent(QKeyEvent* event)
{
    if (m_flat.empty())
        return QAbstractScrollArea::keyPressEvent(event);
    const auto current = focusIndex();
    // Without a focused tile 0 is only a placeholder; the cases below test current, so the first
    // arrow key takes the first tile rather than moving on from it.
    const std::size_t index = current.value_or(0);
    switch (event->key()) {
    case Qt::Key_Right:
        moveFocus(current ? std::min(index + 1, m_flat.size() - 1) : 0);
        return;
    case Qt::Key_Left:
        moveFocus(current && index > 0 ? index - 1 : 0);
        return;
    case Qt::Key_Down:
    case Qt::Key_Up:
        if (!current)
            moveFocus(0);
        else if (const auto next = verticalNeighbour(index, event->key() == Qt::Key_Down))
            moveFocus(*next);
        return;
    // The grid's very top and end: the first section's header shows above the first tile,
    // the bottom margin below the last.
    case Qt::Key_Home:
        // The focus moves first because moveFocus scrolls only as far as the tile needs; the bar
        // is then taken the rest of the way.
        moveFocus(0);
        verticalScrollBar()->setValue(verticalScrollBar()->minimum());
        return;
    case Qt::Key_End:
        moveFocus(m_flat.size() - 1);
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (current) {
            // The lambda captures the book by value, so the queued signal carries its own copy
            // even if m_books is replaced before it runs.
            const Book& book = this->book(m_flat[index].first, m_flat[index].second);
            if (book.availability != BookAvailability::unavailable)
                // Opening a book replaces the home screen: announced after this event is done.
                QMetaObject::invokeMethod(this, [this, book] { emit bookActivated(book); }, Qt::QueuedConnection);
        }
        return;
    default:
        break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void HomeBookGrid::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // Focus gained by a click or by a closing popup shows no ring until a key moves the focus.
    m_keyboardFocus = event->reason() != Qt::MouseFocusReason && event->reason() != Qt::PopupFocusReason;
    const auto remembered = focusIndex();
    const bool rememberedShown =
        remembered && viewport()->rect().intersects(tileRect(m_flat[*remembered].first, m_flat[*remembered].second));
    if (!rememberedShown && !m_flat.empty()) {
        // The first tile in view takes the focus; one scrolled out of view meanwhile gives it up.
        std::size_t first = 0;
        // Tiles wholly above the viewport are skipped. The bound stops at the last tile, so first
        // is a valid index even when every tile lies above.
        while (first + 1 < m_flat.size() && tileRect(m_flat[first].first, m_flat[first].second).bottom() < 0)
            ++first;
        m_focus = Pressed{m_sections[m_flat[first].first].id, book(m_flat[first].first, m_flat[first].second).id};
    }
    viewport()->update();
}

void HomeBookGrid::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    // The ring depends on hasFocus, so it must be painted away; m_focus stays for focusInEvent to
    // take up again.
    viewport()->update();
}

void HomeBookGrid::paintFocusRing(QPainter& painter)
{
    if (!hasFocus() || !m_keyboardFocus)
        return;
    const auto index = focusIndex();
    if (!index)
        return;
    const QRectF tile = QRectF(tileRect(m_flat[*index].first, m_flat[*index].second)).adjusted(-8, -8, 8, 8);
    QPainterPath ring;
    ring.addRoundedRect(tile, 10, 10);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(HomeStyle::accent(palette()), 2.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(ring);
    painter.restore();
}

bool HomeBookGrid::viewportEvent(QEvent* event)
{
    return QAbstractScrollArea::viewportEvent(event);
}

}  // namespace qf
