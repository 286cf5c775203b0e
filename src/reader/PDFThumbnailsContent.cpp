/*
 * Shows a document's pages as one scrolling column of small pictures, painted by a single child
 * widget instead of one widget per page. Row positions are computed from the page index, while
 * m_rows holds pictures and requests just for pages near the view. Scrolling, a new path or a new
 * page count queues a refresh, which cancels and erases distant rows and asks the store for the
 * absent ones. A result is matched to its row by ticket, stored there and that row is repainted. A
 * row holds a ticket just as long as its request is out, and the spinner depends on this.
 */
#include "PDFThumbnailsContent.h"

#include "model/KitResources.h"
#include "platform/core/Settings.h"
#include "platform/desktop/ColorSchemeService.h"
#include "platform/ui/Animations.h"
#include "platform/ui/Shadow.h"
#include "platform/ui/TextStyle.h"
#include "reader/ReaderScreenState.h"
#include "reader/surface/PageThemeSettings.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace qf {

bool usesDarkPageTheme(const QString& mode, const QString& palette, bool followsSystem, bool schemeIsDark)
{
    return ReaderScreenState::effectivePageTheme(mode, palette, followsSystem, schemeIsDark).isDark();
}

// The picture is enlarged as well as shrunk to fit. For example, 600 by 800 pixels is 300 by 400
// points; in a 158 by 206 box the height limits it, giving 154.5 by 206, set 1.75 in from the
// left. An empty picture size gets the whole box.
QRectF PDFThumbnailsContent::pictureRect(const QRectF& box, QSize imagePixels)
{
    // Thumbnails are rendered at two pixels per point.
    QSizeF size = QSizeF(imagePixels) / 2.0;
    if (size.isEmpty())
        return box;
    size.scale(box.size(), Qt::KeepAspectRatio);
    return QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

QImage invertedLightness(const QImage& image)
{
    // In premultiplied form no channel exceeds alpha, so alpha stands in for 255 in the formula
    // and results stay within 0 to alpha: the largest channel becomes a - min, the smallest a -
    // max. Opaque (200, 50, 50) has shift 255 - 200 - 50 = 5 and becomes (205, 55, 55); white has
    // shift -255 and becomes black. A fully transparent pixel stays zero.
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < out.height(); ++y) {
        // scanLine detaches the copy from any shared data, so the caller's image keeps its pixels.
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = line[x];
            const int r = qRed(p), g = qGreen(p), b = qBlue(p), a = qAlpha(p);
            const int shift = a - std::max({r, g, b}) - std::min({r, g, b});
            line[x] = qRgba(r + shift, g + shift, b + shift, a);
        }
    }
    return out;
}

