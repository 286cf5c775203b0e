/*
 * Lists highlights with their notes as painted rows, and lays a single live text field over
 * whichever note is being edited. ReaderAnnotationsContent rebuilds the items when the model's
 * annotations change and hands them to ReaderAnnotationList, which measures, paints and hit-tests
 * them. Typed text is kept in m_notes by annotation id, apart from both the field and the items,
 * so it survives a rebuild and the closing of the field; its editor object passes the note on to
 * the model. The open note is likewise remembered by id in m_editing, because row numbers shift
 * when the items change. Measuring and painting must use the same line limits and gaps.
 */
#include "ReaderAnnotationsContent.h"

#include "model/KitResources.h"
#include "platform/ui/StyledLabel.h"
#include "platform/ui/TextStyle.h"
#include "reader/ReaderItemLists.h"
#include "reader/ReaderItemViews.h"
#include "reader/surface/ReaderAnnotationStyle.h"
#include "reader/surface/ReaderItemEditor.h"
#include "workspace/WorkspaceViewModel.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

namespace qf {

namespace {

QuirefoldPalette::SystemColor systemColorOf(ReaderAnnotationColor color)
{
    using S = QuirefoldPalette::SystemColor;
    switch (color) {
    case ReaderAnnotationColor::yellow:
        return S::yellow;
    case ReaderAnnotationColor::green:
        return S::green;
    case ReaderAnnotationColor::blue:
        return S::blue;
    case ReaderAnnotationColor::pink:
        return S::pink;
    case ReaderAnnotationColor::purple:
        return S::purple;
    case ReaderAnnotationColor::red:
        return S::red;
    }
    // Reached just for a value outside the enumerators. With no default case, compilers that check
    // switches can point out a colour added later.
    return S::yellow;
}

}  // namespace

std::vector<MenuItem> annotationStyleMenu(ReaderAnnotationKind kind, ReaderAnnotationColor color,
                                          std::function<void(ReaderAnnotationKind, ReaderAnnotationColor)> onSelect)
{
    std::vector<MenuItem> items;
    for (const ReaderAnnotationStyleChoice& choice : ReaderAnnotationStyleChoice::all()) {
        // The separator goes in ahead of the underline choice, setting it off from the choices
        // before it.
        if (choice.choiceCase() == ReaderAnnotationStyleChoice::Case::underline)
            items.push_back(MenuItem::separator());
        MenuItem item;
        item.title = choice.title();
        const bool on = choice.isCurrent(kind, color);
        item.checked = on;
        // Resolved while the menu is built, so the action carries plain values and does not refer
        // back to the choice.
        const auto [newKind, newColor] = choice.applied();
        item.action = [onSelect, on, newKind, newColor] {
            // Switching a checked toggle off does nothing.
            if (!on && onSelect)
                onSelect(newKind, newColor);
        };
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<MenuItem> annotationRowMenu(WorkspaceViewModel& model, const Book& book, const ReaderAnnotation& annotation)
{
    // The menu can stay open while the model goes away or the list is rebuilt. The model is
    // therefore held by a guarded pointer, and the annotation is copied into each action instead
    // of being referred to by row.
    QPointer<WorkspaceViewModel> ref(&model);
    std::vector<MenuItem> items;
    MenuItem style;
    style.title = QStringLiteral("Style");
    style.children = annotationStyleMenu(annotation.kind, annotation.color,
                                         [ref, annotation](ReaderAnnotationKind kind, ReaderAnnotationColor color) {
                                             if (ref)
                                                 ref->updateAnnotationStyle(annotation, kind, color);
                                         });
    items.push_back(std::move(style));
    if (model.canCopyLocalLink(book))
        items.push_back(modelCommand(model, QStringLiteral("Copy Local Link"), [annotation, book](WorkspaceViewModel& m) {
            m.copyLocalLinkToAnnotation(annotation, book);
        }));
    items.push_back(modelCommand(model, ReaderItemLists::deleteTitle(annotation.kind),
                                 [annotation](WorkspaceViewModel& m) { m.deleteAnnotation(annotation); }));
    return items;
}

ReaderAnnotationList::ReaderAnnotationList(WorkspaceViewModel& model, QWidget* parent)
    : ReaderItemListView(model, QStringLiteral("reader-highlights"), QStringLiteral("Highlights"), parent)
{
}

QFont ReaderAnnotationList::textFont() const
{
    return TextStyles::font(TextStyle::callout, font());
}

QFont ReaderAnnotationList::noteFont() const
{
    return font();  // the note field's own font
}

void ReaderAnnotationList::setItems(std::vector<ReaderListItem<ReaderAnnotation>> items, bool showsBookTitle)
{
    m_items = std::move(items);
    setShowsBookTitle(showsBookTitle);
    // Notes typed into rows that are still listed stay; a newer stored note replaces the text.
    std::unordered_map<Uuid, std::unique_ptr<AnnotationNoteEditor>> kept;
    for (const auto& item : m_items) {
        // A row without an entry has had no editor yet, and its note is painted straight from the
        // annotation.
        const auto it = m_notes.find(item.item.id);
        if (it == m_notes.end())
            continue;
        // storedNoteChanged stands first in the condition so that it runs for each kept editor,
        // open or not. The live field is refilled just when its own note changed.
        if (it->second->storedNoteChanged(item.item.note) && m_editing == item.item.id && m_field)
            m_field->setNote(it->second->text());
        // The editor is moved out of m_notes, so an id may appear just once in the items.
        kept.emplace(item.item.id, std::move(it->second));
    }
    // Editors of annotations no longer listed are destroyed with the old map.
    m_notes = std::move(kept);
    // Both height lists must match the new item count, because headerRect and noteRect index them
    // by row. The zeros last until measureRow fills in the real heights.
    m_headerHeights.assign(m_items.size(), 0);
    m_noteHeights.assign(m_items.size(), 0);
    if (m_editing && !rowOf(*m_editing))
        closeEditor();
    rowsChanged();
}

// Guards each use of selectedText: a missing text and an empty one both mean no header, and other
// methods dereference the optional on the strength of this check.
bool ReaderAnnotationList::hasHeader(int row) const
{
    const auto& text = m_items[std::size_t(row)].item.selectedText;
    return text && !text->isEmpty();
}

// Adds up the same steps that paintRow draws, so a change to a gap or to the limit of 4 lines must
// be made in both. With lines of 16 for the title, 14 for the page and 18 for the text, three
// lines of text give 16 + 6 + 14 + 6 + 54 = 96.
int ReaderAnnotationList::headerHeight(int row, int width) const
{
    if (!hasHeader(row))
        return 0;
    const Fonts& f = fonts();
    int height = 0;
    if (showsBookTitle())
        height += f.bookTitleLine + 6;
    height += f.pageLine + 6;
    const int textWidth = width - barWidth - barSpacing;
    // Text that lays out to no lines still takes the height of one.
    const int lines = std::max(1, cachedLines(*m_items[std::size_t(row)].item.selectedText, f.text, textWidth, 4));
    height += lines * f.textLine;
    return height;
}

bool ReaderAnnotationList::isEditing(int row) const
{
    // isHidden reports the field's own state, so the answer does not depend on whether the list
    // itself is on screen. It also means that setting m_editing is not enough: the row counts as
    // edited once the field is shown.
    return m_field && !m_field->isHidden() && m_editing == m_items[std::size_t(row)].item.id;
}

int ReaderAnnotationList::noteHeight(int row, int width) const
{
    if (isEditing(row))
        return m_field->height();
    const int inset = ReaderNoteField::textInset();
    const QString text = noteText(row);
    // An empty note keeps one line for the placeholder. With an inset of 8 and lines of 16, a note
    // of seven lines is held to five and takes 5 * 16 + 2 * 8 = 96. The live field above is not
    // held to that limit.
    const int lines = text.isEmpty() ? 1 : std::clamp(cachedLines(text, fonts().note, width - 2 * inset, 5), 1, 5);
    return lines * fonts().noteLine + 2 * inset;
}

int ReaderAnnotationList::cachedLines(const QString& text, const QFont& font, int width, int maxLines) const
{
    // The two texts of a row differ in font and limit; the limit tells them apart.
    const QString key = QString::number(maxLines) + u'\x1f' + QString::number(width) + u'\x1f' + text;
    // The font is not part of the key, so fontChanged has to empty the cache.
    if (const auto it = m_lineCounts.constFind(key); it != m_lineCounts.constEnd())
        return *it;
    const int lines = countLines(text, font, width, maxLines);
    // Each new width adds fresh keys for the same texts, as when a panel is resized. Emptying the
    // whole cache bounds it, at the cost of counting again.
    if (m_lineCounts.size() > 20000)
        m_lineCounts.clear();
    m_lineCounts.insert(key, lines);
    return lines;
}

// Also stores the two heights it finds, which headerRect and noteRect read later, so a row has to
// be measured before its parts can be placed. The gap of 10 is added just when there is a header
// to separate from the note.
int ReaderAnnotationList::measureRow(int row, int width) const
{
    const int header = headerHeight(row, width);
    const int note = noteHeight(row, width);
    m_headerHeights[std::size_t(row)] = header;
    m_noteHeights[std::size_t(row)] = note;
    return rowPadding + (header > 0 ? header + 10 : 0) + note + rowPadding;
}

QRect ReaderAnnotationList::headerRect(int row) const
{
    const QRect rect = rowRect(row);
    // An empty rectangle contains no point, so callers can hit-test the result without asking
    // first whether there is a header.
    if (rect.isEmpty() || !hasHeader(row))
        return {};
    return QRect(rect.left(), rect.top() + rowPadding, rect.width(), m_headerHeights[std::size_t(row)]);
}

QRect ReaderAnnotationList::noteRect(int row) const
{
    const QRect rect = rowRect(row);
    if (rect.isEmpty())
        return {};
    const int height = isEditing(row) ? m_field->height() : m_noteHeights[std::size_t(row)];
    // The note is placed from the row's bottom edge upwards. QRect::bottom() is top + height - 1,
    // hence the + 1: a row at 100 with height 150 reports 249 but ends at 250.
    return QRect(rect.left(), rect.bottom() + 1 - rowPadding - height, rect.width(), height);
}

QString ReaderAnnotationList::noteText(int row) const
{
    const auto& annotation = m_items[std::size_t(row)].item;
    const auto it = m_notes.find(annotation.id);
    // Text typed in this list wins over the stored note, so an edit shows even before it has been
    // saved.
    return it == m_notes.end() ? annotation.note : it->second->text();
}

void ReaderAnnotationList::paintRow(QPainter& painter, int row, const QRect& rect)
{
    const auto& [book, annotation] = m_items[std::size_t(row)];
    const QPalette& pal = palette();
    using L = QuirefoldPalette::TextLevel;
    const Fonts& f = fonts();

    // Separators on the top and bottom edges; neighbours share one.
    painter.setPen(QPen(QuirefoldPalette::separator(pal), 1));
    // Just the first row draws a top line; the others rely on the bottom line of the row above.
    // The half pixel puts the one-pixel pen on the centre of a pixel row.
    if (row == 0)
        painter.drawLine(QPointF(rect.left(), rect.top() + 0.5), QPointF(rect.right() + 1, rect.top() + 0.5));
    painter.drawLine(QPointF(rect.left(), rect.bottom() + 0.5), QPointF(rect.right() + 1, rect.bottom() + 0.5));

    if (const QRect header = headerRect(row); !header.isEmpty()) {
        const QColor bar = QuirefoldPalette::systemColor(systemColorOf(ReaderItemLists::barColor(annotation)), pal);
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(header.left(), header.top(), barWidth, header.height()), 1.5, 1.5);
        painter.fillPath(capsule, bar);
        const int x = header.left() + barWidth + barSpacing;
        // QRect::right() is the last column inside the rectangle, so the + 1 gives the full width.
        const int width = header.right() + 1 - x;
        int y = header.top();
        if (showsBookTitle()) {
            const QFontMetrics metrics(f.bookTitle);
            painter.setFont(f.bookTitle);
            painter.setPen(QuirefoldPalette::textColor(pal, L::primary));
            painter.drawText(QRect(x, y, width, metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                             metrics.elidedText(book.displayTitle(), Qt::ElideRight, width));
            y += metrics.lineSpacing() + 6;
        }
        const QFontMetrics pageMetrics(f.page);
        painter.setFont(f.page);
        painter.setPen(QuirefoldPalette::textColor(pal, L::secondary));
        painter.drawText(QRect(x, y, width, pageMetrics.lineSpacing()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         ReaderItemLists::pageText(annotation.pageIndex));
        y += pageMetrics.lineSpacing() + 6;
        painter.setPen(QuirefoldPalette::textColor(pal, L::primary));
        // The limit of 4 is the one headerHeight counted with; a larger one here would need more
        // room than the header has.
        drawLines(painter, QRectF(x, y, width, header.bottom() + 1 - y), layOutLines(*annotation.selectedText, f.text, width, 4),
                  f.text);
    }

    const QRect note = noteRect(row);
    // Just the note is left out; the separators and the header above it have been painted.
    if (isEditing(row))
        return;  // the live field covers it
    QPainterPath field;
    field.addRoundedRect(QRectF(note), ReaderNoteField::cornerRadius, ReaderNoteField::cornerRadius);
    painter.fillPath(field, ReaderNoteField::fillColor(pal));
    const int inset = ReaderNoteField::textInset();
    const QRectF textRect = QRectF(note).adjusted(inset, inset, -inset, -inset);
    const QString text = noteText(row);
    if (text.isEmpty()) {
        painter.setFont(f.note);
        painter.setPen(ReaderNoteField::placeholderColor(pal));
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         QFontMetrics(f.note).elidedText(ReaderNoteField::placeholder(), Qt::ElideRight, int(textRect.width())));
    } else {
        painter.setPen(pal.color(QPalette::Text));
        // Uses the same limit of 5 and the same inset as noteHeight, so the lines fit the height
        // that was measured.
        drawLines(painter, textRect, layOutLines(text, f.note, textRect.width(), 5), f.note);
    }
}

void ReaderAnnotationList::rowClicked(int row, QPoint point)
{
    if (headerRect(row).contains(point))
        openPage(row);
    else if (noteRect(row).contains(point))
        editNote(row);
}

void ReaderAnnotationList::activateRow(int row)
{
    // A row without marked text has no page to open; Return edits its note instead.
    if (hasHeader(row))
        openPage(row);
    else
        editNote(row);
}

// Tests the same areas in the same order as rowClicked, so the cursor shows what a click would do;
// the padding between them gives the plain arrow.
Qt::CursorShape ReaderAnnotationList::cursorAt(int row, QPoint point) const
{
    if (headerRect(row).contains(point))
        return Qt::PointingHandCursor;
    if (noteRect(row).contains(point))
        return Qt::IBeamCursor;
    return Qt::ArrowCursor;
}

AnnotationNoteEditor& ReaderAnnotationList::noteState(int row)
{
    const ReaderAnnotation& annotation = m_items[std::size_t(row)].item;
    // Creates an empty slot on first use. The editor itself sits on the heap, so the returned
    // reference survives growth of the map and the move in setItems, until the annotation leaves
    // the list.
    auto& slot = m_notes[annotation.id];
    if (!slot) {
        QPointer<WorkspaceViewModel> ref(m_model);
        // The save can run after the list is destroyed. The copied annotation is then the target;
        // otherwise the current item is looked up by id, so a style changed in the meantime goes
        // along with the note.
        QPointer<ReaderAnnotationList> self(this);
        const Uuid id = annotation.id;
        slot = std::make_unique<AnnotationNoteEditor>(
            annotation.note,
            [ref](std::function<void()> action) {
                if (ref)
                    ref->clock().schedule(std::chrono::milliseconds(AnnotationNoteEditor::quietPeriodMs), ref.data(),
                                          std::move(action));
            },
            [ref, self, id, annotation](const QString& note) {
                // The row may have gone; the save still goes to the annotation it was typed for,
                // as the list last had it.
                if (!ref)
                    return;
                ReaderAnnotation target = annotation;
                if (self)
                    if (const auto row = self->rowOf(id))
                        target = self->m_items[std::size_t(*row)].item;
                ref->updateAnnotationNote(target, note);
            });
    }
    return *slot;
}

ReaderNoteField* ReaderAnnotationList::editNote(int row)
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    const Uuid id = m_items[std::size_t(row)].item.id;
    AnnotationNoteEditor& state = noteState(row);
    // One field serves all rows. It is made on first use as a child of the viewport, so it shares
    // the rows' coordinates.
    if (!m_field) {
        m_field = new ReaderNoteField(viewport());
        m_field->installEventFilter(this);
    }
    // The earlier row has to be found before m_editing is overwritten. Opening the same note again
    // gives no previous row.
    const std::optional<int> previous = m_editing && *m_editing != id ? rowOf(*m_editing) : std::nullopt;
    // Set before the earlier row is measured again, so isEditing is false for that row and it gets
    // the height of its painted note.
    m_editing = id;
    // The row edited before goes back to its painted note.
    if (previous)
        rowHeightChanged(*previous);
    setFocusRow(row);
    scrollToRow(row);
    // The callbacks are off while the field is filled. Loading the text could otherwise count as
    // typing and be recorded as an edit of the newly opened note.
    m_field->onNoteChange = nullptr;
    m_field->onSubmit = nullptr;
    const QRect rect = noteRect(row);
    // The width is set before the text and fitHeight, since the height depends on where the lines
    // wrap.
    m_field->setGeometry(rect.left(), rect.top(), rect.width(), m_field->height());
    m_field->setNote(state.text());
    m_field->fitHeight();
    // Looks up the note and its row by id on each change, because a rebuild may have moved the row
    // since the field was opened. The text is recorded first, then the row is measured again to
    // follow the field's height.
    m_field->onNoteChange = [this](const QString& text) {
        if (!m_editing)
            return;
        if (const auto it = m_notes.find(*m_editing); it != m_notes.end())
            it->second->edit(text);
        if (const auto edited = rowOf(*m_editing))
            rowHeightChanged(*edited);
    };
    m_field->onSubmit = [this] {
        if (m_editing)
            if (const auto it = m_notes.find(*m_editing); it != m_notes.end())
                it->second->submit();
    };
    // Shown before the row is measured, because isEditing is false for a hidden field and the row
    // would get the painted note's height. rowsMoved then puts the field where the new layout has
    // the note.
    m_field->show();
    rowHeightChanged(row);
    rowsMoved();
    m_field->setFocus(Qt::OtherFocusReason);
    m_field->moveCursor(QTextCursor::End);
    viewport()->update();
    return m_field;
}

// Closing neither submits nor discards: the typed text stays in m_notes, and the painted row shows
// it through noteText.
void ReaderAnnotationList::closeEditor()
{
    if (!m_editing)
        return;
    const auto row = rowOf(*m_editing);
    // Cleared before the field is hidden. Hiding a focused field sends it a FocusOut, and the
    // close queued by eventFilter then returns at once, as nothing is being edited.
    m_editing.reset();
    if (m_field) {
        m_field->onNoteChange = nullptr;
        m_field->onSubmit = nullptr;
        // Read before hide(), which takes the focus away. The list takes focus back just when the
        // field had it, so a click into another widget keeps the focus there.
        const bool hadFocus = m_field->hasFocus();
        m_field->hide();
        if (hadFocus)
            setFocus(Qt::OtherFocusReason);
    }
    if (row)
        rowHeightChanged(*row);
    viewport()->update();
}

void ReaderAnnotationList::rowsMoved()
{
    if (!m_field || !m_editing)
        return;
    if (const auto row = rowOf(*m_editing)) {
        const QRect rect = noteRect(*row);
        m_field->move(rect.topLeft());
        // A move alone leaves the wrapping as it was; just a new width calls for a new height.
        if (m_field->width() != rect.width()) {
            m_field->resize(rect.width(), m_field->height());
            m_field->fitHeight();
        }
    }
}

bool ReaderAnnotationList::focusNextPrevChild(bool next)
{
    // Tab from a row goes into its note; Shift+Tab from the note comes back to the rows.
    if (next && hasFocus())
        if (const auto row = focusRow()) {
            editNote(*row);
            return true;
        }
    // closeEditor gives the focus back to the list because the field still holds it here.
    // Returning true tells Qt that the move is done; other cases fall to the base class.
    if (!next && m_field && m_field->hasFocus()) {
        closeEditor();
        return true;
    }
    return ReaderItemListView::focusNextPrevChild(next);
}

bool ReaderAnnotationList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field) {
        if (event->type() == QEvent::FocusOut) {
            // Switching to another window keeps the field open too, so typing can go on after
            // coming back.
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            // The field's own menu keeps it open; anything else puts the painted note back.
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
                QMetaObject::invokeMethod(this, [this] {
                    if (m_field && !m_field->hasFocus())
                        closeEditor();
                }, Qt::QueuedConnection);
        } else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            // Escape puts the painted note back but keeps the typed text. Returning true stops the
            // key from reaching the field.
            closeEditor();
            return true;
        }
    }
    return ReaderItemListView::eventFilter(watched, event);
}

