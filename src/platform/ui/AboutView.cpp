/*
 * Builds a scrolling page from an AboutInfo: a header with icon, name, version and tagline, then a
 * box of links, then acknowledgements whose notices unfold. AboutView::build() creates it all
 * once, during construction, and makes the last two sections only when they have entries. A click
 * on a link row goes through m_openURL, while a disclosure button's checked state drives both its
 * chevron and the visibility of its notice. Rows and buttons paint themselves with the shared
 * symbol and colour helpers, so their size hints must stay in step with their paint code.
 */
#include "platform/ui/AboutView.h"

#include "iconviews/IconRendering.h"
#include "model/AppIcon.h"
#include "model/KitResources.h"
#include "platform/ui/Animations.h"
#include "platform/ui/ExternalLink.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/StyledLabel.h"
#include "platform/ui/TextStyle.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace qf {

namespace {

// The column is wider than the symbol so that titles line up: an 18 wide symbol is centred with 2
// on either side, and the title starts at 22 + 8 = 30.
constexpr int linkSymbolFrameWidth = 22;
constexpr int linkSymbolSize = 18;
constexpr int linkSpacing = 8;

using QuirefoldPalette::TextLevel;

QColor secondaryColor(const QPalette& palette)
{
    return QuirefoldPalette::textColor(palette, TextLevel::secondary);
}

// The outward arrow in the caption text style: the icon set draws it in the middle 10/24 of its
// box, so the box is twice the caption size for an arrow about as tall as the caption's capitals.
int arrowBoxSize(const QFont& base)
{
    // QFontInfo reports a real pixel size even for a font set in points, where QFont::pixelSize()
    // is -1.
    return 2 * TextStyles::pixelSize(TextStyle::caption1, QFontInfo(base).pixelSize());
}

// A system symbol drawn in `tint`, fitted into `rect`; false for a symbol we lack.
bool paintSymbol(QPainter& painter, const QString& symbol, const QRectF& rect, const QColor& tint)
{
    const std::optional<IconImage> image = SystemSymbols::image(symbol);
    // An empty rectangle also gives false, before an image without pixels would be rendered.
    if (!image || rect.isEmpty())
        return false;
    const qreal ratio = painter.device()->devicePixelRatioF();
    // Rendered in device pixels to stay sharp: an 18 x 18 rectangle at ratio 1.5 becomes 27 x 27.
    // Fractions round up so the image is not smaller than the area it fills.
    const QSize pixels(int(std::ceil(rect.width() * ratio)), int(std::ceil(rect.height() * ratio)));
    QImage rendered = renderIcon(*image, pixels, tint);
    rendered.setDevicePixelRatio(ratio);
    painter.drawImage(rect, rendered);
    return true;
}

// Wrapping lets long names, taglines and notices grow downwards instead of forcing the page wider.
StyledLabel* styledLabel(const QString& text, TextStyle style, TextLevel level, QWidget* parent)
{
    auto* label = new StyledLabel(text, style, level, parent);
    label->setWordWrap(true);
    return label;
}

// Presents the icon to assistive technology as an invisible graphic with no text of any kind, so
// it can be passed over as decoration.
class AppIconImageAccessible : public QAccessibleWidget {
public:
    explicit AppIconImageAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Graphic) {}
    QString text(QAccessible::Text) const override { return QString(); }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        return s;
    }
};

// Qt offers objects of other classes to this factory too; nullptr leaves those to the other
// factories.
QAccessibleInterface* appIconImageAccessibleFactory(const QString&, QObject* object)
{
    if (auto* image = qobject_cast<AppIconImage*>(object))
        return new AppIconImageAccessible(image);
    return nullptr;
}

