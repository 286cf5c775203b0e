/*
 * Builds the reader's two-column sidebar and keeps its second column in step with the workspace.
 * Signals from the view models and new documents lead to rebuildNow, which asks
 * readerNavigatorPane for a plain description of what should be visible, compares it with the one
 * last shown and replaces the content widget only when they differ. Changes of the saved page skip
 * that path and go straight to the outline or thumbnails on show. The thumbnail store belongs to
 * the navigator rather than to the content, and it must have an opener for the book's path before
 * thumbnails are built.
 */
#include "ReaderSidebar.h"

#include "platform/ui/Controls.h"

#include "home/ShelfBooksSidebar.h"
#include "iconviews/AppIconView.h"
#include "model/KitResources.h"
#include "platform/ui/TextStyle.h"
#include "reader/OutlineCache.h"
#include "reader/PDFOutlineContent.h"
#include "reader/PDFThumbnailStore.h"
#include "reader/PDFThumbnailsContent.h"
#include "reader/ReaderAnnotationsContent.h"
#include "reader/ReaderBookmarksContent.h"
#include "reader/surface/ReaderColors.h"
#include "workspace/WorkspaceViewModel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace qf {

ReaderUnavailableNotice::ReaderUnavailableNotice(const QString& title, const std::optional<QString>& description,
                                                 QWidget* parent)
    : QWidget(parent)
    , m_title(title)
{
    auto* layout = new QVBoxLayout(this);
    // This stretch and its twin at the end share the spare height, which keeps the notice
    // vertically centred.
    layout->addStretch(1);
    layout->setSpacing(8);
    auto* icon = new AppIconView(AppIcon::warning, std::nullopt, this);
    icon->setFixedSize(32, 32);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    auto* heading = new QLabel(this);
    // QLabel would otherwise guess the format and could render a title that looks like markup as
    // rich text.
    heading->setTextFormat(Qt::PlainText);
    heading->setText(title);
    QFont headingFont = TextStyles::font(TextStyle::title3, heading->font());
    headingFont.setWeight(QFont::Bold);
    heading->setFont(headingFont);
    heading->setAlignment(Qt::AlignHCenter);
    layout->addWidget(heading);
    m_description = new QLabel(this);
    m_description->setTextFormat(Qt::PlainText);
    m_description->setWordWrap(true);
    m_description->setAlignment(Qt::AlignHCenter);
    QPalette p = m_description->palette();
    p.setColor(QPalette::WindowText, QuirefoldPalette::textColor(p, QuirefoldPalette::TextLevel::secondary));
    m_description->setPalette(p);
    layout->addWidget(m_description);
    layout->addStretch(1);
    // This has to come after m_description is created, since setDescription uses the label
    // unchecked.
    setDescription(description);
    setAccessibleName(title);
}

// Without a description the label is hidden, so it takes no room in the layout; a present but
// empty string leaves it visible.
void ReaderUnavailableNotice::setDescription(const std::optional<QString>& description)
{
    m_description->setText(description.value_or(QString()));
    m_description->setVisible(description.has_value());
}

namespace {

// The sidebar's own notices show the content's icon instead of the warning.
QWidget* iconNotice(const QString& title, AppIcon icon, QWidget* parent)
{
    auto* notice = new QWidget(parent);
    auto* layout = new QVBoxLayout(notice);
    layout->addStretch(1);
    auto* image = new AppIconView(icon, std::nullopt, notice);
    image->setFixedSize(32, 32);
    layout->addWidget(image, 0, Qt::AlignHCenter);
    auto* label = new QLabel(notice);
    label->setTextFormat(Qt::PlainText);
    label->setText(title);
    label->setFont(TextStyles::font(TextStyle::headline, label->font()));
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
    layout->addStretch(1);
    notice->setAccessibleName(title);
    notice->setObjectName(title);
    return notice;
}

QWidget* secondaryText(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setAlignment(Qt::AlignCenter);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, QuirefoldPalette::textColor(p, QuirefoldPalette::TextLevel::secondary));
    label->setPalette(p);
    label->setObjectName(text);
    return label;
}

}  // namespace

