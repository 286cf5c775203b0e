/*
 * Draws a rail of bars, one for each segment of the document's pages, with buttons for markers
 * beside it, and turns pointer movement and clicks into hover effects and navigate() signals. New
 * input, a new height or a new area width leads to relayout(), which rebuilds the layout, the
 * buttons and the widget's mask. Layout geometry is in rail coordinates, which differ from the
 * widget's only by railTop() vertically. Painting copies a cached picture of the unhovered map and
 * redraws just what hovering changed. The hover card sits in a separate overlay that reads the
 * map's layout and state, so code that changes either must update the overlay too.
 */
#include "ReaderDocumentMap.h"

#include "iconviews/IconRendering.h"
#include "model/AppIcon.h"
#include "model/KitResources.h"
#include "platform/ui/Animations.h"
#include "platform/ui/Materials.h"
#include "platform/ui/Shadow.h"
#include "platform/ui/TextLines.h"
#include "platform/ui/TextStyle.h"
#include "reader/surface/ReaderColors.h"

#include <QAccessible>
#include <QEvent>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qf {

// Draws the map's hover card over the pages; never takes the pointer.
class DocumentMapCardOverlay : public QWidget {
public:
    // The overlay is a child of the map's parent rather than of the map, so neither the map's
    // narrow width nor its mask cuts the card off.
    DocumentMapCardOverlay(ReaderDocumentMap* map, QWidget* parent)
        : QWidget(parent)
        , m_map(map)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

    // Where the card shows, in the overlay's coordinates (those of the map's parent).
    std::optional<QRectF> cardBox() const
    {
        // The card is worked out from the map's current layout and state on each call and not
        // stored, so a plain update() of the overlay is enough after a change.
        const auto card = m_map ? m_map->layout().card(m_map->input(), m_map->viewState()) : std::nullopt;
        if (!card)
            return std::nullopt;
        return boxOf(*card, textOf(*card));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const auto card = m_map ? m_map->layout().card(m_map->input(), m_map->viewState()) : std::nullopt;
        if (!card)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const CardText lines = textOf(*card);
        const QRectF box = boxOf(*card, lines);
        drawShadow(painter, box, DocumentMapLayout::cardRadius, ShadowStyle{QPointF(0, 3), 8, 0.14});
        QPainterPath shape;
        shape.addRoundedRect(box, DocumentMapLayout::cardRadius, DocumentMapLayout::cardRadius);
        // Opaque: page text behind the card would run through its text.
        painter.fillPath(shape, palette().color(QPalette::Window));
        paintMaterial(painter, shape, palette(), Material::regular);

        const double inset = DocumentMapLayout::cardInset;
        const QRectF text = box.adjusted(inset, inset, -inset, -inset);
        painter.setPen(QuirefoldPalette::textColor(palette(), QuirefoldPalette::TextLevel::primary));
        drawLines(painter, text, lines.first, lines.firstFont);
        if (!lines.second.lines.isEmpty()) {
            painter.setPen(QuirefoldPalette::textColor(palette(), card->section ? QuirefoldPalette::TextLevel::primary
                                                                              : QuirefoldPalette::TextLevel::secondary));
            drawLines(painter, text.adjusted(0, lines.first.size().height() + 3, 0, 0), lines.second, lines.caption);
        }
    }

private:
    // The laid-out text of a card, used both for sizing its box and for painting, so that the two
    // cannot disagree. A note card fills only `first`, in the caption font, and leaves `second`
    // empty.
    struct CardText {
        QFont caption;
        QFont firstFont;
        TextLines first;
        TextLines second;
        double height = 0;
    };

    CardText textOf(const DocumentMapCard& card) const
    {
        CardText text;
        text.caption = TextStyles::font(TextStyle::caption1, font());
        QFont bold = text.caption;
        bold.setWeight(QFont::DemiBold);
        const double inset = DocumentMapLayout::cardInset;
        const double width = DocumentMapLayout::cardWidth - 2 * inset;
        if (card.kind == DocumentMapCard::Kind::note) {
            text.firstFont = text.caption;
            text.first = layOutLines(card.title, text.caption, width, 4);
        } else {
            text.firstFont = bold;
            text.first = layOutLines(card.title, bold, width, 1);
            text.second = layOutLines(card.section.value_or(QStringLiteral("No section")), text.caption, width,
                                      card.section ? 2 : 1);
        }
        // With an inset of 8, a first block 14 high and a second block 28 high, the height is 14 +
        // 16 + 3 + 28 = 61. The 3 is the gap that paintEvent() leaves between the blocks.
        text.height = text.first.size().height() + 2 * inset;
        if (!text.second.lines.isEmpty())
            text.height += 3 + text.second.size().height();
        return text;
    }

