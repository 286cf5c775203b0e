#include "ContrastAudit.h"

#include "model/KitResources.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionMenuItem>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <vector>

namespace qf::test {

namespace {

using QuirefoldPalette::contrastRatio;

// The menu's own description of an item, as its paint event makes it.
struct MenuAccess : QMenu {
    using QMenu::initStyleOption;
};
struct MenuBarAccess : QMenuBar {
    using QMenuBar::initStyleOption;
};

QString describe(const QWidget* widget)
{
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        name += QLatin1Char('#') + widget->objectName();
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        text = label->text();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        text = button->text();
    if (!text.isEmpty())
        name += QStringLiteral(" '") + text.left(40) + QLatin1Char('\'');
    return name;
}

QPalette::ColorGroup groupOf(const QWidget* widget)
{
    return widget->isActiveWindow() ? QPalette::Active : QPalette::Inactive;
}

// Large text: 18 points (24 px), or 14 points (18.66 px) bold.
bool isLarge(const QFont& font)
{
    const double pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
    return pixels >= 24.0 || (pixels >= 18.6 && font.weight() >= QFont::Bold);
}

// Standard Qt widgets paint text with their palette's role; our own may paint anything.
bool paintsWithPalette(const QWidget* widget)
{
    // A style sheet paints with colours of its own (an accent-filled button's white text).
    if (!widget->styleSheet().isEmpty())
        return false;
    return QByteArray(widget->metaObject()->className()).startsWith('Q') || qobject_cast<const QLabel*>(widget);
}

QRect visibleArea(const QWidget* widget, const QWidget* window, const QRect& local)
{
    // A window not on screen has no visible region yet: it is grabbed whole.
    const QRect shown = (widget->isVisible() ? widget->visibleRegion().boundingRect() : widget->rect()) & local;
    if (shown.isEmpty())
        return {};
    return QRect(widget->mapTo(window, shown.topLeft()), shown.size());
}

// A painted list may paint its rows in a child (a scroll area's column), which a widget's own
// visible region leaves out: there the row is clipped by the list and the widgets around it.
QRect areaWithinAncestors(const QWidget* widget, const QWidget* window, const QRect& local)
{
    QRect shown = QRect(widget->mapTo(window, local.topLeft()), local.size());
    for (const QWidget* clip = widget; clip && clip != window; clip = clip->parentWidget())
        shown &= QRect(clip->mapTo(window, QPoint(0, 0)), clip->size());
    return shown.isEmpty() ? QRect() : shown;
}

// A field, or a label the user can select text in.
bool selectsText(const QWidget* widget)
{
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
        || qobject_cast<const QPlainTextEdit*>(widget))
        return true;
    const auto* label = qobject_cast<const QLabel*>(widget);
    return label && (label->textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard));
}

// Selects all of a widget's text, or none of it, and puts back what the user had selected and
// where a text box was scrolled. Returns false when there is no text to select.
class SelectionToggle {
public:
    explicit SelectionToggle(QWidget* widget)
        : m_widget(widget)
    {
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            m_length = edit->text().size();
            m_start = edit->selectionStart();
            m_selected = edit->selectionLength();
            m_cursor = edit->cursorPosition();
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            const bool rich = label->textFormat() == Qt::RichText
                              || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
            m_length = rich ? QTextDocumentFragment::fromHtml(label->text()).toPlainText().size() : label->text().size();
            m_start = label->selectionStart();
            m_selected = label->selectedText().size();
        } else if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) {
            m_cursor = -1;
            if (auto* rich = qobject_cast<QTextEdit*>(widget)) {
                m_length = rich->toPlainText().size();
                m_textCursor = rich->textCursor();
            } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
                m_length = plain->toPlainText().size();
                m_textCursor = plain->textCursor();
            }
            m_scroll = {area->horizontalScrollBar()->value(), area->verticalScrollBar()->value()};
        }
    }
    ~SelectionToggle() { restore(); }

    bool hasText() const { return m_length > 0; }

    void select(bool all)
    {
        if (auto* edit = qobject_cast<QLineEdit*>(m_widget)) {
            if (all)
                edit->selectAll();
            else
                edit->deselect();
        } else if (auto* label = qobject_cast<QLabel*>(m_widget)) {
            label->setSelection(0, all ? int(m_length) : 0);
        } else if (auto* rich = qobject_cast<QTextEdit*>(m_widget)) {
            QTextCursor cursor = m_textCursor;
            cursor.clearSelection();
            all ? rich->selectAll() : rich->setTextCursor(cursor);
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(m_widget)) {
            QTextCursor cursor = m_textCursor;
            cursor.clearSelection();
            all ? plain->selectAll() : plain->setTextCursor(cursor);
        }
        restoreScroll();
    }

