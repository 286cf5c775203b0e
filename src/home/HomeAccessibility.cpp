/*
 * Makes the items a widget paints by itself known to assistive tools, as a list of buttons.
 * PaintedItemsAccessible stands for the view and creates a PaintedItem for an index when it is
 * first asked for. Names, states and places are not stored: both classes ask the Source's
 * callbacks each time. The children are registered with Qt, and the list keeps their ids to find
 * them again and to delete them at its end.
 */
#include "HomeAccessibility.h"

#include <QAccessibleActionInterface>
#include <QPointer>
#include <QWidget>

namespace qf {

namespace {

// Stands for a place in the list, not for a certain book or entry: when the list changes, the same
// object describes whatever is now at its index.
class PaintedItem : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    PaintedItem(PaintedItemsAccessible* parent, int index)
        : m_parent(parent)
        , m_view(static_cast<QWidget*>(parent->object()))
        , m_index(index)
    {
    }

    // The view is tested first, as it turns null when the widget goes. The count callback can be
    // called untested because child() creates items only where childCount() found one.
    bool isValid() const override { return m_view && m_index < m_parent->source().count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_parent->window(); }
    QAccessibleInterface* parent() const override { return m_parent; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Button; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        const auto item = m_parent->source().item(m_index);
        if (t == QAccessible::Name)
            return item.name;
        if (t == QAccessible::Description || t == QAccessible::Help)
            return item.description;
        return {};
    }

    QRect rect() const override
    {
        if (!isValid() || !m_parent->source().viewport)
            return {};
        const QRect local = m_parent->source().item(m_index).rect;
        // The source gives places within the viewport; only the corner needs mapping to the
        // screen.
        return QRect(m_parent->source().viewport->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid())
            return s;
        const auto item = m_parent->source().item(m_index);
        s.disabled = !item.enabled;
        s.selectable = true;
        s.selected = item.selected;
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: the action interface is the second base and lies at another address
        // than the object's start.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name == pressAction() && isValid() && m_parent->source().press)
            m_parent->source().press(m_index);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // A plain pointer is enough, since the list deletes its items in its own destructor.
    PaintedItemsAccessible* m_parent;
    QPointer<QWidget> m_view;
    int m_index;
};

}  // namespace

PaintedItemsAccessible::PaintedItemsAccessible(QWidget* view, Source source)
    : QAccessibleWidget(view, QAccessible::List)
    , m_source(std::move(source))
{
}

PaintedItemsAccessible::~PaintedItemsAccessible()
{
    // Deleting by id also takes the item out of Qt's registry, where a plain delete would leave an
    // entry behind.
    for (QAccessible::Id id : std::as_const(m_children))
        QAccessible::deleteAccessibleInterface(id);
}

int PaintedItemsAccessible::childCount() const
{
    return m_source.count ? m_source.count() : 0;
}

// Gives the same object for an index each time. If the list shrinks, items past its end stay in
// the map but are not handed out, and serve again once it grows.
QAccessibleInterface* PaintedItemsAccessible::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    auto it = m_children.constFind(index);
    if (it != m_children.constEnd())
        return QAccessible::accessibleInterface(*it);
    auto* item = new PaintedItem(const_cast<PaintedItemsAccessible*>(this), index);
    // Qt's registry owns the item from here on; the list keeps only the id.
    m_children.insert(index, QAccessible::registerAccessibleInterface(item));
    return item;
}

// Looks through the items made so far, so it creates none, and gives -1 for an interface that is
// not one of them.
int PaintedItemsAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    for (auto it = m_children.constBegin(); it != m_children.constEnd(); ++it)
        if (QAccessible::accessibleInterface(it.value()) == child)
            return it.key();
    return -1;
}

QAccessibleInterface* PaintedItemsAccessible::childAt(int x, int y) const
{
    if (!m_source.viewport)
        return nullptr;
    const QPoint local = m_source.viewport->mapFromGlobal(QPoint(x, y));
    // The view's own lookup is preferred when it has one; otherwise the rects are tried in order
    // and the first that holds the point wins.
    if (m_source.indexAt) {
        const int index = m_source.indexAt(local);
        return index >= 0 ? child(index) : nullptr;
    }
    for (int i = 0, n = childCount(); i < n; ++i)
        if (m_source.item(i).rect.contains(local))
            return child(i);
    return nullptr;
}

void installPaintedItemsAccessible(QWidget* view, PaintedItemsAccessible::Source source)
{
    // Registered for the view itself, ahead of the toolkit's own interface for its class; the
    // cache deletes it with the view.
    QAccessible::registerAccessibleInterface(new PaintedItemsAccessible(view, std::move(source)));
}

}  // namespace qf
