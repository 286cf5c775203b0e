/*
 * Paints a book as a card in a sidebar list: background and shadow, then the cover on the left,
 * the text beside it and, for a book with a known page count, a coverage bar with its percentage
 * on the right. The colours are chosen once from the selection and the palette and then used for
 * both text and bar. The text is measured before it is drawn, since its height decides where it
 * starts. Nothing is kept between calls, and the painter gets its earlier state back.
 */
#include "BookSidebarRow.h"

#include "BookPresentation.h"
#include "CoverPainting.h"
#include "HomeStyle.h"
#include "SegmentedCoverageBar.h"

#include "model/KitResources.h"

#include <QPainter>
#include <QPainterPath>

namespace qf::BookSidebarRow {

// A selected card ignores the palette: its text and bar are white on the selection fill, the
// secondary text only more transparent.
CardColors cardColors(bool isSelected, const QPalette& palette)
{
    if (isSelected) {
        QColor secondary = Qt::white;
        secondary.setAlphaF(float(QuirefoldPalette::selectedSecondaryTextOpacity));
        return {Qt::white, secondary, Qt::white};
    }
    return {HomeStyle::primaryText(palette), HomeStyle::secondaryText(palette), HomeStyle::accent(palette)};
}

QColor bookCardColor(const QPalette& palette)
{
    return HomeStyle::isDark(palette) ? HomeStyle::fill(1, palette) : QColor(Qt::white);
}

double opacity(const Book& book)
{
    return book.availability == BookAvailability::unavailable ? 0.55 : 1.0;
}

void paint(QPainter& painter, const QRectF& rect, const Book& book, const std::optional<ReadingCoverage>& coverage,
           const QImage& cover, bool isSelected, const QPalette& palette)
{
    painter.save();
    // Multiplied, not replaced, so a fade set by the caller still counts: at 0.5, an unavailable
    // book is drawn at 0.275.
    painter.setOpacity(painter.opacity() * opacity(book));
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(rect, cornerRadius, cornerRadius);
    // The shadow comes before the fill, which then covers the part of it that lies under the card.
    CoverPainting::paintShadow(painter, background, rect, 1.5, QPointF(0, 1), 0.06);
    painter.fillPath(background, isSelected ? QuirefoldPalette::selectionFill(palette) : bookCardColor(palette));

    const CardColors colors = cardColors(isSelected, palette);
    const QRectF content = rect.adjusted(padding, padding, -padding, -padding);
    // Half of the height of 72 is taken off the centre, so the cover stays in the middle of a
    // taller row.
    const QRectF coverRect(content.left(), content.center().y() - 36, 55, 72);
    CoverPainting::paintBookCover(painter, coverRect, book, cover, palette);

    const bool showsCoverage = BookPresentation::showsCoverageColumn(book);
    const double textLeft = coverRect.right() + 10;
    // Leaves out the 32 wide coverage column and a gap of 10, so a long title wraps or is cut
    // before it reaches the bar.
    const double textRight = showsCoverage ? content.right() - 32 - 10 : content.right();
    const QFont titleFont = HomeStyle::font(HomeStyle::Text::subheadline, QFont::DemiBold);
    const QFont captionFont = HomeStyle::font(HomeStyle::Text::caption1);
    const QFont caption2Font = HomeStyle::font(HomeStyle::Text::caption2);
    const QString author = book.author.value_or(QString());
    const auto meta = BookPresentation::metaLine(book);
    // The column is centred vertically beside the cover.
    const double width = textRight - textLeft;
    // This pass is for the height alone. Font, width and line limit must match those of the
    // drawing call below, or the column is no longer centred.
    double height = CoverPainting::drawText(painter, QRectF(textLeft, 0, width, 100), book.displayTitle(), titleFont,
                                            colors.primary, 2, Qt::AlignLeft, false);
    // One line and a gap of 4, matching the limit of one line with which the author is drawn.
    if (!author.isEmpty())
        height += 4 + QFontMetricsF(captionFont).lineSpacing();
    if (meta)
        height += 4 + QFontMetricsF(caption2Font).lineSpacing();
    // With a title 30 high, an author line of 14 and a meta line of 12, the height is 30 + 18 + 16
    // = 64, and the text starts 32 above the centre.
    double y = content.center().y() - height / 2;
    y += CoverPainting::drawText(painter, QRectF(textLeft, y, width, 100), book.displayTitle(), titleFont, colors.primary, 2);
    // The gap is counted twice on purpose: once to place the line, once to move y past it for the
    // meta line.
    if (!author.isEmpty())
        y += 4 + CoverPainting::drawText(painter, QRectF(textLeft, y + 4, width, 40), author, captionFont, colors.secondary, 1);
    if (meta)
        CoverPainting::drawText(painter, QRectF(textLeft, y + 4, width, 40), *meta, caption2Font, colors.secondary, 1);

    if (showsCoverage) {
        // A book without recorded coverage still gets its bar, with no page covered.
        const ReadingCoverage covered = coverage.value_or(ReadingCoverage(book.id, {}));
        const QRectF column(content.right() - 32, content.top(), 32, content.height());
        QColor track = colors.secondary;
        // Scales the alpha that is already there, so the track on a selected card is fainter than
        // 0.22 of full white.
        track.setAlphaF(track.alphaF() * 0.22f);
        // pageCount has a value here because showsCoverage requires one of at least 1.
        SegmentedCoverageBar::paint(painter, QRectF(column.center().x() - 3, column.top(), 6, 54), covered,
                                    *book.pageCount, colors.progressTint, track);
        QFont percent = HomeStyle::fixedFont(8, QFont::Medium);
        // Replaces only the family; the size and weight from the line above remain.
        percent.setFamily(QStringLiteral("DejaVu Sans"));
        painter.setFont(percent);
        // On the selection fill its 8 px figures, too thin to show their colour whole, are
        // drawn in the title's white (the secondary white read 3.5:1 there).
        painter.setPen(isSelected ? colors.primary : colors.secondary);
        // The bar's 54, the gap of 6 and these 12 add up to 72, the cover's height. The column
        // hangs from the top while the cover is centred, so the two line up only when the content
        // is 72 high.
        painter.drawText(QRectF(column.left(), column.top() + 54 + 6, column.width(), 12), Qt::AlignHCenter | Qt::AlignTop,
                         BookPresentation::coveragePercentText(coverage, book));
    }
    // Undoes the opacity, font, pen and render hint set above, so the next row does not inherit
    // them.
    painter.restore();
}

}  // namespace qf::BookSidebarRow
