#pragma once

#include "PDFOutlineEntry.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace qf {

class PdfDocument;

// The table of contents as plain records, and the section a page belongs to. Stateless;
// failures give an empty list or no title.
struct PDFOutlineService {
    // The top-level outline items with their subtrees; empty without an outline.
    static std::vector<PDFOutlineEntry> entries(const PdfDocument& document);
    // The same for a file; empty when it cannot be opened (a locked file included).
    static std::vector<PDFOutlineEntry> entries(const QString& path);

    // The title of the entry with the greatest page index not past the page; the first in
    // pre-order among equals. Absent when no entry with a page index qualifies.
    static std::optional<QString> sectionTitle(std::int64_t page, const std::vector<PDFOutlineEntry>& entries);
    static std::optional<QString> sectionTitle(std::int64_t page, const QString& path);
};

}  // namespace qf
