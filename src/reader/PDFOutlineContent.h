#pragma once

#include "reader/PDFOutlineContentState.h"
#include "reader/VirtualAccessible.h"

#include <QAbstractScrollArea>

#include <functional>

namespace qf {

// The table of contents: the outline as an indented list whose entries expand and collapse.
// It highlights the entry of the reader's page and sends the reader to a chosen entry's page.
class PDFOutlineContent : public QAbstractScrollArea, public VirtualAccessibleItems {
    Q_OBJECT

public:
    static constexpr int listInset = 10;
    static constexpr int indentPerLevel = 18;
    static constexpr int leadingPadding = 8;
    static constexpr int disclosureWidth = 16;
    static constexpr int spacing = 6;

    // `entries` is the outline read once for the document.
    PDFOutlineContent(std::vector<PDFOutlineEntry> entries, std::int64_t selectedPageIndex,
                      std::function<void(std::int64_t)> onSelectPage, QWidget* parent = nullptr);

    const PDFOutlineContentState& state() const { return m_state; }
    // The reader's page changed.
    void setSelectedPageIndex(std::int64_t page);
    // The visible row of an entry, in viewport coordinates; empty when not shown.
    QRect rowRect(const QString& id) const;
    QRect disclosureRect(const QString& id) const;
    // One button per visible entry, its title; the highlighted one selected.
    std::vector<VirtualAccessibleItem> accessibleItems() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    int rowHeight() const;
    void relayout();
    std::optional<std::size_t> rowAt(QPoint viewportPoint) const;

    PDFOutlineContentState m_state;
    std::int64_t m_selectedPageIndex;
    std::function<void(std::int64_t)> m_onSelectPage;
    std::vector<PDFOutlineContentState::VisibleEntry> m_rows;
};

}  // namespace qf
