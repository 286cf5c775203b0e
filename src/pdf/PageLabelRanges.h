#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace qf {

enum class PageLabelStyle { none, decimal, upperRoman, lowerRoman, upperLetters, lowerLetters };

// One entry of a document's page-label tree: from page `firstPage` on, pages are labelled
// prefix + the number (start + pages since firstPage) in the style.
struct PageLabelRange {
    std::int64_t firstPage = 0;
    PageLabelStyle style = PageLabelStyle::none;
    QString prefix;
    std::int64_t start = 1;

    bool operator==(const PageLabelRange&) const = default;
};

// A label number in a style ("xiv", "C", "AA"); empty for the style none. Numbers below 1
// and numbers whose roman or letter form would run past 100 characters are written in
// decimal, so that a hostile start value cannot make huge labels.
QString formatPageLabelNumber(PageLabelStyle style, std::int64_t number);

// One label per page; pages before the first range have none, and ranges that start
// before page 0 are ignored. Ranges may come in any
// order; of two ranges that start on the same page the first one given counts.
std::vector<std::optional<QString>> resolvePageLabels(std::vector<PageLabelRange> ranges, int pageCount);

}  // namespace qf
