#pragma once

#include "reader/DocumentMapLayout.h"
#include "reader/VirtualAccessible.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QPainter;
class QVariantAnimation;

namespace qf {

class DocumentMapCardOverlay;

// The document map over the leading edge of the page view: coverage bars, the current page,
// marker rows and the hover cards. The map is as wide as what it draws (the segment column and
// the widest marker row, expanded groups included); only the segment column and the marker
// buttons take the pointer (a widget mask), so clicks beside the rail reach the pages; the
// cards extend over the pages from a sibling overlay that lets every click through.
class ReaderDocumentMap : public QWidget, public VirtualAccessibleItems {
    Q_OBJECT

public:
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
    // Where the hover card shows, in the parent's coordinates; none without a card.
    std::optional<QRectF> cardRect() const;

    // Places the map (and its overlay) over the leading edge of `area`, full height.
    void placeOver(const QRect& area);
    // The width the rail draws in: the segment column and every marker row as laid out now.
    int drawnWidth() const;
    // The fill of a bar with nothing read.
    static QColor unreadBarColor(const QPalette& palette);
    // How far each marker button is into its hovered look (0 at rest, 1 hovered).
    double hoverAmount(int button) const;
    // The button of the marker whose note shows, in widget coordinates.
    std::optional<QRectF> hoveredMarkerRect() const;
    // Every marker button and toggle as laid out now (rail coordinates).
    const std::vector<DocumentMapMarkerButtonPlace>& markerButtons() const { return m_buttons; }
    // The memory the map's resting look holds between paints.
    qsizetype restingLayerBytes() const { return m_restingLayer.sizeInBytes(); }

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
    // The mask and, with it, the map's width follow the buttons.
    void updateMask();
    void fitWidth();
    void animateButtonHover();
    void setHoveredPage(std::optional<std::int64_t> page);
    void setHoveredButton(int index);
    int buttonAt(const QPointF& railPoint) const;
    // What a button covers: itself, or the plate of its whole row when the row wraps.
    static QRectF plateOf(const DocumentMapMarkerButtonPlace& place);
    // Over the plate of a wrapped row, which covers the column beneath it.
    bool onWrappedRow(const QPointF& railPoint) const;
    QPointF toRail(const QPointF& widgetPoint) const;
    // A bar's width as shown now, the hovered page's segment looked up by the caller (once for
    // all the bars).
    double displayedBarWidth(std::size_t segment, const std::optional<std::size_t>& hoveredSegment) const;

    // The colours the map draws with, from the palette and the accent.
    struct Colors {
        QColor desk, unread, accent, primary, secondary, window;
        bool operator==(const Colors&) const = default;
    };
    Colors currentColors() const;
    // Draws the map with nothing hovered (`resting`) or as it is now, in rail coordinates; with
    // `within` given, only what touches those rectangles (rail coordinates), in the same order.
    void paintMap(QPainter& painter, const Colors& colors, bool resting, const std::vector<QRectF>& within) const;
    // Where the map now differs from its resting look (widget coordinates): the bars the hover
    // widens or fills, and the buttons in or easing out of their hovered look.
    std::vector<QRectF> hoverChanges() const;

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
    // The markers' hovered look eases in and out: where each button started and how far the
    // change has run.
    std::vector<double> m_hoverFrom;
    double m_hoverProgress = 1;
    QVariantAnimation* m_hoverAnimation = nullptr;
    // The map with nothing hovered, at the screen's pixel ratio: a hover frame draws it and
    // paints over it only what the hover changes. Drawn again after a change of layout, buttons,
    // size or colours.
    QImage m_restingLayer;
    Colors m_restingColors;
    bool m_restingLayerStale = true;
    QPointer<DocumentMapCardOverlay> m_overlay;
    std::optional<QRect> m_area;  // where the map was placed
};

}  // namespace qf
