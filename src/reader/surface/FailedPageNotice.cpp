/*
 * Words, colours and paints the message that stands on a page that couldn't be drawn. Painting
 * measures both texts first and settles what fits before it touches the painter, so a page that is
 * too small leaves the painter unchanged. The ink comes from the paper's colour, so the notice
 * follows whatever paper it is given.
 */
#include "FailedPageNotice.h"

#include "model/KitResources.h"
#include "platform/ui/TextStyle.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace qf {

FailedPageNotice FailedPageNotice::forFailure(bool fileChanged)
{
    FailedPageNotice notice;
    notice.heading = QStringLiteral("Unable to show this page");
    notice.detail = fileChanged ? fileChangedDetail() : QStringLiteral("The page could not be drawn from the file.");
    return notice;
}

QString FailedPageNotice::fileChangedDetail()
{
    return QStringLiteral("The file changed on disk after the book was opened. Open the book again to read it.");
}

QColor failedPageInk(const QColor& paper)
{
    const QColor base = paper.toRgb();
    const QColor target = QuirefoldPalette::contrastRatio(base, Qt::black) >= QuirefoldPalette::contrastRatio(base, Qt::white) ? QColor(Qt::black)
                                                                                         : QColor(Qt::white);
    // As soft as still reads: most of the way from the paper to black or white.
    for (const double share : {0.7, 0.85}) {
        const auto mix = [&](double from, double to) { return float(from + (to - from) * share); };
        const QColor ink = QColor::fromRgbF(mix(base.redF(), target.redF()), mix(base.greenF(), target.greenF()),
                                            mix(base.blueF(), target.blueF()));
        if (QuirefoldPalette::contrastRatio(ink, base) >= 4.5)
            return ink;
    }
    return target;
}

void paintFailedPageNotice(QPainter& painter, const QRectF& page, const QColor& paper, const FailedPageNotice& notice)
{
    // A page of 200 by 300 gets a margin of 16; one of 600 by 800 would get 48 and is held to 32.
    const double margin = std::clamp(std::min(page.width(), page.height()) * 0.08, 4.0, 32.0);
    const QRectF area = page.adjusted(margin, margin, -margin, -margin);
    if (area.width() < 1 || area.height() < 1)
        return;
    const QFont headingFont = TextStyles::font(TextStyle::headline);
    const QFont detailFont = TextStyles::font(TextStyle::body);
    const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
    // The height is practically unlimited, so the text wraps by width alone and the result tells
    // how much height it needs.
    const QRectF bounds(0, 0, area.width(), 1e6);
    const QRectF headingSize = QFontMetricsF(headingFont).boundingRect(bounds, flags, notice.heading);
    const QRectF detailSize = QFontMetricsF(detailFont).boundingRect(bounds, flags, notice.detail);
    const double gap = QFontMetricsF(detailFont).height() * 0.5;
    // Wrapping breaks only between words, so one long word can still be wider than the area.
    if (headingSize.width() > area.width() || headingSize.height() > area.height())
        return;
    const bool withDetail = headingSize.height() + gap + detailSize.height() <= area.height()
        && detailSize.width() <= area.width();
    const double height = headingSize.height() + (withDetail ? gap + detailSize.height() : 0);
    // In an area 400 high, a heading of 30, a gap of 10 and a detail of 40 make 80, so the text
    // starts 160 below the area's top.
    double top = area.top() + (area.height() - height) / 2;
    painter.save();
    painter.setClipRect(page);
    painter.setPen(failedPageInk(paper));
    painter.setFont(headingFont);
    painter.drawText(QRectF(area.left(), top, area.width(), headingSize.height()), flags, notice.heading);
    if (withDetail) {
        top += headingSize.height() + gap;
        painter.setFont(detailFont);
        painter.drawText(QRectF(area.left(), top, area.width(), detailSize.height()), flags, notice.detail);
    }
    painter.restore();
}

}  // namespace qf
