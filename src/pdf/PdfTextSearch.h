#pragma once

#include "TextPage.h"

#include <QString>

#include <functional>
#include <vector>

namespace qf {

class CancelFlag;
class PdfDocument;

struct PdfMatch {
    int pageIndex = 0;
    TextSelection selection;

    bool operator==(const PdfMatch&) const = default;
};

// Every match of the query in the document, ignoring letter case, in page order and then
// reading order. onMatch, when given, sees each match as soon as it is found; a set flag
// stops the search and keeps the matches found so far.
std::vector<PdfMatch> findInDocument(const PdfDocument& document, const QString& query,
                                     const std::function<void(const PdfMatch&)>& onMatch = {},
                                     CancelFlag* cancel = nullptr);

}  // namespace qf
