#pragma once

#include <QAbstractScrollArea>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

class QPainter;

namespace qf {

class HandPanClipView;

// A scroll area over a document measured in document coordinates (y downwards), optionally
// magnified as a whole. Its viewport is a HandPanClipView. The visible part of the document is
// `contentBounds()`; scrolling moves its origin, magnification scales the document on screen.
class DocumentScrollView : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit DocumentScrollView(QWidget* parent = nullptr);

    HandPanClipView* handClipView() const { return m_handClipView; }

    QSizeF documentSize() const { return m_documentSize; }
    // Keeps the visible origin inside the new document.
    void setDocumentSize(QSizeF size);

    bool allowsMagnification() const { return m_allowsMagnification; }
    void setAllowsMagnification(bool allows) { m_allowsMagnification = allows; }
    double magnification() const { return m_magnification; }
    double minMagnification() const { return m_minMagnification; }
    double maxMagnification() const { return m_maxMagnification; }
    void setMinMagnification(double value);
    void setMaxMagnification(double value);
    // Clamped to the range; the point at the middle of the view stays where it is.
    void setMagnification(double value);
    // Clamped to the range; `documentPoint` stays under the same place of the view.
    void setMagnification(double value, QPointF documentPoint);

    // The visible rectangle of the document.
    QRectF contentBounds() const;
    // A visible rectangle moved to lie inside the document. Where the document is smaller than
    // the rectangle it rests at the left and bottom edges.
    QRectF constrainBoundsRect(const QRectF& rect) const;
    // Moves the visible origin (constrained).
    void scrollToPoint(QPointF origin);
    // Brings the scroll bars in line with the visible rectangle; called after every scroll.
    virtual void reflectScrolledClipView();

    // Document coordinates onto viewport coordinates.
    QTransform documentTransform() const;

    // A mouse has no pinch: Ctrl+wheel zooms like one. One notch (120 eighths of a degree) is a
    // pinch by 10 %, and a notch back undoes it exactly.
    static double wheelMagnification(QPoint angleDelta);

protected:
    // A pinch by the factor 1 + `magnification` about `viewportPosition`. Zooms the whole
    // document when magnification is allowed.
    virtual void magnify(double magnification, QPointF viewportPosition);
    virtual void paintDocument(QPainter& painter);

    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QSize viewportSize() const;
    QSizeF visibleSize() const;
    // Sets the visible origin (constrained) and notes the visible size it was placed for.
    void moveOrigin(QPointF origin);

    HandPanClipView* m_handClipView;
    QSizeF m_documentSize;
    QPointF m_origin;
    QSizeF m_originVisibleSize{0, 0};
    double m_magnification = 1.0;
    double m_minMagnification = 0.25;
    double m_maxMagnification = 4.0;
    bool m_allowsMagnification = false;
    bool m_syncingScrollBars = false;
};

}  // namespace qf