private:
    void restore()
    {
        if (auto* edit = qobject_cast<QLineEdit*>(m_widget)) {
            if (m_start < 0)
                edit->setCursorPosition(m_cursor);
            else if (m_cursor == m_start)
                edit->setSelection(m_start + m_selected, -m_selected);
            else
                edit->setSelection(m_start, m_selected);
        } else if (auto* label = qobject_cast<QLabel*>(m_widget)) {
            label->setSelection(std::max(0, m_start), m_start < 0 ? 0 : m_selected);
        } else if (auto* rich = qobject_cast<QTextEdit*>(m_widget)) {
            rich->setTextCursor(m_textCursor);
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(m_widget)) {
            plain->setTextCursor(m_textCursor);
        }
        restoreScroll();
    }

    void restoreScroll()
    {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(m_widget)) {
            area->horizontalScrollBar()->setValue(m_scroll.x());
            area->verticalScrollBar()->setValue(m_scroll.y());
        }
    }

    QWidget* m_widget;
    qsizetype m_length = 0;
    int m_start = -1;
    int m_selected = 0;
    int m_cursor = 0;
    QTextCursor m_textCursor;
    QPoint m_scroll;
};

// The items a painted list hands to assistive technology (item views are read by their model,
// with their rows' other contents, and are skipped).
void forEachPaintedItem(QWidget* widget, const std::function<void(QAccessibleInterface*)>& visit)
{
    if (qobject_cast<QAbstractItemView*>(widget))
        return;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    if (!face || face->object() != widget)
        return;
    const int children = std::min(face->childCount(), 2000);
    // Children that are widgets of their own are walked as widgets.
    for (int i = 0; i < children; ++i)
        if (QAccessibleInterface* child = face->child(i); child && !child->object())
            visit(child);
}

// A shade of one of the fallback covers' colours: the hue and saturation of the named colour
// (which a darker shade of it keeps), in either appearance.
bool isTileShade(QRgb pixel)
{
    using QuirefoldPalette::Appearance;
    using QuirefoldPalette::SystemColor;
    struct Tone {
        float hue;
        float saturation;
    };
    static const std::vector<Tone> tones = [] {
        std::vector<Tone> found;
        for (SystemColor name : {SystemColor::indigo, SystemColor::teal, SystemColor::brown, SystemColor::purple, SystemColor::blue})
            for (Appearance look : {Appearance::light, Appearance::dark}) {
                const QColor named = QuirefoldPalette::systemColor(name).resolved(look);
                found.push_back({named.hsvHueF() * 360, named.hsvSaturationF()});
            }
        return found;
    }();
    const QColor color = QColor::fromRgb(pixel);
    // Below a quarter of full brightness, a step of one in a channel moves the hue too far.
    if (color.valueF() < 0.25f)
        return false;
    const float hue = color.hsvHueF() * 360;
    const float saturation = color.hsvSaturationF();
    return std::any_of(tones.begin(), tones.end(), [&](const Tone& tone) {
        return std::abs(hue - tone.hue) < 3.0f && std::abs(saturation - tone.saturation) < 0.04f;
    });
}

}  // namespace

QColor ContrastAudit::dominantColor(const QImage& image, const QRect& area, const QRect& except)
{
    const QRect inside = area & image.rect();
    QHash<QRgb, int> counts;
    QRgb best = 0;
    int bestCount = -1;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (except.contains(x, y))
                continue;
            const QRgb pixel = image.pixel(x, y) | 0xff000000u;
            const int count = ++counts[pixel];
            if (count > bestCount) {
                bestCount = count;
                best = pixel;
            }
        }
    return QColor::fromRgb(best);
}

QColor ContrastAudit::strongestInk(const QImage& image, const QRect& area, const QColor& background, bool* found)
{
    const QRect inside = area & image.rect();
    QColor ink = background;
    double strongest = 1.0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor pixel = QColor::fromRgb(image.pixel(x, y) | 0xff000000u);
            const double ratio = contrastRatio(pixel, background);
            if (ratio > strongest) {
                strongest = ratio;
                ink = pixel;
            }
        }
    if (found)
        *found = strongest > 1.2;
    return ink;
}

void ContrastAudit::checkText(const QString& where, const QColor& ink, const QColor& background, const QFont& font)
{
    ++m_texts;
    const double ratio = contrastRatio(QuirefoldPalette::composited(ink, background), background);
    const double required = isLarge(font) ? largeTextRatio : textRatio;
    if (ratio + 0.005 < required)
        m_findings.push_back({where, QStringLiteral("text"), ratio, required});
}

void ContrastAudit::checkInk(const QString& where, const QImage& image, const QRect& area, double required,
                             const char* what)
{
    if (area.isEmpty())
        return;
    const QColor background = dominantColor(image, area);
    bool found = false;
    const QColor ink = strongestInk(image, area, background, &found);
    if (!found) {
        // Nothing drawn stands out at all: as invisible as it gets.
        m_findings.push_back({where, QString::fromLatin1(what), contrastRatio(ink, background), required});
        return;
    }
    ++(QByteArray(what) == "icon" ? m_icons : m_texts);
    const double ratio = contrastRatio(ink, background);
    if (ratio + 0.005 < required)
        m_findings.push_back({where, QString::fromLatin1(what), ratio, required});
}

