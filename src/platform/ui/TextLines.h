#pragma once

#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace qf {

// Text wrapped at word boundaries (anywhere inside a word wider than the width) into at most a
// number of lines; when it does not fit, the last line ends in an ellipsis.
struct TextLines {
    QStringList lines;
    bool truncated = false;
    qreal lineHeight = 0;  // the font's line spacing
    qreal width = 0;       // the widest line's advance

    QSizeF size() const { return QSizeF(width, lineHeight * lines.size()); }
};

// maxLines 0 means no limit. Line breaks in the text start new lines.
TextLines layOutLines(const QString& text, const QFont& font, qreal width, int maxLines);

// How many lines the text takes, at most `maxLines` (0: no limit); the same breaks as
// layOutLines, without making the lines' texts.
int countLines(const QString& text, const QFont& font, qreal width, int maxLines);

// Draws the lines from the top of `rect`, each aligned horizontally by `alignment`, in the
// painter's pen and `font`.
void drawLines(QPainter& painter, const QRectF& rect, const TextLines& lines, const QFont& font,
               Qt::Alignment alignment = Qt::AlignLeft);

}  // namespace qf
