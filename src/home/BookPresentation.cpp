/*
 * Derives the texts, colours and outlines with which a book is shown, from its record and its
 * reading coverage. The functions keep no state apart from one colour table, filled on first use.
 * Texts that may have nothing to say return an empty optional, so callers can leave out the line,
 * and the combined texts are built from the simpler ones. A page count that is missing or below 1
 * counts as unknown throughout the visible texts.
 */
#include "BookPresentation.h"

#include <algorithm>
#include <cmath>

namespace qf::BookPresentation {

// An id that starts with "a7" has the first byte 167, and 167 % 5 is 2, which is brown. Reordering
// tileColors would therefore recolour existing books.
std::size_t tileColorIndex(const Uuid& bookID)
{
    // The first byte of the id is its first two hexadecimal characters.
    return bookID.bytes()[0] % tileColors.size();
}

QColor tileColor(std::size_t index, QuirefoldPalette::Appearance appearance)
{
    using QuirefoldPalette::Appearance;
    // Worked out once: every tile of the grid and the lists is painted with them.
    static const auto shades = [] {
        // One row for each tile colour, with light in column 0 and dark in column 1: the
        // comparison's bool serves as the index, here and in the lookup below.
        std::array<std::array<QColor, 2>, tileColors.size()> table;
        for (std::size_t i = 0; i < tileColors.size(); ++i)
            for (const Appearance look : {Appearance::light, Appearance::dark})
                table[i][look == Appearance::dark] = QuirefoldPalette::withContrast(
                    QuirefoldPalette::systemColor(tileColors[i]).resolved(look), Qt::white, tileTitleContrast);
        return table;
    }();
    // The modulo keeps at() from throwing for a large index: 7 gives the same colour as 2.
    return shades.at(index % tileColors.size())[appearance == Appearance::dark];
}

std::optional<QString> pageCountText(const std::optional<std::int64_t>& pageCount)
{
    if (!pageCount || *pageCount < 1)
        return std::nullopt;
    return QStringLiteral("%1 %2").arg(*pageCount).arg(*pageCount == 1 ? QStringLiteral("page") : QStringLiteral("pages"));
}

namespace {

// Wider than 0 to 9: digits of other scripts, Roman numeral characters and fractions count too, so
// they lengthen a run of digits instead of ending it.
bool isNumeric(uint codePoint)
{
    switch (QChar::category(char32_t(codePoint))) {
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

}  // namespace

std::optional<QString> publicationYear(const QString& fileName)
{
    // Whole code points, so a character outside the basic plane counts as one and not as two
    // surrogates.
    const QList<uint> codePoints = fileName.toUcs4();
    qsizetype i = 0;
    while (i < codePoints.size()) {
        if (!isNumeric(codePoints[i])) {
            ++i;
            continue;
        }
        // The run is measured to its end before it is judged. In "12345 1999.pdf" the first run
        // has five digits and is passed over, so 1999 is found and 1234 is never considered.
        qsizetype end = i;
        while (end < codePoints.size() && isNumeric(codePoints[end]))
            ++end;
        if (end - i == 4) {
            int value = 0;
            bool ascii = true;
            // Stops at the first character that is not an ASCII digit. The value is then
            // meaningless, which is why ascii is tested before it.
            for (qsizetype k = i; k < end && ascii; ++k) {
                ascii = codePoints[k] >= u'0' && codePoints[k] <= u'9';
                value = value * 10 + int(codePoints[k] - u'0');
            }
            if (ascii && value >= 1400 && value <= 2100)
                return QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData() + i), 4);
        }
        // Goes on after the whole run, whether its length or its value ruled it out: "1234 2001"
        // still gives 2001.
        i = end;
    }
    return std::nullopt;
}

std::optional<QString> metaLine(const Book& book)
{
    QStringList parts;
    if (auto year = publicationYear(book.fileName))
        parts << *year;
    if (auto pages = pageCountText(book.pageCount))
        parts << *pages;
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" \u00B7 "));
}

namespace {

ReadingCoverage coverageOrEmpty(const std::optional<ReadingCoverage>& coverage, const Book& book)
{
    return coverage ? *coverage : ReadingCoverage(book.id, {});
}

}  // namespace

QString coveragePercentText(const std::optional<ReadingCoverage>& coverage, const Book& book)
{
    const std::int64_t pages = book.pageCount.value_or(0);
    // Without a page count there is no share to ask for, so the text is "0%".
    const double fraction = pages < 1 ? 0.0 : coverageOrEmpty(coverage, book).fraction(pages);
    // Rounding can reach the end early: a share of 0.997 reads "100%" with pages still unread.
    return QStringLiteral("%1%").arg(static_cast<long long>(std::round(fraction * 100.0)));
}

QString coverageAccessibilityLabel(const std::optional<ReadingCoverage>& coverage, const Book& book)
{
    // Each arg() fills the lowest marker left. The percent sign inserted first is followed by a
    // comma, so it cannot form a new marker.
    return QStringLiteral("Reading coverage %1, %2 of %3 pages")
        .arg(coveragePercentText(coverage, book))
        .arg(coverageOrEmpty(coverage, book).coveredPageCount())
        .arg(book.pageCount.value_or(0));
}

// Callers may dereference pageCount once this is true, as the sidebar row does.
bool showsCoverageColumn(const Book& book)
{
    return book.pageCount && *book.pageCount >= 1;
}

QPainterPath homeCoverMask(const QRectF& r)
{
    // The smallest limit wins: a cover of 100 by 147 gets min(12.5, 12.25, 16) = 12.25, and large
    // covers stop at 16.
    const double corner = std::min({r.width() * 0.125, r.height() / 12.0, 16.0});
    QPainterPath path;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - corner, r.top());
    // The control point is the true corner of the rectangle, so the curve meets both edges along
    // their own direction.
    path.quadTo(QPointF(r.right(), r.top()), QPointF(r.right(), r.top() + corner));
    path.lineTo(r.right(), r.bottom() - corner);
    path.quadTo(QPointF(r.right(), r.bottom()), QPointF(r.right() - corner, r.bottom()));
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    return path;
}

double homeSpineLineX(const QRectF& rect)
{
    return rect.left() + std::min(rect.width() / 18.0, 8.0);
}

}  // namespace qf::BookPresentation
