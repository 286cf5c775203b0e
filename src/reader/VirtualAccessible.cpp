/*
 * Presents the items of a single widget to assistive technology as accessible children, though
 * they have no widgets of their own. The widget's interface takes the count from a shared item
 * list and creates a child interface when an index is first asked for. A child keeps just the
 * widget and its index and looks the item up again through the widget's interface for each query,
 * so changes to the list show without rebuilding children. The list is borrowed and must outlive
 * the interface.
 */
#include "VirtualAccessible.h"

#include <QWidget>
#include <QWindow>

namespace qf {

namespace {

// Stands for a position, not a particular item: after a reorder, the child at index 2 speaks for
// whatever is now there.
class VirtualItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    VirtualItemAccessible(QWidget* widget, int index)
        : m_widget(widget)
        , m_index(index)
    {
    }

    // Indexes are never negative, as child() rejects those, so the upper bound suffices. If the
    // list shrinks from 3 items to 2, the child at index 2 turns invalid.
    bool isValid() const override { return owner() && m_index < int(owner()->items().size()); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_widget ? m_widget->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_widget.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name:
            return item().label;
        case QAccessible::Description:
            return item().description;
        case QAccessible::Value:
            return item().value;
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect local = item().rect;
        // Item rectangles are in widget coordinates; only the corner is mapped. An item at (10,
        // 20) in a widget whose origin is at (100, 200) on screen lands at (110, 220).
        return QRect(m_widget->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return isValid() ? item().role : QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (isValid() && item().selected) {
            state.selectable = true;
            state.selected = true;
        }
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: the action base sits at another address than the first base, and a
        // void pointer cannot be adjusted later.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name == pressAction() && isValid()) {
            // The callable is held as a copy, so it stays alive even if pressing changes the item
            // list.
            const auto press = item().press;
            if (press)
                press();
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    int index() const { return m_index; }

private:
    VirtualItemsAccessible* owner() const
    {
        return m_widget ? dynamic_cast<VirtualItemsAccessible*>(QAccessible::queryAccessibleInterface(m_widget.data()))
                        : nullptr;
    }
    // Requires isValid(): neither the owner nor the index is checked here.
    VirtualAccessibleItem item() const { return owner()->items()[std::size_t(m_index)]; }

    QPointer<QWidget> m_widget;
    int m_index;
};

}  // namespace

VirtualItemsAccessible::VirtualItemsAccessible(QWidget* widget, const VirtualAccessibleItems* items,
                                               QAccessible::Role role, std::function<QString()> name)
    : QAccessibleWidget(widget, role)
    , m_items(items)
    , m_name(std::move(name))
{
}

int VirtualItemsAccessible::childCount() const
{
    return int(m_items->accessibleItems().size());
}

QAccessibleInterface* VirtualItemsAccessible::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    // The ids may outlive their interfaces. One that no longer resolves falls through, and a new
    // child takes its entry.
    if (const auto it = m_children.constFind(index); it != m_children.constEnd())
        if (QAccessibleInterface* known = QAccessible::accessibleInterface(it.value()))
            return known;
    auto* item = new VirtualItemAccessible(widget(), index);
    // Registration hands ownership to QAccessible, so nothing here deletes the child.
    m_children.insert(index, QAccessible::registerAccessibleInterface(item));
    return item;
}

int VirtualItemsAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    const auto* item = dynamic_cast<const VirtualItemAccessible*>(child);
    // Null or an interface of another class gives -1.
    return item ? item->index() : -1;
}

QString VirtualItemsAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Name && m_name)
        return m_name();
    return QAccessibleWidget::text(t);
}

}  // namespace qf
