#include "ReaderBookmarksContent.h"

#include "iconviews/AppIconView.h"
#include "model/KitResources.h"
#include "platform/ui/StyledLabel.h"
#include "platform/ui/TextStyle.h"
#include "reader/OutlineCache.h"
#include "reader/ReaderItemLists.h"
#include "reader/ReaderItemViews.h"
#include "workspace/WorkspaceViewModel.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

namespace qf {

namespace {

QLabel* textLabel(const QString& text, TextStyle style, QFont::Weight weight, QuirefoldPalette::TextLevel level,
                  int maxLines, QWidget* parent)
{
    // A styled label: its colour is re-read from the row's palette whenever that changes.
    auto* l = new StyledLabel(text, style, level, parent);
    QFont font = l->font();
    font.setWeight(weight);
    l->setFont(font);
    l->setWordWrap(maxLines > 1);
    l->setMaximumHeight(QFontMetrics(font).lineSpacing() * maxLines + 2);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

}  // namespace

std::vector<MenuItem> bookmarkRowMenu(WorkspaceViewModel& model, const Book& book, const PageBookmark& bookmark)
{
    QPointer<WorkspaceViewModel> ref(&model);
    std::vector<MenuItem> items;
    if (model.canCopyLocalLink(book)) {
        MenuItem copy = MenuItem::command(QStringLiteral("Copy Local Link"), [ref, bookmark, book] {
            if (ref)
                ref->copyLocalLinkToBookmark(bookmark, book);
        });
        items.push_back(std::move(copy));
    }
    MenuItem remove = MenuItem::command(QStringLiteral("Remove Bookmark"), [ref, book, page = bookmark.pageIndex] {
        if (ref)
            ref->toggleBookmark(book, page);
    });
    items.push_back(std::move(remove));
    return items;
}

ReaderBookmarkRow::ReaderBookmarkRow(WorkspaceViewModel& model, Book book, PageBookmark bookmark,
                                     bool showsBookTitle, const QString& rowTitle, QWidget* parent)
    : QWidget(parent)
    , m_model(&model)
    , m_book(std::move(book))
    , m_bookmark(std::move(bookmark))
    , m_rowTitle(rowTitle)
{
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(10);
    auto* icon = new AppIconView(AppIcon::bookmark, std::nullopt, this);
    icon->setFixedSize(18, 18);
    QPalette accent = icon->palette();
    accent.setColor(QPalette::WindowText, QuirefoldPalette::accent());
    accent.setColor(QPalette::Text, QuirefoldPalette::accent());
    icon->setPalette(accent);
    auto* iconColumn = new QVBoxLayout;
    iconColumn->setContentsMargins(0, 1, 0, 0);
    iconColumn->addWidget(icon);
    iconColumn->addStretch(1);
    row->addLayout(iconColumn);

    using L = QuirefoldPalette::TextLevel;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    if (showsBookTitle)
        texts->addWidget(textLabel(m_book.displayTitle(), TextStyle::caption1, QFont::Medium, L::primary, 1, this));
    texts->addWidget(textLabel(ReaderItemLists::pageText(m_bookmark.pageIndex), TextStyle::caption1, QFont::Normal,
                               L::secondary, 1, this));
    texts->addWidget(textLabel(rowTitle, TextStyle::subheadline, QFont::Medium, L::primary, 2, this));
    if (const auto note = ReaderItemLists::bookmarkNoteLine(m_bookmark))
        texts->addWidget(textLabel(*note, TextStyle::callout, QFont::Normal, L::secondary, 3, this));
    row->addLayout(texts, 1);
    setAccessibleName(rowTitle);
}

std::vector<MenuItem> ReaderBookmarkRow::contextMenu() const
{
    if (!m_model)
        return {};
    return bookmarkRowMenu(*m_model, m_book, m_bookmark);
}

void ReaderBookmarkRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_model)
        m_model->openBookAtPage(m_book, m_bookmark.pageIndex);
}

void ReaderBookmarkRow::contextMenuEvent(QContextMenuEvent* event)
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    populateMenu(menu, contextMenu());
    menu->popup(event->globalPos());
}

ReaderBookmarksContent::ReaderBookmarksContent(WorkspaceViewModel& model, Book currentBook, OutlineCache* outlines,
                                               QWidget* parent)
    : ReaderItemListContent(model, std::move(currentBook), ReaderItemLists::bookmarksEmptyState(), parent)
    , m_outlines(outlines)
{
    connect(&model, &WorkspaceViewModel::bookmarksChanged, this, &ReaderBookmarksContent::scheduleRebuild);
    connect(&model, &WorkspaceViewModel::accessChanged, this, &ReaderBookmarksContent::scheduleRebuild);
    if (m_outlines)
        connect(m_outlines, &OutlineCache::loaded, this, &ReaderBookmarksContent::scheduleRebuild);
    rebuildNow();
}

void ReaderBookmarksContent::rebuildNow()
{
    if (!m_model)
        return;
    WorkspaceViewModel& model = *m_model;
    const bool shelf = updateScope();

    const auto items = ReaderItemLists::bookmarkItems(shelf, m_currentBook, model.books(), itemsIn(model.bookmarks()));

    for (ReaderBookmarkRow* row : m_rows)
        delete row;
    m_rows.clear();
    for (const auto& item : items) {
        std::optional<QString> section;
        if (m_outlines)
            if (const auto path = model.filePath(item.book))
                section = m_outlines->sectionTitle(*path, item.item.pageIndex);
        auto* row = new ReaderBookmarkRow(model, item.book, item.item, shelf,
                                          ReaderItemLists::bookmarkRowTitle(item.item, section));
        m_rowsLayout->insertWidget(int(m_rows.size()), row);
        m_rows.push_back(row);
    }
    showRows(!items.empty());
}

}  // namespace qf