void ReaderAnnotationList::fontChanged()
{
    m_lineCounts.clear();
}

std::vector<MenuItem> ReaderAnnotationList::menuOfRow(WorkspaceViewModel& model, int row) const
{
    return annotationRowMenu(model, m_items[std::size_t(row)].book, m_items[std::size_t(row)].item);
}

std::vector<VirtualAccessibleItem> ReaderAnnotationList::accessibleItems() const
{
    std::vector<VirtualAccessibleItem> items;
    auto* self = const_cast<ReaderAnnotationList*>(this);
    // Goes through all rows, not just those in view. A row with marked text gives two items, its
    // header and its note; one without gives just the note.
    for (int row = 0; row < rowCount(); ++row) {
        const auto& [book, annotation] = m_items[std::size_t(row)];
        if (hasHeader(row)) {
            VirtualAccessibleItem header;
            header.label = *annotation.selectedText;
            header.description = showsBookTitle()
                ? book.displayTitle() + QStringLiteral(", ") + ReaderItemLists::pageText(annotation.pageIndex)
                : ReaderItemLists::pageText(annotation.pageIndex);
            header.rect = inListCoordinates(headerRect(row));
            // The press is tied to the annotation's id and the handler takes the row as an
            // argument, so it does not depend on the number this loop had.
            header.press = pressOnRow(annotation.id, [self](int r) { self->openPage(r); });
            items.push_back(std::move(header));
        }
        VirtualAccessibleItem note;
        note.label = QStringLiteral("Note");
        note.value = noteText(row);
        note.role = QAccessible::EditableText;
        note.rect = inListCoordinates(noteRect(row));
        note.press = pressOnRow(annotation.id, [self](int r) { self->editNote(r); });
        items.push_back(std::move(note));
    }
    return items;
}

ReaderAnnotationsContent::ReaderAnnotationsContent(WorkspaceViewModel& model, Book currentBook, QWidget* parent)
    : ReaderItemListContent(model, std::move(currentBook), ReaderItemLists::highlightsEmptyState(), parent)
{
    m_list = new ReaderAnnotationList(model, this);
    setRowsView(m_list);
    connect(&model, &WorkspaceViewModel::annotationsChanged, this, &ReaderAnnotationsContent::scheduleRebuild);
    // Fills the list at once instead of waiting for the first change signal. m_list has to be set
    // by now, because fillRows uses it.
    rebuildNow();
}

bool ReaderAnnotationsContent::fillRows(WorkspaceViewModel& model, bool shelf)
{
    auto items = ReaderItemLists::annotationItems(shelf, m_currentBook, model.books(), itemsIn(model.annotations()));
    // Read before the items are moved into the list, since a moved-from vector says nothing
    // reliable about its old contents.
    const bool any = !items.empty();
    // The shelf flag also turns on the book titles, which tell rows from several books apart.
    m_list->setItems(std::move(items), shelf);
    return any;
}

}  // namespace qf
