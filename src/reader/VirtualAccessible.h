#pragma once

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <vector>

namespace qf {

// A button that a widget paints itself, as assistive technology sees it.
struct VirtualAccessibleItem {
    QString label;
    QRect rect;  // the widget's coordinates
    bool selected = false;
    std::function<void()> press;
    QString description = {};
    QAccessible::Role role = QAccessible::Button;
    QString value = {};  // the text of an editable item
};

// A widget whose buttons are painted, not child widgets: it names its items on request.
class VirtualAccessibleItems {
public:
    virtual ~VirtualAccessibleItems() = default;
    virtual std::vector<VirtualAccessibleItem> accessibleItems() const = 0;
};

// The widget's accessible interface: its own name, and one child per item, kept per index.
class VirtualItemsAccessible : public QAccessibleWidget {
public:
    VirtualItemsAccessible(QWidget* widget, const VirtualAccessibleItems* items, QAccessible::Role role,
                           std::function<QString()> name);

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QString text(QAccessible::Text t) const override;

    std::vector<VirtualAccessibleItem> items() const { return m_items->accessibleItems(); }

private:
    const VirtualAccessibleItems* m_items;
    std::function<QString()> m_name;
    mutable QHash<int, QAccessible::Id> m_children;
};

}  // namespace qf
