/*
 * Paints the scope picker and the empty state that go with the sidebar's item lists. The picker
 * draws a material capsule with a tinted highlight, and its two child buttons draw their icon and
 * title over that. A click only emits scopeChosen(); the highlight moves when setState() is called
 * with the new scope, either sliding through m_slide or jumping. m_capsuleX holds the highlight's
 * current left edge, which the animation, a resize and setState() write and paintEvent() reads.
 */
#include "ReaderItemViews.h"

#include "iconviews/IconRendering.h"
#include "model/KitResources.h"
#include "platform/ui/Animations.h"
#include "platform/ui/Materials.h"
#include "platform/ui/TextStyle.h"
#include "reader/ReaderItemLists.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace qf {

namespace {

// One segment: icon and title, drawn by the picker's own painting rules.
class ScopeSegmentButton : public QAbstractButton {
public:
    // The text set here is what paintEvent() measures and draws, so the title has no second copy.
    // Tab reaches the button but a click doesn't give it the focus, so the focus ring stays a
    // keyboard cue.
    ScopeSegmentButton(const QString& title, const QString& symbol, QWidget* parent)
        : QAbstractButton(parent)
        , m_symbol(symbol)
    {
        setText(title);
        setAccessibleName(title);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(isEnabled() ? 1.0 : 0.4);
        QFont font = TextStyles::font(TextStyle::subheadline, this->font());
        font.setWeight(QFont::Medium);
        const QColor ink = QuirefoldPalette::textColor(palette(), QuirefoldPalette::TextLevel::primary);
        // Taken from the full-size font, so the icon keeps its size when the title shrinks below.
        const int iconSize = QFontMetrics(font).height();
        // Shrinks to 80 % before eliding, on one line.
        QFontMetrics metrics(font);
        // Of the 16, 5 are the gap after the icon and 11 are left for the two sides. A button 107
        // wide with an 18 icon leaves 73 for the title.
        const int available = width() - iconSize - 16;
        if (metrics.horizontalAdvance(text()) > available) {
            // Works on a font sized in pixels: 15 becomes 12, and 9 would become 7 but is held at
            // 8. The metrics are taken again because the old ones still measure the larger font.
            font.setPixelSize(std::max(8, int(font.pixelSize() * 0.8)));
            metrics = QFontMetrics(font);
        }
        const QString shown = metrics.elidedText(text(), Qt::ElideRight, available);
        const int total = iconSize + 5 + metrics.horizontalAdvance(shown);
        const int x = (width() - total) / 2;
        if (auto image = SystemSymbols::image(m_symbol)) {
            const qreal dpr = devicePixelRatioF();
            const QRectF rect(x, (height() - iconSize) / 2.0, iconSize, iconSize);
            // Rendered at device pixels and drawn into the logical rectangle, so the icon stays
            // sharp on scaled screens. Without an image the title keeps its place beside an empty
            // square.
            painter.drawImage(rect, renderIcon(*image, (rect.size() * dpr).toSize(), ink));
        }
        painter.setFont(font);
        painter.setPen(ink);
        painter.drawText(QRect(x + iconSize + 5, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
        if (hasFocus()) {
            painter.setPen(QPen(QuirefoldPalette::accent(), 2));
            painter.setBrush(Qt::NoBrush);
            // The path is inset by 1 because a pen 2 wide reaches 1 to each side of it; without
            // that the widget's edge would cut the ring.
            painter.drawPath(GlassCapsule::capsulePath(QRectF(rect()).adjusted(1, 1, -1, -1)));
        }
    }

private:
    QString m_symbol;
};

}  // namespace

ReaderItemScopePicker::ReaderItemScopePicker(QWidget* parent)
    : QWidget(parent)
{
    // Only the titles and symbols are used here; the selection and enabled state come from the
    // setState() call at the end.
    const auto segments = ReaderItemLists::scopeSegments(false, false);
    m_book = new ScopeSegmentButton(segments[0].title, segments[0].systemImage, this);
    m_shelf = new ScopeSegmentButton(segments[1].title, segments[1].systemImage, this);
    connect(m_book, &QAbstractButton::clicked, this, [this] { emit scopeChosen(false); });
    connect(m_shelf, &QAbstractButton::clicked, this, [this] { emit scopeChosen(true); });
    m_slide = new QVariantAnimation(this);
    m_slide->setEasingCurve(Animations::easing(Animations::Spring::damped));
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_capsuleX = v.toDouble();
        update();
    });
    setFixedHeight(52);
    setState(false, false);
}

QSize ReaderItemScopePicker::sizeHint() const
{
    return {240, 52};
}