void ContrastAudit::checkChosenState(const QString& where, QAbstractButton* button, const QImage& shot, QWidget* window)
{
    // A check box or radio button shows its state in its box; a push or tool button that is one
    // of several choices shows it in its whole face.
    if (!button->isCheckable() || !button->isChecked() || qobject_cast<QCheckBox*>(button)
        || qobject_cast<QRadioButton*>(button))
        return;
    QList<QAbstractButton*> choices;
    if (button->group() && button->group()->exclusive())
        choices = button->group()->buttons();
    else if (button->autoExclusive() && button->parentWidget())
        choices = button->parentWidget()->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly);
    const auto face = [&](QAbstractButton* choice) {
        return dominantColor(shot, visibleArea(choice, window, choice->rect().adjusted(3, 3, -3, -3)));
    };
    double weakest = 0;
    for (QAbstractButton* other : choices) {
        if (other == button || other->isChecked() || !other->isVisibleTo(window) || !other->isEnabled())
            continue;
        const double ratio = contrastRatio(face(button), face(other));
        weakest = weakest == 0 ? ratio : std::min(weakest, ratio);
    }
    if (weakest == 0)
        return;
    ++m_states;
    if (weakest + 0.005 < stateRatio)
        m_findings.push_back({where, QStringLiteral("chosen state"), weakest, stateRatio});
}

void ContrastAudit::checkIndicatorOutline(const QString& where, QAbstractButton* button, const QImage& shot,
                                          QWidget* window)
{
    const bool radio = qobject_cast<QRadioButton*>(button) != nullptr;
    QStyleOptionButton option;
    option.initFrom(button);
    const QRect indicator = button->style()->subElementRect(
        radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, button);
    if (indicator.width() < 6 || indicator.height() < 6)
        return;
    // What lies around the box: a ring of three pixels outside it.
    const QRect outside = visibleArea(button, window, indicator.adjusted(-3, -3, 3, 3));
    const QRect box = visibleArea(button, window, indicator);
    if (outside.isEmpty() || box.isEmpty())
        return;
    const QColor around = dominantColor(shot, outside, box);
    // The outline: the strongest pixel of the box's edge, two pixels deep.
    const QRect core = box.adjusted(2, 2, -2, -2);
    double strongest = 1.0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (!core.contains(x, y) && shot.rect().contains(x, y))
                strongest = std::max(strongest, contrastRatio(QColor::fromRgb(shot.pixel(x, y)), around));
    ++m_outlines;
    if (strongest + 0.005 < outlineRatio)
        m_findings.push_back({where + (button->isChecked() ? QStringLiteral(" (ticked)") : QStringLiteral(" (unticked)")),
                              QStringLiteral("outline"), strongest, outlineRatio});
}

void ContrastAudit::checkSelectedRows(const QString& where, QWidget* widget, const QImage& shot, QWidget* window)
{
    // Item views are read by their model (their rows, selected or not, with their other
    // contents); painted lists by the items they hand to assistive technology.
    forEachPaintedItem(widget, [&](QAccessibleInterface* child) {
        if (!child->state().selected)
            return;
        const QRect global = child->rect();
        // Inside the row's rounded corners, where only its fill and what is drawn on it show, and
        // past a picture that may lead the row: beside a wide row (a book's cover, as wide as the
        // row is high), above a tall one (a page with its number under it), where the last line
        // of text is all that follows it.
        QRect local = QRect(widget->mapFromGlobal(global.topLeft()), global.size()).adjusted(5, 5, -5, -5);
        if (global.width() >= global.height())
            local.setLeft(local.left() - 5 + global.height());
        else
            local.setTop(local.bottom() - widget->fontMetrics().height() - 2);
        const QRect area = areaWithinAncestors(widget, window, local);
        checkSelectedRow(where + QStringLiteral("/selected '") + child->text(QAccessible::Name).left(30) + QLatin1Char('\''),
                         shot, area);
    });
}

void ContrastAudit::checkSelectedRow(const QString& where, const QImage& shot, const QRect& area)
{
    if (area.width() < 8 || area.height() < 8)
        return;
    const QColor fill = dominantColor(shot, area);
    bool found = false;
    const QColor ink = strongestInk(shot, area, fill, &found);
    ++m_selectedRows;
    const double ratio = found ? contrastRatio(ink, fill) : 1.0;
    if (ratio + 0.005 < textRatio) {
        m_findings.push_back({where + QStringLiteral(" (%1 on %2)").arg(ink.name(), fill.name()),
                              QStringLiteral("selected row"), ratio, textRatio});
        return;
    }
    // The fainter lines beside the title (a book's pages, its progress) read on the fill too.
    QColor faint;
    const double weakest = weakestMark(shot, area, fill, &faint);
    if (weakest + 0.005 < textRatio)
        m_findings.push_back({where + QStringLiteral(" (%1 on %2)").arg(faint.name(), fill.name()),
                              QStringLiteral("secondary text on a selected row"), weakest, textRatio});
}

