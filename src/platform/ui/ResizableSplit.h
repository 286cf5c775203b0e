#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace qf {

class Settings;

// The bottom pane's height of a two-pane vertical split, as pure arithmetic.
namespace ResizableSplitGeometry {

// H for the total height `total` (divider included): the chosen height when above 0, else
// `defaultFraction` × total, kept between `minBottom` and total − `minTop`; when the total is too
// small for both minimums, `minBottom` wins.
double bottomHeight(double total, double chosenHeight, double defaultFraction, double minTop, double minBottom);

// The height a divider drag gives the bottom pane: the height at the drag's start less the
// vertical translation `dy` (positive downwards), kept between `minBottom` and total − `minTop`.
double draggedHeight(double start, double dy, double total, double minTop, double minBottom);

}  // namespace ResizableSplitGeometry

// Two panes one above the other with a draggable divider. The bottom pane's height chosen by
// dragging is kept in the settings under `storageKey` (0: none chosen), so it returns next time
// and is shared by every split with the same key; a double click on the divider forgets it.
class ResizableSplit : public QWidget {
    Q_OBJECT

public:
    static constexpr double defaultDefaultFraction = 0.5;
    static constexpr double defaultMinTop = 160;
    static constexpr double defaultMinBottom = 120;
    // Padding above and below the divider line; the padded strip is the divider's hit area.
    static constexpr int dividerPadding = 3;
    static constexpr int dividerLineWidth = 1;

    // Takes ownership of both panes. `settings` defaults to the standard settings.
    ResizableSplit(QString storageKey, QWidget* top, QWidget* bottom,
                   double defaultFraction = defaultDefaultFraction, double minTop = defaultMinTop,
                   double minBottom = defaultMinBottom, Settings* settings = nullptr, QWidget* parent = nullptr);

    const QString& storageKey() const { return m_storageKey; }
    double defaultFraction() const { return m_defaultFraction; }
    double minTop() const { return m_minTop; }
    double minBottom() const { return m_minBottom; }

    // The stored height; 0 when absent or not a number.
    double chosenHeight() const;
    // The bottom pane's height when the current drag began; none between drags.
    std::optional<double> dragStart() const { return m_dragStart; }
    // H for the split's current height.
    double bottomHeight() const;

    QWidget* topPane() const { return m_top; }
    QWidget* bottomPane() const { return m_bottom; }
    QWidget* divider() const { return m_divider; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class ResizableSplitDivider;
    void dividerDragged(double startHeight, double dy);
    void dividerDragEnded();
    void dividerDoubleClicked();
    void relayout();

    QString m_storageKey;
    double m_defaultFraction;
    double m_minTop;
    double m_minBottom;
    Settings* m_settings;
    QWidget* m_top;
    QWidget* m_bottom;
    QWidget* m_divider;
    std::optional<double> m_dragStart;
};

}  // namespace qf
