#pragma once

#include <QFrame>
#include <QPushButton>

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