QRectF ReaderItemScopePicker::capsuleRect(bool shelf) const
{
    // The outer capsule is 34 high with 10 at each side, and the highlight lies 3 inside it. At
    // 240 by 52 the inner area runs from x 13 to 227 and y 12 to 40, so each half is 107 wide and
    // the shelf's starts at 120.
    const QRectF inner = QRectF(rect()).adjusted(10 + 3, (height() - 34) / 2.0 + 3, -10 - 3, -(height() - 34) / 2.0 - 3);
    const double half = inner.width() / 2;
    return QRectF(inner.left() + (shelf ? half : 0), inner.top(), half, inner.height());
}

void ReaderItemScopePicker::resizeEvent(QResizeEvent*)
{
    m_book->setGeometry(capsuleRect(false).toRect());
    m_shelf->setGeometry(capsuleRect(true).toRect());
    // A running slide aims at positions of the old width, so it is stopped and the highlight put
    // straight onto its segment.
    m_slide->stop();
    m_capsuleX = capsuleRect(m_showsShelf).left();
}

void ReaderItemScopePicker::setState(bool shelfScopeChosen, bool shelfAvailable)
{
    const auto segments = ReaderItemLists::scopeSegments(shelfScopeChosen, shelfAvailable);
    const bool showsShelf = segments[1].selected;
    // Has to be worked out before m_shelfAvailable is overwritten.
    const bool lostShelf = m_shelfAvailable && !shelfAvailable;
    m_shelfAvailable = shelfAvailable;
    m_shelf->setEnabled(shelfAvailable);
    m_book->setAccessibleDescription(segments[0].selected ? QStringLiteral("selected") : QString());
    m_shelf->setAccessibleDescription(segments[1].selected ? QStringLiteral("selected") : QString());
    // A call that leaves the selection as it was doesn't disturb a slide under way.
    if (showsShelf != m_showsShelf) {
        m_showsShelf = showsShelf;
        const double target = capsuleRect(showsShelf).left();
        // When the shelf itself goes away the highlight jumps to the book instead of sliding.
        const int ms = lostShelf ? 0 : Animations::duration(200);
        m_slide->stop();
        if (ms > 0 && m_capsuleX >= 0) {
            m_slide->setDuration(ms);
            // Starts from where the highlight is now, so a change in mid-slide turns back without
            // a jump. At a width of 240 a full slide to the shelf goes from 13 to 120.
            m_slide->setStartValue(m_capsuleX);
            m_slide->setEndValue(target);
            m_slide->start();
        } else {
            m_capsuleX = target;
        }
    }
    update();
}

void ReaderItemScopePicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = QRectF(rect()).adjusted(10, (height() - 34) / 2.0, -10, -(height() - 34) / 2.0);
    paintMaterial(painter, GlassCapsule::capsulePath(outer), palette(), Material::regular);
    QRectF capsule = capsuleRect(m_showsShelf);
    // During a slide only the left edge differs from the selected segment's rectangle. A negative
    // m_capsuleX stands for no position yet and leaves the rectangle as it is.
    if (m_capsuleX >= 0)
        capsule.moveLeft(m_capsuleX);
    QColor fill = QuirefoldPalette::textColor(palette(), QuirefoldPalette::TextLevel::primary);
    fill.setAlphaF(0.14f);
    painter.fillPath(GlassCapsule::capsulePath(capsule), fill);
}

ReaderItemEmptyState::ReaderItemEmptyState(const QString& title, AppIcon icon, QWidget* parent)
    : QWidget(parent)
    , m_title(title)
    , m_icon(icon)
{
    setAccessibleName(title);
    // Icon 24, gap 10, a text line of 20 and a margin of 24 above and below: 102.
    setMinimumHeight(24 + 10 + 20 + 48);
}

void ReaderItemEmptyState::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = TextStyles::font(TextStyle::callout, this->font());
    font.setWeight(QFont::Medium);
    const QFontMetrics metrics(font);
    const double total = 24 + 10 + metrics.height();
    // Icon and title are centred as one block. At a height of 102 with a 20 line, the block is 54
    // high, the icon starts at 24 and the title at 58.
    const double top = (height() - total) / 2;
    const QRectF iconRect(width() / 2.0 - 12, top, 24, 24);
    painter.drawImage(iconRect, renderIcon(m_icon.image(), (iconRect.size() * devicePixelRatioF()).toSize(),
                                           QuirefoldPalette::textColor(palette(), QuirefoldPalette::TextLevel::tertiary)));
    painter.setFont(font);
    painter.setPen(QuirefoldPalette::textColor(palette(), QuirefoldPalette::TextLevel::secondary));
    painter.drawText(QRectF(24, top + 34, width() - 48, metrics.height()), Qt::AlignHCenter | Qt::AlignTop,
                     metrics.elidedText(m_title, Qt::ElideRight, width() - 48));
}

}  // namespace qf
