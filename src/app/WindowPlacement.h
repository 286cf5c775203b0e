#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

class QWidget;

namespace qf {

class Settings;

// Where a window's contents go so that the window, its frame included, lies inside the screen's
// available area. Only the window's own minimum size may make it larger than that area; it then
// starts at the area's top left.
// `wanted`: the contents' rectangle asked for. `positioned`: whether its position counts (a
// remembered window) or the window is centred. `frame`: what the window manager adds around it.
QRect fittedWindowGeometry(const QRect& wanted, bool positioned, const QMargins& frame, const QRect& available,
                           const QSize& minimum);

// A window's geometry as remembered between launches: its contents' rectangle while not
// maximised, and whether it was maximised.
struct SavedWindowGeometry {
    QRect normal;
    bool maximized = false;
    bool operator==(const SavedWindowGeometry&) const = default;
};

// Remembers windows by an id ("main", "settings") in the user defaults, under
// "Quirefold.windowGeometry.<id>".
class WindowGeometryStore {
public:
    explicit WindowGeometryStore(Settings& defaults) : m_defaults(defaults) {}

    static QString key(const QString& id);
    std::optional<SavedWindowGeometry> saved(const QString& id) const;
    void save(const QString& id, const QWidget& window);

    // Places a window that is about to be shown: where it was, else at `defaultSize` centred on
    // the screen of `near` (or the primary screen), always fitted inside that screen's available
    // area; maximised again when it was. Once the window manager has framed the window, it is
    // fitted again with the frame it really has.
    void place(QWidget* window, const QString& id, const QSize& defaultSize, const QWidget* near = nullptr) const;

private:
    Settings& m_defaults;
};

}  // namespace qf
