/*
 * Paints the outline as rows of equal height and turns clicks and accessibility actions into
 * changes of m_state. After such a change relayout rebuilds m_rows, the flat list of visible
 * entries that painting, hit testing and accessibility read. Row i starts at i * rowHeight() minus
 * the scroll value; paintEvent, rowRect and rowAt each compute this and must stay in agreement.
 * The rows point into the entries m_state owns.
 */
#include "PDFOutlineContent.h"

#include "iconviews/IconRendering.h"
#include "model/AppIcon.h"
#include "model/KitResources.h"
#include "platform/ui/TextStyle.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

namespace qf {

namespace {

// The name must equal the meta-object's, namespace included, and that check is what allows the
// static_cast. Null for other objects lets Qt go on to its other factories.
QAccessibleInterface* outlineAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("qf::PDFOutlineContent") && object && object->isWidgetType()) {
        auto* list = static_cast<PDFOutlineContent*>(object);
        return new VirtualItemsAccessible(list, list, QAccessible::List,
                                          [] { return QStringLiteral("Table of Contents"); });
    }
    return nullptr;
}

}  // namespace

std::vector<VirtualAccessibleItem> PDFOutlineContent::accessibleItems() const
{
    std::vector<VirtualAccessibleItem> items;
    QPointer<const PDFOutlineContent> self(this);
    // rowRect answers in viewport coordinates, while the items are placed relative to this widget.
    const QPoint offset = viewport()->mapTo(this, QPoint(0, 0));
    for (const auto& row : m_rows) {
        const QString id = row.entry->id;
        // The action may run after the rows were rebuilt or the widget went, so it keeps a weak
        // pointer and the id and looks the row up again. An entry hidden by then is not selected.
        items.push_back({row.entry->title, rowRect(id).translated(offset), m_state.selectedID() == id, [self, id] {
                             if (!self)
                                 return;
                             auto* list = const_cast<PDFOutlineContent*>(self.data());
                             for (const auto& visible : list->m_rows)
                                 if (visible.entry->id == id) {
                                     list->m_state.selectEntry(*visible.entry, list->m_onSelectPage);
                                     // Leaves the loop before m_rows is touched again: the page
                                     // callback may lead back into setSelectedPageIndex, which
                                     // replaces that vector.
                                     break;
                                 }
                             list->relayout();
                         }});
    }
    return items;
}

PDFOutlineContent::PDFOutlineContent(std::vector<PDFOutlineEntry> entries, std::int64_t selectedPageIndex,
                                     std::function<void(std::int64_t)> onSelectPage, QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_state(std::move(entries), selectedPageIndex)
    , m_selectedPageIndex(selectedPageIndex)
    , m_onSelectPage(std::move(onSelectPage))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    // A static local is initialized once, so only the first list installs the factory.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(outlineAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setAccessibleName(QStringLiteral("Table of Contents"));
    relayout();
}

// A font height of 20 gives 32, and one of 14 gives the minimum of 28. The result is never zero,
// which rowAt and paintEvent need when they divide by it.
int PDFOutlineContent::rowHeight() const
{
    return 6 + std::max(16, QFontMetrics(TextStyles::font(TextStyle::body, font())).height()) + 6;
}

void PDFOutlineContent::relayout()
{
    m_rows = m_state.visibleEntries();
    const int content = int(m_rows.size()) * rowHeight();
    // With 40 rows of 28 in a viewport of 500 the maximum is 1120 - 500 = 620. setRange also pulls
    // the current value into the new range, so collapsing a long section cannot leave the view
    // scrolled past the end.
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(rowHeight());
    viewport()->update();
}

void PDFOutlineContent::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

bool PDFOutlineContent::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Resize)
        relayout();
    return QAbstractScrollArea::viewportEvent(event);
}

void PDFOutlineContent::setSelectedPageIndex(std::int64_t page)
{
    // A repeated report changes nothing, so a section the user has collapsed on this page is not
    // opened again.
    if (page == m_selectedPageIndex)
        return;
    m_selectedPageIndex = page;
    m_state.synchronizeSelection(page, m_onSelectPage);
    relayout();
}

// Scrolled by 50 with rows of 28, the row at index 3 has its top at 3 * 28 - 50 = 34. Rows
// scrolled out above get a negative top; only an entry inside a collapsed parent, or an unknown
// id, gives the empty rectangle.
QRect PDFOutlineContent::rowRect(const QString& id) const
{
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].entry->id == id)
            return QRect(listInset, int(i) * rowHeight() - verticalScrollBar()->value(),
                         viewport()->width() - 2 * listInset, rowHeight());
    return {};
}

