/*
 * Draws the library scan's progress as one row, and wraps that row in a capsule for the home
 * pages. A report goes from HomeScanProgress::setReport to LibraryScanStatus::setReport, which
 * reduces its phase to a ScanStatusState and changes the widgets only when that state differs from
 * the stored one. The state decides between a bar, a spinner or a hidden row, and the capsule then
 * takes its own visibility from it. The spinner turns by itself through its show and hide events,
 * so the row only has to create or delete it.
 */
#include "LibraryScanStatus.h"

#include "HomeStyle.h"
#include "platform/ui/StyledLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>

#include <cmath>

namespace qf {

LibraryActivityIndicator::LibraryActivityIndicator(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(14, 14);
    setAccessibleName(QString());
    m_animation.setStartValue(0.0);
    // One turn takes 800 ms and repeats without end. With linear easing the jump from 360 back to
    // 0 degrees is not visible.
    m_animation.setEndValue(360.0);
    m_animation.setDuration(800);
    m_animation.setLoopCount(-1);
    m_animation.setEasingCurve(QEasingCurve::Linear);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_angle = v.toDouble();
        update();
    });
}

void LibraryActivityIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // With animations switched off the arc is still painted, but stays at its last angle.
    if (HomeStyle::animationsEnabled())
        m_animation.start();
}

void LibraryActivityIndicator::hideEvent(QHideEvent* event)
{
    // A hidden spinner must not keep ticking, since every tick asks for a repaint.
    m_animation.stop();
    QWidget::hideEvent(event);
}

void LibraryActivityIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Rotation turns around the origin, so the origin first moves to the middle of the 14-point
    // square. A radius of 6 plus half the 2-point pen just reaches the edge at 7.
    p.translate(7, 7);
    p.rotate(m_angle);
    p.setPen(QPen(HomeStyle::accent(palette()), 2, Qt::SolidLine, Qt::RoundCap));
    // The arc from 0.12 to 0.82 of the outline, starting at three o'clock and turning clockwise.
    const QRectF r(-6, -6, 12, 12);
    // Qt counts arcs in sixteenths of a degree, counterclockwise when positive, hence the minus
    // signs. The start is 0.12 * 360 = 43.2 degrees and the span 0.82 - 0.12 = 0.70 of a turn, 252
    // degrees.
    p.drawArc(r, int(-0.12 * 360 * 16), int(-0.70 * 360 * 16));
}

LibraryScanStatus::LibraryScanStatus(const ScanReport& report, QWidget* parent)
    : QWidget(parent)
{
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(12, 8, 12, 8);
    m_row->setSpacing(8);
    m_bar = new QProgressBar(this);
    m_bar->setTextVisible(false);
    m_bar->setFixedWidth(72);
    m_bar->setMaximumHeight(6);
    m_title = new StyledLabel(QString(), TextStyle::caption1, QuirefoldPalette::TextLevel::primary, this);
    m_title->setFont(HomeStyle::font(HomeStyle::Text::caption1, QFont::Medium));
    m_count = new StyledLabel(QString(), TextStyle::caption2, QuirefoldPalette::TextLevel::secondary, this);
    QFont digits = HomeStyle::font(HomeStyle::Text::caption2);
    digits.setFamily(QStringLiteral("DejaVu Sans"));
    m_count->setFont(digits);
    m_row->addWidget(m_bar);
    m_row->addWidget(m_title);
    m_row->addWidget(m_count);
    m_row->addStretch(1);
    setReport(report);
}

void LibraryScanStatus::setReport(const ScanReport& report)
{
    const ScanStatusState next = ScanStatusState::forPhase(report.phase);
    // An unchanged state needs no work, except when it calls for a spinner that does not exist
    // yet.
    if (next == m_state && (m_indicator || !next.shown || next.showsProgress))
        return;
    m_state = next;
    setVisible(m_state.shown);
    setAccessibleName(m_state.accessibilityLabel);
    setAccessibleDescription(m_state.accessibilityValue);
    // A spinner that leaves the row is discarded; a new one starts spinning when shown.
    if (m_state.showsProgress || !m_state.shown) {
        // Deleting the widget also takes it out of the layout. The pointer must be cleared,
        // because a null m_indicator is what lets a later phase create a new spinner.
        delete m_indicator;
        m_indicator = nullptr;
    } else if (!m_indicator) {
        m_indicator = new LibraryActivityIndicator(this);
        m_row->insertWidget(0, m_indicator);
    }
    m_bar->setVisible(m_state.showsProgress);
    if (m_state.showsProgress) {
        m_bar->setRange(0, 1000);
        // The bar runs in thousandths: 3 of 40 gives 75. A processed count above the total is held
        // at 1000, and a total of zero gives 0 instead of a division by zero.
        m_bar->setValue(m_state.total > 0 ? int(std::lround(1000 * std::clamp(m_state.processed / m_state.total, 0.0, 1.0))) : 0);
        QPalette pal = m_bar->palette();
        pal.setColor(QPalette::Highlight, HomeStyle::accent(palette()));
        m_bar->setPalette(pal);
    }
    m_title->setText(m_state.title);
    m_count->setVisible(m_state.count.has_value());
    m_count->setText(m_state.count.value_or(QString()));

}

HomeScanProgress::HomeScanProgress(const ScanReport& report, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Library Scan Progress"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 10, 14, 10);
    m_status = new LibraryScanStatus(report, this);
    m_status->setFixedWidth(320);
    layout->addWidget(m_status);
    setAttribute(Qt::WA_TranslucentBackground);
}

void HomeScanProgress::setReport(const ScanReport& report)
{
    m_status->setReport(report);
    // The row must take the report first, because its state is what decides whether the capsule
    // shows.
    setVisible(m_status->state().shown);
}

void HomeScanProgress::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a point inwards on each side keeps the whole width of the 1-point outline inside the
    // widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    // A corner radius of half the height turns both ends into half circles.
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(0.80f);
    p.fillPath(capsule, material);
    p.setPen(QPen(HomeStyle::separator(palette()), 1));
    p.drawPath(capsule);
}

}  // namespace qf
