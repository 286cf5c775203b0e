/*
 * Provides a two-part tool button for highlighting, a preview that shows a note's text, and the
 * line breaking the preview uses. The button's left part switches the mode and its right part
 * opens a menu of styles; both keep the control's own state and report through callbacks.
 * setState() brings in state from outside without calling them back. The preview breaks its note
 * into lines once, when it is built, and its size and painting both work from those lines.
 */
#include "HighlightTool.h"
#include "iconviews/IconRendering.h"

#include "model/AppIcon.h"
#include "reader/surface/ReaderAnnotationStyle.h"

#include <QAction>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QTextLayout>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace qf {

namespace {

constexpr int modeSegmentWidth = 38;
constexpr int styleSegmentWidth = 29;

QToolButton* segment(QWidget* parent, const QIcon& icon, const QString& description, const QString& toolTip,
                     int width)
{
    auto* button = new QToolButton(parent);
    button->setIcon(icon);
    button->setAccessibleName(description);
    button->setToolTip(toolTip);
    button->setFixedWidth(width);
    button->setAutoRaise(false);
    return button;
}

}  // namespace

// Lays the text out at the given width, notes each line's range, then cuts those ranges from the
// original text. If lines are left over, the last one allowed ends in an ellipsis.
QStringList limitedLines(const QString& text, const QFont& font, int width, int maxLines)
{
    const QFontMetrics metrics(font);
    QString wrapped = text;
    // Exchanges one character for one, so the layout's positions also hold in the unchanged text.
    // The layout breaks lines at the separator.
    wrapped.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(wrapped, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    std::vector<std::pair<int, int>> ranges;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width must be set before the range is read, as it decides how much text the line
        // takes.
        line.setLineWidth(width);
        ranges.emplace_back(line.textStart(), line.textLength());
    }
    layout.endLayout();
    QStringList lines;
    for (std::size_t i = 0; i < ranges.size() && int(i) < maxLines; ++i) {
        QString line = text.mid(ranges[i].first, ranges[i].second);
        // A line's range includes the break that ends it, which must not be drawn or measured.
        while (line.endsWith(u'\n') || line.endsWith(u'\r') || line.endsWith(QChar::LineSeparator))
            line.chop(1);
        // With 8 lines allowed and 11 laid out, the eighth is rebuilt from all the text from its
        // start onwards, with breaks turned into spaces, and then shortened to the width.
        if (int(i) == maxLines - 1 && ranges.size() > std::size_t(maxLines)) {
            const QString rest = text.mid(ranges[i].first).replace(u'\n', u' ');
            line = metrics.elidedText(rest, Qt::ElideRight, width);
            // Short leftover lines can fit the width once joined, and then nothing is elided. The
            // ellipsis is added by hand to show that the text was cut, and the line is measured
            // again in case it became too wide.
            if (!line.endsWith(QChar(0x2026)))
                line = metrics.elidedText(line + QStringLiteral(" \u2026"), Qt::ElideRight, width);
        }
        lines << line;
    }
    return lines;
}

HighlightToolControl::HighlightToolControl(QWidget* parent) : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Highlight"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_mode = segment(this, iconFor(AppIcon(AppIcon::highlighter).image(QStringLiteral("Highlight"))),
                     QStringLiteral("Highlight"), QStringLiteral("Highlight Mode"), modeSegmentWidth);
    m_mode->setObjectName(QStringLiteral("highlightMode"));
    m_mode->setCheckable(true);
    m_style = segment(this, iconFor(AppIcon(AppIcon::chevronDown).image(QStringLiteral("Highlight Style"))),
                      QStringLiteral("Highlight Style"), QStringLiteral("Highlight Style"), styleSegmentWidth);
    m_style->setObjectName(QStringLiteral("highlightStyle"));
    layout->addWidget(m_mode);
    layout->addWidget(m_style);
    setFixedWidth(modeSegmentWidth + styleSegmentWidth);

    // Reacts to clicked, which setChecked() doesn't emit, so setState() can update the button
    // without reporting a mode change.
    connect(m_mode, &QToolButton::clicked, this, [this](bool checked) {
        m_modeEnabled = checked;
        if (onHighlightModeChange)
            onHighlightModeChange(checked);
    });
    connect(m_style, &QToolButton::clicked, this, [this] { openStyleMenu(); });
}

