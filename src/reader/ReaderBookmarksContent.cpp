/*
 * Shows bookmarks as painted rows and keeps them in step with the model. A change to the
 * bookmarks, to access or to the outlines schedules a rebuild; fillRows() then gathers the
 * bookmarks in scope, works out each row's title and note, and passes them to setRows().
 * Measuring, painting, menus and accessible items read that one vector by row index. measureRow()
 * and paintRow() have to agree on fonts, text width, line limits and gaps, or rows are cut off or
 * leave holes.
 */
#include "ReaderBookmarksContent.h"

#include "iconviews/IconRendering.h"
#include "model/AppIcon.h"
#include "model/KitResources.h"
#include "platform/ui/TextLines.h"
#include "platform/ui/TextStyle.h"
#include "reader/OutlineCache.h"
#include "reader/ReaderItemLists.h"
#include "workspace/WorkspaceViewModel.h"

#include <QEvent>
#include <QPainter>

namespace qf {

std::vector<MenuItem> bookmarkRowMenu(WorkspaceViewModel& model, const Book& book, const PageBookmark& bookmark)
{
    std::vector<MenuItem> items;
    if (model.canCopyLocalLink(book))
        items.push_back(modelCommand(model, QStringLiteral("Copy Local Link"), [bookmark, book](WorkspaceViewModel& m) {
            m.copyLocalLinkToBookmark(bookmark, book);
        }));
    // Removal goes through the page's toggle, not the bookmark's id. Book and page are captured by
    // value, so the command does not depend on the row still being there when it runs.
    items.push_back(modelCommand(model, QStringLiteral("Remove Bookmark"), [book, page = bookmark.pageIndex](WorkspaceViewModel& m) {
        m.toggleBookmark(book, page);
    }));
    return items;
}

ReaderBookmarkList::ReaderBookmarkList(WorkspaceViewModel& model, QWidget* parent)
    : ReaderItemListView(model, QStringLiteral("reader-bookmarks"), QStringLiteral("Bookmarks"), parent)
{
}

QFont ReaderBookmarkList::textFont() const
{
    QFont title = TextStyles::font(TextStyle::subheadline, font());
    title.setWeight(QFont::Medium);
    return title;
}

QFont ReaderBookmarkList::noteFont() const
{
    return TextStyles::font(TextStyle::callout, font());
}

void ReaderBookmarkList::setRows(std::vector<ReaderBookmarkRow> rows, bool showsBookTitle)
{
    // The rows and the title flag are both in place before rowsChanged(), so whatever that
    // re-reads finds the new state.
    m_rows = std::move(rows);
    setShowsBookTitle(showsBookTitle);
    rowsChanged();
}

// Adds up the lines that paintRow() draws, with the same gaps. With no book title or note, a page
// line of 14 and a one-line title of 16 give 14 + 2 + 16 = 32, and 48 with the padding of 8 above
// and below.
int ReaderBookmarkList::measureRow(int row, int width) const
{
    const ReaderBookmarkRow& r = m_rows[std::size_t(row)];
    const Fonts& f = fonts();
    const int textWidth = width - iconWidth - iconSpacing;
    int height = 0;
    if (showsBookTitle())
        height += f.bookTitleLine + 2;
    height += f.pageLine + 2;
    // An empty title still takes up one line; the painting code moves down by at least one line
    // too.
    height += std::max(1, countLines(r.title, f.text, textWidth, 2)) * f.textLine;
    if (r.note)
        height += 2 + std::max(1, countLines(*r.note, f.note, textWidth, 3)) * f.noteLine;
    // The icon is drawn one pixel below the padding, so the content is at least 1 + 18 = 19 high.
    return rowPadding + std::max(height, 1 + iconWidth) + rowPadding;
}

void ReaderBookmarkList::paintRow(QPainter& painter, int row, const QRect& rect)
{
    const ReaderBookmarkRow& r = m_rows[std::size_t(row)];
    const QPalette& pal = palette();
    using L = QuirefoldPalette::TextLevel;
    const Fonts& f = fonts();
    const QColor accent = QuirefoldPalette::accentColor().resolved(QuirefoldPalette::appearanceOf(pal));
    const QRectF icon(rect.left(), rect.top() + rowPadding + 1, iconWidth, iconWidth);
    painter.drawImage(icon, renderIcon(AppIcon(AppIcon::bookmark).image(),
                                       (icon.size() * devicePixelRatioF()).toSize(), accent));
    const int x = rect.left() + iconWidth + iconSpacing;
    // QRect::right() is the last column inside the rectangle, hence the + 1; the result equals the
    // text width used in measureRow().
    const int width = rect.right() + 1 - x;
    qreal y = rect.top() + rowPadding;
    // Draws one block of text at y and moves y down by its line count plus the gap, so the calls
    // below must stay in reading order.
    auto line = [&](const QString& text, const QFont& font, L level, int maxLines, int gap) {
        const TextLines lines = layOutLines(text, font, width, maxLines);
        painter.setPen(QuirefoldPalette::textColor(pal, level));
        drawLines(painter, QRectF(x, y, width, lines.size().height()), lines, font);
        y += std::max<qreal>(1, lines.lines.size()) * lines.lineHeight + gap;
    };
    if (showsBookTitle())
        line(r.book.displayTitle(), f.bookTitle, L::primary, 1, 2);
    line(ReaderItemLists::pageText(r.bookmark.pageIndex), f.page, L::secondary, 1, 2);
    line(r.title, f.text, L::primary, 2, 2);
    if (r.note)
        line(*r.note, f.note, L::secondary, 3, 0);
}

void ReaderBookmarkList::rowClicked(int row, QPoint)
{
    openPage(row);
}

void ReaderBookmarkList::activateRow(int row)
{
    openPage(row);
}

Qt::CursorShape ReaderBookmarkList::cursorAt(int, QPoint) const
{
    return Qt::PointingHandCursor;
}

std::vector<MenuItem> ReaderBookmarkList::menuOfRow(WorkspaceViewModel& model, int row) const
{
    return bookmarkRowMenu(model, m_rows[std::size_t(row)].book, m_rows[std::size_t(row)].bookmark);
}

std::vector<VirtualAccessibleItem> ReaderBookmarkList::accessibleItems() const
{
    std::vector<VirtualAccessibleItem> items;
    items.reserve(m_rows.size());
    auto* self = const_cast<ReaderBookmarkList*>(this);
    for (int row = 0; row < rowCount(); ++row) {
        const ReaderBookmarkRow& r = m_rows[std::size_t(row)];
        VirtualAccessibleItem item;
        item.label = r.title;
        QStringList description;
        if (showsBookTitle())
            description << r.book.displayTitle();
        description << ReaderItemLists::pageText(r.bookmark.pageIndex);
        if (r.note)
            description << *r.note;
        item.description = description.join(QStringLiteral(", "));
        item.rect = inListCoordinates(rowRect(row));
        // The action is tied to the bookmark's id, and the row to open comes in as an argument, so
        // the loop's row number is not kept.
        item.press = pressOnRow(r.bookmark.id, [self](int i) { self->openPage(i); });
        items.push_back(std::move(item));
    }
    return items;
}

ReaderBookmarksContent::ReaderBookmarksContent(WorkspaceViewModel& model, Book currentBook, OutlineCache* outlines,
                                               QWidget* parent)
    : ReaderItemListContent(model, std::move(currentBook), ReaderItemLists::bookmarksEmptyState(), parent)
    , m_outlines(outlines)
{
    m_list = new ReaderBookmarkList(model, this);
    setRowsView(m_list);
    connect(&model, &WorkspaceViewModel::bookmarksChanged, this, &ReaderBookmarksContent::scheduleRebuild);
    connect(&model, &WorkspaceViewModel::accessChanged, this, &ReaderBookmarksContent::scheduleRebuild);
    if (m_outlines)
        connect(m_outlines, &OutlineCache::loaded, this, &ReaderBookmarksContent::scheduleRebuild);
    // Runs last because filling the rows needs m_list, and the fillRows() override cannot be
    // reached from the base class's constructor.
    rebuildNow();
}

bool ReaderBookmarksContent::fillRows(WorkspaceViewModel& model, bool shelf)
{
    const auto items = ReaderItemLists::bookmarkItems(shelf, m_currentBook, model.books(), itemsIn(model.bookmarks()));
    std::vector<ReaderBookmarkRow> rows;
    rows.reserve(items.size());
    for (const auto& item : items) {
        std::optional<QString> section;
        // Without an outline cache or a file path the section stays empty, and the row's title is
        // made without it.
        if (m_outlines)
            if (const auto path = model.filePath(item.book))
                section = m_outlines->sectionTitle(*path, item.item.pageIndex);
        rows.push_back({item.book, item.item, ReaderItemLists::bookmarkRowTitle(item.item, section),
                        ReaderItemLists::bookmarkNoteLine(item.item)});
    }
    // An empty list is set as well, which clears the rows shown before.
    m_list->setRows(std::move(rows), shelf);
    return !items.empty();
}

}  // namespace qf
