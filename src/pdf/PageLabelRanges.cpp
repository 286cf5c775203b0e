/*
 * Turns page-label ranges into one optional label per page. The ranges are first filtered, sorted
 * and stripped of duplicates; each then labels the pages up to the next one's start, with its
 * prefix followed by the number that formatPageLabelNumber writes. Nothing is kept between calls.
 */
#include "PageLabelRanges.h"

#include <algorithm>
#include <cstdint>

namespace qf {

namespace {

constexpr std::int64_t maxRoman = 100000;   // 100 repeated "M"
constexpr std::int64_t maxLetters = 26 * 100;  // 100 repeated letters

// Takes the largest part that still fits, again and again, so the table must stay in descending
// order with the subtractive pairs in it: 14 gives "x", then "iv". The caller bounds n, which
// bounds the length.
QString roman(std::int64_t n, bool upper)
{
    static constexpr std::pair<int, const char*> parts[] = {
        {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
        {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
    QString s;
    for (const auto& [value, text] : parts) {
        while (n >= value) {
            s.append(QLatin1String(text));
            n -= value;
        }
    }
    return upper ? s.toUpper() : s;
}

// The letter cycles every 26 numbers and is repeated once more after each cycle: 28 gives index 27
// % 26 = 1 and length 27 / 26 + 1 = 2, so "bb". Needs n of at least 1.
QString letters(std::int64_t n, bool upper)
{
    const char letter = char((upper ? 'A' : 'a') + (n - 1) % 26);
    return QString(int((n - 1) / 26 + 1), QChar(letter));
}

}  // namespace

QString formatPageLabelNumber(PageLabelStyle style, std::int64_t n)
{
    switch (style) {
    case PageLabelStyle::none:
        return {};
    case PageLabelStyle::decimal:
        return QString::number(n);
    case PageLabelStyle::upperRoman:
    case PageLabelStyle::lowerRoman:
        if (n < 1 || n > maxRoman)
            return QString::number(n);
        return roman(n, style == PageLabelStyle::upperRoman);
    case PageLabelStyle::upperLetters:
    case PageLabelStyle::lowerLetters:
        if (n < 1 || n > maxLetters)
            return QString::number(n);
        return letters(n, style == PageLabelStyle::upperLetters);
    }
    return {};
}

std::vector<std::optional<QString>> resolvePageLabels(std::vector<PageLabelRange> ranges, int pageCount)
{
    std::vector<std::optional<QString>> labels(std::size_t(std::max(pageCount, 0)));
    // A negative first page would index in front of the labels.
    std::erase_if(ranges, [](const PageLabelRange& r) { return r.firstPage < 0; });
    // The sort must be stable: std::unique keeps the first of equal neighbours, which is then the
    // first one given.
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const PageLabelRange& a, const PageLabelRange& b) { return a.firstPage < b.firstPage; });
    ranges.erase(std::unique(ranges.begin(), ranges.end(),
                             [](const PageLabelRange& a, const PageLabelRange& b) { return a.firstPage == b.firstPage; }),
                 ranges.end());
    for (std::size_t r = 0; r < ranges.size(); ++r) {
        const PageLabelRange& range = ranges[r];
        // Start values beyond 32 bits are out of the format's range; clamping keeps the sums exact.
        const std::int64_t start = std::clamp<std::int64_t>(range.start, INT32_MIN, INT32_MAX);
        const std::int64_t end = r + 1 < ranges.size() ? ranges[r + 1].firstPage : std::int64_t(pageCount);
        // A range that begins past the last page runs zero times. With firstPage 4, start 1 and
        // the next range at 10, pages 4 to 9 get the numbers 1 to 6. In the style none the label
        // is the prefix alone, so it can be present yet empty.
        for (std::int64_t page = range.firstPage; page < std::min<std::int64_t>(end, pageCount); ++page)
            labels[std::size_t(page)] = range.prefix + formatPageLabelNumber(range.style, start + (page - range.firstPage));
    }
    return labels;
}

}  // namespace qf
