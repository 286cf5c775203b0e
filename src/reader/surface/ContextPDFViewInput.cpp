// The reading canvas's input: keys, mouse and wheel, the hover with its note preview, and the
// window's events and focus.

#include "ContextPDFView.h"
#include "ContextPDFViewShared.h"

#include "HighlightTool.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace qf {

using readingcanvas::scrollStep;
using readingcanvas::trimmed;

// --- Input -------------------------------------------------------------------------------

void ContextPDFView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    // Shift and the keypad flag are left out of the mask, so Shift+Space and the keypad's arrows
    // still count as unmodified.
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool paged = m_mode != ReaderDisplayMode::continuousScroll;
    // Only keys that turn or jump to pages are taken here. Up and Down drop through to the
    // scrolling below, so a page taller than the viewport can still be scrolled in paged modes.
    if (paged && mods == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Right:
        case Qt::Key_PageDown:
            goToNextPage();
            return;
        case Qt::Key_Left:
        case Qt::Key_PageUp:
            goToPreviousPage();
            return;
        case Qt::Key_Space:
            if (event->modifiers() & Qt::ShiftModifier)
                goToPreviousPage();
            else
                goToNextPage();
            return;
        case Qt::Key_Home:
            goToPage(0);
            return;
        case Qt::Key_End:
            goToPage(pageCount() - 1);
            return;
        default:
            break;
        }
    }
    if (mods == Qt::NoModifier) {
        QScrollBar* v = verticalScrollBar();
        QScrollBar* h = horizontalScrollBar();
        // A page step leaves one scrollStep of the old view visible as overlap. With a step of 40,
        // a viewport 600 high would move by 560; in a very low viewport the step stays at least
        // scrollStep, so the key still moves forward.
        const int page = std::max(scrollStep, viewport()->height() - scrollStep);
        switch (event->key()) {
        case Qt::Key_Down:
            v->setValue(v->value() + scrollStep);
            return;
        case Qt::Key_Up:
            v->setValue(v->value() - scrollStep);
            return;
        case Qt::Key_Right:
            h->setValue(h->value() + scrollStep);
            return;
        case Qt::Key_Left:
            h->setValue(h->value() - scrollStep);
            return;
        case Qt::Key_PageDown:
            v->setValue(v->value() + page);
            return;
        case Qt::Key_PageUp:
            v->setValue(v->value() - page);
            return;
        case Qt::Key_Space:
            v->setValue(v->value() + ((event->modifiers() & Qt::ShiftModifier) ? -page : page));
            return;
        case Qt::Key_Home:
            v->setValue(0);
            return;
        case Qt::Key_End:
            v->setValue(v->maximum());
            return;
        default:
            break;
        }
    }
    // Whatever was not handled, including other keys held with Ctrl, Alt or Meta, goes to the base
    // class.
    QAbstractScrollArea::keyPressEvent(event);
}

void ContextPDFView::mousePressEvent(QMouseEvent* event)
{
    closeNotePreview();
    if (event->button() != Qt::LeftButton || !m_document) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    if (const auto hit = pagePointAt(pos, true); hit && annotationRecordAt(hit->first, hit->second)) {
        // A click on one of our annotations selects nothing; editing is in the context menu.
        m_suppressesNativeAnnotationEditor = true;
        // The early return leaves m_selecting and the pressed link untouched; the flag set above
        // tells the coming release that there is nothing to finish.
        clearSelection();
        return;
    }
    m_pressPos = pos;
    // The link is only remembered here. The release opens it, unless the pointer has by then moved
    // far enough to count as a drag.
    m_pressedLink = linkAt(pos);
    const auto caret = caretAt(pos);
    // With Shift the old anchor stays and only the far end moves, which extends the selection.
    // Without an anchor, Shift acts like a plain press.
    if ((event->modifiers() & Qt::ShiftModifier) && m_anchor) {
        m_focus = caret;
    } else {
        m_anchor = caret;
        m_focus = caret;
    }
    m_selecting = true;
    viewport()->update();
}

// While the left button selects, this extends the selection; otherwise it only updates the hover.
// Beyond an edge, the scroll step grows with the distance: 20 pixels above the top gives -20 / 2 -
// 1 = -11. The extra 1 keeps the view moving at a distance of one pixel, where the halved value is
// 0.
void ContextPDFView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (m_selecting && (event->buttons() & Qt::LeftButton)) {
        // Once dropped, the link stays dropped for this press, even if the pointer comes back to
        // where it started.
        if ((pos - m_pressPos).manhattanLength() >= QApplication::startDragDistance())
            m_pressedLink.reset();
        // Past the top or bottom edge the canvas scrolls along.
        if (pos.y() < 0)
            verticalScrollBar()->setValue(verticalScrollBar()->value() + pos.y() / 2 - 1);
        else if (pos.y() > viewport()->height())
            verticalScrollBar()->setValue(verticalScrollBar()->value() + (pos.y() - viewport()->height()) / 2 + 1);
        // Looked up after the scrolling, so the caret matches what now lies under the pointer.
        // Where there is no caret, the last focus stays.
        if (const auto caret = caretAt(pos)) {
            m_focus = caret;
            viewport()->update();
        }
        return;
    }
    updateHover(pos);
}

