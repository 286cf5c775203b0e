#pragma once

#include "reader/DocumentMapLayout.h"
#include "reader/VirtualAccessible.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QVariantAnimation;

namespace qf {

class DocumentMapCardOverlay;

// The document map over the leading edge of the page view: coverage bars, the current page,
// marker rows and the hover cards. Only the segment column and the marker buttons take the
// pointer (a widget mask), so clicks beside the rail reach the pages; the cards extend over
// the pages from a sibling overlay that lets every click through.
class ReaderDocumentMap : public QWidget, public VirtualAccessibleItems {
    Q_OBJECT

public:
    // Wide enough for expanded marker rows; the mask keeps the rest transparent to the pointer.
    static constexpr int interactiveWidth = 320;

    explicit ReaderDocumentMap(QWidget* parent);
    ~ReaderDocumentMap() override;

    void setInput(DocumentMapInput input);
    const DocumentMapInput& input() const { return m_input; }
    const DocumentMapViewState& viewState() const { return m_state; }
    // The layout for the current height.
    const DocumentMapLayout& layout() const { return *m_layout; }
    // The rail's top in widget coordinates.
    double railTop() const;
    QWidget* cardOverlay() const;

    // Places the map (and its overlay) over the leading edge of `area`, full height.
    void placeOver(const QRect& area);

    // What assistive technology reads: one button per segment, then the marker buttons.
    std::vector<VirtualAccessibleItem> accessibleItems() const override;

signals:
    // A zero-based page the reader should show.
    void navigate(qint64 page);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void relayout();
    void updateMask();
    void setHoveredPage(std::optional<std::int64_t> page);
    void setHoveredButton(int index);
    int buttonAt(const QPointF& railPoint) const;
    QPointF toRail(const QPointF& widgetPoint) const;
    double displayedBarWidth(std::size_t segment) const;

    DocumentMapInput m_input;
    DocumentMapViewState m_state;
    std::unique_ptr<DocumentMapLayout> m_layout;
    std::vector<DocumentMapMarkerButtonPlace> m_buttons;
    int m_hoveredButton = -1;
    int m_pressedButton = -1;
    bool m_columnPressed = false;

    // Bar widths animate from what was shown towards the hover's widths.
    std::vector<double> m_fromWidths;
    double m_progress = 1;
    QVariantAnimation* m_animation = nullptr;
    QPointer<DocumentMapCardOverlay> m_overlay;
};

}  // namespace qf
