#pragma once

#include "model/ReadingCoverage.h"

#include <QColor>
#include <QWidget>

class QPainter;

namespace qf {

// A book's reading coverage as a thin column of segments, top to bottom in page order.
class SegmentedCoverageBar : public QWidget {
    Q_OBJECT
public:
    SegmentedCoverageBar(ReadingCoverage coverage, std::int64_t totalPages, QColor tint, QColor track,
                         QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(6, 54); }

    // Draws the bar into `rect` (6 points wide); shared with painted rows.
    static void paint(QPainter& painter, const QRectF& rect, const ReadingCoverage& coverage, std::int64_t totalPages,
                      const QColor& tint, const QColor& track);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ReadingCoverage m_coverage;
    std::int64_t m_totalPages;
    QColor m_tint;
    QColor m_track;
};

}  // namespace qf