void ContextPDFView::mouseReleaseEvent(QMouseEvent* event)
{
    // The press or double-click hit an annotation, so this release must neither open a link nor
    // create annotations. The flag is cleared for the next press.
    if (m_suppressesNativeAnnotationEditor) {
        m_suppressesNativeAnnotationEditor = false;
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    m_selecting = false;
    if (m_pressedLink) {
        // Copied first, because the member is emptied before the link is used.
        const PdfLink link = *m_pressedLink;
        m_pressedLink.reset();
        clearSelection();
        activateLink(link);
        return;
    }
    // Reached for plain clicks too, so createAnnotationsFromSelection is also called when nothing
    // was dragged over.
    if (m_markupModeEnabled)
        createAnnotationsFromSelection(m_markupKind, m_markupColor);
}

// Selects the word under the pointer. Qt delivers the second press of a double-click as this event
// instead of a mouse press, so the state that the following release reads has to be set here as
// well.
void ContextPDFView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_document)
        return;
    const QPoint pos = event->position().toPoint();
    // Unlike a single press, a double-click beside a page is not moved to the nearest one.
    const auto hit = pagePointAt(pos, false);
    if (!hit)
        return;
    if (annotationRecordAt(hit->first, hit->second)) {
        m_suppressesNativeAnnotationEditor = true;
        return;
    }
    const TextPage* text = textPage(hit->first);
    if (!text)
        return;
    const auto at = text->charAt(hit->second);
    if (!at)
        return;
    const auto& chars = text->chars();
    // Both apostrophes count as part of a word, so "don't" is selected whole.
    const auto isWordChar = [&](int i) {
        const char32_t c = chars[std::size_t(i)].code;
        return QChar::isLetterOrNumber(c) || c == U'_' || c == U'\'' || c == U'\u2019';
    };
    // Gives the index of the line that holds a character, or -1 when no line does.
    const auto lineOf = [&](int i) {
        for (std::size_t l = 0; l < text->lines().size(); ++l) {
            const TextLine& line = text->lines()[l];
            if (i >= line.first && i < line.first + line.count)
                return int(l);
        }
        return -1;
    };
    int begin = *at;
    int end = *at;
    // A character that is not part of a word, such as a comma, is selected alone.
    if (isWordChar(*at)) {
        // The search stops at the line's ends, because the last word of one line and the first of
        // the next may follow each other with no space between.
        const int line = lineOf(*at);
        while (begin > 0 && isWordChar(begin - 1) && lineOf(begin - 1) == line)
            --begin;
        while (end + 1 < int(chars.size()) && isWordChar(end + 1) && lineOf(end + 1) == line)
            ++end;
    }
    // With no link pending, the release that follows goes straight on to the markup step, so in
    // markup mode a double-click marks the word.
    m_pressedLink.reset();
    m_selecting = false;
    // Carets stand between characters, so the end is one past the last: characters 4 to 7 lie
    // between carets 4 and 8.
    selectText(hit->first, begin, hit->first, end + 1);
}

void ContextPDFView::wheelEvent(QWheelEvent* event)
{
    // No zoom by wheel: the reader's zoom commands are the one way to zoom.
    if (event->modifiers() & Qt::ControlModifier) {
        event->accept();
        return;
    }
    QScrollBar* v = verticalScrollBar();
    const int delta = event->angleDelta().y();
    if (m_mode != ReaderDisplayMode::continuousScroll && delta != 0) {
        // Paged modes turn the page at the end of the scroll.
        if (delta < 0 && v->value() >= v->maximum()) {
            // On the last page nothing turns, yet the event is still accepted, so it does not
            // travel on to a parent widget.
            if (stepTarget(1) < pageCount())
                goToNextPage();
            event->accept();
            return;
        }
        if (delta > 0 && v->value() <= v->minimum()) {
            // Going back shows the end of the previous page, so that reading continues upwards.
            // The comparison keeps the view where it is when no page was turned, as at the start
            // of the book.
            const int before = m_pagedPage;
            goToPreviousPage();
            if (m_pagedPage != before)
                v->setValue(v->maximum());
            event->accept();
            return;
        }
    }
    // Anywhere short of the edge, and in continuous scroll, the base class does the scrolling.
    QAbstractScrollArea::wheelEvent(event);
}

