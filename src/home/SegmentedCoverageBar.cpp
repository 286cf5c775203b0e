/*
 * Paints a book's reading coverage as rounded segments, either as a widget of its own or inside a
 * row that another widget paints. Both ways go through the static paint function, which asks
 * CoverageBarLayout for segments fitted to the height and colours each one.
 */
#include "SegmentedCoverageBar.h"

#include "CoverageBarLayout.h"

#include <QPainter>
#include <QPainterPath>

namespace qf {

SegmentedCoverageBar::SegmentedCoverageBar(ReadingCoverage coverage, std::int64_t totalPages, QColor tint, QColor track,
                                           QWidget* parent)
    : QWidget(parent)
    , m_coverage(std::move(coverage))
    , m_totalPages(totalPages)
    , m_tint(tint)
    , m_track(track)
{
    setFixedWidth(int(CoverageBarLayout::width));
    // Assistive technologies see nothing of the bar.
    setAccessibleName(QString());
}

void SegmentedCoverageBar::paint(QPainter& painter, const QRectF& rect, const ReadingCoverage& coverage,
                                 std::int64_t totalPages, const QColor& tint, const QColor& track)
{
    // The painter may belong to a caller that goes on drawing, so its pen, brush and hints are put
    // back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const CoverageBarSegment& segment : CoverageBarLayout::segments(coverage, totalPages, rect.height())) {
        QColor color = track;
        // A segment without an opacity keeps the track colour. Otherwise its opacity scales the
        // tint's own alpha: 0.5 on a tint of alpha 0.8 gives 0.4.
        if (segment.tintOpacity) {
            color = tint;
            color.setAlphaF(float(tint.alphaF() * *segment.tintOpacity));
        }
        painter.setBrush(color);
        // Segments are laid out from the bar's own top left corner and moved to where the caller
        // wants them.
        painter.drawRoundedRect(segment.rect.translated(rect.topLeft()), CoverageBarLayout::cornerRadius,
                                CoverageBarLayout::cornerRadius);
    }
    painter.restore();
}

void SegmentedCoverageBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QRectF(0, 0, CoverageBarLayout::width, height()), m_coverage, m_totalPages, m_tint, m_track);
}

}  // namespace qf