    // Inside the overlay, which covers the pane; a note card off its own marker.
    QRectF boxOf(const DocumentMapCard& card, const CardText& text) const
    {
        // The card's y is in rail coordinates and needs railTop(). Its x needs no shift, because
        // the map and the overlay are both placed at the left edge of the same area.
        const QRectF placed(card.x, m_map->railTop() + card.y, DocumentMapLayout::cardWidth, text.height);
        const std::optional<QRectF> marker = m_map->hoveredMarkerRect();
        if (card.kind == DocumentMapCard::Kind::note && marker)
            return DocumentMapLayout::placedNoteCard(placed, QSizeF(size()), *marker);
        return DocumentMapLayout::keptInside(placed, QSizeF(size()));
    }

private:
    QPointer<ReaderDocumentMap> m_map;
};

namespace {

// Turns an sRGB channel from 0 to 1 into linear light, as WCAG defines it for relative luminance;
// 0.5 becomes about 0.214.
double linear(double channel)
{
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so black gives 0 and white gives 1. Alpha is ignored, so a translucent
// colour has to go through over() first.
double luminance(const QColor& color)
{
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

// Blends a translucent colour onto one taken as opaque; the result is opaque. White at half
// opacity over black gives a mid grey of 0.5 in each channel.
QColor over(const QColor& top, const QColor& bottom)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

// The WCAG contrast ratio, the same whichever colour comes first. It runs from 1 for equal
// luminance to 1.05 / 0.05 = 21 for black against white.
double contrast(const QColor& a, const QColor& b)
{
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

}  // namespace

QColor ReaderDocumentMap::unreadBarColor(const QPalette& palette)
{
    // The window's text colour (or, on a desk it cannot stand out from, black or white,
    // whichever stands out more), from the secondary opacity up until the bar stands out 3:1
    // from the reader's desk: the system grey at 0.7 is lost on the desk in either appearance.
    const QColor desk = readerDeskColor(palette);
    QColor bar = QuirefoldPalette::textColor(palette, QuirefoldPalette::TextLevel::secondary);
    const double start = bar.alphaF();
    QColor solid = bar;
    solid.setAlphaF(1);
    // Tested with the colour made opaque, the strongest it can get. The replacement starts from
    // the same opacity as the text colour, since the loop below begins at `start` either way.
    if (contrast(solid, desk) < 4.5)
        bar = contrast(Qt::black, desk) > contrast(Qt::white, desk) ? QColor(Qt::black) : QColor(Qt::white);
    // Takes the faintest step that reaches 3:1. From 0.7 it tries 0.7, 0.75, 0.8 and so on,
    // measuring the colour as blended onto the desk.
    for (double opacity = start; opacity < 1; opacity += 0.05) {
        bar.setAlphaF(float(opacity));
        if (contrast(over(bar, desk), desk) >= 3)
            return bar;
    }
    // Opaque is strong enough here: either the text colour passed 4.5:1, or the better of black
    // and white was taken. Their two contrasts with any opaque desk multiply to 21, so the larger
    // is at least about 4.58.
    bar.setAlphaF(1);
    return bar;
}

namespace {

// Marker icons drawn from the symbol set once per icon, size and tint, not on every paint.
QImage markerIcon(AppIcon icon, QSize pixels, const QColor& tint)
{
    static QHash<QString, QImage> cache;
    // The key holds the size in device pixels and the tint with its alpha, so screens of different
    // scale and the steps of a hover fade get entries of their own.
    const QString key = icon.rawValue() + QLatin1Char('|') + QString::number(pixels.width()) + QLatin1Char('x') +
                        QString::number(pixels.height()) + QLatin1Char('|') + QString::number(tint.rgba(), 16);
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return it.value();
    // Icons change size and tint while a hover animates, which adds entries quickly. Past 256 the
    // whole cache is dropped; images still needed are simply rendered again.
    if (cache.size() > 256)
        cache.clear();
    const QImage image = renderIcon(icon.image(), pixels, tint);
    cache.insert(key, image);
    return image;
}

}  // namespace

namespace {

// Qt offers each installed factory the object's class name, and null lets it go on looking. The
// name must match the meta-object's, namespace included, so renaming the class or moving it to
// another namespace means changing the string too.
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

// Offers one item for each bar, then one for each button. The actions capture pages and group ids
// rather than indices, because relayout() can replace the segments and buttons while an item is
// still held.
std::vector<VirtualAccessibleItem> ReaderDocumentMap::accessibleItems() const
{
    std::vector<VirtualAccessibleItem> items;
    const double top = railTop();
    const auto& segments = m_layout->projection().segments;
    // An item may be pressed after the map is gone, so the actions check this pointer before they
    // touch the map.
    QPointer<const ReaderDocumentMap> self(this);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const std::int64_t page = segments[i].pageRange.lowerBound;
        // Pressing a bar opens the first page of its segment. The rectangle is the bar's unhovered
        // one, so it does not shift with the pointer.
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
                                 // Does what a click on the toggle does, but through a full
                                 // relayout(), since no pointer position is at hand from which to
                                 // find the hovered button again.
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
    // A static local is initialised once per process, so the factory is installed with the first
    // map and not again for later ones.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(documentMapAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(QStringLiteral("Reader Document Map"));
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // Without a parent there is nothing to lay the card over, so such a map has no overlay; this
    // is why other code checks m_overlay before using it.
    if (parent) {
        m_overlay = new DocumentMapCardOverlay(this, parent);
        m_overlay->show();
    }
    // Both animations only run a progress value from 0 to 1. The widths and hover amounts are
    // worked out from it on painting, by displayedBarWidth() and hoverAmount(), so one animation
    // serves all bars and the other all buttons.
    m_hoverAnimation = new QVariantAnimation(this);
    m_hoverAnimation->setStartValue(0.0);
    m_hoverAnimation->setEndValue(1.0);
    m_hoverAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_hoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_hoverProgress = value.toDouble();
        update();
    });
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
    // The overlay belongs to the map's parent, so destroying the map would otherwise leave it
    // behind.
    delete m_overlay.data();
}

QWidget* ReaderDocumentMap::cardOverlay() const
{
    return m_overlay.data();
}

std::optional<QRectF> ReaderDocumentMap::cardRect() const
{
    if (!m_overlay)
        return std::nullopt;
    // Moved from the overlay's own coordinates to those of its parent.
    const auto box = m_overlay->cardBox();
    return box ? std::optional<QRectF>(box->translated(m_overlay->pos())) : std::nullopt;
}

void ReaderDocumentMap::placeOver(const QRect& area)
{
    // Compared before m_area is replaced. A change of height reaches relayout() through
    // resizeEvent(), but a change of width alone would not, so that case calls it directly.
    const bool newWidth = !m_area || m_area->width() != area.width();
    m_area = area;
    if (m_overlay)
        m_overlay->setGeometry(area);
    // The height first: the rail's layout, and so its width, follows the height; marker rows
    // wrap at the area's width.
    if (height() != area.height())
        setGeometry(area.left(), area.top(), std::min(drawnWidth(), area.width()), area.height());
    else if (newWidth)
        relayout();
    // Also moves the map when the area kept its size and only its position changed.
    fitWidth();
    raise();
    // The card goes over everything of the map, its buttons included.
    if (m_overlay)
        m_overlay->raise();
}

// The rightmost edge of the column and the button plates. The rail starts at the widget's left
// edge, so that edge serves directly as a width: 41.3 gives 42 + 1 = 43.
int ReaderDocumentMap::drawnWidth() const
{
    double right = m_layout->columnRect().right();
    for (const auto& place : m_buttons)
        right = std::max(right, plateOf(place).right());
    // The hovered icon grows about its centre inside its button; a pixel to spare for rounding.
    return static_cast<int>(std::ceil(right)) + 1;
}

// Narrows or widens the map to what it draws, within the area. relayout() gets here through
// updateMask(), and the resulting resize does not start another relayout, because resizeEvent()
// reacts only to a new height. Before the first placeOver() there is no area and nothing happens.
void ReaderDocumentMap::fitWidth()
{
    if (!m_area)
        return;
    const QRect rect(m_area->left(), m_area->top(), std::min(drawnWidth(), m_area->width()), m_area->height());
    if (geometry() != rect)
        setGeometry(rect);
}

// How far a button is into its hovered look, from 0 to 1, blended from where it stood when the
// hover last changed. A button left at 0.6 is at 0.3 halfway through the animation. One without a
// stored start value goes straight to its target.
double ReaderDocumentMap::hoverAmount(int button) const
{
    const double target = button == m_hoveredButton ? 1 : 0;
    if (m_hoverProgress >= 1 || button < 0 || button >= static_cast<int>(m_hoverFrom.size()))
        return target;
    const double from = m_hoverFrom[static_cast<std::size_t>(button)];
    return from + (target - from) * m_hoverProgress;
}

// Call this after m_hoverFrom and m_hoveredButton are set, because it restarts the progress from
// those start values. A duration of zero shows the end state at once.
void ReaderDocumentMap::animateButtonHover()
{
    m_hoverAnimation->stop();
    const int ms = Animations::duration(DocumentMapMarkers::hoverAnimationMs);
    if (ms > 0) {
        m_hoverProgress = 0;
        m_hoverAnimation->setDuration(ms);
        m_hoverAnimation->start();
    } else {
        m_hoverProgress = 1;
    }
}

void ReaderDocumentMap::setInput(DocumentMapInput input)
{
    // The reader hands its data over on every update of its screen, most of which leave the
    // map as it was; comparing costs far less than laying the map out again.
    if (input == m_input)
        return;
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
    // Until placeOver() has given an area there is no width at which marker rows would wrap, hence
    // infinity.
    m_layout = std::make_unique<DocumentMapLayout>(
        m_input, height(), m_area ? double(m_area->width()) : std::numeric_limits<double>::infinity());
    m_buttons = m_layout->markerButtons(m_state.expandedMarkerGroupIDs);
    // The index may lie past the end of the new button list; code that reads m_buttons through it
    // relies on this check.
    if (m_hoveredButton >= static_cast<int>(m_buttons.size()))
        m_hoveredButton = -1;
    // The stored start values belong to the old bars and buttons, so they go and both hovers jump
    // to their end state. An animation still running may lower the progress again, but with the
    // vectors empty the size checks in hoverAmount() and displayedBarWidth() still return the
    // target.
    m_hoverFrom.clear();
    m_hoverProgress = 1;
    m_fromWidths.clear();
    m_progress = 1;
    m_restingLayerStale = true;
    setAccessibleName(DocumentMapLayout::accessibilitySummary(m_input));
    // Comes after the new m_buttons, whose plates shape the mask and the width.
    updateMask();
    update();
    if (m_overlay)
        m_overlay->update();
}

// Limits the widget to the column and the button plates. Outside the mask it neither paints nor
// receives the pointer, so the pages between and beside the buttons stay usable.
void ReaderDocumentMap::updateMask()
{
    const double top = railTop();
    QRegion region(m_layout->columnRect().translated(0, top).toAlignedRect());
    for (const auto& place : m_buttons)
        region += plateOf(place).translated(0, top).toAlignedRect();
    if (region.isEmpty())
        region = QRegion(0, 0, 1, 1);  // an empty mask would mean no mask at all
    setMask(region);
    fitWidth();
}

// A bar going from 10 to 18 is 12 wide at a progress of 0.25. A bar without a stored start width
// has its target width at once.
double ReaderDocumentMap::displayedBarWidth(std::size_t segment, const std::optional<std::size_t>& hoveredSegment) const
{
    const double target = m_layout->barWidthBeside(segment, hoveredSegment);
    if (m_progress >= 1 || segment >= m_fromWidths.size())
        return target;
    return m_fromWidths[segment] + (target - m_fromWidths[segment]) * m_progress;
}

void ReaderDocumentMap::setHoveredPage(std::optional<std::int64_t> page)
{
    if (m_state.hoveredPageIndex == page)
        return;
    const std::size_t count = m_layout->projection().segments.size();
    // The widths now on screen are taken with the old hovered page and the old progress, before
    // either changes. Starting from them lets a hover that interrupts another carry on smoothly
    // instead of jumping.
    const std::optional<std::size_t> hovered = m_layout->hoveredSegment(m_state.hoveredPageIndex);
    std::vector<double> shown(count);
    for (std::size_t i = 0; i < count; ++i)
        shown[i] = displayedBarWidth(i, hovered);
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

// The backing of a button in rail coordinates. Buttons of one wrapped row share a single plate,
// the whole row plus a margin; any other button has just its own rectangle.
QRectF ReaderDocumentMap::plateOf(const DocumentMapMarkerButtonPlace& place)
{
    const double margin = DocumentMapMarkers::spacing;
    return place.wrapped ? place.row.adjusted(-margin, -margin, margin, margin) : place.rect;
}

// Returns an index into m_buttons, or -1. Each pass runs backwards, so of two overlapping buttons
// the one painted later, and so on top, is found.
int ReaderDocumentMap::buttonAt(const QPointF& railPoint) const
{
    // Rows that wrap are drawn over the others, so they take the pointer first.
    for (const bool wrapped : {true, false})
        for (int i = static_cast<int>(m_buttons.size()) - 1; i >= 0; --i) {
            const auto& place = m_buttons[static_cast<std::size_t>(i)];
            if (place.wrapped == wrapped && place.rect.contains(railPoint))
                return i;
        }
    return -1;
}

// A wrapped row's plate is opaque and may lie over the column. The pointer handlers ask this so
// that a gap between its buttons does not act on the bars hidden beneath.
bool ReaderDocumentMap::onWrappedRow(const QPointF& railPoint) const
{
    for (const auto& place : m_buttons)
        if (place.wrapped && plateOf(place).contains(railPoint))
            return true;
    return false;
}

// Finds the hovered marker's button by marker id, in the map's coordinates. There may be none, for
// instance after its group was collapsed, and a note card is then only kept inside the overlay.
std::optional<QRectF> ReaderDocumentMap::hoveredMarkerRect() const
{
    if (!m_state.hoveredMarker)
        return std::nullopt;
    for (const auto& place : m_buttons)
        if (place.kind == DocumentMapMarkerButtonPlace::Kind::marker && place.marker.id == m_state.hoveredMarker->id)
            return place.rect.translated(0, railTop());
    return std::nullopt;
}

void ReaderDocumentMap::setHoveredButton(int index)
{
    if (index == m_hoveredButton)
        return;
    // Taken while m_hoveredButton still names the old button, so that each button fades on from
    // the amount it shows now.
    std::vector<double> shown(m_buttons.size());
    for (std::size_t i = 0; i < shown.size(); ++i)
        shown[i] = hoverAmount(static_cast<int>(i));
    m_hoverFrom = std::move(shown);
    // The button left reports first, then the one entered.
    if (m_hoveredButton >= 0) {
        const auto& old = m_buttons[static_cast<std::size_t>(m_hoveredButton)];
        // Only markers have a note to show; leaving or entering a group's toggle does not report
        // to the tooltip state.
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
    animateButtonHover();
    update();
    if (m_overlay)
        m_overlay->update();
}

void ReaderDocumentMap::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF rail = toRail(event->position());
    // A press that began on the column holds on to the pointer: until release no button is
    // hovered, and the hovered page follows the pointer's height even beside the column.
    setHoveredButton(m_columnPressed ? -1 : buttonAt(rail));
    if ((m_layout->columnRect().contains(rail) && !onWrappedRow(rail)) || m_columnPressed)
        setHoveredPage(m_layout->pageAt(rail.y()));
    else
        setHoveredPage(std::nullopt);
}

// Only notes what was pressed; the action waits for the release. At most one of the two is set, as
// a button takes precedence over the column beneath it.
void ReaderDocumentMap::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const QPointF rail = toRail(event->position());
    m_pressedButton = buttonAt(rail);
    m_columnPressed = m_pressedButton < 0 && m_layout->columnRect().contains(rail) && !onWrappedRow(rail);
    event->accept();
}

void ReaderDocumentMap::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    const QPointF rail = toRail(event->position());
    // The press is copied and cleared before anything is emitted, so a slot that leads back into
    // the map finds no press under way.
    const int pressed = m_pressedButton;
    const bool column = m_columnPressed;
    m_pressedButton = -1;
    m_columnPressed = false;
    // A button acts only if the release falls on it too, so dragging off it cancels the click.
    if (pressed >= 0 && pressed == buttonAt(rail)) {
        // A copy, since handling the click can replace m_buttons, either just below or through
        // whatever is connected to navigate().
        const auto place = m_buttons[static_cast<std::size_t>(pressed)];
        if (place.kind == DocumentMapMarkerButtonPlace::Kind::marker) {
            emit navigate(place.marker.pageIndex);
        } else {
            DocumentMapMarkers::toggleGroupExpansion(m_state.expandedMarkerGroupIDs, place.groupID);
            // Expanding a group changes only the buttons, so the layout itself is kept and asked
            // for them again.
            m_buttons = m_layout->markerButtons(m_state.expandedMarkerGroupIDs);
            // The old index may name a different button in the new list, so the hovered one is
            // looked up afresh. The stored hover amounts are dropped for the same reason.
            m_hoveredButton = buttonAt(rail);
            m_hoverFrom.clear();
            m_hoverProgress = 1;
            m_restingLayerStale = true;
            updateMask();
            update();
            if (m_overlay)
                m_overlay->update();
        }
    } else if (column) {
        // The page is that at the height of the release, not of the press, so the pointer can be
        // dragged along the column to choose one.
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
    // The map's own cached picture needs no mark here, because paintEvent() compares its colours
    // with the current ones.
    if (event->type() == QEvent::PaletteChange && m_overlay)
        m_overlay->update();
    return QWidget::event(event);
}

void ReaderDocumentMap::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The layout follows the height; a change of width is the map fitting what it draws.
    if (event->oldSize().height() != height())
        relayout();
}

// Gathers the colours that paintMap() uses, so that paintEvent() can tell by comparison whether
// the cached picture still fits. A palette colour used in paintMap() but left out here would stay
// outdated after a palette change.
ReaderDocumentMap::Colors ReaderDocumentMap::currentColors() const
{
    return {readerDeskColor(palette()),
            unreadBarColor(palette()),
            QuirefoldPalette::accent(),
            QuirefoldPalette::textColor(palette(), QuirefoldPalette::TextLevel::primary),
            QuirefoldPalette::textColor(palette(), QuirefoldPalette::TextLevel::secondary),
            palette().color(QPalette::Window)};
}

namespace {

// A marker's icon, grown about its button's centre as the button is hovered.
QRectF markerIconRect(const DocumentMapMarkerButtonPlace& place, double hover)
{
    // 18 percent larger at full hover, 9 percent at half.
    const double size = DocumentMapMarkers::iconSize * (1.0 + 0.18 * hover);
    return {place.rect.center() - QPointF(size / 2, size / 2), QSizeF(size, size)};
}

}  // namespace

// The rectangles, in widget coordinates, where the map now differs from its cached unhovered
// picture; empty when nothing is hovered or still fading.
std::vector<QRectF> ReaderDocumentMap::hoverChanges() const
{
    std::vector<QRectF> changes;
    const double top = railTop();
    // With a pixel or two to spare: rims lie a pixel outside their bars, and antialiasing
    // touches the pixels an edge crosses.
    const auto add = [&](const QRectF& rect) {
        const QRectF grown = rect.adjusted(-2, -2, 2, 2).translated(0, top);
        // Joins a rectangle only with the one before it, which turns a run of neighbouring bars
        // into one. Overlaps left in the list do no harm, as the caller unites them in a region.
        if (!changes.empty() && changes.back().intersects(grown))
            changes.back() = changes.back().united(grown);
        else
            changes.push_back(grown);
    };
    const auto& segments = m_layout->projection().segments;
    const double resting = DocumentMapLayout::restingBarWidth;
    const std::optional<std::size_t> hovered = m_layout->hoveredSegment(m_state.hoveredPageIndex);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const double width = displayedBarWidth(i, hovered);
        // The fill is compared as well as the width, since a bar at its resting width may still be
        // coloured differently under the hover.
        if (width == resting && m_layout->barFill(i, m_state.hoveredPageIndex) == m_layout->barFill(i, std::nullopt))
            continue;
        QRectF bar = m_layout->barRect(i, std::nullopt);
        // The wider of the two widths, so that the area covers both the bar in the cached picture
        // and the bar as drawn now.
        bar.setWidth(std::max(width, resting));
        add(bar);
    }
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        const double hover = hoverAmount(static_cast<int>(i));
        if (hover == 0)
            continue;
        const auto& place = m_buttons[i];
        add(plateOf(place).united(markerIconRect(place, 1)));  // the icon at its largest
    }
    return changes;
}

