#pragma once

#include "pdf/PDFOutlineEntry.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace qf {

// The table of contents' own state over an outline read once per book: which entry is
// highlighted, which are expanded, and the page the user chose last.
class PDFOutlineContentState {
public:
    struct VisibleEntry {
        const PDFOutlineEntry* entry = nullptr;
        int depth = 0;
    };
    struct BestEntry {
        QString id;
        std::int64_t pageIndex = 0;
        QStringList ancestorIDs;
    };

    // Highlights the entry of the page and expands its ancestors; never navigates.
    PDFOutlineContentState(std::vector<PDFOutlineEntry> entries, std::int64_t selectedPageIndex);

    const std::vector<PDFOutlineEntry>& entries() const { return m_entries; }
    const std::optional<QString>& selectedID() const { return m_selectedID; }
    const QSet<QString>& expandedIDs() const { return m_expandedIDs; }
    std::optional<std::int64_t> chosenPageIndex() const { return m_chosenPageIndex; }

    // Pre-order, entering only expanded entries.
    std::vector<VisibleEntry> visibleEntries() const;
    static std::optional<BestEntry> bestEntryForPage(const std::vector<PDFOutlineEntry>& entries,
                                                     std::int64_t page);
    static std::optional<std::int64_t> pageIndexForEntry(const std::vector<PDFOutlineEntry>& entries,
                                                         const QString& id);

    void toggleExpansion(const QString& id);
    // A row was chosen; calls `navigate` with a page when that follows.
    void selectEntry(const PDFOutlineEntry& entry, const std::function<void(std::int64_t)>& navigate);
    // The reader reports a page.
    void synchronizeSelection(std::int64_t page, const std::function<void(std::int64_t)>& navigate);

private:
    void setSelectedID(std::optional<QString> id, const std::function<void(std::int64_t)>& navigate);
    void handleSelectionChange(const std::function<void(std::int64_t)>& navigate);

    std::vector<PDFOutlineEntry> m_entries;
    std::optional<QString> m_selectedID;
    QSet<QString> m_expandedIDs;
    bool m_ignoresSynchronizedSelection = false;
    std::optional<std::int64_t> m_chosenPageIndex;
};

}  // namespace qf
