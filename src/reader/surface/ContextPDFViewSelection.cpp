// The reading canvas's text: the pages' text and carets, the selection, annotations made from it,
// and the annotations and links under a point.

#include "ContextPDFView.h"
#include "ContextPDFViewShared.h"

#include "ReaderAnnotationStyle.h"

#include "model/Date.h"
#include "platform/ui/ExternalLink.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScrollBar>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <map>

namespace qf {

using readingcanvas::trimmed;

// --- Text and selection ------------------------------------------------------------------

const TextPage* ContextPDFView::textPage(int pageIndex) const
{
    // A page out of range, or no document, gives null. The pointer returned otherwise belongs to
    // m_textPages, and a later call for a page not yet held may empty that cache, so use it before
    // asking for another page, as selectionsByLine() does.
    if (!m_document || pageIndex < 0 || pageIndex >= pageCount())
        return nullptr;
    if (const auto it = m_textPages.constFind(pageIndex); it != m_textPages.constEnd())
        return it->get();
    // Pages' text is kept for the pages the reader works on; a long selection may need many.
    if (m_textPages.size() > 256)
        m_textPages.clear();
    // A page whose text the engine can't give is kept as an empty TextPage, so callers see a page
    // without characters rather than null, and the engine isn't asked again while the entry stays.
    auto text = std::make_shared<TextPage>(m_document->engine().textPage(pageIndex).value_or(TextPage()));
    m_textPages.insert(pageIndex, text);
    return text.get();
}

// A page without text still yields a point, at caret 0, so a selection can begin or end on it;
// selectionsByLine() later skips such a page.
std::optional<ContextPDFView::TextPoint> ContextPDFView::caretAt(QPoint viewportPos) const
{
    const auto hit = pagePointAt(viewportPos, true);
    if (!hit)
        return std::nullopt;
    const TextPage* text = textPage(hit->first);
    if (!text)
        return std::nullopt;
    return TextPoint{hit->first, text->isEmpty() ? 0 : text->caretAt(hit->second)};
}

// The ends are stored as given, so the focus may lie before the anchor; selectionsByLine() puts
// them in order. A caret counts the characters before it, so carets 10 and 14 enclose characters
// 10 to 13.
void ContextPDFView::selectText(int fromPage, int fromCaret, int toPage, int toCaret)
{
    m_anchor = TextPoint{fromPage, fromCaret};
    m_focus = TextPoint{toPage, toCaret};
    viewport()->update();
}

// Takes the part of each page between the two ends and splits it into lines. From page 2, caret 5,
// to page 4, caret 3, it takes page 2 from character 5 to its end, page 3 whole, and characters 0
// to 2 of page 4.
std::vector<ContextPDFView::SelectionLine> ContextPDFView::selectionsByLine() const
{
    std::vector<SelectionLine> lines;
    if (!m_anchor || !m_focus || *m_anchor == *m_focus)
        return lines;
    // Dragging backwards gives a focus before the anchor. The loop needs the lower page in start,
    // so TextPoint must compare by page before caret.
    const auto [start, end] = std::minmax(*m_anchor, *m_focus);
    for (int page = start.page; page <= end.page; ++page) {
        const TextPage* text = textPage(page);
        if (!text || text->isEmpty())
            continue;
        const int begin = page == start.page ? start.caret : 0;
        const int stop = page == end.page ? end.caret : int(text->chars().size());
        if (stop <= begin)
            continue;
        // The stop caret is exclusive while the call takes the last character itself, hence the
        // minus one: begin 5 and stop 9 ask for 5 to 8. The check above keeps an empty range, such
        // as an end at caret 0 of the last page, from becoming a reversed one.
        const TextSelection selection = text->selection(begin, stop - 1);
        for (const TextLineSpan& span : selection.lines)
            lines.push_back({page, span.rect, span.text});
    }
    return lines;
}

// Equal ends count as no selection. True doesn't promise any lines: a range that covers only pages
// without text passes here and still gives an empty selectionsByLine().
bool ContextPDFView::hasSelection() const
{
    return m_anchor && m_focus && *m_anchor != *m_focus;
}

QString ContextPDFView::selectedText() const
{
    QStringList texts;
    for (const SelectionLine& line : selectionsByLine())
        texts.push_back(line.text);
    // Line breaks separate the lines here, across pages too, while annotations join theirs with
    // spaces.
    return texts.join(QLatin1Char('\n'));
}

void ContextPDFView::copySelection() const
{
    const QString text = selectedText();
    // An empty selection leaves what the clipboard already holds.
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

void ContextPDFView::clearSelection()
{
    if (!m_anchor && !m_focus)
        return;
    m_anchor.reset();
    m_focus.reset();
    viewport()->update();
}

void ContextPDFView::showMatch(const PdfMatch& match)
{
    if (!m_document || match.pageIndex < 0 || match.pageIndex >= pageCount() || match.selection.isEmpty())
        return;
    // The end caret is one past the last character of the match: first 10 and count 4 select
    // carets 10 to 14.
    selectText(match.pageIndex, match.selection.first, match.pageIndex, match.selection.first + match.selection.count);
    // The page is turned before the match's rectangles are mapped to the viewport below, so that
    // the mapping is made with the match's page current.
    if (m_mode != ReaderDisplayMode::continuousScroll)
        setPagedPage(match.pageIndex);
    // Into view only when not already fully visible: a third from the top.
    QRectF shown;
    // Mapping may flip a rectangle, so each is normalized before it is united with the rest. The
    // null rectangle at the start adds nothing to the union.
    for (const TextLineSpan& line : match.selection.lines)
        shown |= pageToViewport(match.pageIndex).mapRect(line.rect).normalized();
    if (!QRectF(viewport()->rect()).contains(shown)) {
        // With the bar at 500, a match at 1200 and a viewport 900 high, the new value is 500 +
        // 1200 - 300 = 1400, which puts the match 300 below the top edge. The scroll bar itself
        // keeps the value within its range.
        verticalScrollBar()->setValue(int(verticalScrollBar()->value() + shown.top() - viewport()->height() / 3.0));
        if (shown.left() < 0 || shown.right() > viewport()->width())
            horizontalScrollBar()->setValue(
                int(horizontalScrollBar()->value() + shown.center().x() - viewport()->width() / 2.0));
    }
    viewport()->update();
    viewChanged();
}

// A selection over several pages becomes one annotation per page, handed out in page order because
// the map is sorted by page. The selection is cleared afterwards.
void ContextPDFView::createAnnotationsFromSelection(ReaderAnnotationKind kind, ReaderAnnotationColor color)
{
    if (!m_document || !hasSelection())
        return;
    const ReaderAnnotationColor used = effectiveColor(kind, color);
    std::map<int, std::pair<std::vector<ReaderAnnotationRect>, QStringList>> byPage;
    for (const SelectionLine& line : selectionsByLine()) {
        // Lines without an area can't be marked; a page that has only such lines gets no entry in
        // the map and so no annotation.
        if (line.bounds.isEmpty())
            continue;
        auto& [rects, texts] = byPage[line.pageIndex];
        // Rectangles and texts don't pair up: a blank line adds its rectangle but no text.
        rects.push_back({line.bounds.x(), line.bounds.y(), line.bounds.width(), line.bounds.height()});
        if (const QString t = trimmed(line.text); !t.isEmpty())
            texts.push_back(t);
    }
    for (auto& [page, content] : byPage) {
        if (!m_callbacks.onCreateAnnotation)
            continue;
        // One time serves both stamps, so a new annotation starts with equal creation and update
        // times.
        const Date now = currentDate();
        ReaderAnnotation annotation;
        annotation.id = Uuid::random();
        annotation.bookID = m_bookID;
        annotation.pageIndex = page;
        annotation.kind = kind;
        annotation.color = used;
        annotation.rects = content.first;
        if (!content.second.isEmpty())
            annotation.selectedText = content.second.join(QLatin1Char(' '));
        annotation.createdAt = now;
        annotation.updatedAt = now;
        m_callbacks.onCreateAnnotation(annotation);
    }
    clearSelection();
}

// Unlike createAnnotationsFromSelection(), this marks a single page and hands the annotation back
// for editing instead of reporting it. The selection is cleared only when a draft is returned.
std::optional<ReaderItemEditorDraft> ContextPDFView::makeAnnotationDraftFromSelection(ReaderAnnotationKind kind,
                                                                                      ReaderAnnotationColor color)
{
    if (!m_document || !hasSelection())
        return std::nullopt;
    // Every line of the selection on the first page that has one is marked.
    std::optional<int> page;
    std::vector<ReaderAnnotationRect> rects;
    QStringList texts;
    bool anyText = false;
    for (const SelectionLine& line : selectionsByLine()) {
        if (line.bounds.isEmpty())
            continue;
        // The lines come in page order, so the first one from another page ends the collection.
        if (page && line.pageIndex != *page)
            break;
        page = line.pageIndex;
        rects.push_back({line.bounds.x(), line.bounds.y(), line.bounds.width(), line.bounds.height()});
        // A line that is blank but not null still counts as text, so the annotation then gets an
        // empty string rather than keeping the default of selectedText.
        anyText = anyText || !line.text.isNull();
        if (const QString t = trimmed(line.text); !t.isEmpty())
            texts.push_back(t);
    }
    if (!page)
        return std::nullopt;
    const Date now = currentDate();
    ReaderAnnotation annotation;
    annotation.id = Uuid::random();
    annotation.bookID = m_bookID;
    annotation.pageIndex = *page;
    annotation.kind = kind;
    annotation.color = effectiveColor(kind, color);
    annotation.rects = std::move(rects);
    if (anyText)
        annotation.selectedText = texts.join(QLatin1Char(' '));
    annotation.createdAt = now;
    annotation.updatedAt = now;
    clearSelection();
    return ReaderItemEditorDraft::annotation(std::move(annotation), true);
}

void ContextPDFView::presentEditorForSelection(ReaderAnnotationKind kind, ReaderAnnotationColor color)
{
    // Making the draft clears the selection, so it is already gone when the editor is presented.
    auto draft = makeAnnotationDraftFromSelection(kind, color);
    if (draft && m_callbacks.onPresentEditor)
        m_callbacks.onPresentEditor(*draft);
}

void ContextPDFView::applySelectionStyle(const QString& styleID)
{
    // An id that names no style changes nothing and keeps the selection.
    const auto choice = ReaderAnnotationStyleChoice::fromId(styleID);
    if (!choice)
        return;
    const auto [kind, color] = choice->applied();
    presentEditorForSelection(kind, color);
}

// --- Annotations and links ---------------------------------------------------------------

std::optional<ReaderAnnotation> ContextPDFView::annotationRecordAt(int pageIndex, QPointF pagePoint) const
{
    // Searches from the back, so where annotations overlap the one later in the page's list wins.
    // The point must be in the same page coordinates as the stored rectangles. The caller gets a
    // copy.
    const auto annotations = annotationsOnPage(pageIndex);
    for (auto it = annotations.rbegin(); it != annotations.rend(); ++it) {
        for (const ReaderAnnotationRect& r : (*it)->rects) {
            if (QRectF(r.x, r.y, r.width, r.height).normalized().contains(pagePoint))
                return **it;
        }
    }
    return std::nullopt;
}

std::optional<PdfLink> ContextPDFView::linkAt(QPoint viewportPos) const
{
    const auto hit = pagePointAt(viewportPos, false);
    if (!hit)
        return std::nullopt;
    auto it = m_links.constFind(hit->first);
    if (it == m_links.constEnd()) {
        // The cache is emptied before the insert, whose result replaces the iterator; clearing it
        // afterwards would leave the loop below with a dangling one.
        if (m_links.size() > 256)
            m_links.clear();
        it = m_links.insert(hit->first, m_document->engine().links(hit->first));
    }
    // The first link in the page's list that contains the point wins, the opposite order to
    // annotationRecordAt().
    for (const PdfLink& link : *it)
        if (link.area.normalized().contains(hit->second))
            return link;
    return std::nullopt;
}

void ContextPDFView::activateLink(const PdfLink& link)
{
    // A page target takes precedence over the link's address: once there is one, the address is
    // not tried, even when the page is out of range.
    if (link.pageIndex) {
        if (*link.pageIndex < 0 || *link.pageIndex >= pageCount())
            return;
        if (link.point)
            goToDestination(*link.pageIndex, *link.point);
        else
            goToPage(*link.pageIndex);
        return;
    }
    // Strict parsing turns a malformed address into an invalid URL, which the check below rejects.
    // An address without a scheme matches none of the three either.
    const QUrl url(link.uri, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Only web and mail links leave the reader; a file may not launch programs or open files.
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")
                          || scheme == QLatin1String("mailto")))
        openExternalLink(url, this);
}

}  // namespace qf