// Paints from the bottom up: rims, bars, the current page's mark, plates and icons, then wrapped
// rows. The painter must already be shifted to rail coordinates. `resting` leaves out all hover
// effects, for the cached picture; `within`, also in rail coordinates, limits the work to what
// touches it, and empty means the whole map.
void ReaderDocumentMap::paintMap(QPainter& painter, const Colors& colors, bool resting,
                                 const std::vector<QRectF>& within) const
{
    const auto touches = [&](const QRectF& bounds) {
        if (within.empty())
            return true;
        // Grown by a pixel because antialiased edges spill slightly past an item's bounds.
        const QRectF grown = bounds.adjusted(-1, -1, 1, 1);
        return std::any_of(within.begin(), within.end(), [&](const QRectF& r) { return r.intersects(grown); });
    };
    const std::optional<std::int64_t> hovered = resting ? std::nullopt : m_state.hoveredPageIndex;
    const std::optional<std::size_t> hoveredSegment = resting ? std::nullopt : m_layout->hoveredSegment(hovered);
    const auto& segments = m_layout->projection().segments;
    std::vector<QRectF> bars(segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        bars[i] = m_layout->barRect(i, std::nullopt);
        bars[i].setWidth(resting ? DocumentMapLayout::restingBarWidth : displayedBarWidth(i, hoveredSegment));
    }
    painter.setPen(Qt::NoPen);
    // Each bar keeps a rim of the desk's colour: unseen over the desk, it outlines the bar where
    // the map lies over a page unlike the desk (a white page in the dark appearance). All rims
    // first, so that none covers a neighbouring bar.
    painter.setBrush(colors.desk);
    for (const QRectF& bar : bars) {
        const QRectF rim = bar.adjusted(-1, -1, 1, 1);
        if (touches(rim))
            painter.drawRoundedRect(rim, 2, 2);
    }
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (!touches(bars[i]))
            continue;
        const DocumentMapBarFill fill = m_layout->barFill(i, hovered);
        // Without an accent the colour from unreadBarColor() is used with its own opacity; the
        // fill's opacity applies to accented bars only.
        QColor color = colors.unread;
        if (fill.accent) {
            color = colors.accent;
            color.setAlphaF(static_cast<float>(fill.opacity));
        }
        painter.setBrush(color);
        painter.drawRoundedRect(bars[i], 1, 1);
    }
    QColor mark = colors.accent;
    mark.setAlphaF(0.9f);
    painter.setBrush(mark);
    if (touches(m_layout->currentPageMark()))
        painter.drawRoundedRect(m_layout->currentPageMark(), 1, 1);

    const qreal dpr = painter.device()->devicePixelRatioF();
    // Each button sits on a plate of the window's colour, so that its icon reads over a page of
    // any colour as well as over the desk; a row that wraps sits on one opaque plate, over the
    // rows it covers.
    QColor plate = colors.window;
    plate.setAlphaF(0.92f);
    const auto drawButton = [&](std::size_t i) {
        const auto& place = m_buttons[i];
        const double hover = resting ? 0.0 : hoverAmount(static_cast<int>(i));
        if (place.kind == DocumentMapMarkerButtonPlace::Kind::marker) {
            const AppIcon icon =
                place.marker.kind == DocumentMapMarkerKind::bookmark ? AppIcon::bookmark : AppIcon::highlighter;
            QColor tint = colors.primary;
            tint.setAlpha(255);
            // Scales the text colour's own opacity from 48 percent at rest to 78 percent when
            // hovered. If that colour has an opacity of 0.85, the icon goes from 0.408 to 0.663.
            tint.setAlphaF(static_cast<float>((0.48 + 0.30 * hover) * colors.primary.alphaF()));
            const QRectF iconRect = markerIconRect(place, hover);
            if (touches(iconRect))
                painter.drawImage(iconRect, markerIcon(icon, (iconRect.size() * dpr).toSize(), tint));
        } else if (touches(place.rect)) {
            const AppIcon icon = place.expanded ? AppIcon::circleMinus : AppIcon::circlePlus;
            painter.drawImage(place.rect, markerIcon(icon, (place.rect.size() * dpr).toSize(), colors.secondary));
        }
    };
    // Plates first, so that a neighbour's plate never covers an icon.
    painter.setPen(Qt::NoPen);
    painter.setBrush(plate);
    for (const auto& place : m_buttons)
        if (!place.wrapped && touches(place.rect))
            painter.drawEllipse(place.rect.center(), place.rect.width() / 2, place.rect.height() / 2);
    for (std::size_t i = 0; i < m_buttons.size(); ++i)
        if (!m_buttons[i].wrapped)
            drawButton(i);
    // Wrapped rows come after all other buttons because they lie over them, which is also the
    // order in which buttonAt() looks.
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        const auto& place = m_buttons[i];
        if (!place.wrapped)
            continue;
        // The plate is painted once, at the first button of each wrapped row. Painting it again
        // for a later button would cover the icons already drawn.
        if ((i == 0 || m_buttons[i - 1].row != place.row || !m_buttons[i - 1].wrapped) && touches(plateOf(place))) {
            QColor cover = plate;
            cover.setAlphaF(1);
            painter.setPen(Qt::NoPen);
            painter.setBrush(cover);
            const double radius = DocumentMapMarkers::buttonSize / 2 + DocumentMapMarkers::spacing;
            painter.drawRoundedRect(plateOf(place), radius, radius);
        }
        drawButton(i);
    }
}

