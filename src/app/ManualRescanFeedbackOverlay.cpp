/*
 * Paints a floating capsule that shows a live scan status or the result of the finished scan, as
 * two pages of one stacked widget. setFeedback fills the page that fits, switches to it, fixes the
 * stack's height to that page, sets the accessible name and then resizes the overlay. sizeHint and
 * paintEvent share the same margins: one adds padding and shadow room around the page, the other
 * takes the shadow room off again to find the capsule's outline.
 */
#include "ManualRescanFeedbackOverlay.h"

#include "home/LibraryScanStatus.h"
#include "iconviews/AppIconView.h"
#include "model/KitResources.h"
#include "platform/ui/Materials.h"
#include "platform/ui/Shadow.h"
#include "platform/ui/StyledLabel.h"
#include "platform/ui/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>

namespace qf {

namespace {
const ShadowStyle capsuleShadow{QPointF(0, 6), 16, 0.12};
// Room around the capsule for its shadow.
constexpr int shadowMargin = 24;
}  // namespace

ManualRescanFeedbackOverlay::ManualRescanFeedbackOverlay(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Manual Rescan Feedback"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The widget is larger than the capsule, so the band around it must let the screen behind show
    // through.
    setAttribute(Qt::WA_TranslucentBackground);

    m_pages = new QStackedWidget(this);
    m_status = new LibraryScanStatus(ScanReport(), m_pages);
    m_resultPage = new QWidget(m_pages);
    auto* resultStack = new QVBoxLayout(m_resultPage);
    resultStack->setContentsMargins(0, 0, 0, 0);
    resultStack->setSpacing(4);
    auto* resultRow = new QWidget(m_resultPage);
    auto* row = new QHBoxLayout(resultRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    QFont font = TextStyles::font(TextStyle::subheadline);
    font.setWeight(QFont::Medium);
    auto* check = new AppIconView(AppIcon::check, std::nullopt, resultRow);
    // The icon gets a square as tall as one line of the result's font, so it keeps in scale with
    // the text.
    check->setFixedSize(QFontMetrics(font).height(), QFontMetrics(font).height());
    m_result = new QLabel(resultRow);
    m_result->setTextFormat(Qt::PlainText);
    m_result->setFont(font);
    row->addWidget(check);
    row->addWidget(m_result, 1);
    resultStack->addWidget(resultRow);
    m_skipped = new StyledLabel(QString(), TextStyle::footnote, QuirefoldPalette::TextLevel::primary, m_resultPage);
    // File names and scan details go in as they are; plain text keeps a name with markup
    // characters from being read as rich text.
    m_skipped->setTextFormat(Qt::PlainText);
    m_skipped->setWordWrap(true);
    m_skipped->setFixedWidth(contentWidth);
    m_skipped->hide();
    resultStack->addWidget(m_skipped);
    m_pages->addWidget(m_status);
    m_pages->addWidget(m_resultPage);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(shadowMargin + horizontalPadding, shadowMargin + verticalPadding,
                               shadowMargin + horizontalPadding, shadowMargin + verticalPadding);
    m_pages->setFixedWidth(contentWidth);
    layout->addWidget(m_pages, 0, Qt::AlignLeft | Qt::AlignVCenter);
}

void ManualRescanFeedbackOverlay::setFeedback(const Feedback& feedback, const ScanReport& report)
{
    // The result labels are left alone while scanning, so they may still hold the text of an
    // earlier scan.
    if (feedback.kind == Feedback::Kind::scanning) {
        m_status->setReport(report);
        m_pages->setCurrentWidget(m_status);
    } else {
        m_result->setText(message(feedback.addedBooks));
        const QString skipped = skippedText(report);
        m_skipped->setText(skipped);
        m_skipped->setVisible(!skipped.isEmpty());
        m_pages->setCurrentWidget(m_resultPage);
    }
    // A stacked widget's own size hint covers its largest page. Without this fixed height, a
    // one-line result would get the height of the taller page.
    m_pages->setFixedHeight(m_pages->currentWidget()->sizeHint().height());
    // m_skipped keeps its text through a later scan, hence the check of the kind: a running scan
    // must not be announced with old skipped files.
    const QString shownSkipped = feedback.kind == Feedback::Kind::completed ? m_skipped->text() : QString();
    setAccessibleName(shownSkipped.isEmpty() ? accessibilityText(feedback)
                                             : accessibilityText(feedback) + QStringLiteral(". ") + shownSkipped);
    adjustSize();
}

QString ManualRescanFeedbackOverlay::message(std::int64_t addedBooks)
{
    if (addedBooks == 0)
        return QStringLiteral("Library is up to date");
    return QStringLiteral("Added %1 %2")
        .arg(addedBooks)
        .arg(addedBooks == 1 ? QStringLiteral("book") : QStringLiteral("books"));
}

QString ManualRescanFeedbackOverlay::accessibilityText(const Feedback& feedback)
{
    if (feedback.kind == Feedback::Kind::scanning)
        return QStringLiteral("Rescanning library");
    return message(feedback.addedBooks);
}

QString ManualRescanFeedbackOverlay::skippedText(const ScanReport& report)
{
    // With 5 issues this gives three lines and "2 more files were skipped."; with 4, the last line
    // is "1 more file was skipped." The subtraction below is unsigned and runs just when there are
    // more than three, so it cannot wrap.
    constexpr std::size_t shown = 3;
    QStringList lines;
    for (std::size_t i = 0; i < std::min(shown, report.issues.size()); ++i)
        lines << QStringLiteral("“%1”: %2").arg(report.issues[i].relativePath, report.issues[i].detail);
    if (report.issues.size() > shown)
        lines << (report.issues.size() == shown + 1
                      ? QStringLiteral("1 more file was skipped.")
                      : QStringLiteral("%1 more files were skipped.").arg(report.issues.size() - shown));
    return lines.join(u'\n');
}

// For a page 20 high this is 396 by 88: 320 + 2 * 14 + 2 * 24 across, and 20 + 2 * 10 + 2 * 24
// down.
QSize ManualRescanFeedbackOverlay::sizeHint() const
{
    const int height = m_pages->currentWidget() ? m_pages->currentWidget()->sizeHint().height() : 0;
    return QSize(contentWidth + 2 * horizontalPadding + 2 * shadowMargin,
                 height + 2 * verticalPadding + 2 * shadowMargin);
}

void ManualRescanFeedbackOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Takes off the shadow's room: a widget of 396 by 88 leaves a capsule of 348 by 40, whose
    // radius is then 20. From a height of 44 on, the radius stays at 22.
    const QRectF capsule = QRectF(rect()).adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
    // A capsule for one line; a taller message (the skipped files) keeps its corners round.
    const double radius = std::min(capsule.height() / 2, 22.0);
    // The shadow is drawn first so that the capsule's fill covers the part of it that lies
    // underneath.
    drawShadow(painter, capsule, radius, capsuleShadow);
    QPainterPath path;
    path.addRoundedRect(capsule, radius, radius);
    // The material's translucency stands for a blur this platform does not have: unblurred, the
    // tiles' text behind ran through the capsule's words. An opaque backdrop keeps them apart.
    painter.fillPath(path, palette().color(QPalette::Window));
    paintMaterial(painter, path, palette(), Material::regular);
}

}  // namespace qf
