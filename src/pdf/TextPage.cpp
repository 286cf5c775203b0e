/*
 * Turns lines of characters into flat parallel arrays (character, display box, offset in one
 * search string) and answers hit tests, selections and searches from them. The constructor fills
 * the arrays once and the other methods only read them, so their indexes must stay in step. Points
 * become character indexes through caretAt, and find maps string offsets back to indexes. Both
 * paths end in selectRange, which takes a half-open range and builds the text and rectangles line
 * by line.
 */
#include "TextPage.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qf {

namespace {

// Union of rectangles given as (minX, minY, width, height); an empty first operand counts
// as nothing yet.
struct Bounds {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool any = false;

    void add(const QRectF& r)
    {
        const double rx0 = r.left(), ry0 = r.top(), rx1 = r.left() + r.width(), ry1 = r.top() + r.height();
        if (!any) {
            x0 = rx0, y0 = ry0, x1 = rx1, y1 = ry1, any = true;
            return;
        }
        x0 = std::min(x0, rx0), y0 = std::min(y0, ry0);
        x1 = std::max(x1, rx1), y1 = std::max(y1, ry1);
    }
    QRectF rect() const { return any ? QRectF(x0, y0, x1 - x0, y1 - y0) : QRectF(); }
};

// Zero, lone surrogates and values past 0x10FFFF are stored as U+FFFD, so the string stays valid
// UTF-16. U+1F600 adds two units, 0xD800 adds one.
void appendCode(QString& s, char32_t code)
{
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0)
        code = 0xFFFD;
    if (QChar::requiresSurrogates(code)) {
        s.append(QChar(QChar::highSurrogate(code)));
        s.append(QChar(QChar::lowSurrogate(code)));
    } else {
        s.append(QChar(char16_t(code)));
    }
}

// Has to agree with what appendCode writes, because find uses it to tell where a character ends.
// Values past 0x10FFFF count as 1, the length of their replacement.
int utf16Length(char32_t code)
{
    return code >= 0x10000 && code <= 0x10FFFF ? 2 : 1;
}

// Distance from a value to an interval; 0 inside.
double gap(double v, double lo, double hi)
{
    if (v < lo)
        return lo - v;
    if (v > hi)
        return v - hi;
    return 0;
}