double ContrastAudit::weakestMark(const QImage& image, const QRect& area, const QColor& fill, QColor* ink)
{
    // Shapes of pixels that stand out from the fill, joined into lines where they share most of
    // their height: a line's ink is its strongest pixel (a letter of slanted strokes, or a small
    // one, covers no pixel whole, while its line's ink is the colour it was drawn in). Shapes
    // taller than a line of text (a progress bar) are no text; a line of a dot alone neither, nor
    // a faint track (a coverage bar's, 1.5:1) that stands out less than 2:1.
    constexpr double standsOut = 2.0;
    constexpr int smallestWord = 6;
    constexpr int tallestWord = 24;
    struct Shape {
        QRect box;
        int pixels = 0;
        double strongest = 1.0;
        QColor ink;
    };
    const QRect inside = area & image.rect();
    const int width = inside.width();
    std::vector<char> seen(std::size_t(std::max(0, width)) * std::size_t(std::max(0, inside.height())), 0);
    const auto at = [&](int x, int y) { return QColor::fromRgb(image.pixel(x, y) | 0xff000000u); };
    const auto cell = [&](int x, int y) {
        return std::size_t(y - inside.top()) * std::size_t(width) + std::size_t(x - inside.left());
    };
    std::vector<Shape> shapes;
    std::vector<QPoint> stack;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (seen[cell(x, y)] || contrastRatio(at(x, y), fill) < standsOut)
                continue;
            seen[cell(x, y)] = 1;
            stack.assign(1, QPoint(x, y));
            Shape shape;
            shape.box = QRect(x, y, 1, 1);
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                ++shape.pixels;
                shape.box |= QRect(p, QSize(1, 1));
                const QColor pixel = at(p.x(), p.y());
                if (const double ratio = contrastRatio(pixel, fill); ratio > shape.strongest) {
                    shape.strongest = ratio;
                    shape.ink = pixel;
                }
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const QPoint next(p.x() + dx, p.y() + dy);
                        if (!inside.contains(next) || seen[cell(next.x(), next.y())]
                            || contrastRatio(at(next.x(), next.y()), fill) < standsOut)
                            continue;
                        seen[cell(next.x(), next.y())] = 1;
                        stack.push_back(next);
                    }
            }
            if (shape.box.height() <= tallestWord)
                shapes.push_back(shape);
        }
    // Lines: shapes that share most of their height, joined until nothing more joins.
    for (bool joined = true; joined;) {
        joined = false;
        for (std::size_t i = 0; i < shapes.size() && !joined; ++i)
            for (std::size_t j = i + 1; j < shapes.size() && !joined; ++j) {
                const QRect& a = shapes[i].box;
                const QRect& b = shapes[j].box;
                const int overlap = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top()) + 1;
                if (overlap * 2 < std::min(a.height(), b.height()))
                    continue;
                Shape& word = shapes[i];
                word.box |= b;
                word.pixels += shapes[j].pixels;
                if (shapes[j].strongest > word.strongest) {
                    word.strongest = shapes[j].strongest;
                    word.ink = shapes[j].ink;
                }
                shapes.erase(shapes.begin() + std::ptrdiff_t(j));
                joined = true;
            }
    }
    double weakest = 21.0;
    for (const Shape& word : shapes) {
        if (word.pixels < smallestWord || word.box.height() < 4)
            continue;
        if (word.strongest < weakest) {
            weakest = word.strongest;
            if (ink)
                *ink = word.ink;
        }
    }
    return weakest;
}

void ContrastAudit::checkPalette(const QString& where, const QWidget* widget, const QWidget* window)
{
    using QuirefoldPalette::appearanceOf;
    // A style sheet's background becomes the palette's window colour: its look is its own.
    if (!widget->styleSheet().isEmpty())
        return;
    if (appearanceOf(widget->palette()) != appearanceOf(window->palette()))
        m_findings.push_back({where, QStringLiteral("palette"), 0, 0});
}

void ContrastAudit::auditWindow(QWidget* window, const QString& label)
{
    const QString root = label.isEmpty() ? describe(window) : label;
    const QImage shot = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget->isWindow() || !widget->isVisibleTo(window))
            continue;
        // Skip what lies inside another window (a menu or sheet owned by this one).
        if (widget->window() != window)
            continue;
        auditWidget(widget, shot, window, root + QLatin1Char('/') + describe(widget));
    }
}

