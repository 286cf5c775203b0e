#include "ReaderDocumentMap.h"

#include "iconviews/IconRendering.h"
#include "model/AppIcon.h"
#include "model/KitResources.h"
#include "platform/ui/Animations.h"
#include "platform/ui/Materials.h"
#include "platform/ui/Shadow.h"
#include "platform/ui/TextLines.h"
#include "platform/ui/TextStyle.h"

#include <QAccessible>
#include <QEvent>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace qf {

// Draws the map's hover card over the pages; never takes the pointer.
class DocumentMapCardOverlay : public QWidget {
public:
    DocumentMapCardOverlay(ReaderDocumentMap* map, QWidget* parent)
        : QWidget(parent)
        , m_map(map)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_map)
            return;
        const auto card = m_map->layout().card(m_map->input(), m_map->viewState());
        if (!card)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QFont caption = TextStyles::font(TextStyle::caption1, font());
        QFont bold = caption;
        bold.setWeight(QFont::DemiBold);
        const double inset = DocumentMapLayout::cardInset;
        const double textWidth = DocumentMapLayout::cardWidth - 2 * inset;

        TextLines first;
        TextLines second;
        if (card->kind == DocumentMapCard::Kind::note) {
            first = layOutLines(card->title, caption, textWidth, 4);
        } else {
            first = layOutLines(card->title, bold, textWidth, 1);
            second = layOutLines(card->section.value_or(QStringLiteral("No section")), caption, textWidth,
                                 card->section ? 2 : 1);
        }
        double height = first.size().height() + 2 * inset;
        if (!second.lines.isEmpty())
            height += 3 + second.size().height();

        const QRectF box(card->x, m_map->railTop() + card->y, DocumentMapLayout::cardWidth, height);
        drawShadow(painter, box, DocumentMapLayout::cardRadius, ShadowStyle{QPointF(0, 3), 8, 0.14});
        QPainterPath shape;
        shape.addRoundedRect(box, DocumentMapLayout::cardRadius, DocumentMapLayout::cardRadius);
        paintMaterial(painter, shape, palette(), Material::regular);

        const QRectF text = box.adjusted(inset, inset, -inset, -inset);
        painter.setPen(QuirefoldPalette::textColor(palette(), QuirefoldPalette::TextLevel::primary));
        drawLines(painter, text, first, card->kind == DocumentMapCard::Kind::note ? caption : bold);
        if (!second.lines.isEmpty()) {
            painter.setPen(QuirefoldPalette::textColor(palette(), card->section ? QuirefoldPalette::TextLevel::primary
                                                                              : QuirefoldPalette::TextLevel::secondary));
            drawLines(painter, text.adjusted(0, first.size().height() + 3, 0, 0), second, caption);
        }
    }

private:
    QPointer<ReaderDocumentMap> m_map;
};

namespace {

// Marker icons drawn from the symbol set once per icon, size and tint, not on every paint.
QImage markerIcon(AppIcon icon, QSize pixels, const QColor& tint)
{
    static QHash<QString, QImage> cache;
    const QString key = icon.rawValue() + QLatin1Char('|') + QString::number(pixels.width()) + QLatin1Char('x') +
                        QString::number(pixels.height()) + QLatin1Char('|') + QString::number(tint.rgba(), 16);
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return it.value();
    if (cache.size() > 256)
        cache.clear();
    const QImage image = renderIcon(icon.image(), pixels, tint);
    cache.insert(key, image);
    return image;
}

}  // namespace

namespace {

QAccessibleInterface* documentMapAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("qf::ReaderDocumentMap") && object && object->isWidgetType()) {
        auto* map = static_cast<ReaderDocumentMap*>(object);
        return new VirtualItemsAccessible(map, map, QAccessible::Grouping, [map] {
            return DocumentMapLayout::accessibilitySummary(map->input());
        });
    }
    return nullptr;
}

}  // namespace

std::vector<VirtualAccessibleItem> ReaderDocumentMap::accessibleItems() const
{
    std::vector<VirtualAccessibleItem> items;
    const double top = railTop();
    const auto& segments = m_layout->projection().segments;
    QPointer<const ReaderDocumentMap> self(this);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const std::int64_t page = segments[i].pageRange.lowerBound;
        items.push_back({DocumentMapLayout::segmentHelp(segments[i]),
                         m_layout->barRect(i, std::nullopt).translated(0, top).toAlignedRect(), false,
                         [self, page] {
                             if (self)
                                 emit const_cast<ReaderDocumentMap*>(self.data())->navigate(page);
                         }});
    }
    for (const auto& place : m_buttons) {
        const bool marker = place.kind == DocumentMapMarkerButtonPlace::Kind::marker;
        const std::int64_t page = place.marker.pageIndex;
        const QString group = place.groupID;
        items.push_back({marker ? DocumentMapMarkers::markerLabel(place.marker)
                                : DocumentMapMarkers::toggleLabel(place.expanded),
                         place.rect.translated(0, top).toAlignedRect(), false, [self, marker, page, group] {
                             if (!self)
                                 return;
                             auto* map = const_cast<ReaderDocumentMap*>(self.data());
                             if (marker) {
                                 emit map->navigate(page);
                             } else {
                                 DocumentMapMarkers::toggleGroupExpansion(map->m_state.expandedMarkerGroupIDs, group);
                                 map->relayout();
                             }
                         }});
    }
    return items;
}