// The column of rows inside the scroll area; paints only the rows in view.
class ThumbnailColumn : public QWidget {
public:
    explicit ThumbnailColumn(PDFThumbnailsContent* owner)
        : m_owner(owner)
    {
        setAttribute(Qt::WA_OpaquePaintEvent, false);
        setCursor(Qt::ArrowCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        const int pitch = m_owner->rowHeight() + PDFThumbnailsContent::rowSpacing;
        const int y = int(event->position().y()) - PDFThumbnailsContent::topPadding;
        if (y < 0)
            return;
        // The division finds the slot, which includes the gap below the row, so rowRect must still
        // confirm the hit. With rows 245 high the pitch is 263: y = 250 gives page 0 but lies in
        // the gap and is ignored, while y = 300 lands in page 1.
        const std::int64_t page = y / pitch;
        if (page < m_owner->m_pageCount && m_owner->rowRect(page).contains(event->position().toPoint()))
            m_owner->selectPage(page);
    }

    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const int pitch = m_owner->rowHeight() + PDFThumbnailsContent::rowSpacing;
        const QRect area = event->rect();
        // Both ends are inclusive. With a pitch of 263, a dirty area from 500 to 900 gives rows
        // 484 / 263 = 1 to 884 / 263 = 3. With no pages the last index is -1 and the loop does not
        // run.
        const std::int64_t first = std::max<std::int64_t>(0, (area.top() - PDFThumbnailsContent::topPadding) / pitch);
        const std::int64_t last =
            std::min<std::int64_t>(m_owner->m_pageCount - 1, (area.bottom() - PDFThumbnailsContent::topPadding) / pitch);
        const QFont font = TextStyles::font(TextStyle::callout, this->font());
        QFont bold = font;
        bold.setWeight(QFont::DemiBold);
        for (std::int64_t page = first; page <= last; ++page)
            paintRow(painter, page, font, bold);
    }

private:
    void paintRow(QPainter& painter, std::int64_t page, const QFont& font, const QFont& bold)
    {
        const QRect row = m_owner->rowRect(page);
        const bool selected = page == m_owner->m_activePageIndex;
        if (selected) {
            QPainterPath bg;
            bg.addRoundedRect(row, 8, 8);
            painter.fillPath(bg, QuirefoldPalette::fill(QuirefoldPalette::FillLevel::tertiary, palette()));
        }
        const QRectF box(row.left() + PDFThumbnailsContent::rowPadding, row.top() + PDFThumbnailsContent::rowPadding,
                         PDFThumbnailsContent::boxWidth, PDFThumbnailsContent::boxHeight);
        // Looks up without inserting: an entry made here would have no ticket, and refreshRequests
        // would skip the page because it already has a row. A page with no entry is painted as
        // still waiting.
        const auto it = m_owner->m_rows.find(page);
        PDFThumbnailsContent::Row* state = it == m_owner->m_rows.end() ? nullptr : &it->second;
        if (state && !state->image.isNull()) {
            // The page's own shape: a landscape page is a landscape card, its paper no larger
            // than the page.
            const bool dark = m_owner->m_dark;
            // The inverted copy is made once and lives as long as the row. It cannot go stale,
            // because a row's picture is set once and a new request starts with a new row.
            if (dark && state->dark.isNull())
                state->dark = invertedLightness(state->image);
            const QImage& shown = dark ? state->dark : state->image;
            const QRectF target = PDFThumbnailsContent::pictureRect(box, shown.size());
            drawShadow(painter, target, 4, ShadowStyle{QPointF(0, 1), 2, 0.12});
            QPainterPath clip;
            clip.addRoundedRect(target, 4, 4);
            painter.save();
            painter.setClipPath(clip);
            // The paper goes under the picture, so transparent parts show white, or black to match
            // the inverted picture.
            painter.fillRect(target, dark ? Qt::black : Qt::white);
            painter.drawImage(target, shown);
            painter.restore();
        } else {
            drawShadow(painter, box, 4, ShadowStyle{QPointF(0, 1), 2, 0.12});
            QPainterPath clip;
            clip.addRoundedRect(box, 4, 4);
            painter.save();
            painter.setClipPath(clip);
            QColor fill = QuirefoldPalette::textColor(palette(), QuirefoldPalette::TextLevel::quaternary);
            fill.setAlphaF(fill.alphaF() * 0.35f);
            painter.fillPath(clip, fill);
            // A failed render shows the empty page, never an endless spinner.
            if (!state || !state->failed)
                paintSpinner(painter, box.center());
            painter.restore();
        }

        // From the window's palette at paint time, so the number reads on the selection in
        // either appearance.
        painter.setFont(selected ? bold : font);
        painter.setPen(QuirefoldPalette::textColor(palette(), selected ? QuirefoldPalette::TextLevel::primary
                                                                       : QuirefoldPalette::TextLevel::secondary));
        // The 7 is the same gap that rowHeight counts, and the height comes from the regular font
        // even for the bold number, so selecting a page does not change its layout.
        const QRectF label(row.left(), box.bottom() + 7, row.width(), QFontMetricsF(font).height());
        painter.drawText(label, Qt::AlignHCenter | Qt::AlignTop, QString::number(page + 1));
    }

    void paintSpinner(QPainter& painter, QPointF centre)
    {
        painter.save();
        QPen pen(QuirefoldPalette::textColor(palette(), QuirefoldPalette::TextLevel::secondary), 2);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        const QRectF ring(centre - QPointF(8, 8), QSizeF(16, 16));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. Each
        // phase therefore turns the 270 degree arc 30 degrees clockwise; phase 3 starts it at -90
        // degrees, the bottom of the ring.
        painter.drawArc(ring, -m_owner->m_spinnerPhase * 16 * 30, 270 * 16);
        painter.restore();
    }

