#include "HomeStyle.h"

#include "model/KitResources.h"

#include <QApplication>
#include <QFontInfo>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qf::HomeStyle {

namespace {

double ratio(Text style)
{
    switch (style) {
    case Text::largeTitle: return 26.0 / 13.0;
    case Text::title1: return 22.0 / 13.0;
    case Text::title2: return 17.0 / 13.0;
    case Text::title3: return 15.0 / 13.0;
    case Text::headline:
    case Text::body: return 1.0;
    case Text::callout: return 12.0 / 13.0;
    case Text::subheadline: return 11.0 / 13.0;
    case Text::footnote:
    case Text::caption1:
    case Text::caption2: return 10.0 / 13.0;
    }
    return 1.0;
}

bool s_animations = true;

}  // namespace

QFont font(Text style, std::optional<QFont::Weight> weight)
{
    QFont f = QApplication::font();
    const int body = QFontInfo(f).pixelSize();
    f.setPixelSize(std::max(10, int(std::lround(body * ratio(style)))));
    f.setWeight(weight.value_or(style == Text::headline ? QFont::DemiBold : QFont::Normal));
    return f;
}

QFont fixedFont(int pixelSize, QFont::Weight weight)
{
    QFont f = QApplication::font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

bool isDark(const QPalette& palette)
{
    return QuirefoldPalette::appearanceForWindowColor(palette.color(QPalette::Window)) == QuirefoldPalette::Appearance::dark;
}

QColor systemColor(const char* name, const QPalette& palette)
{
    struct Entry {
        const char* name;
        QColor light;
        QColor dark;
    };
    static const Entry table[] = {
        {"red", QColor(255, 59, 48), QColor(255, 69, 58)},       {"orange", QColor(255, 149, 0), QColor(255, 159, 10)},
        {"yellow", QColor(255, 204, 0), QColor(255, 214, 10)},   {"green", QColor(52, 199, 89), QColor(48, 209, 88)},
        {"mint", QColor(0, 199, 190), QColor(99, 230, 226)},     {"teal", QColor(48, 176, 199), QColor(64, 200, 224)},
        {"cyan", QColor(50, 173, 230), QColor(100, 210, 255)},   {"blue", QColor(0, 122, 255), QColor(10, 132, 255)},
        {"indigo", QColor(88, 86, 214), QColor(94, 92, 230)},    {"purple", QColor(175, 82, 222), QColor(191, 90, 242)},
        {"pink", QColor(255, 45, 85), QColor(255, 55, 95)},      {"brown", QColor(162, 132, 94), QColor(172, 142, 104)},
        {"gray", QColor(142, 142, 147), QColor(142, 142, 147)},
    };
    for (const Entry& entry : table) {
        if (std::strcmp(entry.name, name) == 0)
            return isDark(palette) ? entry.dark : entry.light;
    }
    return QColor(142, 142, 147);
}

namespace {
QColor textAt(const QPalette& palette, double opacity)
{
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(float(opacity));
    return c;
}
}  // namespace

QColor primaryText(const QPalette& palette) { return textAt(palette, 0.85); }
QColor secondaryText(const QPalette& palette) { return textAt(palette, 0.55); }
QColor tertiaryText(const QPalette& palette) { return textAt(palette, 0.28); }
QColor quaternaryText(const QPalette& palette) { return textAt(palette, 0.12); }
QColor separator(const QPalette& palette) { return textAt(palette, 0.12); }

QColor fill(int level, const QPalette& palette)
{
    static const double light[] = {0.08, 0.12, 0.16, 0.20};
    static const double dark[] = {0.18, 0.24, 0.32, 0.36};
    const int i = std::clamp(level, 0, 3);
    QColor c(120, 120, 128);
    c.setAlphaF(float(isDark(palette) ? dark[i] : light[i]));
    return c;
}

QColor accent(const QPalette& palette)
{
    return QuirefoldPalette::accentColor().resolved(isDark(palette) ? QuirefoldPalette::Appearance::dark
                                                                    : QuirefoldPalette::Appearance::light);
}

QString menuText(const QString& text)
{
    QString escaped = text;
    escaped.replace(u'&', QStringLiteral("&&"));
    return escaped;
}

bool animationsEnabled() { return s_animations; }
void setAnimationsEnabled(bool enabled) { s_animations = enabled; }

}  // namespace qf::HomeStyle