void ContrastAudit::auditWidget(QWidget* widget, const QImage& shot, QWidget* window, const QString& path)
{
    checkPalette(path, widget, window);
    const QRect whole = visibleArea(widget, window, widget->rect());
    // A disabled control owes no contrast, only a look of its own (checked apart).
    if (!widget->isEnabled())
        return;
    // Before the widget's own visible region counts: a list whose rows lie in a child (an item
    // view's viewport covering it whole) has none.
    if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
        checkItemViewRows(path, view, shot, window);
        return;
    }
    if (!qobject_cast<QLabel*>(widget)) {
        checkSelectedRows(path, widget, shot, window);
        checkFallbackTiles(path, widget, shot, window);
    }
    if (whole.isEmpty())
        return;
    const QPalette palette = widget->palette();
    const QPalette::ColorGroup group = groupOf(widget);
    if (selectsText(widget))
        checkTextSelection(path, widget);

    if (auto* labelWidget = qobject_cast<QLabel*>(widget)) {
        const QRect area = visibleArea(widget, window, widget->contentsRect());
        if (area.isEmpty())
            return;
        if (!labelWidget->text().isEmpty()) {
            if (labelWidget->textFormat() == Qt::RichText || (labelWidget->textFormat() == Qt::AutoText && Qt::mightBeRichText(labelWidget->text())))
                checkInk(path, shot, area, isLarge(widget->font()) ? largeTextRatio : textRatio, "text");
            else
                checkText(path, palette.color(group, widget->foregroundRole()), dominantColor(shot, area), widget->font());
        } else if (!labelWidget->pixmap().isNull()) {
            checkInk(path, shot, area, iconRatio, "icon");
        }
        return;
    }

    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        checkChosenState(path, button, shot, window);
        if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button))
            checkIndicatorOutline(path, button, shot, window);
        if (!paintsWithPalette(widget)) {
            if (!button->text().isEmpty() && !widget->styleSheet().isEmpty()) {
                // The face where the title sits: the window in the rounded corners would stand
                // out from a light face more than the title does.
                const QSize title(button->fontMetrics().horizontalAdvance(button->text()) + 4,
                                  button->fontMetrics().height());
                const QRect zone(widget->rect().center() - QPoint(title.width() / 2, title.height() / 2), title);
                checkInk(path, shot, visibleArea(widget, window, zone & widget->rect().adjusted(3, 3, -3, -3)),
                         isLarge(widget->font()) ? largeTextRatio : textRatio, "text");
            } else if (!button->text().isEmpty())
                checkInk(path, shot, whole, isLarge(widget->font()) ? largeTextRatio : textRatio, "text");
            else if (!button->icon().isNull())
                checkInk(path, shot, whole, iconRatio, "icon");
            return;
        }
        const bool boxed = qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget);
        const QRect contents = visibleArea(widget, window, widget->rect().adjusted(3, 3, -3, -3));
        const int textWidth = button->text().isEmpty() ? 0 : button->fontMetrics().horizontalAdvance(button->text());
        if (!button->text().isEmpty()) {
            const QColor ink = palette.color(group, boxed ? QPalette::WindowText : QPalette::ButtonText);
            // The face behind the text: the middle of the button, where the text sits.
            QRect face = contents;
            if (boxed)
                face.setLeft(contents.right() - textWidth);
            checkText(path, ink, dominantColor(shot, face), widget->font());
        }
        if (!button->icon().isNull() && !boxed) {
            const QSize icon = button->iconSize();
            QRect iconArea;
            if (qobject_cast<QPushButton*>(widget) || button->text().isEmpty()
                || (qobject_cast<QToolButton*>(widget)
                    && static_cast<QToolButton*>(widget)->toolButtonStyle() == Qt::ToolButtonIconOnly)) {
                const int total = icon.width() + (textWidth > 0 && qobject_cast<QPushButton*>(widget) ? 4 + textWidth : 0);
                const QPoint centre = widget->rect().center();
                iconArea = QRect(centre.x() - total / 2, centre.y() - icon.height() / 2, icon.width(), icon.height());
            }
            if (!iconArea.isEmpty())
                checkInk(path + QStringLiteral(" (icon)"), shot, visibleArea(widget, window, iconArea), iconRatio, "icon");
        }
        return;
    }

    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        if (!edit->text().isEmpty() && edit->echoMode() == QLineEdit::Normal)
            checkText(path, palette.color(group, QPalette::Text), dominantColor(shot, whole), widget->font());
        checkPlaceholder(path, widget, window);
        return;
    }
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        if (!combo->currentText().isEmpty() && !combo->isEditable())
            checkText(path, palette.color(group, QPalette::ButtonText), dominantColor(shot, whole), widget->font());
        checkComboPopUp(path, combo);
        return;
    }
    if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
        if (!plain->toPlainText().isEmpty())
            checkText(path, palette.color(group, QPalette::Text),
                      dominantColor(shot, visibleArea(plain->viewport(), window, plain->viewport()->rect())), widget->font());
        checkPlaceholder(path, widget, window);
        return;
    }
    if (auto* rich = qobject_cast<QTextEdit*>(widget)) {
        if (!rich->toPlainText().isEmpty())
            checkInk(path, shot, visibleArea(rich->viewport(), window, rich->viewport()->rect()), textRatio, "text");
        checkPlaceholder(path, widget, window);
        return;
    }
}