    PDFThumbnailsContent* m_owner;
};

namespace {

QAccessibleInterface* thumbnailsAccessibleFactory(const QString& className, QObject* object)
{
    // The name and widget checks come before the static_cast, which checks nothing itself.
    // Returning null for other objects lets Qt go on to its other factories.
    if (className == QLatin1String("qf::PDFThumbnailsContent") && object && object->isWidgetType()) {
        auto* list = static_cast<PDFThumbnailsContent*>(object);
        return new VirtualItemsAccessible(list, list, QAccessible::List, [] { return QString(); });
    }
    return nullptr;
}

}  // namespace

std::vector<VirtualAccessibleItem> PDFThumbnailsContent::accessibleItems() const
{
    std::vector<VirtualAccessibleItem> items;
    items.reserve(std::size_t(m_pageCount));
    // A press may be called after the list is gone, so the action holds a guarded pointer and then
    // does nothing.
    QPointer<const PDFThumbnailsContent> self(this);
    // Row rectangles are in the column's coordinates, and the column moves as the list scrolls.
    // The translated rectangles hold for the scroll position at the time of this call.
    const QPoint offset = m_column ? m_column->mapTo(this, QPoint(0, 0)) : QPoint();
    for (std::int64_t page = 0; page < m_pageCount; ++page)
        items.push_back({QStringLiteral("Page %1").arg(page + 1), rowRect(page).translated(offset),
                         page == m_activePageIndex, [self, page] {
                             if (self)
                                 const_cast<PDFThumbnailsContent*>(self.data())->selectPage(page);
                         }});
    return items;
}

PDFThumbnailsContent::PDFThumbnailsContent(QString path, QString documentID, std::int64_t pageCount,
                                           std::int64_t selectedPageIndex, PDFThumbnailStore* store,
                                           std::function<void(std::int64_t)> onSelectPage, QWidget* parent)
    : QScrollArea(parent)
    , m_path(std::move(path))
    , m_documentID(std::move(documentID))
    , m_pageCount(std::max<std::int64_t>(pageCount, 0))
    , m_activePageIndex(selectedPageIndex)
    , m_store(store)
    , m_onSelectPage(std::move(onSelectPage))
{
    // A function-local static runs its initialiser once, so further lists do not install the
    // factory again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(thumbnailsAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(QStringLiteral("reader-thumbnails"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    // The column must exist before updateColumnHeight, which uses it without a null check.
    m_column = new ThumbnailColumn(this);
    m_column->setAutoFillBackground(false);
    updateColumnHeight();
    setWidget(m_column);
    // The column stretches to the viewport's width, and rowRect centres the rows in it; its
    // minimum height still makes the area scroll.
    setWidgetResizable(true);
    setMinimumWidth(rowWidth + 2 * sidePadding);

    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &PDFThumbnailsContent::scheduleRefresh);
    connect(&Settings::standard(), &Settings::changed, this, [this](const QString& key) {
        if (PageThemeSettings::isPageThemeKey(key))
            updateTheme();
    });
    connect(&ColorSchemeService::instance(), &ColorSchemeService::effectiveSchemeChanged, this,
            &PDFThumbnailsContent::updateTheme);
    // The rows go together with the store. The guarded m_store is null from then on, so
    // refreshRequests makes no further requests.
    if (m_store)
        connect(m_store, &QObject::destroyed, this, [this] { m_rows.clear(); });
    updateTheme();

    auto* spinner = new QTimer(this);
    spinner->setInterval(80);
    connect(spinner, &QTimer::timeout, this, [this] {
        // The timer keeps running, but a tick repaints nothing while no request is out or
        // animations are off.
        if (!Animations::enabled() || pendingCount() == 0)
            return;
        // Twelve steps of 30 degrees close the circle, so the wrap from 11 to 0 shows no jump; at
        // 80 ms a step, a turn takes 960 ms.
        m_spinnerPhase = (m_spinnerPhase + 1) % 12;
        m_column->update();
    });
    spinner->start();

    // Once laid out, the saved page's row comes to the middle.
    QTimer::singleShot(0, this, [this] {
        scrollToCentre(m_activePageIndex);
        // Called directly because scrollToCentre returns early for an index outside the pages, and
        // the first pictures are needed in that case too.
        refreshRequests();
    });
}