// Settles the note preview first and the cursor second. An annotation whose note is blank after
// trimming shows no preview, and a link's hand takes precedence over the text's I-beam.
void ContextPDFView::updateHover(QPoint pos)
{
    if (!m_document) {
        viewport()->unsetCursor();
        return;
    }
    const auto hit = pagePointAt(pos, false);
    if (hit) {
        if (const auto record = annotationRecordAt(hit->first, hit->second);
            record && !trimmed(record->note).isEmpty()) {
            QRectF shown;
            // An annotation can cover several lines; the union of their rectangles lets the
            // preview be placed clear of the whole mark.
            for (const ReaderAnnotationRect& r : record->rects)
                shown |= pageToViewport(hit->first).mapRect(QRectF(r.x, r.y, r.width, r.height)).normalized();
            showNotePreview(*record, shown);
        } else {
            closeNotePreview();
        }
    } else {
        closeNotePreview();
    }
    if (linkAt(pos)) {
        viewport()->setCursor(Qt::PointingHandCursor);
        return;
    }
    if (hit) {
        const TextPage* text = textPage(hit->first);
        if (text && text->charAt(hit->second)) {
            viewport()->setCursor(Qt::IBeamCursor);
            return;
        }
    }
    viewport()->unsetCursor();
}

void ContextPDFView::showNotePreview(const ReaderAnnotation& record, const QRectF& viewportRect)
{
    // This runs on each mouse move over the annotation, so a preview that is already open is kept,
    // not rebuilt.
    if (m_previewedAnnotationID == record.id && m_notePreview)
        return;
    closeNotePreview();
    // The popover: a panel in the window colour around the note.
    auto* preview = new QFrame(viewport());
    preview->setObjectName(QStringLiteral("NotePreviewPopover"));
    preview->setFrameShape(QFrame::StyledPanel);
    preview->setAutoFillBackground(true);
    preview->setBackgroundRole(QPalette::Window);
    auto* note = new HighlightNotePreview(record.note, preview);
    // The offset of 1 and the 2 added below leave one pixel on every side: a note of 200 by 50
    // gets a panel of 202 by 52.
    note->move(1, 1);
    note->resize(note->sizeHint());
    preview->resize(note->size() + QSize(2, 2));
    QPoint at(int(viewportRect.left()), int(viewportRect.bottom()) + 4);
    // The inner max keeps the upper bound from going below 0 when the preview is wider than the
    // viewport; std::clamp needs ordered bounds.
    at.setX(std::clamp(at.x(), 0, std::max(0, viewport()->width() - preview->width())));
    // Without room below, the preview goes above. In a viewport 600 high, a mark from 560 to 580
    // with a preview 60 high would end at 644, so the top becomes 560 - 60 - 4 = 496.
    if (at.y() + preview->height() > viewport()->height())
        at.setY(std::max(0, int(viewportRect.top()) - preview->height() - 4));
    preview->move(at);
    preview->show();
    m_notePreview = preview;
    m_previewedAnnotationID = record.id;
}

void ContextPDFView::closeNotePreview()
{
    // Deletion waits for the event loop, and the pointer is cleared at once so that a new preview
    // can open straight away. Calling this with nothing open does no harm.
    if (m_notePreview)
        m_notePreview->deleteLater();
    m_notePreview = nullptr;
    m_previewedAnnotationID.reset();
}

void ContextPDFView::leaveEvent(QEvent* event)
{
    QAbstractScrollArea::leaveEvent(event);
    closeNotePreview();
}

bool ContextPDFView::viewportEvent(QEvent* event)
{
    // The pointer can leave the viewport for a scroll bar without leaving the view, in which case
    // leaveEvent does not run.
    if (event->type() == QEvent::Leave)
        closeNotePreview();
    return QAbstractScrollArea::viewportEvent(event);
}

void ContextPDFView::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    focusCanvas();
}

// Window changes are reported here and application changes by the connection made in the
// constructor; isInActiveWindow depends on both.
bool ContextPDFView::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) {
        if (m_activityChanged)
            m_activityChanged();
    }
    return QAbstractScrollArea::event(event);
}

// Takes the keyboard focus unless the user is typing elsewhere. The request is queued, so it is
// decided after the current event, by whatever holds the focus then. The guard covers a view
// destroyed in the meantime, and a hidden window cancels the request.
void ContextPDFView::focusCanvas()
{
    QPointer<ContextPDFView> guard(this);
    QMetaObject::invokeMethod(
        this,
        [guard] {
            if (!guard || !guard->window()->isVisible())
                return;
            QWidget* focused = QApplication::focusWidget();
            // A text field keeps the focus while the user types in it; the reader's search
            // field only when the user chose it, not when the focus chain left it there.
            if (focused && focused != guard && focused->inherits("QLineEdit")) {
                if (!focused->inherits("qf::PDFSearchField") || focused->property("chosenByUser").toBool())
                    return;
            }
            // Multi-line editors keep the focus however they came by it. The checks go by class
            // name, so subclasses count too.
            if (focused && (focused->inherits("QTextEdit") || focused->inherits("QPlainTextEdit")))
                return;
            guard->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

bool ContextPDFView::isInActiveWindow() const
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive && isActiveWindow();
}

}  // namespace qf