void ReaderDocumentMap::paintEvent(QPaintEvent*)
{
    // A hover frame changes a few bars and buttons; the ~500 antialiased bars and the buttons'
    // plates and icons drawn afresh on each frame took most of its time.
    const Colors colors = currentColors();
    const qreal dpr = devicePixelRatioF();
    // Rounded up so that a fractional scale loses no edge: 43 wide at a scale of 1.5 is 64.5, so
    // 65 pixels.
    const QSize pixels(static_cast<int>(std::ceil(width() * dpr)), static_cast<int>(std::ceil(height() * dpr)));
    // The cached picture is redone after a change of layout or buttons, of size, of screen scale
    // or of colours. Hovering alone does not affect it.
    if (m_restingLayerStale || m_restingLayer.size() != pixels || m_restingLayer.devicePixelRatio() != dpr ||
        !(m_restingColors == colors)) {
        m_restingLayer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        // Set before the painter is opened, so that drawing uses the widget's logical coordinates
        // while the image holds device pixels.
        m_restingLayer.setDevicePixelRatio(dpr);
        m_restingLayer.fill(Qt::transparent);
        QPainter layer(&m_restingLayer);
        layer.setRenderHint(QPainter::Antialiasing);
        layer.translate(0, railTop());
        paintMap(layer, colors, true, {});
        m_restingColors = colors;
        m_restingLayerStale = false;
    }
    QPainter painter(this);
    const std::vector<QRectF> changes = hoverChanges();
    if (changes.empty()) {
        painter.drawImage(QPointF(0, 0), m_restingLayer);
        return;
    }
    // The resting look where nothing changed; the rest painted afresh, everything that touches
    // it in the usual order, so that it matches a paint of the whole map.
    QRegion changed;
    for (const QRectF& rect : changes)
        changed += rect.toAlignedRect();
    // The two clips do not overlap. Many bars, icons and plates are translucent, and painting them
    // over their own cached image would make them too dark or too strong.
    painter.setClipRegion(QRegion(rect()) - changed);
    painter.drawImage(QPointF(0, 0), m_restingLayer);
    painter.setClipRegion(changed);
    painter.setRenderHint(QPainter::Antialiasing);
    const double top = railTop();
    // Uses the same whole-pixel rectangles as the clip, moved back to rail coordinates. With the
    // unrounded ones, an item touching only the outermost pixels would be clipped out of the
    // cached picture and not painted again.
    std::vector<QRectF> within;
    within.reserve(changes.size());
    for (const QRectF& rect : changes)
        within.push_back(QRectF(rect.toAlignedRect()).translated(0, -top));
    painter.translate(0, top);
    paintMap(painter, colors, false, within);
}

}  // namespace qf
