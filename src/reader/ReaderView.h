#pragma once

#include "model/Book.h"
#include "pdf/PDFOutlineEntry.h"
#include "reader/ReaderScreenState.h"
#include "reader/surface/PDFReaderView.h"
#include "reader/surface/ReaderItemEditor.h"
#include "reader/surface/ReaderItemEditorDraft.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QSplitter;
class QStackedWidget;
class QToolButton;

namespace qf {

class CancelFlag;
class ContextPDFView;
class OutlineCache;
class PDFSearchField;
class ReaderDocumentMap;
class ReaderSidebar;
class ReaderSidebarMenuPresenter;
class ReaderUnavailableNotice;
class ThemedPDFDocument;
class WorkspaceViewModel;

// Why a load gave no document.
struct DocumentLoadError {
    QString message;  // shown as it stands
    bool locked = false;  // the file asks for a password
};

// What the worker hands back: the document, or why there is none.
struct LoadedDocument {
    std::shared_ptr<ThemedPDFDocument> document;
    std::optional<DocumentLoadError> error;
};

// Reads and parses a book's file; runs on a worker thread, never the main thread. Once `stop` is
// set the load ends soon, whatever the engine was doing with the file, and gives no document; the
// document keeps the flag, which its main engine instance's reads watch.
LoadedDocument loadDocumentData(const QString& path, std::shared_ptr<const CancelFlag> stop = {});

// The book's file as a load found it: a load that fails on a file written over or replaced
// meanwhile says so, rather than calling the file no PDF.
struct LoadedFileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const LoadedFileStamp&) const = default;
    static std::optional<LoadedFileStamp> ofOpenFile(int descriptor);
    static std::optional<LoadedFileStamp> ofPath(const QString& path);
};
// Why a load found no document at `path`, whose file was stamped `atStart` as the load began.
DocumentLoadError failedLoadError(const std::optional<LoadedFileStamp>& atStart, const QString& path, bool locked);

// The reader of one book: the sidebar beside the reading surface with its document map, the
// reader's toolbar, the item editor, and the handlers of the reader's menu commands. The
// file is read and parsed off the main thread; a load's result is applied only while the
// screen lives and the load is the latest one.
class ReaderView : public QWidget {
    Q_OBJECT

public:
    // The file load; replaced in tests to hold a load back or to fail it. It gives a document
    // of its own, which the worker reads (outline, labels) before handing it over. The screen sets
    // `stop` when the load is no longer wanted (the screen goes, or a newer load replaces it).
    using Loader = std::function<LoadedDocument(const QString& path, std::shared_ptr<const CancelFlag> stop)>;

    ReaderView(WorkspaceViewModel& model, Book book, QWidget* parent = nullptr, Loader loader = {});
    ~ReaderView() override;

    const Book& book() const { return m_book; }
    // The title bar: the book's display title and the page subtitle.
    QString navigationTitle() const;
    QString navigationSubtitle() const;

    ReaderScreenState::DetailPane detailPane() const;
    const std::shared_ptr<ThemedPDFDocument>& document() const { return m_document; }
    const std::optional<DocumentLoadError>& loadError() const { return m_loadError; }
    const std::vector<PDFOutlineEntry>& outlineEntries() const { return m_outlineEntries; }
    double zoom() const { return m_zoom; }
    bool usesInitialLayout() const { return m_usesInitialLayout; }
    const std::optional<ReaderItemEditorDraft>& editorDraft() const { return m_editorDraft; }
    // The theme in force from the settings and the colour scheme.
    PageTheme effectivePageTheme() const;

    // Starts a new load of the book's file (the latest load wins).
    void loadDocument();
    void applySavedReadingState();
    // The user's zoom: ends the initial layout, writes the screen's and the reader model's zoom.
    void setZoom(double zoom);
    void presentEditor(const ReaderItemEditorDraft& draft);
    void saveEditorDraft(const ReaderItemEditorDraft& draft);
    void deleteEditorDraft(const ReaderItemEditorDraft& draft);
    void applyPageThemeChoice(PageThemeMode mode, std::optional<PagePalette> palette);
    void presentSidebarMenu();