// A section of the grouped form: an optional title above a rounded box holding the rows.
class FormSection : public QWidget {
public:
    // Callers add their content to rows(), the layout inside the box. An empty title adds no
    // label, so no gap appears above the box.
    FormSection(const QString& title, QWidget* parent) : QWidget(parent)
    {
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(6);
        if (!title.isEmpty())
            outer->addWidget(new StyledLabel(title, TextStyle::headline, TextLevel::primary, this));
        m_box = new QWidget(this);
        m_box->setObjectName(QStringLiteral("qf_formSectionBox"));
        m_rows = new QVBoxLayout(m_box);
        m_rows->setContentsMargins(12, 10, 12, 10);
        m_rows->setSpacing(8);
        outer->addWidget(m_box);
        // The section paints the box's background through this filter, which spares the box a
        // widget class of its own.
        m_box->installEventFilter(this);
    }

    QVBoxLayout* rows() const { return m_rows; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The painter lives only inside this block, so it has ended before the box handles the
        // same paint event itself. Returning false lets that handling go on, and the rows are
        // painted on top afterwards.
        if (watched == m_box && event->type() == QEvent::Paint) {
            QPainter painter(m_box);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(QuirefoldPalette::separator(palette()), 1));
            painter.setBrush(palette().color(QPalette::Base));
            // A pen of width 1 is centred on the outline, so half a unit of inset keeps the whole
            // line inside: a box 100 wide is outlined from 0.5 to 99.5.
            painter.drawRoundedRect(QRectF(m_box->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        }
        return false;
    }

private:
    QWidget* m_box;
    QVBoxLayout* m_rows;
};

}  // namespace

AppIconImage::AppIconImage(QWidget* parent) : QWidget(parent)
{
    // The static initialiser runs once, with the first icon, so further icons do not install the
    // factory again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(appIconImageAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setAccessibleName(QString());
}

// The checked state is the only open or closed state; m_angle merely follows it, from 0 when
// closed to 90 when open.
DisclosureButton::DisclosureButton(const QString& title, QWidget* parent)
    : QAbstractButton(parent), m_title(title), m_turn(new QVariantAnimation(this))
{
    setText(menuText(title));
    setAccessibleName(title);
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    m_turn->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toReal();
        update();
    });
    connect(this, &QAbstractButton::toggled, this, [this](bool expanded) {
        const qreal target = expanded ? 90 : 0;
        // The turn restarts from the present angle. Toggled back at 40 degrees, the chevron
        // returns from 40 to 0 without jumping to 90 first.
        m_turn->stop();
        const int duration = Animations::duration(turnDuration);
        // With no duration to animate over, the final angle is set directly and a repaint
        // requested.
        if (duration <= 0) {
            m_angle = target;
            update();
            return;
        }
        m_turn->setDuration(duration);
        m_turn->setStartValue(m_angle);
        m_turn->setEndValue(target);
        m_turn->start();
    });
}

QSize DisclosureButton::sizeHint() const
{
    // Uses the same chevron width and spacing as paintEvent(); the extra 4 leaves the title a
    // little room before it would be elided.
    const QFontMetrics metrics(font());
    return QSize(chevronSize + linkSpacing + metrics.horizontalAdvance(m_title) + 4,
                 std::max(metrics.height(), chevronSize) + 6);
}

void DisclosureButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const QColor text = QuirefoldPalette::textColor(palette(), isEnabled() ? TextLevel::primary : TextLevel::tertiary);
    painter.save();
    // The origin moves to the middle of the chevron's box so that it turns in place; at 90 degrees
    // the right-pointing chevron points down. restore() then keeps the title unrotated.
    painter.translate(chevronSize / 2.0, bounds.height() / 2);
    painter.rotate(m_angle);
    paintSymbol(painter, QStringLiteral("chevron.right"),
                QRectF(-chevronSize / 2.0, -chevronSize / 2.0, chevronSize, chevronSize),
                QuirefoldPalette::textColor(palette(), TextLevel::secondary));
    painter.restore();
    const QRectF textRect(chevronSize + linkSpacing, 0, bounds.width() - chevronSize - linkSpacing, bounds.height());
    painter.setPen(text);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(m_title, Qt::ElideRight, int(textRect.width())));
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
}

