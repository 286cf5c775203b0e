// The reading canvas's context menu: its items for a point, the menu built from them, and what
// each item does.

#include "ContextPDFView.h"
#include "ContextPDFViewShared.h"

#include "iconviews/IconRendering.h"

#include "model/Date.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>

namespace qf {

using readingcanvas::trimmed;

// --- Context menu ------------------------------------------------------------------------

std::vector<CanvasMenuItem> ContextPDFView::contextMenuItemsAt(QPoint viewportPos)
{
    std::optional<ReaderAnnotation> record;
    bool onSelection = false;
    // The nearest page is asked for, so a click in a page break or on the desk still gets a page;
    // its point may then lie outside that page.
    if (const auto hit = pagePointAt(viewportPos, true)) {
        m_contextPageIndex = hit->first;
        m_contextPagePoint = hit->second;
        record = annotationRecordAt(hit->first, hit->second);
        // A selection whose trimmed text is empty does not count as one. Line bounds and the hit
        // are both in page coordinates, so they compare at any zoom.
        if (!trimmed(selectedText()).isEmpty()) {
            for (const SelectionLine& line : selectionsByLine()) {
                if (line.pageIndex == hit->first && line.bounds.normalized().contains(hit->second)) {
                    onSelection = true;
                    break;
                }
            }
        }
    } else if (const auto page = currentPage()) {
        // currentPage() gives a page only when a document is set, so m_document is read here
        // without a check.
        m_contextPageIndex = *page;
        m_contextPagePoint = m_document->geometry(*page).cropBox.center();
    }
    // Kept by id, not as a copy of the record: triggerMenuItem looks the record up again, since it
    // may have changed or gone while the menu was open.
    m_contextAnnotationID = record ? std::optional<Uuid>(record->id) : std::nullopt;
    CanvasMenuInput input;
    if (record)
        input.annotationKind = record->kind;
    input.onSelection = onSelection;
    input.pageBookmarked = m_bookmarkedPages.contains(m_contextPageIndex);
    input.canCopyLinkToPage = bool(m_callbacks.onCopyLocalLinkToPage);
    input.markupColor = m_markupColor;
    return canvasMenuItems(input);
}

// Builds the menu without showing it. The view is its parent, so it goes with the view unless it
// is deleted sooner.
QMenu* ContextPDFView::contextMenuAt(QPoint viewportPos)
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("ContextPDFViewMenu"));
    for (const CanvasMenuItem& item : contextMenuItemsAt(viewportPos)) {
        if (item.action == CanvasMenuAction::separator) {
            menu->addSeparator();
            continue;
        }
        QString text = item.title;
        // A single & in an action's text marks a shortcut letter and is not shown: "Notes & Links"
        // has to go in as "Notes && Links".
        text.replace(QLatin1Char('&'), QLatin1String("&&"));
        QAction* action = menu->addAction(text);
        if (item.icon)
            action->setIcon(iconFor(item.icon->image(item.accessibilityDescription)));
        if (!item.styleID.isEmpty())
            action->setData(item.styleID);
        // The item is captured by value, because the list it comes from ends with the loop and the
        // action fires later.
        connect(action, &QAction::triggered, this, [this, item] { triggerMenuItem(item); });
    }
    return menu;
}

// Acts on the page and annotation that contextMenuItemsAt() stored, not on where the pointer is
// now. Building items for another point changes the target of a menu already open.
void ContextPDFView::triggerMenuItem(const CanvasMenuItem& item)
{
    switch (item.action) {
    case CanvasMenuAction::separator:
        return;
    case CanvasMenuAction::copy:
        copySelection();
        return;
    case CanvasMenuAction::editAnnotation:
        if (m_contextAnnotationID && m_callbacks.onPresentEditor) {
            const auto it = m_annotationRecords.constFind(*m_contextAnnotationID);
            if (it != m_annotationRecords.constEnd())
                m_callbacks.onPresentEditor(ReaderItemEditorDraft::annotation(*it, false));
        }
        return;
    case CanvasMenuAction::applySelectionStyle:
        applySelectionStyle(item.styleID);
        return;
    case CanvasMenuAction::editBookmark:
        presentBookmarkEditor();
        return;
    case CanvasMenuAction::copyLinkToPage:
        if (m_callbacks.onCopyLocalLinkToPage)
            m_callbacks.onCopyLocalLinkToPage(m_contextPageIndex);
        return;
    }
}

void ContextPDFView::presentBookmarkEditor()
{
    if (!m_callbacks.onPresentEditor)
        return;
    // At most one bookmark is looked up for a page. An existing record opens with false, a new one
    // with true.
    const auto it = m_bookmarkRecords.constFind(m_contextPageIndex);
    if (it != m_bookmarkRecords.constEnd()) {
        m_callbacks.onPresentEditor(ReaderItemEditorDraft::bookmark(*it, false));
        return;
    }
    // This is only a draft for the editor: m_bookmarkRecords is left as it is here.
    PageBookmark bookmark;
    bookmark.id = Uuid::random();
    bookmark.bookID = m_bookID;
    bookmark.pageIndex = m_contextPageIndex;
    bookmark.createdAt = currentDate();
    m_callbacks.onPresentEditor(ReaderItemEditorDraft::bookmark(bookmark, true));
}

void ContextPDFView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = contextMenuAt(viewport()->mapFrom(this, event->pos()));
    // popup() returns at once, so the menu cannot be deleted here; it deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

}  // namespace qf
