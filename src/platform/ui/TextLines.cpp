/*
 * Breaks text into lines with QTextLayout, counts such lines, or draws lines already laid out.
 * Laying out and counting prepare the text and set the wrapping alike, and must stay alike for a
 * count to match the lines later drawn. Drawing does no wrapping of its own and relies on the
 * stored line height.
 */
#include "platform/ui/TextLines.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace qf {

TextLines layOutLines(const QString& text, const QFont& font, qreal width, int maxLines)
{
    TextLines result;
    const QFontMetricsF metrics(font);
    result.lineHeight = metrics.lineSpacing();
    // The line height is already set, so even an empty result carries it.
    if (text.isEmpty() || width <= 0)
        return result;

    QString prepared = text;
    // QTextLayout breaks at a line separator but not at '\n'. The one-for-one swap keeps the
    // text's length.
    prepared.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(prepared, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        const int end = line.textStart() + line.textLength();
        // With maxLines 3 this holds once two lines are stored; with 0 it never does.
        const bool lastAllowed = maxLines > 0 && result.lines.size() + 1 == maxLines;
        if (lastAllowed && end < prepared.size()) {
            // The rest of the text goes on this line, cut with an ellipsis.
            QString rest = prepared.mid(line.textStart());
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            rest = rest.simplified();
            const QString elided = metrics.elidedText(rest, Qt::ElideRight, width);
            result.lines.append(elided);
            // Compared after the white space is collapsed, so text that fits once its trailing
            // breaks are gone does not count as truncated.
            result.truncated = elided != rest;
            break;
        }
        QString lineText = prepared.mid(line.textStart(), line.textLength());
        lineText.remove(QChar::LineSeparator);
        // The space at which a line wrapped stays in its range and would shift centred or
        // right-aligned text.
        while (!lineText.isEmpty() && lineText.back().isSpace())
            lineText.chop(1);
        result.lines.append(lineText);
    }
    layout.endLayout();
    // Measured on the final strings, so the ellipsis counts and trimmed spaces do not.
    for (const QString& line : std::as_const(result.lines))
        result.width = std::max(result.width, metrics.horizontalAdvance(line));
    return result;
}

int countLines(const QString& text, const QFont& font, qreal width, int maxLines)
{
    if (text.isEmpty() || width <= 0)
        return 0;
    QString prepared = text;
    prepared.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(prepared, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int count = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // The count is at least 1 here, so a limit of 0 never stops the loop.
        if (++count == maxLines)
            break;
    }
    layout.endLayout();
    return count;
}

void drawLines(QPainter& painter, const QRectF& rect, const TextLines& lines, const QFont& font,
               Qt::Alignment alignment)
{
    painter.save();
    painter.setFont(font);
    const Qt::Alignment horizontal = alignment & Qt::AlignHorizontal_Mask;
    qreal y = rect.top();
    for (const QString& line : lines.lines) {
        painter.drawText(QRectF(rect.left(), y, rect.width(), lines.lineHeight),
                         int(horizontal | Qt::AlignTop | Qt::TextSingleLine), line);
        y += lines.lineHeight;
    }
    painter.restore();
}

}  // namespace qf