PDFThumbnailsContent::~PDFThumbnailsContent()
{
    // Cancels the requests still out; a result that arrives anyway finds its guarded pointer to
    // this list null.
    dropRows(0);
}

// There is one gap fewer than there are rows. Three rows of 245 give 16 + 735 + 36 + 24 = 811.
// Zero pages are handled apart, since the formula would then count -1 gaps and still add the
// padding.
void PDFThumbnailsContent::updateColumnHeight()
{
    const int height = m_pageCount == 0 ? 0
                                        : topPadding + int(m_pageCount) * rowHeight() +
                                              int(m_pageCount - 1) * rowSpacing + bottomPadding;
    m_column->setMinimumSize(rowWidth + 2 * sidePadding, height);
}

// Forgets the rows from fromPage on, cancelling those still waiting; 0 drops them all. Going from
// 10 pages to 6 drops pages 6 to 9 and keeps the pictures of the others.
void PDFThumbnailsContent::dropRows(std::int64_t fromPage)
{
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (it->first < fromPage) {
            ++it;
            continue;
        }
        if (it->second.ticket)
            it->second.ticket->cancel();
        it = m_rows.erase(it);
    }
}

void PDFThumbnailsContent::setPath(const QString& path)
{
    if (path == m_path)
        return;
    // Pictures already rendered come back from the store's cache, which keys them by document.
    dropRows(0);
    // The old rows must be gone by the time the refresh runs, because it skips pages that already
    // have a row. It runs on a later event-loop turn and so reads the new path.
    m_path = path;
    scheduleRefresh();
}

void PDFThumbnailsContent::setPageCount(std::int64_t pageCount)
{
    pageCount = std::max<std::int64_t>(pageCount, 0);
    if (pageCount == m_pageCount)
        return;
    // Read before m_pageCount is overwritten; it tells the first real count from a later change,
    // which leaves the scroll position alone.
    const bool wasEmpty = m_pageCount == 0;
    dropRows(pageCount);
    m_pageCount = pageCount;
    updateColumnHeight();
    m_column->update();
    // The first rows: the saved page's comes to the middle once they are laid out.
    if (wasEmpty)
        QTimer::singleShot(0, this, [this] { scrollToCentre(m_activePageIndex); });
    scheduleRefresh();
}

// Follows the font, so it is worked out on each call. A text height of 15.3 rounds up to 16,
// giving 8 + 206 + 7 + 16 + 8 = 245.
int PDFThumbnailsContent::rowHeight() const
{
    const QFont callout = TextStyles::font(TextStyle::callout, font());
    return rowPadding + boxHeight + 7 + int(std::ceil(QFontMetricsF(callout).height())) + rowPadding;
}

// Does not check the page; callers keep it in range. At the minimum width of 206 the row starts at
// x = 14, and at 300 it is centred at 61. With rows 245 high, page 2 starts at 16 + 2 * 263 = 542.
QRect PDFThumbnailsContent::rowRect(std::int64_t page) const
{
    const int width = m_column ? m_column->width() : rowWidth + 2 * sidePadding;
    const int x = std::max(sidePadding, (width - rowWidth) / 2);
    return QRect(x, topPadding + int(page) * (rowHeight() + rowSpacing), rowWidth, rowHeight());
}

void PDFThumbnailsContent::scrollToCentre(std::int64_t page)
{
    if (page < 0 || page >= m_pageCount)
        return;
    const QRect row = rowRect(page);
    // The scroll bar limits the value to its range, so the first and last rows stay off centre.
    verticalScrollBar()->setValue(row.center().y() - viewport()->height() / 2);
    // Needed as well as the valueChanged connection, which stays silent when the value does not
    // change.
    scheduleRefresh();
}

void PDFThumbnailsContent::setSelectedPageIndex(std::int64_t page)
{
    if (page == m_activePageIndex)
        return;
    m_activePageIndex = page;
    scrollToCentre(page);
    m_column->update();
}