// Fills in only the fields that the chosen kind uses. Panes are compared as a whole to decide on a
// rebuild, so a page count set for highlights, for example, would replace that list whenever the
// count changed.
ReaderNavigatorPane readerNavigatorPane(ReaderContentMode mode, const Book& book, bool loaded, bool opening,
                                        const std::optional<QString>& path)
{
    using Kind = ReaderNavigatorPane::Kind;
    const bool available = book.availability == BookAvailability::available;
    ReaderNavigatorPane pane;
    switch (mode) {
    case ReaderContentMode::tableOfContents:
        // Leaving the switch here keeps the default kind, blank. Opening is tested first because
        // loaded may still be false at that point and would select a notice.
        if (opening)
            break;
        pane.kind = !loaded ? Kind::noTableOfContents : !available ? Kind::tableOfContentsUnavailable : Kind::tableOfContents;
        if (pane.kind == Kind::tableOfContents)
            pane.documentID = book.fingerprint;
        break;
    case ReaderContentMode::thumbnails:
        if (opening)
            break;
        // Thumbnails also need a file path, which the table of contents does not, as its entries
        // are already in memory.
        pane.kind = !loaded || !available || !path ? Kind::thumbnailsUnavailable : Kind::thumbnails;
        if (pane.kind == Kind::thumbnails) {
            pane.documentID = book.fingerprint;
            pane.path = *path;
            // An unknown or negative count becomes 0, so the list starts empty and can grow once
            // the count is known.
            pane.pageCount = std::max<std::int64_t>(book.pageCount.value_or(0), 0);
        }
        break;
    case ReaderContentMode::highlights:
        pane.kind = Kind::highlights;
        break;
    case ReaderContentMode::bookmarks:
        pane.kind = Kind::bookmarks;
        break;
    }
    return pane;
}

ReaderContentNavigator::ReaderContentNavigator(WorkspaceViewModel& model, Book book, OutlineCache* outlines,
                                               QWidget* parent)
    : QWidget(parent)
    , m_model(&model)
    , m_book(std::move(book))
    , m_outlines(outlines)
    , m_thumbnailStore(new PDFThumbnailStore(this))
    , m_rebuild(this, [this] { rebuildNow(); })
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(model.reader(), &ReaderViewModel::contentModeChanged, this, &ReaderContentNavigator::scheduleRebuild);
    connect(&model, &WorkspaceViewModel::accessChanged, this, &ReaderContentNavigator::scheduleRebuild);
    connect(&model, &WorkspaceViewModel::booksChanged, this, &ReaderContentNavigator::followRow);
    connect(&model, &WorkspaceViewModel::readerBookRowChanged, this, &ReaderContentNavigator::followRow);
    // The saved page is not part of the pane, so a rebuild would not notice it. It is handed to
    // the current content instead; the casts give null for other content and for none.
    connect(&model, &WorkspaceViewModel::readingStatesChanged, this, [this] {
        if (auto* outline = qobject_cast<PDFOutlineContent*>(m_content))
            outline->setSelectedPageIndex(savedPage());
        else if (auto* thumbnails = qobject_cast<PDFThumbnailsContent*>(m_content))
            thumbnails->setSelectedPageIndex(savedPage());
    });
    // The row is adopted first so that the initial content is built from current data. If
    // followRow also scheduled a rebuild, that one finds an equal pane and returns.
    followRow();
    rebuildNow();
}

// The store is a child created before any content, so Qt's own cleanup of children would reach it
// first.
ReaderContentNavigator::~ReaderContentNavigator()
{
    // Rows cancel their requests before the store goes.
    delete m_content;
    m_content = nullptr;
}

void ReaderContentNavigator::followRow()
{
    if (!m_model)
        return;
    // The reader's row, whatever shelf the home lists.
    const std::optional<Book> row = m_model->currentRow(m_book.id);
    // While the workspace has no row for the book, the last known one stays. An unchanged row ends
    // here too, which spares a rebuild when other books change.
    if (!row || *row == m_book)
        return;
    // bookPath reads m_book, so the old path has to be taken before the row is replaced.
    const std::optional<QString> oldPath = bookPath();
    m_book = *row;
    // A file moved inside the library: the reader's engine instances serve its new path too.
    if (const auto path = bookPath(); path && path != oldPath && m_document.opener)
        m_thumbnailStore->setOpener(*path, m_document.opener);
    scheduleRebuild();
}

// The opener is registered before the rebuild, because the rebuild may create thumbnails that draw
// on the store at once. It is also read before the document is moved from.
void ReaderContentNavigator::setDocument(ReaderSidebarDocument document)
{
    if (const auto path = bookPath(); path && document.opener)
        m_thumbnailStore->setOpener(*path, document.opener);
    m_document = std::move(document);
    rebuildNow();
}

std::int64_t ReaderContentNavigator::savedPage() const
{
    if (!m_model)
        return 0;
    const auto& states = m_model->readingStates();
    const auto it = states.find(m_book.id);
    return it == states.end() ? 0 : it->second.pageIndex;
}