bool isFiniteRect(const QRectF& r)
{
    return std::isfinite(r.left()) && std::isfinite(r.top()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

}  // namespace

TextPage::TextPage(const PageGeometry& geometry, const std::vector<std::vector<TextChar>>& lines)
    : m_geometry(geometry)
{
    for (const auto& line : lines) {
        if (line.empty())
            continue;
        // The space between lines belongs to no character, so m_textOffset skips its place: lines
        // "ab" and "cd" give "ab cd" with offsets 0, 1, 3, 4.
        if (!m_lines.empty())
            m_searchText.append(u' ');
        TextLine textLine;
        textLine.first = int(m_chars.size());
        textLine.count = int(line.size());
        Bounds bounds;
        for (TextChar c : line) {
            // A NaN or an infinity would spoil the line's union and the distance comparisons in
            // caretAt. The character itself stays, with a null box, so that the indexes keep in
            // step.
            if (!isFiniteRect(c.box))
                c.box = QRectF();
            bounds.add(c.box);
            m_textOffset.push_back(int(m_searchText.size()));
            appendCode(m_searchText, c.code);
            m_displayBoxes.push_back(m_geometry.toDisplay(c.box));
            m_chars.push_back(c);
        }
        textLine.box = bounds.rect();
        m_displayLineBoxes.push_back(m_geometry.toDisplay(textLine.box));
        m_lines.push_back(textLine);
    }
}

QString TextPage::text() const
{
    QString s;
    // The search text has one space where this text has one newline, so the lengths are equal.
    s.reserve(m_searchText.size());
    for (std::size_t l = 0; l < m_lines.size(); ++l) {
        if (l > 0)
            s.append(u'\n');
        for (int i = m_lines[l].first; i < m_lines[l].first + m_lines[l].count; ++i)
            appendCode(s, m_chars[i].code);
    }
    return s;
}

std::optional<int> TextPage::charAt(QPointF p) const
{
    for (std::size_t i = 0; i < m_chars.size(); ++i) {
        const QRectF& r = m_chars[i].box;
        // All four edges count as inside, so a point on a border shared by two boxes gives the
        // earlier character.
        if (p.x() >= r.left() && p.x() <= r.left() + r.width() && p.y() >= r.top() && p.y() <= r.top() + r.height())
            return int(i);
    }
    return std::nullopt;
}

int TextPage::caretAt(QPointF pagePoint) const
{
    if (m_lines.empty())
        return 0;
    const QPointF p = m_geometry.toDisplay(pagePoint);

    // The line nearest across its direction, then along it.
    std::size_t best = 0;
    double bestCross = std::numeric_limits<double>::infinity();
    double bestAlong = std::numeric_limits<double>::infinity();
    for (std::size_t l = 0; l < m_lines.size(); ++l) {
        const QRectF& r = m_displayLineBoxes[l];
        // A line whose display box is at least as wide as high is taken as horizontal, and its
        // distance across is then the vertical one.
        const bool horizontal = r.width() >= r.height();
        const double dx = gap(p.x(), r.left(), r.right());
        const double dy = gap(p.y(), r.top(), r.bottom());
        const double cross = horizontal ? dy : dx;
        const double along = horizontal ? dx : dy;
        if (cross < bestCross || (cross == bestCross && along < bestAlong)) {
            best = l;
            bestCross = cross;
            bestAlong = along;
        }
    }

    // Within the line, the caret stands before the first character whose centre lies past
    // the point, following the line's own direction (left to right, right to left, or
    // top to bottom).
    const TextLine& line = m_lines[best];
    const QRectF& lineBox = m_displayLineBoxes[best];
    const bool horizontal = lineBox.width() >= lineBox.height();
    auto centre = [&](int i) {
        const QRectF& r = m_displayBoxes[i];
        return horizontal ? r.center().x() : r.center().y();
    };
    const double target = horizontal ? p.x() : p.y();
    const int last = line.first + line.count - 1;
    // A line of one character compares equal with itself and so counts as not reversed.
    const bool reversed = centre(last) < centre(line.first);
    // With centres 10, 20, 30 and a target of 21, the caret stands before the third character. In
    // a reversed line the centres fall, so the comparison turns round.
    for (int i = line.first; i <= last; ++i) {
        if (reversed ? centre(i) < target : centre(i) > target)
            return i;
    }
    // Past the last centre the caret stands after the line. Line ranges follow each other without
    // gaps, so this is also the index of the next line's first character.
    return last + 1;
}

TextSelection TextPage::selection(QPointF from, QPointF to) const
{
    const int a = caretAt(from);
    const int b = caretAt(to);
    // Carets already bound a half-open range, so two points with the same caret give an empty
    // selection.
    return selectRange(std::min(a, b), std::max(a, b));
}

TextSelection TextPage::selection(int a, int b) const
{
    if (m_chars.empty())
        return {};
    const int last = int(m_chars.size()) - 1;
    // Here both ends are characters, not carets, hence the + 1 below. On a page of 10 characters,
    // 12 and -3 become 9 and 0, and the range 0 to 10 covers the whole page.
    a = std::clamp(a, 0, last);
    b = std::clamp(b, 0, last);
    return selectRange(std::min(a, b), std::max(a, b) + 1);
}

int TextPage::lineOf(int charIndex) const
{
    auto it = std::upper_bound(m_lines.begin(), m_lines.end(), charIndex,
                               [](int i, const TextLine& line) { return i < line.first; });
    return int(it - m_lines.begin()) - 1;
}

TextSelection TextPage::selectRange(int begin, int end) const
{
    TextSelection result;
    if (begin >= end)
        return result;
    result.first = begin;
    result.count = end - begin;
    // Each line is cut to the range: with lines starting at 0 and 5, the range 3 to 7 gives a span
    // of characters 3 and 4 and another of 5 and 6.
    for (int l = lineOf(begin); l < int(m_lines.size()) && m_lines[l].first < end; ++l) {
        const TextLine& line = m_lines[l];
        const int from = std::max(begin, line.first);
        const int to = std::min(end, line.first + line.count);
        TextLineSpan span;
        span.line = l;
        Bounds bounds;
        for (int i = from; i < to; ++i) {
            bounds.add(m_chars[i].box);
            appendCode(span.text, m_chars[i].code);
        }
        span.rect = bounds.rect();
        if (!result.lines.empty())
            result.text.append(u'\n');
        // The text has to be copied before the span is moved from below.
        result.text.append(span.text);
        result.lines.push_back(std::move(span));
    }
    return result;
}

std::vector<TextSelection> TextPage::find(const QString& query) const
{
    std::vector<TextSelection> matches;
    if (query.isEmpty() || m_chars.empty())
        return matches;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = m_searchText.indexOf(query, from, Qt::CaseInsensitive);
        if (at < 0)
            break;
        const qsizetype endAt = at + query.size();
        // Going on from the end of the match prevents overlaps and always advances, as the query
        // is not empty: "aa" is found twice in "aaaa".
        from = endAt;
        // The characters whose text overlaps the match; a match that starts on a line break
        // begins with the next line's first character.
        int begin = int(std::upper_bound(m_textOffset.begin(), m_textOffset.end(), int(at)) - m_textOffset.begin()) - 1;
        const int end = int(std::lower_bound(m_textOffset.begin(), m_textOffset.end(), int(endAt)) - m_textOffset.begin());
        // In "ab cd" the query " c" matches units 2 to 4. The search above gives character 1,
        // which ends at unit 2, so begin moves on to character 2; end is 3, and only "c" is
        // selected.
        if (begin < 0 || m_textOffset[begin] + utf16Length(m_chars[begin].code) <= at)
            ++begin;
        // A query of one space that matches only a line break covers no character and gives no
        // selection.
        if (begin >= end)
            continue;
        matches.push_back(selectRange(begin, end));
    }
    return matches;
}

}  // namespace qf