QRect PDFOutlineContent::disclosureRect(const QString& id) const
{
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].entry->id == id) {
            const QRect row = rowRect(id);
            // At depth 2 the left edge is 10 + 2 * 18 + 8 = 54. paintEvent starts its arrow column
            // from the same sum, so the two must change together.
            return QRect(row.left() + m_rows[i].depth * indentPerLevel + leadingPadding, row.top(), disclosureWidth,
                         row.height());
        }
    return {};
}

std::optional<std::size_t> PDFOutlineContent::rowAt(QPoint point) const
{
    const int y = point.y() + verticalScrollBar()->value();
    // Tested before dividing, since integer division rounds toward zero and a y just above the
    // list would count as row 0.
    if (y < 0 || point.x() < listInset || point.x() > viewport()->width() - listInset)
        return std::nullopt;
    const auto index = static_cast<std::size_t>(y / rowHeight());
    if (index >= m_rows.size())
        return std::nullopt;
    return index;
}

void PDFOutlineContent::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const auto index = rowAt(event->position().toPoint());
    if (!index)
        return;
    // The reference is to the entry in m_state, not to the row, so it outlives a rebuild of m_rows
    // during the callback.
    const PDFOutlineEntry& entry = *m_rows[*index].entry;
    const bool hasChildren = entry.children && !entry.children->empty();
    // Only an entry with children has an arrow to hit; on others a click in that column selects
    // the entry.
    if (hasChildren && disclosureRect(entry.id).contains(event->position().toPoint()))
        m_state.toggleExpansion(entry.id);
    else
        m_state.selectEntry(entry, m_onSelectPage);
    relayout();
}

void PDFOutlineContent::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = TextStyles::font(TextStyle::body, this->font());
    painter.setFont(font);
    if (m_state.entries().empty()) {
        painter.setPen(QuirefoldPalette::textColor(palette(), QuirefoldPalette::TextLevel::secondary));
        painter.drawText(viewport()->rect(), Qt::AlignCenter, QStringLiteral("No table of contents."));
        return;
    }
    const int height = rowHeight();
    const int top = verticalScrollBar()->value();
    // Scrolled by 100 with rows of 28, painting starts at row 3, whose top is at -16 and which
    // still shows in part. The loop ends at the first row below the viewport, so long outlines
    // cost only what is seen.
    const std::size_t first = static_cast<std::size_t>(std::max(0, top / height));
    const QColor primary = QuirefoldPalette::textColor(palette(), QuirefoldPalette::TextLevel::primary);
    const qreal dpr = devicePixelRatioF();
    for (std::size_t i = first; i < m_rows.size(); ++i) {
        const QRect row(listInset, int(i) * height - top, viewport()->width() - 2 * listInset, height);
        if (row.top() > viewport()->height())
            break;
        const PDFOutlineEntry& entry = *m_rows[i].entry;
        const bool highlighted = m_state.selectedID() == entry.id;
        if (highlighted) {
            QPainterPath shape;
            shape.addRoundedRect(row, 9, 9);
            painter.fillPath(shape, QuirefoldPalette::selectionFill(palette()));
        }
        const QColor ink = highlighted ? QColor(Qt::white) : primary;
        int x = row.left() + m_rows[i].depth * indentPerLevel + leadingPadding;
        if (entry.children && !entry.children->empty()) {
            const AppIcon icon =
                m_state.expandedIDs().contains(entry.id) ? AppIcon::chevronDown : AppIcon::chevronRight;
            // The icon is rendered in device pixels, 28 by 28 at a ratio of 2, and drawn into 14
            // by 14 logical ones to stay sharp.
            const QRectF iconRect(x + 1, row.center().y() - 7 + 0.5, 14, 14);
            painter.drawImage(iconRect, renderIcon(icon.image(), (iconRect.size() * dpr).toSize(), ink));
        }
        // Added with or without an arrow, so titles of the same depth line up.
        x += disclosureWidth + spacing;
        painter.setPen(ink);
        const QRect text(x, row.top(), row.right() - 8 - x, row.height());
        painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetrics(font).elidedText(entry.title, Qt::ElideRight, text.width()));
    }
}

}  // namespace qf
