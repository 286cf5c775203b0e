/*
 * Lays out two widgets one above the other with a draggable divider between them and keeps the
 * lower one's height in the settings under a key. The divider turns mouse events into calls on the
 * split, which only write the setting; the settings' change signal then triggers the layout, as do
 * construction and resizing. A stored height of zero stands for the default fraction of the total
 * height.
 */
#include "platform/ui/ResizableSplit.h"

#include "platform/core/Settings.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace qf {

namespace ResizableSplitGeometry {

// The limits apply on reading, so a stored height survives a temporarily small window. With total
// 600, minimums 200 (top) and 150 (bottom) and fraction 0.4, no choice gives 240 and a choice of
// 500 gives 400. At total 300 both minimums cannot fit: the bottom keeps 150 and the top gives
// way.
double bottomHeight(double total, double chosenHeight, double defaultFraction, double minTop, double minBottom)
{
    const double desired = chosenHeight > 0 ? chosenHeight : defaultFraction * total;
    const double upper = std::max(minBottom, total - minTop);
    return std::min(upper, std::max(desired, minBottom));
}

// Moving down (positive `dy`) shrinks the bottom: from 240, a `dy` of 50 gives 190.
double draggedHeight(double start, double dy, double total, double minTop, double minBottom)
{
    return std::min(std::max(minBottom, total - minTop), std::max(minBottom, start - dy));
}

}  // namespace ResizableSplitGeometry

// The divider strip: a line with padding above and below, an up-down resize cursor while the
// pointer is over it, a drag that starts after one point of movement, and a double click.
class ResizableSplitDivider : public QWidget {
public:
    explicit ResizableSplitDivider(ResizableSplit* split) : QWidget(split), m_split(split)
    {
        setCursor(Qt::SizeVerCursor);
        setFixedHeight(ResizableSplit::dividerLineWidth + 2 * ResizableSplit::dividerPadding);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QColor line = palette().color(QPalette::WindowText);
        line.setAlphaF(0.15f);
        painter.fillRect(QRect(0, ResizableSplit::dividerPadding, width(), ResizableSplit::dividerLineWidth), line);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton) {
            QWidget::mousePressEvent(event);
            return;
        }
        // Global coordinates, because the divider itself moves during the drag and local ones
        // would shift with it.
        m_pressGlobal = event->globalPosition();
        m_heightAtPress = m_split->bottomHeight();
        m_dragging = false;
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!m_pressGlobal) {
            QWidget::mouseMoveEvent(event);
            return;
        }
        const QPointF translation = event->globalPosition() - *m_pressGlobal;
        // Once the drag has begun, coming back to within a point of the press still counts, so the
        // start height can be restored.
        if (!m_dragging && std::hypot(translation.x(), translation.y()) < 1)
            return;
        m_dragging = true;
        m_split->dividerDragged(m_heightAtPress, translation.y());
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (!m_pressGlobal) {
            QWidget::mouseReleaseEvent(event);
            return;
        }
        if (m_dragging)
            m_split->dividerDragEnded();
        m_pressGlobal.reset();
        m_dragging = false;
    }

    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        // The press position stays unset here, so moves before the button is released cannot
        // overwrite the reset height.
        if (event->button() == Qt::LeftButton)
            m_split->dividerDoubleClicked();
    }

private:
    ResizableSplit* m_split;
    std::optional<QPointF> m_pressGlobal;
    double m_heightAtPress = 0;
    bool m_dragging = false;
};

ResizableSplit::ResizableSplit(QString storageKey, QWidget* top, QWidget* bottom, double defaultFraction,
                               double minTop, double minBottom, Settings* settings, QWidget* parent)
    : QWidget(parent),
      m_storageKey(std::move(storageKey)),
      m_defaultFraction(defaultFraction),
      m_minTop(minTop),
      m_minBottom(minBottom),
      m_settings(settings ? settings : &Settings::standard()),
      m_top(top),
      m_bottom(bottom),
      m_divider(new ResizableSplitDivider(this))
{
    m_top->setParent(this);
    m_bottom->setParent(this);
    m_divider->raise();
    // Another split with the same key, or anyone else writing it, moves this divider too.
    connect(m_settings, &Settings::changed, this, [this](const QString& key) {
        if (key == m_storageKey)
            relayout();
    });
    relayout();
}

// Zero when the value is not a finite number; `bottomHeight` takes anything not above zero as no
// choice.
double ResizableSplit::chosenHeight() const
{
    bool ok = false;
    const double value = m_settings->value(m_storageKey, 0.0).toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

double ResizableSplit::bottomHeight() const
{
    return ResizableSplitGeometry::bottomHeight(height(), chosenHeight(), m_defaultFraction, m_minTop, m_minBottom);
}

QSize ResizableSplit::sizeHint() const
{
    return QSize(400, int(std::ceil(m_minTop + m_minBottom)) + m_divider->height());
}

void ResizableSplit::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void ResizableSplit::dividerDragged(double startHeight, double dy)
{
    // The first step's start height holds until the drag ends; `dy` is measured from the press, so
    // a newer start would count the movement twice.
    const double start = m_dragStart.value_or(startHeight);
    m_dragStart = start;
    // Written on every step so that a drag cut short is still remembered.
    m_settings->setValue(m_storageKey,
                         ResizableSplitGeometry::draggedHeight(start, dy, height(), m_minTop, m_minBottom));
}

void ResizableSplit::dividerDragEnded()
{
    m_dragStart.reset();
}

void ResizableSplit::dividerDoubleClicked()
{
    m_settings->setValue(m_storageKey, 0.0);
}

// Places from the bottom edge up, the top taking what is left. When the bottom and divider exceed
// the total, `dividerTop` is negative and the top gets height zero.
void ResizableSplit::relayout()
{
    const int total = height();
    const int bottom = int(std::lround(bottomHeight()));
    const int dividerHeight = m_divider->height();
    const int bottomTop = total - bottom;
    const int dividerTop = bottomTop - dividerHeight;
    m_bottom->setGeometry(0, bottomTop, width(), bottom);
    m_divider->setGeometry(0, dividerTop, width(), dividerHeight);
    m_top->setGeometry(0, 0, width(), std::max(0, dividerTop));
}

}  // namespace qf
