#pragma once

#include "model/Book.h"
#include "pdf/PDFOutlineEntry.h"
#include "platform/ui/RebuildQueue.h"
#include "workspace/HomeLibrarySource.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QStackedWidget;

namespace qf {

class OutlineCache;
class PDFOutlineContent;
class PDFThumbnailStore;
class PdfDocument;
class PDFThumbnailsContent;
class ShelfBooksSidebar;
class WorkspaceViewModel;

// What the reader has loaded, as the sidebar needs it: whether a document is there (or still
// being opened), its outline read once, and engine instances of it for the thumbnails' thread.
struct ReaderSidebarDocument {
    bool loaded = false;
    // Until the document is open, the table of contents and the thumbnails say nothing about
    // it: a long book takes seconds to open, and "No table of contents." would be wrong meanwhile.
    bool opening = false;
    std::vector<PDFOutlineEntry> outlineEntries;
    std::function<std::unique_ptr<PdfDocument>()> opener;
};

// What the navigator shows, from the content mode, the document and the book's row.
struct ReaderNavigatorPane {
    enum class Kind {
        blank,  // the document is still being opened
        noTableOfContents,
        tableOfContentsUnavailable,
        tableOfContents,
        thumbnailsUnavailable,
        thumbnails,
        highlights,
        bookmarks,
    };
    Kind kind = Kind::blank;
    // The table of contents and the thumbnails: the book's identity, which their own state
    // (expanded entries, the highlighted thumbnail) lives with.
    QString documentID;
    // The thumbnails: the book's file and the pages listed (none while the count is unknown).
    QString path;
    std::int64_t pageCount = 0;

    bool operator==(const ReaderNavigatorPane&) const = default;
};
// `path`: the book's file in the open library, none without one.
ReaderNavigatorPane readerNavigatorPane(ReaderContentMode mode, const Book& book, bool loaded, bool opening,
                                        const std::optional<QString>& path);

// A notice in place of content that cannot show: a 32-point icon over a title.
class ReaderUnavailableNotice : public QWidget {
    Q_OBJECT
public:
    ReaderUnavailableNotice(const QString& title, const std::optional<QString>& description, QWidget* parent = nullptr);
    const QString& title() const { return m_title; }
    void setDescription(const std::optional<QString>& description);

private:
    QString m_title;
    QLabel* m_description = nullptr;
};

// The sidebar's second column: table of contents, thumbnails, highlights or bookmarks, as the
// reader's content mode says. It keeps one thumbnail store for the book, so thumbnails survive
// switching between the four. It shows the workspace's row of the book, which changes while the
// book is open (its page count once prepared, its file moved or gone).
class ReaderContentNavigator : public QWidget {
    Q_OBJECT

public:
    ReaderContentNavigator(WorkspaceViewModel& model, Book book, OutlineCache* outlines, QWidget* parent = nullptr);
    ~ReaderContentNavigator() override;

    void setDocument(ReaderSidebarDocument document);
    PDFThumbnailStore* thumbnailStore() const { return m_thumbnailStore; }
    QWidget* content() const { return m_content; }
    // The workspace's row of the open book; the book as the reader was opened with, while the
    // workspace lists no such row.
    const Book& book() const { return m_book; }
    // The page saved for the book, 0 without a reading state.
    std::int64_t savedPage() const;
    // Sets the reader's target page.
    void selectPage(std::int64_t page);
    void rebuildNow();

private:
    void scheduleRebuild() { m_rebuild.schedule(); }
    void followRow();
    ReaderNavigatorPane pane() const;
    QWidget* makeContent(const ReaderNavigatorPane& pane);
    std::optional<QString> bookPath() const;

    QPointer<WorkspaceViewModel> m_model;
    Book m_book;
    QPointer<OutlineCache> m_outlines;
    ReaderSidebarDocument m_document;
    PDFThumbnailStore* m_thumbnailStore;
    QWidget* m_content = nullptr;
    std::optional<ReaderNavigatorPane> m_shown;
    RebuildQueue m_rebuild;
};

// The reader's sidebar: the shelf books list beside the content navigator.
class ReaderSidebar : public QWidget {
    Q_OBJECT

public:
    ReaderSidebar(WorkspaceViewModel& model, Book book, OutlineCache* outlines, QWidget* parent = nullptr);

    ReaderContentNavigator* navigator() const { return m_navigator; }
    ShelfBooksSidebar* books() const { return m_books; }
    void setDocument(ReaderSidebarDocument document);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ShelfBooksSidebar* m_books;
    ReaderContentNavigator* m_navigator;
};

}  // namespace qf