void ContrastAudit::checkFallbackTiles(const QString& where, QWidget* widget, const QImage& shot, QWidget* window)
{
    forEachPaintedItem(widget, [&](QAccessibleInterface* child) {
        if (child->state().disabled)
            return;
        const QRect global = child->rect();
        const QRect area = areaWithinAncestors(widget, window, QRect(widget->mapFromGlobal(global.topLeft()), global.size()));
        if (area.isEmpty())
            return;
        // The tile: a shade of a tile colour filling an area of a cover's shape, whole (taller
        // than wide; a selected row's fill may be such a shade too, and a tile scrolled half out
        // of view hides its title).
        QHash<QRgb, int> counts;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (const QRgb pixel = shot.pixel(x, y) | 0xff000000u; isTileShade(pixel))
                    ++counts[pixel];
        QRgb fillPixel = 0;
        QRect tile;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (it.value() < 400)
                continue;
            QRect box;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    if ((shot.pixel(x, y) | 0xff000000u) == it.key())
                        box |= QRect(x, y, 1, 1);
            if (box.height() > box.width() * 6 / 5 && box.width() * box.height() > tile.width() * tile.height()) {
                tile = box;
                fillPixel = it.key();
            }
        }
        if (tile.isEmpty())
            return;
        // Inside its rounded corners and its outline, where only the fill and the title show.
        tile.adjust(3, 16, -3, -16);
        if (tile.width() < 8 || tile.height() < 8)
            return;
        const QColor fill = QColor::fromRgb(fillPixel);
        QColor ink;
        double ratio = weakestMark(shot, tile, fill, &ink);
        if (ratio >= 21.0) {
            // Nothing stands out 2:1: the title's strongest pixel, however faint.
            bool found = false;
            ink = strongestInk(shot, tile, fill, &found);
            ratio = contrastRatio(ink, fill);
        }
        ++m_tiles;
        if (ratio + 0.005 < textRatio)
            m_findings.push_back({where + QStringLiteral("/fallback cover '") + child->text(QAccessible::Name).left(30)
                                      + QStringLiteral("' (%1 on %2)").arg(ink.name(), fill.name()),
                                  QStringLiteral("text"), ratio, textRatio});
    });
}

void ContrastAudit::checkPlaceholder(const QString& where, QWidget* field, QWidget* window)
{
    QString placeholder;
    std::function<void(const QString&)> setPlaceholder;
    if (auto* edit = qobject_cast<QLineEdit*>(field)) {
        if (!edit->text().isEmpty())
            return;
        placeholder = edit->placeholderText();
        setPlaceholder = [edit](const QString& text) { edit->setPlaceholderText(text); };
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) {
        if (!plain->toPlainText().isEmpty())
            return;
        placeholder = plain->placeholderText();
        setPlaceholder = [plain](const QString& text) { plain->setPlaceholderText(text); };
    } else if (auto* rich = qobject_cast<QTextEdit*>(field)) {
        if (!rich->toPlainText().isEmpty())
            return;
        placeholder = rich->placeholderText();
        setPlaceholder = [rich](const QString& text) { rich->setPlaceholderText(text); };
    }
    const QRect area = visibleArea(field, window, field->rect());
    if (placeholder.isEmpty() || area.isEmpty())
        return;
    // Both grabs in a row, with no events between: a caret keeps its phase.
    const QImage shown = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    setPlaceholder(QString());
    const QImage bare = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    setPlaceholder(placeholder);
    double strongest = 1.0;
    QColor ink;
    QColor behind;
    for (int y = 0; y < std::min(shown.height(), bare.height()); ++y)
        for (int x = 0; x < std::min(shown.width(), bare.width()); ++x)
            if (shown.pixel(x, y) != bare.pixel(x, y))
                if (const double ratio = contrastRatio(QColor::fromRgb(shown.pixel(x, y)), QColor::fromRgb(bare.pixel(x, y)));
                    ratio > strongest) {
                    strongest = ratio;
                    ink = QColor::fromRgb(shown.pixel(x, y));
                    behind = QColor::fromRgb(bare.pixel(x, y));
                }
    ++m_placeholders;
    if (strongest + 0.005 < textRatio)
        m_findings.push_back({where + QStringLiteral(" (placeholder '%1', %2 on %3)").arg(placeholder, ink.name(), behind.name()),
                              QStringLiteral("text"), strongest, textRatio});
}