ReaderDocumentMap::ReaderDocumentMap(QWidget* parent)
    : QWidget(parent)
    , m_layout(std::make_unique<DocumentMapLayout>(m_input, 0))
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(documentMapAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(QStringLiteral("Reader Document Map"));
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    if (parent) {
        m_overlay = new DocumentMapCardOverlay(this, parent);
        m_overlay->show();
    }
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toDouble();
        update();
    });
    relayout();
}

ReaderDocumentMap::~ReaderDocumentMap()
{
    delete m_overlay.data();
}

QWidget* ReaderDocumentMap::cardOverlay() const
{
    return m_overlay.data();
}

void ReaderDocumentMap::placeOver(const QRect& area)
{
    const QRect rect(area.left(), area.top(), std::min(interactiveWidth, area.width()), area.height());
    setGeometry(rect);
    if (m_overlay) {
        m_overlay->setGeometry(area);
        m_overlay->raise();
    }
    raise();
}

void ReaderDocumentMap::setInput(DocumentMapInput input)
{
    m_input = std::move(input);
    relayout();
}

double ReaderDocumentMap::railTop() const
{
    return m_layout->railTop(height());
}

QPointF ReaderDocumentMap::toRail(const QPointF& widgetPoint) const
{
    return widgetPoint - QPointF(0, railTop());
}

void ReaderDocumentMap::relayout()
{
    m_layout = std::make_unique<DocumentMapLayout>(m_input, height());
    m_buttons = m_layout->markerButtons(m_state.expandedMarkerGroupIDs);
    if (m_hoveredButton >= static_cast<int>(m_buttons.size()))
        m_hoveredButton = -1;
    m_fromWidths.clear();
    m_progress = 1;
    setAccessibleName(DocumentMapLayout::accessibilitySummary(m_input));
    updateMask();
    update();
    if (m_overlay)
        m_overlay->update();
}

void ReaderDocumentMap::updateMask()
{
    const double top = railTop();
    QRegion region(m_layout->columnRect().translated(0, top).toAlignedRect());
    for (const auto& place : m_buttons)
        region += place.rect.translated(0, top).toAlignedRect();
    if (region.isEmpty())
        region = QRegion(0, 0, 1, 1);  // an empty mask would mean no mask at all
    setMask(region);
}

double ReaderDocumentMap::displayedBarWidth(std::size_t segment) const
{
    const double target = m_layout->barWidth(segment, m_state.hoveredPageIndex);
    if (m_progress >= 1 || segment >= m_fromWidths.size())
        return target;
    return m_fromWidths[segment] + (target - m_fromWidths[segment]) * m_progress;
}

void ReaderDocumentMap::setHoveredPage(std::optional<std::int64_t> page)
{
    if (m_state.hoveredPageIndex == page)
        return;
    const std::size_t count = m_layout->projection().segments.size();
    std::vector<double> shown(count);
    for (std::size_t i = 0; i < count; ++i)
        shown[i] = displayedBarWidth(i);
    m_fromWidths = std::move(shown);
    m_state.hoveredPageIndex = page;
    m_animation->stop();
    const int ms = Animations::duration(DocumentMapLayout::hoverAnimationMs);
    if (ms > 0) {
        m_progress = 0;
        m_animation->setDuration(ms);
        m_animation->start();
    } else {
        m_progress = 1;
    }
    update();
    if (m_overlay)
        m_overlay->update();
}

int ReaderDocumentMap::buttonAt(const QPointF& railPoint) const
{
    for (int i = static_cast<int>(m_buttons.size()) - 1; i >= 0; --i)
        if (m_buttons[static_cast<std::size_t>(i)].rect.contains(railPoint))
            return i;
    return -1;
}