    // Pieces, for the window and for tests.
    QWidget* toolbar() const { return m_toolbar; }
    ReaderSidebar* sidebar() const { return m_sidebar; }
    ReaderDocumentMap* documentMap() const { return m_map; }
    ContextPDFView* canvas() const { return m_canvas; }
    PDFSearchField* searchField() const { return m_search; }
    QToolButton* zoomOutButton() const { return m_zoomOut; }
    QToolButton* actualSizeButton() const { return m_actualSize; }
    QToolButton* zoomInButton() const { return m_zoomIn; }
    QToolButton* pageAppearanceButton() const { return m_pageAppearance; }
    QToolButton* readerMenuButton() const { return m_menuButton; }
    ReaderItemEditor* editor() const { return m_editor; }
    ReaderSidebarMenuPresenter* sidebarMenuPresenter() const { return m_presenter; }

signals:
    void titleChanged();
    // The document finished loading (for benchmarks and tests).
    void documentLoaded();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildToolbar();
    void buildDetail();
    // Starts reading and opening the file on a worker; false when there is none to open.
    bool startLoad();
    // Stops the load under way, if any: its reads of the file end, and its result is dropped.
    void stopLoad();
    // The page the canvas will show first, and how.
    struct FirstPage {
        std::int64_t pageIndex = 0;
        PageTheme theme;
        double pixelScale = 1;
    };
    FirstPage expectedFirstPage() const;
    // Renders that page on the loading worker, before the document is handed over.
    static void renderFirstPage(ThemedPDFDocument& document, const FirstPage& first, CancelFlag* stop);
    // The document's outline and page labels, read on the loading worker.
    struct DocumentContents {
        std::vector<PDFOutlineEntry> outline;
        std::vector<std::optional<QString>> pageLabels;
    };
    void applyLoad(std::uint64_t generation, const QString& path, LoadedDocument loaded, DocumentContents contents);
    // Work the first page need not wait for: the cover and the duplicate check.
    void afterFirstPage(std::uint64_t generation);
    void releaseSidebarCovers();
    void ensureCoverImage();
    void setDocumentReady(bool ready);
    void scheduleUpdate();
    void updateNow();
    void updateDetail();
    void updateToolbar();
    void updateReaderPane();
    void placeMap();
    PDFReaderView::Inputs readerInputs();
    std::optional<QString> bookPath() const;
    ReadingState currentReadingState() const;
    bool isDarkScheme() const;
    // Whether the workspace shows this screen; a screen it no longer shows is being replaced.
    bool isShownScreen() const;
    // Reports the last position and stops acting on the shared reader state for good.
    void retire();
    // Tells the reader model which page shows now (-1: none).
    void publishShownPage(int pageIndex);
    void handleDisplayMode(const QVariant& object);
    void handleMenuCommand(const QVariant& object);

    QPointer<WorkspaceViewModel> m_model;
    Book m_book;
    Book m_titleBarBook;  // the workspace's row for the book, as the title bar shows it
    Loader m_loader;
    std::uint64_t m_loadGeneration = 0;
    std::shared_ptr<CancelFlag> m_loadStop;  // the load under way's, until it is applied
    bool m_loadStarted = false;  // by the constructor, before loadDocument
    std::uint64_t m_afterFirstPageGeneration = 0;  // the load whose after-first-page work ran

    std::shared_ptr<ThemedPDFDocument> m_document;
    std::optional<DocumentLoadError> m_loadError;
    std::vector<PDFOutlineEntry> m_outlineEntries;
    std::vector<std::optional<QString>> m_pageLabels;
    std::optional<ReaderItemEditorDraft> m_editorDraft;
    double m_zoom = 1.0;
    bool m_usesInitialLayout = true;
    bool m_isSearchFocused = false;

    OutlineCache* m_outlines = nullptr;
    ReaderSidebarMenuPresenter* m_presenter = nullptr;
    QWidget* m_toolbar = nullptr;
    QSplitter* m_split = nullptr;
    ReaderSidebar* m_sidebar = nullptr;
    QStackedWidget* m_detail = nullptr;
    QWidget* m_passwordView = nullptr;
    QWidget* m_pane = nullptr;
    ReaderUnavailableNotice* m_errorView = nullptr;
    ReaderUnavailableNotice* m_unavailableView = nullptr;
    QWidget* m_openingView = nullptr;
    ContextPDFView* m_canvas = nullptr;
    ReaderDocumentMap* m_map = nullptr;
    std::unique_ptr<PDFReaderView> m_bridge;
    QPointer<ReaderItemEditor> m_editor;

    PDFSearchField* m_search = nullptr;
    QToolButton* m_menuButton = nullptr;
    QToolButton* m_homeButton = nullptr;
    QToolButton* m_zoomOut = nullptr;
    QToolButton* m_actualSize = nullptr;
    QToolButton* m_zoomIn = nullptr;
    QToolButton* m_pageAppearance = nullptr;
    bool m_updateQueued = false;
    bool m_retired = false;  // another screen replaced this one
};

}  // namespace qf
