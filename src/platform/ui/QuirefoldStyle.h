#pragma once

#include <QProxyStyle>

class QStyleOptionMenuItem;

namespace qf {

// The application's one style: Fusion, with five changes.
// - A chosen menu item shows a check mark in front of its icon and title; an item that is not
//   chosen shows nothing there (Fusion draws an empty box, or only a faint frame around an icon).
//   A combo box's pop-up does the same, with the mark in a column of its own before the text.
// - Template icons that a control asks for as pixmaps take the palette of the control being
//   drawn, so a window dressed apart from the application (settings) gets icons that show.
// - A push button keeps `pushButtonPadding` on each side of its icon and title.
// - A check box's or radio button's outline stands out from what lies behind it (3:1) in every
//   state, in light and dark (QuirefoldPalette::controlOutline).
// - The current row of a menu, a combo box's pop-up or an item view, and a menu bar's open
//   title, are filled with QuirefoldPalette::selectionFill under white text (4.5:1), not with
//   the palette's highlight (3.6:1), which stays for the focus rings.
// - Fields and selectable labels, which draw their selected text themselves with their own
//   palette's highlight, keep the same fill there while their palette changes; their frame's
//   focus ring keeps the accent.
class QuirefoldStyle : public QProxyStyle {
    Q_OBJECT

public:
    QuirefoldStyle();

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget = nullptr) const override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;
    void polish(QWidget* widget) override;
    void unpolish(QWidget* widget) override;

    // Width of the check mark's place in a menu whose items have icons.
    static constexpr int menuCheckMarkWidth = 16;
    // Room between a push button's edge and its content, on each side.
    static constexpr int pushButtonPadding = 12;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void drawMenuItem(const QStyleOptionMenuItem& item, QPainter* painter, const QWidget* widget) const;
    void drawIndicatorOutline(PrimitiveElement element, const QStyleOption& option, QPainter* painter) const;
};

}  // namespace qf
