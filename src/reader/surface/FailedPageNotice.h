#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace qf {

// What a page whose bitmap could not be made shows on its paper, in place of plain paper that
// would pass for an empty page.
struct FailedPageNotice {
    QString heading;
    QString detail;

    bool operator==(const FailedPageNotice&) const = default;

    // `fileChanged`: the book's file changed since the book was opened, which is why the page
    // can no longer be drawn.
    static FailedPageNotice forFailure(bool fileChanged);
    // The detail of a book whose file changed after it was opened; also a load's, when the file
    // changed while the book was being opened.
    static QString fileChangedDetail();
};

// The notice's ink on that paper: towards black or white, whichever reads better, and at
// least 4.5:1 against it.
QColor failedPageInk(const QColor& paper);

// Draws the notice centred in the page's rectangle, wrapped to its width; the detail is left out
// when the page is too small for it, and everything when the heading does not fit either.
void paintFailedPageNotice(QPainter& painter, const QRectF& page, const QColor& paper, const FailedPageNotice& notice);

}  // namespace qf