void AppIconImage::paintEvent(QPaintEvent*)
{
    const QIcon icon = QApplication::windowIcon();
    // Without an application icon the area stays blank but keeps its place in the layout.
    if (icon.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal ratio = devicePixelRatioF();
    // Asks for device pixels, 128 x 128 for a 64 x 64 widget at ratio 2. The icon may return a
    // smaller pixmap, which drawPixmap() stretches over the whole widget.
    const QPixmap pixmap = icon.pixmap(QSize(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio))));
    painter.drawPixmap(rect(), pixmap);
}

AboutLinkRow::AboutLinkRow(const AboutLink& link, QWidget* parent) : QAbstractButton(parent), m_link(link)
{
    setText(menuText(link.title));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(link.title);
    setAccessibleDescription(AboutView::linkAccessibilityHint(link));
    // The row takes the full width of its section, while its height stays at the size hint.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
}

QSize AboutLinkRow::sizeHint() const
{
    // Adds up the pieces paintEvent() places from left to right; change the two together.
    const QFontMetrics metrics(font());
    const int arrow = arrowBoxSize(font());
    return QSize(linkSymbolFrameWidth + linkSpacing + metrics.horizontalAdvance(m_link.title) + linkSpacing + arrow,
                 std::max({metrics.height(), linkSymbolSize, arrow}) + 4);
}

void AboutLinkRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor secondary = secondaryColor(palette());
    const QRect bounds = rect();
    // A row squeezed below its hint shrinks the symbol rather than cutting it off.
    const int symbolSize = std::min(linkSymbolSize, bounds.height());
    paintSymbol(painter, m_link.symbol,
                QRectF((linkSymbolFrameWidth - symbolSize) / 2.0, (bounds.height() - symbolSize) / 2.0, symbolSize,
                       symbolSize),
                secondary);
    const int arrowSize = std::min(arrowBoxSize(font()), bounds.height());
    // The icon set leaves a margin around the arrow: let that margin stand outside the row.
    const qreal arrowInset = arrowSize * 7.0 / 24;
    const QRectF arrow(bounds.width() - arrowSize + arrowInset, (bounds.height() - arrowSize) / 2.0, arrowSize,
                       arrowSize);
    paintSymbol(painter, QStringLiteral("arrow.up.right"), arrow, secondary);
    const int textLeft = linkSymbolFrameWidth + linkSpacing;
    // The title ends one spacing before the visible arrow, not before its box: in the same row it
    // runs from 30 to 282. The lower bound of 0 covers rows too narrow for any title.
    const QRect textRect(textLeft, 0, std::max(0, int(arrow.left() + arrowInset) - linkSpacing - textLeft),
                         bounds.height());
    // The title takes the secondary colour while the row is pressed, as its only pressed feedback.
    painter.setPen(isDown() ? secondary : QuirefoldPalette::textColor(palette(), TextLevel::primary));
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(m_link.title, Qt::ElideRight, textRect.width()));
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(bounds).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
}

AboutView::AboutView(AboutInfo info, bool appStore, QWidget* parent)
    : AboutView(std::move(info), appStore, AppBundle::main(), parent)
{
}

// The bundle is needed only while build() runs, for the version text. Rows call m_openURL at the
// time of the click, so assigning it later also affects rows already built.
AboutView::AboutView(AboutInfo info, bool appStore, const AppBundle& bundle, QWidget* parent)
    : QScrollArea(parent),
      m_info(std::move(info)),
      m_appStore(appStore),
      m_openURL([this](const QUrl& url) { openExternalLink(url, this); })
{
    build(bundle);
}

QString AboutView::linkAccessibilityHint(const AboutLink& link)
{
    // Some URLs, such as mailto ones, have no host; the hint then names the link's title.
    const QString host = link.url.host();
    return tr("Opens %1 in your browser").arg(host.isEmpty() ? link.title : host);
}