void ReaderDocumentMap::setHoveredButton(int index)
{
    if (index == m_hoveredButton)
        return;
    // The button left reports first, then the one entered.
    if (m_hoveredButton >= 0) {
        const auto& old = m_buttons[static_cast<std::size_t>(m_hoveredButton)];
        if (old.kind == DocumentMapMarkerButtonPlace::Kind::marker)
            m_state.hoveredMarker =
                DocumentMapMarkers::updateMarkerTooltip(m_state.hoveredMarker, old.marker, false, old.noteX);
    }
    m_hoveredButton = index;
    if (index >= 0) {
        const auto& place = m_buttons[static_cast<std::size_t>(index)];
        if (place.kind == DocumentMapMarkerButtonPlace::Kind::marker)
            m_state.hoveredMarker =
                DocumentMapMarkers::updateMarkerTooltip(m_state.hoveredMarker, place.marker, true, place.noteX);
        setCursor(place.kind == DocumentMapMarkerButtonPlace::Kind::marker ? Qt::PointingHandCursor
                                                                           : Qt::ArrowCursor);
    } else {
        unsetCursor();
    }
    update();
    if (m_overlay)
        m_overlay->update();
}

void ReaderDocumentMap::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF rail = toRail(event->position());
    setHoveredButton(m_columnPressed ? -1 : buttonAt(rail));
    if (m_layout->columnRect().contains(rail) || m_columnPressed)
        setHoveredPage(m_layout->pageAt(rail.y()));
    else
        setHoveredPage(std::nullopt);
}

void ReaderDocumentMap::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const QPointF rail = toRail(event->position());
    m_pressedButton = buttonAt(rail);
    m_columnPressed = m_pressedButton < 0 && m_layout->columnRect().contains(rail);
    event->accept();
}

void ReaderDocumentMap::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    const QPointF rail = toRail(event->position());
    const int pressed = m_pressedButton;
    const bool column = m_columnPressed;
    m_pressedButton = -1;
    m_columnPressed = false;
    if (pressed >= 0 && pressed == buttonAt(rail)) {
        const auto place = m_buttons[static_cast<std::size_t>(pressed)];
        if (place.kind == DocumentMapMarkerButtonPlace::Kind::marker) {
            emit navigate(place.marker.pageIndex);
        } else {
            DocumentMapMarkers::toggleGroupExpansion(m_state.expandedMarkerGroupIDs, place.groupID);
            m_buttons = m_layout->markerButtons(m_state.expandedMarkerGroupIDs);
            m_hoveredButton = buttonAt(rail);
            updateMask();
            update();
        }
    } else if (column) {
        emit navigate(m_layout->pageAt(rail.y()));
    }
    event->accept();
}

void ReaderDocumentMap::leaveEvent(QEvent* event)
{
    setHoveredButton(-1);
    setHoveredPage(std::nullopt);
    QWidget::leaveEvent(event);
}

bool ReaderDocumentMap::event(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange && m_overlay)
        m_overlay->update();
    return QWidget::event(event);
}

void ReaderDocumentMap::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void ReaderDocumentMap::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(0, railTop());
    const QColor accent = QuirefoldPalette::accent();
    const QColor gray = QuirefoldPalette::systemColor(QuirefoldPalette::SystemColor::gray, palette());
    const auto& segments = m_layout->projection().segments;
    painter.setPen(Qt::NoPen);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const DocumentMapBarFill fill = m_layout->barFill(i, m_state.hoveredPageIndex);
        QColor color = fill.accent ? accent : gray;
        color.setAlphaF(static_cast<float>(fill.opacity));
        QRectF bar = m_layout->barRect(i, m_state.hoveredPageIndex);
        bar.setWidth(displayedBarWidth(i));
        painter.setBrush(color);
        painter.drawRoundedRect(bar, 1, 1);
    }
    QColor mark = accent;
    mark.setAlphaF(0.9f);
    painter.setBrush(mark);
    painter.drawRoundedRect(m_layout->currentPageMark(), 1, 1);

    const QColor primary = QuirefoldPalette::textColor(palette(), QuirefoldPalette::TextLevel::primary);
    const QColor secondary = QuirefoldPalette::textColor(palette(), QuirefoldPalette::TextLevel::secondary);
    const qreal dpr = devicePixelRatioF();
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        const auto& place = m_buttons[i];
        const bool hovered = static_cast<int>(i) == m_hoveredButton;
        if (place.kind == DocumentMapMarkerButtonPlace::Kind::marker) {
            const AppIcon icon =
                place.marker.kind == DocumentMapMarkerKind::bookmark ? AppIcon::bookmark : AppIcon::highlighter;
            QColor tint = primary;
            tint.setAlpha(255);
            tint.setAlphaF(static_cast<float>((hovered ? 0.78 : 0.48) * primary.alphaF()));
            const double size = DocumentMapMarkers::iconSize * (hovered ? 1.18 : 1.0);
            const QRectF iconRect(place.rect.center() - QPointF(size / 2, size / 2), QSizeF(size, size));
            painter.drawImage(iconRect, markerIcon(icon, (iconRect.size() * dpr).toSize(), tint));
        } else {
            const AppIcon icon = place.expanded ? AppIcon::circleMinus : AppIcon::circlePlus;
            painter.drawImage(place.rect, markerIcon(icon, (place.rect.size() * dpr).toSize(), secondary));
        }
    }
}

}  // namespace qf
