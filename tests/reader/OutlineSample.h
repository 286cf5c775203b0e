/*
 * Builds a small outline, afresh on each call, in which an id spells the index path of its entry:
 * "1.0" is the first child of the second top-level entry.
 */
#pragma once

#include "pdf/PDFOutlineEntry.h"

#include <optional>
#include <vector>

namespace qf::test {

// Omitted children stay nullopt, which keeps an entry without a list distinct from one with an
// empty list.
inline PDFOutlineEntry outlineEntry(const char* id, const char* title, std::optional<std::int64_t> page,
                                    std::optional<std::vector<PDFOutlineEntry>> children = std::nullopt)
{
    return PDFOutlineEntry(QString::fromLatin1(id), QString::fromLatin1(title), page, std::move(children));
}

// Preface (no page), Chapter 1 (12) with Section 1.1 (12) and 1.2 (20), Chapter 2 (40) with an
// empty list of children.
inline std::vector<PDFOutlineEntry> sampleOutline()
{
    return {
        outlineEntry("0", "Preface", std::nullopt),
        outlineEntry("1", "Chapter 1", 12,
                     std::vector{outlineEntry("1.0", "Section 1.1", 12), outlineEntry("1.1", "Section 1.2", 20)}),
        outlineEntry("2", "Chapter 2", 40, std::vector<PDFOutlineEntry>{}),
    };
}

}  // namespace qf::test
