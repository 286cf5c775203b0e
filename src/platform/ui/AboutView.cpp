#include "platform/ui/AboutView.h"

#include "iconviews/IconRendering.h"
#include "model/AppIcon.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace qf {

namespace {

constexpr int linkSymbolFrameWidth = 22;
constexpr int linkSpacing = 8;

QColor secondaryColor(const QPalette& palette)
{
    return palette.color(QPalette::PlaceholderText);
}

// A system symbol drawn in `tint`, fitted into `rect`; false for a symbol we lack.
bool paintSymbol(QPainter& painter, const QString& symbol, const QRectF& rect, const QColor& tint)
{
    const std::optional<IconImage> image = SystemSymbols::image(symbol);
    if (!image || rect.isEmpty())
        return false;
    const qreal ratio = painter.device()->devicePixelRatioF();
    const QSize pixels(int(std::ceil(rect.width() * ratio)), int(std::ceil(rect.height() * ratio)));
    QImage rendered = renderIcon(*image, pixels, tint);
    rendered.setDevicePixelRatio(ratio);
    painter.drawImage(rect, rendered);
    return true;
}

// The outward arrow drawn by hand: a diagonal with a corner at its upper end.
void paintOutwardArrow(QPainter& painter, const QRectF& rect, const QColor& tint)
{
    painter.save();
    QPen pen(tint, 1.3);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    const QRectF box = rect.adjusted(1.5, 1.5, -1.5, -1.5);
    painter.drawLine(box.bottomLeft(), box.topRight());
    painter.drawPolyline(QPolygonF{QPointF(box.left() + box.width() * 0.35, box.top()), box.topRight(),
                                   QPointF(box.right(), box.top() + box.height() * 0.65)});
    painter.restore();
}

// A button text that shows `text` as it stands: a single '&' would otherwise mark a mnemonic,
// vanish from the label and grab an Alt shortcut.
QString withoutMnemonic(QString text)
{
    return text.replace(u'&', QStringLiteral("&&"));
}

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    return label;
}

void makeSecondary(QLabel* label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondaryColor(palette));
    label->setPalette(palette);
}

QFont captionFont(QFont font)
{
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

// A section of the grouped form: an optional title above a rounded box holding the rows.
class FormSection : public QWidget {
public:
    FormSection(const QString& title, QWidget* parent) : QWidget(parent)
    {
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(6);
        if (!title.isEmpty()) {
            auto* header = plainLabel(title, this);
            QFont font = header->font();
            font.setWeight(QFont::DemiBold);
            header->setFont(font);
            outer->addWidget(header);
        }
        m_box = new QWidget(this);
        m_box->setObjectName(QStringLiteral("qf_formSectionBox"));
        m_rows = new QVBoxLayout(m_box);
        m_rows->setContentsMargins(12, 10, 12, 10);
        m_rows->setSpacing(8);
        outer->addWidget(m_box);
        m_box->installEventFilter(this);
    }

    QVBoxLayout* rows() const { return m_rows; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_box && event->type() == QEvent::Paint) {
            QPainter painter(m_box);
            painter.setRenderHint(QPainter::Antialiasing);
            QColor fill = palette().color(QPalette::Base);
            painter.setPen(QPen(secondaryColor(palette()).lighter(150), 0.5));
            painter.setBrush(fill);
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
}

void AppIconImage::paintEvent(QPaintEvent*)
{
    const QIcon icon = QApplication::windowIcon();
    if (icon.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal ratio = devicePixelRatioF();
    const QPixmap pixmap = icon.pixmap(QSize(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio))));
    painter.drawPixmap(rect(), pixmap);
}

AboutLinkRow::AboutLinkRow(const AboutLink& link, QWidget* parent) : QAbstractButton(parent), m_link(link)
{
    setText(withoutMnemonic(link.title));
    setAccessibleName(link.title);
    setAccessibleDescription(AboutView::linkAccessibilityHint(link));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
}

QSize AboutLinkRow::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(linkSymbolFrameWidth + linkSpacing + metrics.horizontalAdvance(m_link.title) + linkSpacing + 16,
                 std::max(metrics.height(), 18) + 4);
}

void AboutLinkRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor secondary = secondaryColor(palette());
    const QRect bounds = rect();
    const int symbolSize = std::min(16, bounds.height());
    paintSymbol(painter, m_link.symbol,
                QRectF((linkSymbolFrameWidth - symbolSize) / 2.0, (bounds.height() - symbolSize) / 2.0, symbolSize,
                       symbolSize),
                secondary);
    const QFont caption = captionFont(font());
    const int arrowSize = QFontMetrics(caption).height() * 2 / 3;
    const QRectF arrow(bounds.width() - arrowSize, (bounds.height() - arrowSize) / 2.0, arrowSize, arrowSize);
    if (!paintSymbol(painter, QStringLiteral("arrow.up.right"), arrow, secondary))
        paintOutwardArrow(painter, arrow, secondary);
    const int textLeft = linkSymbolFrameWidth + linkSpacing;
    const QRect textRect(textLeft, 0, std::max(0, int(arrow.left()) - linkSpacing - textLeft), bounds.height());
    painter.setPen(palette().color(isDown() ? QPalette::PlaceholderText : QPalette::WindowText));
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

AboutView::AboutView(AboutInfo info, bool appStore, const AppBundle& bundle, QWidget* parent)
    : QScrollArea(parent),
      m_info(std::move(info)),
      m_appStore(appStore),
      m_openURL([](const QUrl& url) { QDesktopServices::openUrl(url); })
{
    build(bundle);
}

QString AboutView::linkAccessibilityHint(const AboutLink& link)
{
    const QString host = link.url.host();
    return tr("Opens %1 in your browser").arg(host.isEmpty() ? link.title : host);
}

QList<AboutLinkRow*> AboutView::linkRows() const
{
    return m_linksSection ? m_linksSection->findChildren<AboutLinkRow*>() : QList<AboutLinkRow*>();
}

QList<QToolButton*> AboutView::acknowledgementToggles() const
{
    return m_acknowledgementsSection ? m_acknowledgementsSection->findChildren<QToolButton*>()
                                     : QList<QToolButton*>();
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
    m_name = plainLabel(m_info.name, header);
    QFont titleFont = m_name->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    titleFont.setWeight(QFont::DemiBold);
    m_name->setFont(titleFont);
    m_version = plainLabel(AppVersion::displayString(bundle), header);
    makeSecondary(m_version);
    m_tagline = plainLabel(m_info.tagline, header);
    makeSecondary(m_tagline);
    texts->addWidget(m_name);
    texts->addWidget(m_version);
    texts->addWidget(m_tagline);
    headerRow->addLayout(texts, 1);
    header->rows()->addLayout(headerRow);
    form->addWidget(header);

    const std::vector<AboutLink> links = m_info.visibleLinks(m_appStore);
    if (!links.empty()) {
        auto* section = new FormSection(QString(), content);
        for (const AboutLink& link : links) {
            auto* row = new AboutLinkRow(link, section);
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
            auto* toggle = new QToolButton(section);
            toggle->setText(withoutMnemonic(acknowledgement.name));
            toggle->setAccessibleName(acknowledgement.name);
            toggle->setCheckable(true);
            toggle->setChecked(false);
            toggle->setAutoRaise(true);
            toggle->setArrowType(Qt::RightArrow);
            toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            auto* notice = plainLabel(acknowledgement.notice, section);
            notice->setObjectName(QStringLiteral("qf_acknowledgementNotice"));
            notice->setFont(captionFont(notice->font()));
            makeSecondary(notice);
            notice->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            notice->setVisible(false);
            connect(toggle, &QToolButton::toggled, notice, [toggle, notice](bool expanded) {
                toggle->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
                notice->setVisible(expanded);
            });
            section->rows()->addWidget(toggle, 0, Qt::AlignLeft);
            section->rows()->addWidget(notice);
        }
        m_acknowledgementsSection = section;
        form->addWidget(section);
    }
    form->addStretch(1);
    setWidget(content);
}

}  // namespace qf
