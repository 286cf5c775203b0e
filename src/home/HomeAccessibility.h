#pragma once

#include <QAccessibleWidget>
#include <QHash>
#include <QString>

#include <functional>

namespace qf {

// Assistive technologies see the painted items of a view (the grid's tiles, the list's rows) as
// buttons named by the book's display title, with a hint.
class PaintedItemsAccessible : public QAccessibleWidget {
public:
    struct Item {
        QString name;
        QString description;
        QRect rect;  // in the view's viewport coordinates
        bool enabled = true;
        bool selected = false;
    };
    // The view answers how many items it has and describes one.
    struct Source {
        std::function<int()> count;
        std::function<Item(int)> item;
        std::function<void(int)> press;
        QWidget* viewport = nullptr;
        // The item under a viewport point, or -1; without it every item's rectangle is tried.
        std::function<int(QPoint)> indexAt;
    };

    PaintedItemsAccessible(QWidget* view, Source source);
    ~PaintedItemsAccessible() override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

    const Source& source() const { return m_source; }

private:
    Source m_source;
    mutable QHash<int, QAccessible::Id> m_children;
};

// Installs the interface of a view that paints its items.
void installPaintedItemsAccessible(QWidget* view, PaintedItemsAccessible::Source source);

}  // namespace qf
