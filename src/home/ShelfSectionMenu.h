#pragma once

#include "HomeMenus.h"
#include "ShelfStripState.h"
#include "platform/ui/RebuildQueue.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <vector>

class QHBoxLayout;

namespace qf {

class WorkspaceViewModel;

// A 26-point square button showing a template icon in a colour; optionally on a circle or a
// faint rounded background.
class StripButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Shape { square, circle };
    StripButton(QString iconName, bool isShelfIcon, double iconSize, Shape shape, QWidget* parent = nullptr);
    void setTint(std::function<QColor(const QPalette&)> tint);
    void setHighlighted(bool highlighted);  // the faint accent background
    QSize sizeHint() const override { return QSize(26, 26); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    // The checked state shows the active choice; a click never flips it.
    void nextCheckState() override {}

private:
    QString m_iconName;
    bool m_isShelfIcon;
    double m_iconSize;
    Shape m_shape;
    bool m_highlighted = false;
    std::function<QColor(const QPalette&)> m_tint;
};

// The strip above the shelf books list that chooses the active shelf.
class ShelfSectionMenu : public QWidget {
    Q_OBJECT
public:
    ShelfSectionMenu(WorkspaceViewModel& model, int visibleShelfLimit, QWidget* parent = nullptr);

    const ShelfStripState& state() const { return m_state; }
    StripButton* allBooksButton() const { return m_allBooks; }
    const std::vector<StripButton*>& shelfButtons() const { return m_tiles; }
    StripButton* moreShelvesButton() const { return m_more; }
    StripButton* newShelfButton() const { return m_newShelf; }

    // The menus as data: a shelf tile's context menu and the "More Shelves" pop-up.
    std::vector<MenuItem> shelfContextMenu(const Uuid& shelfID) const;
    std::vector<MenuItem> moreShelvesMenu() const;

    void rebuild();

private:
    WorkspaceViewModel& m_model;
    int m_limit;
    ShelfStripState m_state;
    QHBoxLayout* m_row;
    StripButton* m_allBooks;
    std::vector<StripButton*> m_tiles;
    StripButton* m_more;
    StripButton* m_newShelf;
    RebuildQueue m_rebuild{this, [this] { rebuild(); }};
};

}  // namespace qf
