#pragma once

#include <QPointF>
#include <QWidget>

#include <optional>

namespace qf {

class DocumentScrollView;

namespace HandPan {

// The visible region's new origin after the pointer moved by `delta` (window coordinates): the
// origin moves against the pointer, divided by the magnification raised to at least 0.01, so the
// picture follows the pointer at any zoom.
QPointF pannedOrigin(QPointF origin, QPointF delta, double magnification);

}  // namespace HandPan

// The viewport of a DocumentScrollView that lets the user drag the document by hand: an open
// hand over it while panning is possible, a closed hand while dragging. It takes every mouse
// event of its area: widgets placed on it (the document) receive none.
class HandPanClipView : public QWidget {
    Q_OBJECT

public:
    explicit HandPanClipView(QWidget* parent = nullptr);

    bool isHandScrollingEnabled() const { return m_isHandScrollingEnabled; }
    // A change shows the matching cursor at once.
    void setHandScrollingEnabled(bool enabled);

    const std::optional<QPointF>& lastDragPointInWindow() const { return m_lastDragPointInWindow; }
    bool isDraggingHandScroll() const { return m_isDraggingHandScroll; }

    // The scroll view whose viewport this is, if any.
    DocumentScrollView* enclosingScrollView() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    void resetCursor();

    bool m_isHandScrollingEnabled = false;
    std::optional<QPointF> m_lastDragPointInWindow;
    bool m_isDraggingHandScroll = false;
};

}  // namespace qf
