#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace qf {

// One item of a document's table of contents, identified by its path ("0", "0.1", ...).
struct PDFOutlineEntry {
    QString id;
    QString title;
    std::optional<std::int64_t> pageIndex;
    // Absent (not empty) when the item has no children.
    std::optional<std::vector<PDFOutlineEntry>> children;

    PDFOutlineEntry() = default;
    PDFOutlineEntry(QString id, QString title, std::optional<std::int64_t> pageIndex,
                    std::optional<std::vector<PDFOutlineEntry>> children)
        : id(std::move(id))
        , title(std::move(title))
        , pageIndex(pageIndex)
        , children(std::move(children))
    {
    }

    bool operator==(const PDFOutlineEntry&) const = default;
    std::size_t hash() const;
};

}  // namespace qf
