#pragma once

#include <QFrame>
#include <QPushButton>

class QButtonGroup;
class QHBoxLayout;

namespace qf {

// The sheet's main action: white text on the accent, darkened where needed so the text keeps a
// contrast of 4.5:1; disabled, a plain fill with faint text. Colours are taken at paint time.
class ProminentButton : public QPushButton {
    Q_OBJECT

public:
    explicit ProminentButton(const QString& text, QWidget* parent = nullptr);

    // The fill and text colours for a palette, enabled or not.
    static QColor fillColor(const QPalette& palette, bool enabled);
    static QColor textColor(const QPalette& palette, bool enabled);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One segment of a segmented control: a checkable button whose look depends on where it sits,
// with rounded corners only at the control's two ends.
class SegmentButton : public QPushButton {
    Q_OBJECT

public:
    explicit SegmentButton(const QString& text, QWidget* parent = nullptr);

    void setEnds(bool first, bool last);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_first = true;
    bool m_last = true;
};

// A row of segments of which one is chosen, as the item editor's style choice. The chosen
// segment is drawn in the accent, far enough from the other segments' face to be told at a
// glance (3:1), with text that stays readable on it (4.5:1); the others are plain buttons.
class SegmentedControl : public QWidget {
    Q_OBJECT

public:
    explicit SegmentedControl(QWidget* parent = nullptr);

    // Adds a segment at the end; `id` is its id in the group.
    SegmentButton* addSegment(const QString& title, int id);
    QButtonGroup* group() const { return m_group; }

    // The colours of a segment, chosen or not, for a palette.
    static QColor faceColor(const QPalette& palette);
    static QColor chosenFillColor(const QPalette& palette);
    static QColor chosenTextColor(const QPalette& palette);

private:
    QButtonGroup* m_group;
    QHBoxLayout* m_row;
};

// A hairline between content, in the separator colour of its palette.
class Divider : public QFrame {
    Q_OBJECT

public:
    explicit Divider(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::Orientation m_orientation;
};

}  // namespace qf