void ContrastAudit::checkTextSelection(const QString& where, QWidget* widget)
{
    const QString selected = where + QStringLiteral(" (selected text)");
    // The pair, also in a field that holds no text yet. A text box draws its selection in the
    // active colours while it has the keyboard and in the inactive ones otherwise.
    const QPalette palette = widget->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        const QColor fill = palette.color(group, QPalette::Highlight);
        const double ratio = contrastRatio(QuirefoldPalette::composited(palette.color(group, QPalette::HighlightedText), fill), fill);
        if (ratio + 0.005 < textRatio)
            m_findings.push_back({selected + (group == QPalette::Active ? QStringLiteral(" (active)") : QStringLiteral(" (inactive)")),
                                  QStringLiteral("text"), ratio, textRatio});
    }
    // The pixels: the widget drawn with none and with all of its text selected. The selection
    // is what changed; its fill is the colour most of the changed pixels took, its ink the
    // strongest of the changed pixels that were the text's ink before (a caret that blinked in
    // between is neither).
    SelectionToggle toggle(widget);
    if (!toggle.hasText())
        return;
    // On the colour behind it: a label paints no background of its own.
    const auto drawn = [widget] {
        QImage image(widget->size(), QImage::Format_RGB32);
        image.fill(widget->palette().color(widget->backgroundRole()));
        widget->render(&image);
        return image;
    };
    toggle.select(false);
    const QImage plain = drawn();
    toggle.select(true);
    const QImage chosen = drawn();
    QHash<QRgb, int> counts;
    QRgb fillPixel = 0;
    int fillCount = 0;
    for (int y = 0; y < chosen.height(); ++y)
        for (int x = 0; x < chosen.width(); ++x) {
            const QRgb pixel = chosen.pixel(x, y);
            if (pixel == plain.pixel(x, y))
                continue;
            if (const int count = ++counts[pixel]; count > fillCount) {
                fillCount = count;
                fillPixel = pixel;
            }
        }
    // A field may show its selection only while it holds the keyboard (a path shown cut in the
    // middle otherwise): its colours were read above.
    if (fillCount == 0)
        return;
    ++m_selectedTexts;
    const QColor fill = QColor::fromRgb(fillPixel);
    const QColor paper = dominantColor(plain, plain.rect());
    double strongest = 1.0;
    QColor ink = fill;
    for (int y = 0; y < chosen.height(); ++y)
        for (int x = 0; x < chosen.width(); ++x)
            if (chosen.pixel(x, y) != plain.pixel(x, y) && contrastRatio(QColor::fromRgb(plain.pixel(x, y)), paper) >= 2.0)
                if (const double ratio = contrastRatio(QColor::fromRgb(chosen.pixel(x, y)), fill); ratio > strongest) {
                    strongest = ratio;
                    ink = QColor::fromRgb(chosen.pixel(x, y));
                }
    if (strongest + 0.005 < textRatio)
        m_findings.push_back({selected + QStringLiteral(" (%1 on %2)").arg(ink.name(), fill.name()), QStringLiteral("text"),
                              strongest, textRatio});
}

void ContrastAudit::checkItemViewRows(const QString& path, QAbstractItemView* view, const QImage& shot, QWidget* window)
{
    QAbstractItemModel* model = view->model();
    if (!model)
        return;
    QWidget* viewport = view->viewport();
    const int rows = std::min(model->rowCount(view->rootIndex()), 400);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = model->index(row, 0, view->rootIndex());
        const QRect cell = view->visualRect(index) & viewport->rect();
        if (cell.height() < 4 || cell.width() < 4)
            continue;
        const QString text = index.data(Qt::DisplayRole).toString();
        const QString where = path + QStringLiteral("/row ") + QString::number(row)
                              + (text.isEmpty() ? QString() : QStringLiteral(" '") + text.left(30) + QLatin1Char('\''));
        QRect textZone = cell;
        if (index.data(Qt::DecorationRole).isValid()) {
            const QRect iconZone(cell.left(), cell.top(), std::min(cell.width(), view->iconSize().width() + 8),
                                 cell.height());
            checkInk(where + QStringLiteral(" (icon)"), shot, visibleArea(viewport, window, iconZone), iconRatio,
                     "icon");
            textZone.setLeft(iconZone.right() + 1);
        }
        if (view->selectionModel() && view->selectionModel()->isSelected(index))
            checkSelectedRow(where, shot, visibleArea(viewport, window, textZone));
        else
            checkInk(where, shot, visibleArea(viewport, window, textZone), textRatio, "text");
    }
}

void ContrastAudit::auditMenu(QMenu* menu, const QWidget* owner, const QString& label)
{
    const QString root = (label.isEmpty() ? QStringLiteral("menu") : label) + QLatin1Char(' ')
                         + (menu->title().isEmpty() ? QString() : QLatin1Char('\'') + menu->title() + QLatin1Char('\''));
    checkPalette(root, menu, owner->window());
    menu->ensurePolished();
    menu->resize(menu->sizeHint());
    const QImage shot = menu->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const auto initStyleOption = &MenuAccess::initStyleOption;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || !action->isVisible() || !action->isEnabled())
            continue;
        const QRect row = menu->actionGeometry(action);
        if (row.isEmpty())
            continue;
        const QString where = root + QStringLiteral("/'") + action->text() + QLatin1Char('\'');
        const QColor background = dominantColor(shot, row);
        QStyleOptionMenuItem option;
        (menu->*initStyleOption)(&option, action);
        option.rect = QRect(QPoint(0, 0), row.size());
        option.state &= ~QStyle::State_Selected;
        // The title alone, then the icon alone, each on the row's own background.
        const auto paintItem = [&](bool text) {
            QImage image(row.size(), QImage::Format_RGB32);
            image.fill(background);
            QStyleOptionMenuItem part = option;
            part.checkType = QStyleOptionMenuItem::NotCheckable;
            part.checked = false;
            if (text)
                part.icon = QIcon();
            else
                part.text.clear();
            QPainter painter(&image);
            menu->style()->drawControl(QStyle::CE_MenuItem, &part, &painter, menu);
            return image;
        };
        const double required = isLarge(option.font) ? largeTextRatio : textRatio;
        checkInk(where, paintItem(true), QRect(QPoint(0, 0), row.size()), required, "text");
        if (!option.icon.isNull())
            checkInk(where + QStringLiteral(" (icon)"), paintItem(false), QRect(QPoint(0, 0), row.size()), iconRatio,
                     "icon");
        // The row as it shows under the pointer or the arrow keys: its fill and all drawn on it.
        QImage current(row.size(), QImage::Format_RGB32);
        current.fill(background);
        QStyleOptionMenuItem selected = option;
        selected.state |= QStyle::State_Selected;
        {
            QPainter painter(&current);
            menu->style()->drawControl(QStyle::CE_MenuItem, &selected, &painter, menu);
        }
        checkSelectedRow(where + QStringLiteral(" (current)"), current, current.rect());
        // Its icon alone on the fill: a dark icon on a line with white text passes as that line.
        if (!option.icon.isNull()) {
            QImage icon(row.size(), QImage::Format_RGB32);
            icon.fill(background);
            QStyleOptionMenuItem alone = selected;
            alone.text.clear();
            alone.checkType = QStyleOptionMenuItem::NotCheckable;
            alone.checked = false;
            alone.menuItemType = QStyleOptionMenuItem::Normal;
            {
                QPainter painter(&icon);
                menu->style()->drawControl(QStyle::CE_MenuItem, &alone, &painter, menu);
            }
            ++m_currentRowIcons;
            checkInk(where + QStringLiteral(" (current, icon)"), icon, icon.rect(), iconRatio, "icon");
        }
        if (QMenu* sub = action->menu())
            auditMenu(sub, owner, root);
    }
}