// This only tells the reader where to go. The selection set by this class moves later, when
// readingStatesChanged reports the new saved page.
void ReaderContentNavigator::selectPage(std::int64_t page)
{
    if (m_model)
        m_model->reader()->setTargetPage(page);
}

std::optional<QString> ReaderContentNavigator::bookPath() const
{
    return m_model ? m_model->filePath(m_book) : std::nullopt;
}

// Requires a live model, which rebuildNow checks before calling; makeContent relies on the same
// check.
ReaderNavigatorPane ReaderContentNavigator::pane() const
{
    return readerNavigatorPane(m_model->reader()->contentMode(), m_book, m_document.loaded, m_document.opening,
                               bookPath());
}

// Each widget is created as a child of the navigator. The callbacks may therefore capture this:
// the destructor deletes the content before the navigator's members go.
QWidget* ReaderContentNavigator::makeContent(const ReaderNavigatorPane& pane)
{
    using Kind = ReaderNavigatorPane::Kind;
    WorkspaceViewModel& model = *m_model;
    switch (pane.kind) {
    case Kind::blank:
        return new QWidget(this);
    case Kind::noTableOfContents:
        return secondaryText(QStringLiteral("No table of contents."), this);
    case Kind::tableOfContentsUnavailable:
        return iconNotice(QStringLiteral("Table of Contents Unavailable"), AppIcon::list, this);
    case Kind::tableOfContents:
        return new PDFOutlineContent(m_document.outlineEntries, savedPage(),
                                     [this](std::int64_t page) { selectPage(page); }, this);
    case Kind::thumbnailsUnavailable:
        return iconNotice(QStringLiteral("Thumbnails Unavailable"), AppIcon::grid, this);
    case Kind::thumbnails:
        return new PDFThumbnailsContent(pane.path, pane.documentID, pane.pageCount, savedPage(), m_thumbnailStore,
                                        [this](std::int64_t page) { selectPage(page); }, this);
    case Kind::highlights:
        return new ReaderAnnotationsContent(model, m_book, this);
    case Kind::bookmarks:
        return new ReaderBookmarksContent(model, m_book, m_outlines, this);
    }
    return new QWidget(this);
}

// Ends in one of three ways: nothing changes, the thumbnails are updated in place, or the content
// is replaced.
void ReaderContentNavigator::rebuildNow()
{
    if (!m_model)
        return;
    const ReaderNavigatorPane next = pane();
    if (m_content && m_shown == next)
        return;
    // The same book's thumbnails keep their highlighted page and place: only the file or the
    // count changed.
    auto* thumbnails = qobject_cast<PDFThumbnailsContent*>(m_content);
    // When preparation raises the count from 0 to 300, for instance, kind and document still
    // match, so only the count is passed on. A different fingerprint means other pages and falls
    // through to a full replacement.
    if (thumbnails && m_shown && m_shown->kind == next.kind && m_shown->documentID == next.documentID) {
        thumbnails->setPath(next.path);
        thumbnails->setPageCount(next.pageCount);
        m_shown = next;
        return;
    }
    // The old widget is destroyed immediately and leaves the layout with that, so this must not
    // run from inside one of the content's own event handlers.
    delete m_content;
    m_content = makeContent(next);
    m_shown = next;
    layout()->addWidget(m_content);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    m_content->show();
}

ReaderSidebar::ReaderSidebar(WorkspaceViewModel& model, Book book, OutlineCache* outlines, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The id is read here, before the book is moved into the navigator below.
    m_books = new ShelfBooksSidebar(model, book.id, nullptr, this);
    m_books->setMinimumWidth(254);
    m_books->setMaximumWidth(310);
    // The stretch factors 286 and 254 share the width in that ratio, within each column's minimum
    // and maximum.
    layout->addWidget(m_books, 286);
    layout->addWidget(new Divider(Qt::Vertical, this));
    m_navigator = new ReaderContentNavigator(model, std::move(book), outlines, this);
    m_navigator->setMinimumWidth(230);
    m_navigator->setMaximumWidth(290);
    layout->addWidget(m_navigator, 254);
}

void ReaderSidebar::setDocument(ReaderSidebarDocument document)
{
    m_navigator->setDocument(std::move(document));
}

void ReaderSidebar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The shade is derived from the palette on each paint, so a changed palette takes effect with
    // the next repaint.
    painter.fillRect(rect(), readerSidebarShadeColor(palette()));
}

}  // namespace qf