QList<AboutLinkRow*> AboutView::linkRows() const
{
    // The section is absent when no link is visible. The search has to be recursive, as it is by
    // default, because adding a row to the layout moves it from the section to the box inside.
    return m_linksSection ? m_linksSection->findChildren<AboutLinkRow*>() : QList<AboutLinkRow*>();
}

QList<DisclosureButton*> AboutView::acknowledgementToggles() const
{
    // As with the links, the buttons sit in the section's inner box, and there is no section
    // without acknowledgements.
    return m_acknowledgementsSection ? m_acknowledgementsSection->findChildren<DisclosureButton*>()
                                     : QList<DisclosureButton*>();
}

void AboutView::build(const AppBundle& bundle)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* form = new QVBoxLayout(content);
    // No extra margin above the first section.
    form->setContentsMargins(20, 0, 20, 20);
    form->setSpacing(18);

    // Header: icon, then name, version and tagline.
    auto* header = new FormSection(QString(), content);
    auto* headerRow = new QHBoxLayout;
    headerRow->setSpacing(16);
    auto* icon = new AppIconImage(header);
    icon->setFixedSize(64, 64);
    headerRow->addWidget(icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_name = styledLabel(m_info.name, TextStyle::title3, TextLevel::primary, header);
    // Changes only the weight of a copy of the label's font, so the size given by the text style
    // stays.
    QFont titleFont = m_name->font();
    titleFont.setWeight(QFont::DemiBold);
    m_name->setFont(titleFont);
    m_version = styledLabel(AppVersion::displayString(bundle), TextStyle::body, TextLevel::secondary, header);
    m_tagline = styledLabel(m_info.tagline, TextStyle::body, TextLevel::secondary, header);
    texts->addWidget(m_name);
    texts->addWidget(m_version);
    texts->addWidget(m_tagline);
    // The stretch gives the texts all the width the fixed-size icon leaves.
    headerRow->addLayout(texts, 1);
    header->rows()->addLayout(headerRow);
    form->addWidget(header);

    // Tested after filtering, so a list whose links are all hidden leaves no empty box.
    const std::vector<AboutLink> links = m_info.visibleLinks(m_appStore);
    if (!links.empty()) {
        auto* section = new FormSection(QString(), content);
        for (const AboutLink& link : links) {
            auto* row = new AboutLinkRow(link, section);
            // Copied for the lambda: the link belongs to a local vector that is gone by the time
            // of a click.
            const QUrl url = link.url;
            connect(row, &QAbstractButton::clicked, this, [this, url] { m_openURL(url); });
            section->rows()->addWidget(row);
        }
        m_linksSection = section;
        form->addWidget(section);
    }

    if (!m_info.acknowledgements.empty()) {
        auto* section = new FormSection(tr("Acknowledgements"), content);
        for (const Acknowledgement& acknowledgement : m_info.acknowledgements) {
            auto* toggle = new DisclosureButton(acknowledgement.name, section);
            auto* notice = styledLabel(acknowledgement.notice, TextStyle::caption1, TextLevel::secondary, section);
            notice->setObjectName(QStringLiteral("qf_acknowledgementNotice"));
            notice->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            // Indents the notice by the chevron and its spacing, so it starts where the button's
            // title does.
            notice->setContentsMargins(DisclosureButton::chevronSize + linkSpacing, 0, 0, 0);
            // Hidden to match the button's initial unchecked state; from then on the connection
            // keeps the two in step.
            notice->setVisible(false);
            connect(toggle, &QAbstractButton::toggled, notice, &QWidget::setVisible);
            section->rows()->addWidget(toggle);
            section->rows()->addWidget(notice);
        }
        m_acknowledgementsSection = section;
        form->addWidget(section);
    }
    // Takes up spare height in a tall window, so the sections stay together at the top.
    form->addStretch(1);
    // Hands ownership of the content to the scroll area, once its layout is complete.
    setWidget(content);
}

}  // namespace qf
