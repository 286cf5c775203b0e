/*
 * Changes the highlight from two sides: selectEntry for the user's choice and synchronizeSelection
 * for the page the reader reports. Both go through setSelectedID, and handleSelectionChange then
 * navigates unless a one-time flag marks the change as coming from the reader. The page chosen
 * last is remembered so that the reports that follow do not move the highlight off the chosen
 * entry.
 */
#include "PDFOutlineContentState.h"

namespace qf {

namespace {

// The rows point into the given entries and are valid only as long as those. Ids expanded below a
// collapsed parent stay in the set, so reopening the parent shows them expanded again.
void appendVisible(const std::vector<PDFOutlineEntry>& entries, const QSet<QString>& expanded, int depth,
                   std::vector<PDFOutlineContentState::VisibleEntry>& out)
{
    for (const PDFOutlineEntry& entry : entries) {
        out.push_back({&entry, depth});
        if (entry.children && expanded.contains(entry.id))
            appendVisible(*entry.children, expanded, depth + 1, out);
    }
}

// Finds the entry with the highest page not after the given one, walking the whole tree because
// pages need not be in order. On equal pages a later entry wins if it is at least as deep. For
// page 6, with A on 2, B on 5 and a child of B on 5, the child is taken.
void findBest(const std::vector<PDFOutlineEntry>& entries, std::int64_t page, QStringList& ancestors,
              std::optional<PDFOutlineContentState::BestEntry>& best)
{
    for (const PDFOutlineEntry& entry : entries) {
        if (entry.pageIndex && *entry.pageIndex <= page) {
            if (!best || *entry.pageIndex > best->pageIndex ||
                (*entry.pageIndex == best->pageIndex && ancestors.size() >= best->ancestorIDs.size()))
                best = PDFOutlineContentState::BestEntry{entry.id, *entry.pageIndex, ancestors};
        }
        if (entry.children) {
            ancestors.push_back(entry.id);
            findBest(*entry.children, page, ancestors, best);
            ancestors.pop_back();
        }
    }
}

// Whether the search is over: the first entry with the id answers, unless it was found inside
// children without a page, in which case the walk goes on.
std::optional<std::optional<std::int64_t>> findPage(const std::vector<PDFOutlineEntry>& entries, const QString& id)
{
    for (const PDFOutlineEntry& entry : entries) {
        if (entry.id == id)
            return entry.pageIndex;
        if (entry.children) {
            const auto inner = findPage(*entry.children, id);
            if (inner && *inner)
                return inner;
        }
    }
    return std::nullopt;
}

}  // namespace

PDFOutlineContentState::PDFOutlineContentState(std::vector<PDFOutlineEntry> entries, std::int64_t selectedPageIndex)
    : m_entries(std::move(entries))
{
    if (const auto best = bestEntryForPage(m_entries, selectedPageIndex)) {
        // Set directly, because setSelectedID would navigate.
        m_selectedID = best->id;
        for (const QString& id : best->ancestorIDs)
            m_expandedIDs.insert(id);
    }
}

std::vector<PDFOutlineContentState::VisibleEntry> PDFOutlineContentState::visibleEntries() const
{
    std::vector<VisibleEntry> out;
    appendVisible(m_entries, m_expandedIDs, 0, out);
    return out;
}

std::optional<PDFOutlineContentState::BestEntry>
PDFOutlineContentState::bestEntryForPage(const std::vector<PDFOutlineEntry>& entries, std::int64_t page)
{
    std::optional<BestEntry> best;
    QStringList ancestors;
    findBest(entries, page, ancestors, best);
    return best;
}

std::optional<std::int64_t> PDFOutlineContentState::pageIndexForEntry(const std::vector<PDFOutlineEntry>& entries,
                                                                      const QString& id)
{
    const auto found = findPage(entries, id);
    // An unknown id and an entry without a page both come out as none.
    return found ? *found : std::nullopt;
}

void PDFOutlineContentState::toggleExpansion(const QString& id)
{
    if (!m_expandedIDs.remove(id))
        m_expandedIDs.insert(id);
}

void PDFOutlineContentState::setSelectedID(std::optional<QString> id,
                                           const std::function<void(std::int64_t)>& navigate)
{
    if (m_selectedID == id)
        return;
    m_selectedID = std::move(id);
    handleSelectionChange(navigate);
}

void PDFOutlineContentState::handleSelectionChange(const std::function<void(std::int64_t)>& navigate)
{
    if (m_ignoresSynchronizedSelection) {
        m_ignoresSynchronizedSelection = false;
        return;
    }
    if (!m_selectedID)
        return;
    if (const auto page = pageIndexForEntry(m_entries, *m_selectedID)) {
        // Stored before the callback, which may report the new page back at once.
        m_chosenPageIndex = *page;
        if (navigate)
            navigate(*page);
    }
}

void PDFOutlineContentState::selectEntry(const PDFOutlineEntry& entry,
                                         const std::function<void(std::int64_t)>& navigate)
{
    // setSelectedID ignores an unchanged id, so choosing the highlighted entry again navigates
    // from here and brings the reader back to its page.
    if (m_selectedID == entry.id && entry.pageIndex) {
        m_chosenPageIndex = *entry.pageIndex;
        if (navigate)
            navigate(*entry.pageIndex);
        return;
    }
    setSelectedID(entry.id, navigate);
}

void PDFOutlineContentState::synchronizeSelection(std::int64_t page,
                                                  const std::function<void(std::int64_t)>& navigate)
{
    if (m_entries.empty())
        return;
    if (m_chosenPageIndex) {
        // After a choice on page 10, reports of 10 and 9 keep the chosen entry, even where another
        // entry on page 10 would be the better match. A report of 11 drops the choice and the
        // search resumes.
        if (page == *m_chosenPageIndex || page == *m_chosenPageIndex - 1)
            return;
        m_chosenPageIndex.reset();
    }
    const auto best = bestEntryForPage(m_entries, page);
    if (best)
        for (const QString& id : best->ancestorIDs)
            m_expandedIDs.insert(id);
    // Must come before the flag is set: setSelectedID returns early on an equal id, and the flag
    // left standing would swallow the user's next choice.
    if ((best && m_selectedID == best->id) || (!best && !m_selectedID))
        return;
    m_ignoresSynchronizedSelection = best.has_value();
    setSelectedID(best ? std::optional<QString>(best->id) : std::nullopt, navigate);
}

}  // namespace qf
