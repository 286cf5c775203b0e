#pragma once

#include <QColor>
#include <QObject>
#include <QString>

namespace qf {

namespace QuirefoldProduct {
inline const QString name = QStringLiteral("Quirefold");
}

namespace QuirefoldDesignTokens {
// Corner radius of rounded surfaces, in points.
inline constexpr double cornerRadius = 7.0;
}

// The named colours the screens draw with. Each has a light and a dark value; the current
// appearance follows the application palette.
namespace QuirefoldPalette {

enum class Appearance { light, dark };

struct NamedColor {
    QColor light;
    QColor dark;
    QColor resolved(Appearance appearance) const { return appearance == Appearance::dark ? dark : light; }
    bool operator==(const NamedColor&) const = default;
};

const NamedColor& accentColor();
const NamedColor& separatorColor();
const NamedColor& primaryTextColor();

// The colours for the current appearance.
QColor accent();
QColor separator();
QColor primaryText();

// A palette whose window colour is dark stands for the dark appearance.
Appearance appearanceForWindowColor(const QColor& window);
// The appearance of the application palette; light without a GUI application.
Appearance currentAppearance();

}  // namespace QuirefoldPalette

// Tells when the application palette switches between light and dark appearance. One instance,
// created on first use on the main thread, once a GUI application exists.
class AppearanceObserver : public QObject {
    Q_OBJECT
public:
    static AppearanceObserver& instance();
    QuirefoldPalette::Appearance appearance() const { return m_appearance; }

signals:
    void appearanceChanged(qf::QuirefoldPalette::Appearance appearance);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppearanceObserver();
    QuirefoldPalette::Appearance m_appearance;
};

}  // namespace qf
