/*
 * Paints one image fitted into a widget and presents it to assistive technology as a graphic.
 * Subclasses supply the image through setImage(), and each paint event renders it afresh at device
 * resolution with the tint for the enabled or disabled state. IconViewAccessible asks the view for
 * its description on each query: a present one gives the name, a missing one the invisible state.
 */
#include "iconviews/IconView.h"

#include "iconviews/IconRendering.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

namespace qf {

namespace {

class IconViewAccessible : public QAccessibleWidget {
public:
    explicit IconViewAccessible(IconView* view) : QAccessibleWidget(view, QAccessible::Graphic) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return iconView()->accessibilityDescription().value_or(QString());
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (iconView()->isHiddenFromAccessibility())
            s.invisible = true;
        return s;
    }

private:
    IconView* iconView() const { return static_cast<IconView*>(widget()); }
};

QAccessibleInterface* iconViewAccessibleFactory(const QString&, QObject* object)
{
    if (auto* view = qobject_cast<IconView*>(object))
        return new IconViewAccessible(view);
    // Null lets Qt go on to other factories for objects that are not an IconView.
    return nullptr;
}

}  // namespace

IconView::IconView(std::optional<QString> accessibilityDescription, QWidget* parent)
    : QWidget(parent), m_accessibilityDescription(std::move(accessibilityDescription))
{
    // Accessibility factories are global to the process, so the static initialiser installs this
    // one just once, with the first view.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(iconViewAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setAccessibleName(m_accessibilityDescription.value_or(QString()));
    setAttribute(Qt::WA_TranslucentBackground);
}

void IconView::setImage(IconImage image)
{
    m_image = std::move(image);
    update();
}

QSize IconView::sizeHint() const
{
    return QSize(16, 16);
}

void IconView::paintEvent(QPaintEvent*)
{
    const QRectF target = aspectFitRect(m_image.naturalSize(), QRectF(rect()));
    if (target.isEmpty())
        return;
    // At scale 2 a 16 by 16 target is rendered as 32 by 32 pixels, then drawn back into 16 by 16
    // logical units, which keeps it sharp.
    const qreal scale = devicePixelRatioF();
    const QSize pixels(qRound(target.width() * scale), qRound(target.height() * scale));
    const QColor tint = symbolTint(palette(), isEnabled() ? SymbolState::normal : SymbolState::disabled);
    QImage rendered = renderIcon(m_image, pixels, tint);
    rendered.setDevicePixelRatio(scale);
    QPainter painter(this);
    painter.drawImage(target, rendered);
}

}  // namespace qf