void PDFThumbnailsContent::selectPage(std::int64_t page)
{
    // Set before the callback: if the reader answers with setSelectedPageIndex for the same page,
    // that call returns early and the list does not scroll under the pointer.
    m_activePageIndex = page;
    m_column->update();
    if (m_onSelectPage)
        m_onSelectPage(page);
}

void PDFThumbnailsContent::scheduleRefresh()
{
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh, so a change made during it can queue another. Until then,
        // many scroll steps in one turn share a single refresh.
        m_refreshQueued = false;
        refreshRequests();
    });
}

void PDFThumbnailsContent::refreshRequests()
{
    if (!m_store || m_pageCount == 0)
        return;
    const int pitch = rowHeight() + rowSpacing;
    const int top = verticalScrollBar()->value();
    const int viewHeight = std::max(viewport()->height(), 1);
    // Near: one screenful above and below is kept; farther rows go away.
    const std::int64_t first = std::max<std::int64_t>(0, (top - viewHeight - topPadding) / pitch);
    // With a pitch of 263, a view 800 high and a scroll value of 5000, rows 18 to 21 are in view
    // and rows 15 to 25 are kept.
    const std::int64_t last =
        std::min<std::int64_t>(m_pageCount - 1, (top + 2 * viewHeight - topPadding) / pitch);

    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (it->first < first || it->first > last) {
            if (it->second.ticket)
                it->second.ticket->cancel();
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    for (std::int64_t page = first; page <= last; ++page) {
        // A waiting, finished or failed row is not asked for again. A failed page gets another try
        // once it has been scrolled far enough away to lose its row and comes back.
        if (m_rows.contains(page))
            continue;
        // The reference stays valid through the loop, since unordered_map does not move its
        // elements when it grows.
        Row& row = m_rows[page];
        row.ticket = std::make_shared<ThumbnailTicket>();
        QPointer<PDFThumbnailsContent> self(this);
        const auto ticket = row.ticket;
        if (auto cached = m_store->thumbnail(m_path, m_documentID, page, ticket,
                                             [self, page, ticket](const PDFThumbnailStore::Result& result) {
                                                 if (!self)
                                                     return;
                                                 // The page may have been dropped, or dropped and
                                                 // requested anew, while this result was on its way.
                                                 // A new request has a different ticket, so an older
                                                 // result, perhaps from the previous path, is not put
                                                 // in its row.
                                                 const auto found = self->m_rows.find(page);
                                                 if (found == self->m_rows.end() || found->second.ticket != ticket)
                                                     return;
                                                 found->second.image = result.image;
                                                 found->second.failed = result.failed();
                                                 found->second.ticket.reset();
                                                 self->m_column->update(self->rowRect(page));
                                             })) {
            // A cached picture comes back at once; clearing the ticket keeps the row out of
            // pendingCount.
            row.image = *cached;
            row.ticket.reset();
        }
    }
    m_column->update();
}

int PDFThumbnailsContent::pendingCount() const
{
    return static_cast<int>(std::count_if(m_rows.begin(), m_rows.end(), [](const auto& entry) {
        return entry.second.ticket != nullptr;
    }));
}

bool PDFThumbnailsContent::hasImage(std::int64_t page) const
{
    const auto it = m_rows.find(page);
    return it != m_rows.end() && !it->second.image.isNull();
}

bool PDFThumbnailsContent::hasFailed(std::int64_t page) const
{
    const auto it = m_rows.find(page);
    return it != m_rows.end() && it->second.failed;
}

// Pictures are not requested again when the theme changes: the dark ones are derived from the
// light ones at paint time, so a repaint is enough.
void PDFThumbnailsContent::updateTheme()
{
    const auto stored = PageThemeSettings::read(Settings::standard());
    const bool dark = usesDarkPageTheme(stored.mode, stored.palette, stored.followsSystem,
                                        ColorSchemeService::instance().effectiveScheme() ==
                                            QuirefoldPalette::Appearance::dark);
    if (dark == m_dark)
        return;
    m_dark = dark;
    if (m_column)
        m_column->update();
}

}  // namespace qf