HighlightToolControl::~HighlightToolControl() = default;

void HighlightToolControl::setState(ReaderAnnotationKind kind, ReaderAnnotationColor color, bool highlightModeEnabled)
{
    m_kind = kind;
    m_color = color;
    m_modeEnabled = highlightModeEnabled;
    m_mode->setChecked(highlightModeEnabled);
}

int HighlightToolControl::segmentAt(int x) const
{
    // The control is 38 + 29 = 67 wide, so x from 38 on is the style part, 1, and anything to its
    // left is the mode part, 0.
    return x >= width() - styleSegmentWidth ? 1 : 0;
}

// The caller owns the menu, which has no parent. The actions use this control as context, so they
// no longer reach it once it is destroyed.
std::unique_ptr<QMenu> HighlightToolControl::styleMenu()
{
    auto menu = std::make_unique<QMenu>(QStringLiteral("Highlight Style"));
    // Triggered, not toggled: choosing the checked style again applies it to the selection too.
    for (const auto& [choice, action] : addStyleChoices(menu.get(), m_kind, m_color, swatchIcon)) {
        const QString id = choice.id();
        connect(action, &QAction::triggered, this, [this, id] { selectStyle(id); });
    }
    return menu;
}

// Stores the style before either callback runs, then reports the change first and the application
// to the selection second. An unknown id does neither.
void HighlightToolControl::selectStyle(const QString& id)
{
    const auto choice = ReaderAnnotationStyleChoice::fromId(id);
    if (!choice)
        return;
    const auto [kind, color] = choice->applied();
    m_kind = kind;
    m_color = color;
    if (onStyleChange)
        onStyleChange(kind, color);
    if (onApplySelection)
        onApplySelection(kind, color);
}

void HighlightToolControl::openStyleMenu()
{
    m_style->setDown(false);
    // popup() returns at once, so a unique_ptr held here would destroy the open menu. Ownership
    // passes to the menu itself, which is deleted when it closes.
    QMenu* menu = styleMenu().release();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(mapToGlobal(QPoint(width() - 28, height() + 4)));
}

HighlightNotePreview::HighlightNotePreview(const QString& note, QWidget* parent) : QWidget(parent), m_note(note)
{
    QFont callout = font();
    // Scales the inherited size by 12/13 but not below 10 pixels: 13 becomes 12, and 10 would
    // round to 9 and stays 10.
    callout.setPixelSize(std::max(10, int(std::lround(QFontInfo(font()).pixelSize() * 12.0 / 13.0))));
    // Set before layoutText(), which measures with the widget's own font.
    setFont(callout);
    layoutText();
}

void HighlightNotePreview::layoutText()
{
    const QFontMetrics metrics(font());
    m_lines = limitedLines(m_note, font(), 280 - 20, 8);
    int widest = 0;
    for (const QString& line : std::as_const(m_lines))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // The text is 60 to 260 wide; with the 20 that sizeHint() adds, the preview is 80 to 280.
    m_textWidth = std::clamp(widest, 80 - 20, 280 - 20);
    updateGeometry();
}

QSize HighlightNotePreview::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Three lines with a spacing of 15 give a height of 65, 10 of it above and 10 below the text.
    return QSize(m_textWidth + 20, int(m_lines.size()) * metrics.lineSpacing() + 20);
}

void HighlightNotePreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor text = palette().color(QPalette::WindowText);
    text.setAlphaF(0.85f);
    painter.setPen(text);
    const QFontMetrics metrics(font());
    // Text is drawn from its baseline, so the first line starts one ascent below the top padding
    // of 10. The padding and line spacing must match sizeHint(), or the last line no longer fits.
    int y = 10 + metrics.ascent();
    for (const QString& line : m_lines) {
        painter.drawText(QPoint(10, y), line);
        y += metrics.lineSpacing();
    }
}

}  // namespace qf
