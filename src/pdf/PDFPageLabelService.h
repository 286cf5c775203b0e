#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace qf {

class PdfDocument;

// Page numbers as the document prints them ("iv", "A-3").
struct PDFPageLabelService {
    // One entry per page in page order: the page's label trimmed (a blank label gives an
    // empty text), absent for a page without one. A file without page labels gives all
    // absent entries; callers show the index plus one.
    static std::vector<std::optional<QString>> labels(const PdfDocument& document);
};

}  // namespace qf