void ContrastAudit::auditMenuBar(QMenuBar* bar, const QString& label)
{
    const QString root = label.isEmpty() ? QStringLiteral("menu bar") : label;
    checkPalette(root, bar, bar->window());
    const auto initStyleOption = &MenuBarAccess::initStyleOption;
    for (QAction* action : bar->actions()) {
        if (action->isSeparator() || !action->isVisible() || !action->isEnabled())
            continue;
        const QRect title = bar->actionGeometry(action);
        if (title.isEmpty())
            continue;
        const QString where = root + QStringLiteral("/'") + action->text() + QLatin1Char('\'');
        // The title as it shows while its menu is open.
        QStyleOptionMenuItem option;
        (bar->*initStyleOption)(&option, action);
        option.rect = QRect(QPoint(0, 0), title.size());
        option.state |= QStyle::State_Selected | QStyle::State_Sunken;
        QImage open(title.size(), QImage::Format_RGB32);
        open.fill(bar->palette().color(QPalette::Window));
        {
            QPainter painter(&open);
            bar->style()->drawControl(QStyle::CE_MenuBarItem, &option, &painter, bar);
        }
        checkSelectedRow(where + QStringLiteral(" (open)"), open, open.rect());
        if (QMenu* menu = action->menu())
            auditMenu(menu, bar, root);
    }
}

void ContrastAudit::checkComboPopUp(const QString& where, QComboBox* combo)
{
    if (combo->count() == 0)
        return;
    // Opened as a click opens it (not run modally); its current row is selected.
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    QWidget* popUp = view->window();
    if (popUp && popUp->isVisible()) {
        const QImage shot = popUp->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const int before = m_selectedRows;
        // Its rows are menu rows: a check mark's column, then an icon's (a colour's swatch,
        // which is no text), then the text.
        QWidget* viewport = view->viewport();
        QAbstractItemModel* model = view->model();
        const int rows = model ? std::min(model->rowCount(view->rootIndex()), 200) : 0;
        for (int row = 0; row < rows; ++row) {
            const QModelIndex index = model->index(row, combo->modelColumn(), view->rootIndex());
            const QRect cell = view->visualRect(index) & viewport->rect();
            if (cell.height() < 8 || cell.width() < 8)
                continue;
            QRect zone = cell.adjusted(2, 1, -2, -1);
            if (index.data(Qt::DecorationRole).isValid())
                zone.setLeft(cell.left() + combo->iconSize().width() + 28);
            const QRect area = visibleArea(viewport, popUp, zone);
            const QString rowName = where + QStringLiteral("/pop-up/'") + index.data(Qt::DisplayRole).toString() + QLatin1Char('\'');
            if (view->selectionModel() && view->selectionModel()->isSelected(index))
                checkSelectedRow(rowName + QStringLiteral(" (current)"), shot, area);
            else
                checkInk(rowName, shot, area, textRatio, "text");
        }
        if (combo->currentIndex() >= 0 && m_selectedRows == before)
            m_findings.push_back({where + QStringLiteral("/pop-up"), QStringLiteral("no current row shown"), 0, textRatio});
        ++m_popUps;
    } else {
        m_findings.push_back({where, QStringLiteral("pop-up did not open"), 0, textRatio});
    }
    combo->hidePopup();
}

std::string ContrastAudit::report() const
{
    std::ostringstream out;
    for (const Finding& finding : m_findings) {
        out << finding.where.toStdString() << ": " << finding.what.toStdString();
        if (finding.what != QLatin1String("palette"))
            out << " contrast " << finding.ratio << " < " << finding.required;
        else
            out << " is not the window's light or dark";
        out << '\n';
    }
    return out.str();
}

}  // namespace qf::test
