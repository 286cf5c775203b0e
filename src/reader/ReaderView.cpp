#include "ReaderView.h"

#include "home/ShelfBooksSidebar.h"
#include "iconviews/IconRendering.h"
#include "model/AppIcon.h"
#include "model/AppNotification.h"
#include "model/KitResources.h"
#include "pdf/PDFOutlineService.h"
#include "pdf/PDFPageLabelService.h"
#include "platform/core/BackgroundWork.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Settings.h"
#include "platform/desktop/ColorSchemeService.h"
#include "platform/desktop/ScreenBoundedMinimum.h"
#include "platform/ui/Animations.h"
#include "platform/ui/Materials.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/TextStyle.h"
#include "reader/OutlineCache.h"
#include "reader/ReaderDocumentMap.h"
#include "reader/ReaderSidebar.h"
#include "reader/ReaderSidebarMenu.h"
#include "reader/surface/ContextPDFView.h"
#include "reader/surface/PDFSearchField.h"
#include "reader/surface/PageThemeSettings.h"
#include "reader/surface/ReaderColors.h"
#include "reader/surface/ReaderItemEditor.h"
#include "reader/surface/ThemedPDFDocument.h"
#include "store/LibraryStore.h"
#include "store/SafePaths.h"
#include "workspace/WorkspaceViewModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QShowEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QSaveFile>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <future>
#include <limits>
#include <utility>

#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace qf {

namespace {

// How long the cover and the duplicate check wait for the first page at most.
constexpr int afterFirstPageWaitMs = 500;

QToolButton* symbolButton(const QString& symbol, const QString& help, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    if (auto image = SystemSymbols::image(symbol))
        button->setIcon(iconFor(*image));
    button->setIconSize(QSize(18, 18));
    button->setToolTip(help);
    button->setAccessibleName(help);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// The search field on a capsule, with the accent focus ring while it holds the focus (fading in
// and out over 0.15 s).
class SearchCapsule : public QWidget {
public:
    explicit SearchCapsule(QWidget* parent)
        : QWidget(parent)
        , m_fade(new QVariantAnimation(this))
    {
        setFixedWidth(250 + 12);
        m_fade->setEasingCurve(QEasingCurve::OutCubic);
        QObject::connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_ring = value.toDouble();
            update();
        });
    }
    void setFocusRing(bool on)
    {
        const double target = on ? 1.0 : 0.0;
        m_fade->stop();
        const int ms = Animations::duration(150);
        if (ms > 0) {
            m_fade->setDuration(ms);
            m_fade->setStartValue(m_ring);
            m_fade->setEndValue(target);
            m_fade->start();
        } else {
            m_ring = target;
            update();
        }
    }
    double ringOpacity() const { return m_ring; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF shape = QRectF(rect()).adjusted(1, 1, -1, -1);
        paintMaterial(painter, GlassCapsule::capsulePath(shape), palette(), Material::regular);
        if (m_ring > 0) {
            QColor ring = QuirefoldPalette::accent();
            ring.setAlphaF(float(0.8 * m_ring));
            painter.setPen(QPen(ring, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(GlassCapsule::capsulePath(shape));
        }
    }

private:
    QVariantAnimation* m_fade;
    double m_ring = 0;
};

// "Opening PDF…" over the reader desk colour.
class OpeningView : public QWidget {
public:
    explicit OpeningView(QWidget* parent)
        : QWidget(parent)
    {
        auto* layout = new QVBoxLayout(this);
        layout->addStretch(1);
        auto* bar = new QProgressBar(this);
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedWidth(160);
        bar->setAccessibleName(QStringLiteral("Opening PDF"));
        layout->addWidget(bar, 0, Qt::AlignHCenter);
        auto* label = new QLabel(QStringLiteral("Opening PDF…"), this);
        label->setAlignment(Qt::AlignHCenter);
        layout->addWidget(label);
        layout->addStretch(1);
        setAccessibleName(QStringLiteral("Opening PDF"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), readerDeskColor(palette()));
    }
};

std::vector<PageBookmark> bookmarksOf(const WorkspaceViewModel& model, const Uuid& id)
{
    const auto it = model.bookmarks().find(id);
    return it == model.bookmarks().end() ? std::vector<PageBookmark>{} : it->second;
}

std::vector<ReaderAnnotation> annotationsOf(const WorkspaceViewModel& model, const Uuid& id)
{
    const auto it = model.annotations().find(id);
    return it == model.annotations().end() ? std::vector<ReaderAnnotation>{} : it->second;
}

// Maps fresh memory for a large buffer ahead of writing it: large pages where the system
// offers them, the rest in one call. Touched page by page, the megabytes of a long book cost
// a fault per 4 KiB, which is most of the time its reading takes.
void mapFreshBuffer(char* data, qint64 size)
{
#if defined(Q_OS_LINUX)
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const auto end = begin + std::uintptr_t(size);
#if defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t largePage = std::uintptr_t(2) << 20;
    const std::uintptr_t largeBegin = (begin + largePage - 1) & ~(largePage - 1);
    const std::uintptr_t largeEnd = end & ~(largePage - 1);
    if (largeEnd > largeBegin)
        madvise(reinterpret_cast<void*>(largeBegin), largeEnd - largeBegin, MADV_HUGEPAGE);
#endif
#if defined(MADV_POPULATE_WRITE)
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t pageBegin = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t pageEnd = end & ~(page - 1);
    // Older kernels refuse the request; the pages then come as they are touched.
    if (page > 0 && pageEnd > pageBegin)
        madvise(reinterpret_cast<void*>(pageBegin), pageEnd - pageBegin, MADV_POPULATE_WRITE);
#endif
#else
    Q_UNUSED(data);
    Q_UNUSED(size);
#endif
}

// Files up to this size are read whole before the engine opens them: a long book's thousands of
// page objects are then walked in memory, not by a read of the file each. A larger file stays
// on disk, or its bytes would stay resident for as long as the book is open.
constexpr qint64 wholeFileLimit = qint64(16) << 20;

// The whole file, as readAll() gives it.
QByteArray readWholeFile(QFile& file)
{
    constexpr qint64 largeFile = qint64(1) << 20;
    const qint64 expected = file.size();
    if (expected < largeFile || expected > std::numeric_limits<qsizetype>::max() / 2)
        return file.readAll();
    QByteArray bytes(qsizetype(expected), Qt::Uninitialized);
    mapFreshBuffer(bytes.data(), expected);
    qint64 done = 0;
    while (done < expected) {
        const qint64 read = file.read(bytes.data() + done, expected - done);
        if (read <= 0)
            break;
        done += read;
    }
    if (file.error() != QFileDevice::NoError)
        return {};
    // The file may have changed size meanwhile.
    bytes.truncate(qsizetype(done));
    if (done == expected)
        bytes.append(file.readAll());
    return bytes;
}

}  // namespace

LoadedDocument loadDocumentData(const QString& path, std::shared_ptr<const CancelFlag> stop)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {nullptr, DocumentLoadError{file.errorString(), false}};
    ThemedPDFDocument::OpenResult opened;
    if (file.size() > wholeFileLimit) {
        // A large file is mostly images (a scanned book): the engine reads a page's part of the
        // file when it draws the page, and the file's bytes never sit in memory as a whole.
        file.close();
        opened = ThemedPDFDocument::open(path, QString(), std::move(stop));
        if (opened.status == PdfOpenStatus::notFound)
            return {nullptr, DocumentLoadError{QStringLiteral("The file could not be read."), false}};
    } else {
        const QByteArray bytes = readWholeFile(file);
        if (file.error() != QFileDevice::NoError)
            return {nullptr, DocumentLoadError{file.errorString(), false}};
        // The engine parses bytes in memory without looking at the flag: a load stopped while the
        // file was read goes no further.
        if (!stop || !stop->isCancelled())
            opened = ThemedPDFDocument::openData(bytes, QString(), path);
    }
    if (opened.status == PdfOpenStatus::ok && opened.document)
        return {std::move(opened.document), std::nullopt};
    const bool locked = opened.status == PdfOpenStatus::needsPassword || opened.status == PdfOpenStatus::wrongPassword;
    return {nullptr, DocumentLoadError{QStringLiteral("The selected file is not a readable PDF."), locked}};
}

ReaderView::ReaderView(WorkspaceViewModel& model, Book book, QWidget* parent, Loader loader)
    : QWidget(parent)
    , m_model(&model)
    , m_book(std::move(book))
    , m_titleBarBook(ReaderScreenState::titleBarBook(m_book, model.books()))
    , m_loader(loader ? std::move(loader) : Loader(&loadDocumentData))
{
    // Before the load starts: the load reads the book's outline for it.
    m_outlines = new OutlineCache(this);
    // The file is read and opened while the screen is built.
    m_loadStarted = startLoad();
    // The screen's minimum, bounded by a smaller screen so that the window still fits it.
    new ScreenBoundedMinimum(this, QSize(1060, 560));
    m_presenter = new ReaderSidebarMenuPresenter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildToolbar();
    layout->addWidget(m_toolbar);
    m_split = new QSplitter(Qt::Horizontal, this);
    m_split->setChildrenCollapsible(false);
    m_split->setHandleWidth(1);
    m_sidebar = new ReaderSidebar(model, m_book, m_outlines, m_split);
    m_sidebar->setMinimumWidth(500);
    m_sidebar->setMaximumWidth(580);
    // The shelf's covers are decoded once the first page shows (or the wait for it ends), so
    // that their decoding does not take turns with the page's render.
    if (m_loadStarted) {
        m_sidebar->books()->list()->holdCoverDecoding(true);
        QTimer::singleShot(afterFirstPageWaitMs, this, [this] { releaseSidebarCovers(); });
    }
    m_split->addWidget(m_sidebar);
    buildDetail();
    m_split->addWidget(m_detail);
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({540, 800});
    layout->addWidget(m_split, 1);

    ReaderViewModel* reader = model.reader();
    for (auto signal : {&WorkspaceViewModel::readingStatesChanged, &WorkspaceViewModel::bookmarksChanged,
                        &WorkspaceViewModel::annotationsChanged, &WorkspaceViewModel::readingCoverageChanged,
                        &WorkspaceViewModel::membershipsChanged, &WorkspaceViewModel::libraryIDChanged,
                        &WorkspaceViewModel::readerLinkSourceChanged})
        connect(&model, signal, this, &ReaderView::scheduleUpdate);
    for (auto signal : {&ReaderViewModel::displayModeChanged, &ReaderViewModel::isHighlightModeEnabledChanged,
                        &ReaderViewModel::selectedMarkupKindChanged, &ReaderViewModel::selectedMarkupColorChanged,
                        &ReaderViewModel::markupCommandChanged, &ReaderViewModel::targetPageChanged,
                        &ReaderViewModel::searchQueryChanged, &ReaderViewModel::searchStepChanged,
                        &ReaderViewModel::zoomChanged, &ReaderViewModel::sidebarVisibilityChanged,
                        &ReaderViewModel::searchFocusRequestChanged})
        connect(reader, signal, this, &ReaderView::scheduleUpdate);
    // The kept copy of a merge takes the chosen title, a new display title shows at once, and
    // the page count comes once the book is prepared.
    connect(&model, &WorkspaceViewModel::booksChanged, this, [this] {
        const Book& row = ReaderScreenState::titleBarBook(m_titleBarBook, m_model->books());
        if (row == m_titleBarBook)
            return;
        m_titleBarBook = row;
        emit titleChanged();
    });
    // A new library location means another file: the load starts again.
    connect(&model, &WorkspaceViewModel::accessChanged, this, [this] { loadDocument(); });
    // Another screen takes the window: this one goes away later, and the state the reader
    // shares (the display mode, the target page) now belongs to the next screen.
    connect(&model, &WorkspaceViewModel::screenChanged, this, [this] {
        if (m_model && !isShownScreen())
            retire();
    });
    connect(&Settings::standard(), &Settings::changed, this, [this](const QString& key) {
        if (PageThemeSettings::isPageThemeKey(key))
            scheduleUpdate();
    });
    connect(&ColorSchemeService::instance(), &ColorSchemeService::effectiveSchemeChanged, this,
            &ReaderView::scheduleUpdate);

    NotificationCenter::standard().observe(AppNotification::selectReaderDisplayMode, this,
                                           [this](const QVariant& object) { handleDisplayMode(object); });
    NotificationCenter::standard().observe(AppNotification::readerMenuCommand, this,
                                           [this](const QVariant& object) { handleMenuCommand(object); });

    applySavedReadingState();
    loadDocument();
    updateNow();
}

// The reader model is shared by every reader screen; a screen going away clears the ready flag
// only when it was the one that set it, so a screen opened meanwhile keeps its state.
namespace {
const char* const readyOwnerProperty = "quirefoldReadyOwner";
}

void ReaderView::setDocumentReady(bool ready)
{
    if (!m_model)
        return;
    ReaderViewModel* reader = m_model->reader();
    const auto self = QVariant::fromValue(reinterpret_cast<quintptr>(this));
    if (ready) {
        reader->setProperty(readyOwnerProperty, self);
        reader->setDocumentReady(true);
    } else if (reader->property(readyOwnerProperty) == self || !reader->property(readyOwnerProperty).isValid()) {
        reader->setProperty(readyOwnerProperty, QVariant());
        reader->setDocumentReady(false);
    }
}

bool ReaderView::isShownScreen() const
{
    const WorkspaceViewModel::Screen& screen = m_model->screen();
    return screen.isReader() && screen.book() && screen.book()->id == m_book.id;
}

void ReaderView::retire()
{
    if (m_retired)
        return;
    m_retired = true;
    // The last position is reported as it stands, before anything of the next screen arrives.
    if (m_bridge)
        m_bridge->dismantle();
    NotificationCenter::standard().removeObservers(this);
    if (m_model) {
        disconnect(m_model, nullptr, this, nullptr);
        disconnect(m_model->reader(), nullptr, this, nullptr);
    }
    disconnect(&Settings::standard(), nullptr, this, nullptr);
    disconnect(&ColorSchemeService::instance(), nullptr, this, nullptr);
    // A book closed (or replaced by another) while it opens: its engine reads end.
    stopLoad();
    setDocumentReady(false);
    publishShownPage(-1);
}

void ReaderView::publishShownPage(int pageIndex)
{
    if (!m_model)
        return;
    ReaderViewModel* reader = m_model->reader();
    if (pageIndex >= 0 && !m_retired) {
        reader->setShownPage(ReaderShownPage{m_book.id, pageIndex});
    } else if (const auto& shown = reader->shownPage(); shown && shown->bookID == m_book.id) {
        reader->setShownPage(std::nullopt);
    }
}

ReaderView::~ReaderView()
{
    stopLoad();
    // The duplicate check waits for the first page; a reader left before that makes it now, or
    // a copy opened only briefly would never be compared and its sheet never offered.
    if (m_document && m_model && m_afterFirstPageGeneration != m_loadGeneration)
        if (const auto path = bookPath())
            m_model->checkContentDuplicate(m_book, *path);
    NotificationCenter::standard().removeObservers(this);
    setDocumentReady(false);
    publishShownPage(-1);
    if (m_bridge)
        m_bridge->dismantle();
}

std::optional<QString> ReaderView::bookPath() const
{
    return m_model ? m_model->filePath(m_book) : std::nullopt;
}

ReadingState ReaderView::currentReadingState() const
{
    if (m_model) {
        const auto& states = m_model->readingStates();
        if (const auto it = states.find(m_book.id); it != states.end())
            return it->second;
    }
    return ReadingState(m_book.id);
}

bool ReaderView::isDarkScheme() const
{
    return ColorSchemeService::instance().effectiveScheme() == QuirefoldPalette::Appearance::dark;
}

PageTheme ReaderView::effectivePageTheme() const
{
    const auto stored = PageThemeSettings::read(Settings::standard());
    return ReaderScreenState::effectivePageTheme(stored.mode, stored.palette, stored.followsSystem, isDarkScheme());
}

QString ReaderView::navigationTitle() const
{
    return m_titleBarBook.displayTitle();
}

QString ReaderView::navigationSubtitle() const
{
    std::optional<ReadingState> saved;
    if (m_model) {
        const auto& states = m_model->readingStates();
        if (const auto it = states.find(m_book.id); it != states.end())
            saved = it->second;
    }
    return ReaderScreenState::navigationSubtitle(m_titleBarBook, saved);
}

ReaderScreenState::DetailPane ReaderView::detailPane() const
{
    const bool access = m_model && m_model->access().has_value();
    if (m_loadError && m_loadError->locked)
        return ReaderScreenState::DetailPane::passwordRequired;
    return ReaderScreenState::detailPane(m_book.availability, m_document != nullptr, access, m_loadError.has_value());
}

void ReaderView::applySavedReadingState()
{
    if (!m_model)
        return;
    const ReadingState state = currentReadingState();
    m_model->reader()->setDisplayMode(state.displayMode);
    m_zoom = ReaderScreenState::restoredZoom(state.zoomScale);
    m_model->reader()->setZoom(m_zoom);
    m_usesInitialLayout = true;
}

void ReaderView::loadDocument()
{
    if (!m_model || m_retired || m_book.availability == BookAvailability::passwordRequired)
        return;
    const auto path = bookPath();
    if (!path) {
        updateNow();
        return;
    }
    if (m_bridge) {
        m_bridge->dismantle();
        m_bridge.reset();
    }
    delete m_map;
    m_map = nullptr;
    delete m_canvas;
    m_canvas = nullptr;
    m_document.reset();
    m_loadError.reset();
    setDocumentReady(false);
    m_outlineEntries.clear();
    m_pageLabels.clear();
    // The constructor started the first load already. Until a load ends, the sidebar's
    // contents give no verdict on the document.
    ReaderSidebarDocument opening;
    opening.opening = std::exchange(m_loadStarted, false) || startLoad();
    m_sidebar->setDocument(std::move(opening));
    updateNow();
}

bool ReaderView::startLoad()
{
    if (!m_model || m_book.availability == BookAvailability::passwordRequired)
        return false;
    const auto path = bookPath();
    if (!path)
        return false;
    // The newer load replaces one still under way.
    stopLoad();
    const std::uint64_t generation = ++m_loadGeneration;
    auto stop = std::make_shared<CancelFlag>();
    m_loadStop = stop;
    // The load reads the outline with the instance that opens the book; the sidebar waits for it.
    m_outlines->expect(*path);
    QPointer<ReaderView> self(this);
    Loader loader = m_loader;
    // The file is read first: the page's look (settings, colour scheme) is decided here
    // meanwhile and reaches the worker by the time it has a document to render.
    std::promise<FirstPage> firstPromise;
    std::shared_future<FirstPage> firstPage = firstPromise.get_future().share();
    runInBackground(BackgroundWork::bookOpening, [self, generation, path = *path, loader, firstPage, stop] {
        LoadedDocument loaded = loader(path, stop);
        // The page the canvas will show first is rendered here, while the screen is still being
        // shown, with the engine that opened the book: the canvas finds it ready.
        if (loaded.document)
            renderFirstPage(*loaded.document, firstPage.get(), stop.get());
        // Read here, while the main thread still shows the screen; no other thread has the
        // document yet.
        DocumentContents contents;
        if (loaded.document) {
            contents.outline = PDFOutlineService::entries(loaded.document->engine());
            contents.pageLabels = PDFPageLabelService::labels(loaded.document->engine());
        }
        QCoreApplication* application = QCoreApplication::instance();
        if (!application)
            return;
        QMetaObject::invokeMethod(
            application,
            [self, generation, path, loaded = std::move(loaded), contents = std::move(contents)]() mutable {
                if (self)
                    self->applyLoad(generation, path, std::move(loaded), std::move(contents));
            },
            Qt::QueuedConnection);
    });
    firstPromise.set_value(expectedFirstPage());
    return true;
}

ReaderView::FirstPage ReaderView::expectedFirstPage() const
{
    // As the canvas will have it once the reading state is restored: the saved page at the
    // saved zoom, at the screen's pixel density.
    const ReadingState state = currentReadingState();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double backing = screen ? screen->devicePixelRatio() : 1.0;
    const double zoom = state.zoomScale ? std::max(0.25, *state.zoomScale) : 1.0;
    return {state.pageIndex, effectivePageTheme(), backing * zoom};
}

void ReaderView::stopLoad()
{
    if (m_loadStop)
        m_loadStop->cancel();
    m_loadStop.reset();
}

void ReaderView::renderFirstPage(ThemedPDFDocument& document, const FirstPage& first, CancelFlag* stop)
{
    const std::int64_t page = first.pageIndex >= 0 && first.pageIndex < document.pageCount() ? first.pageIndex : 0;
    if (document.pageCount() == 0 || !std::isfinite(first.pixelScale) || !(first.pixelScale > 0))
        return;
    const QSize pixels = document.pixelSize(int(page), first.pixelScale, first.pixelScale);
    if (pixels.isEmpty())
        return;
    document.renderBeforeHandOver({int(page), first.theme, pixels}, stop);
}

void ReaderView::applyLoad(std::uint64_t generation, const QString& path, LoadedDocument loaded,
                           DocumentContents contents)
{
    // A load that another one replaced changes nothing, whether it failed or not.
    const bool latest = generation == m_loadGeneration && m_model && !m_retired;
    // The outline read with the open: a book that did not open has none to read elsewhere either.
    // A screen out of use reads nothing more.
    if (!m_retired)
        m_outlines->settle(path, latest ? std::optional(contents.outline) : std::nullopt);
    if (!latest)
        return;
    // Applied: the document keeps the flag, which nothing sets any more.
    m_loadStop.reset();
    if (!loaded.document) {
        releaseSidebarCovers();
        m_loadError = loaded.error.value_or(DocumentLoadError{QStringLiteral("The selected file is not a readable PDF.")});
        setDocumentReady(false);
        m_sidebar->setDocument({});
        updateNow();
        return;
    }
    m_document = std::move(loaded.document);
    setDocumentReady(true);
    m_outlineEntries = std::move(contents.outline);
    m_pageLabels = std::move(contents.pageLabels);
    m_sidebar->setDocument(
        {.loaded = true, .opening = false, .outlineEntries = m_outlineEntries, .opener = m_document->opener()});
    m_model->updatePageCount(m_document->pageCount(), m_book.id);
    updateNow();
    // The cover and duplicate check follow the first page onto the screen; a page that
    // fails, or a screen not shown, keeps them waiting no longer than this.
    if (m_canvas)
        connect(
            m_canvas, &ContextPDFView::firstPagePainted, this, [this, generation] { afterFirstPage(generation); },
            Qt::SingleShotConnection);
    QTimer::singleShot(afterFirstPageWaitMs, this, [this, generation] { afterFirstPage(generation); });
    emit documentLoaded();
}

void ReaderView::releaseSidebarCovers()
{
    m_sidebar->books()->list()->holdCoverDecoding(false);
}

void ReaderView::afterFirstPage(std::uint64_t generation)
{
    releaseSidebarCovers();
    if (generation != m_loadGeneration || m_afterFirstPageGeneration == generation || !m_document || !m_model)
        return;
    m_afterFirstPageGeneration = generation;
    ensureCoverImage();
    if (const auto path = bookPath())
        m_model->checkContentDuplicate(m_book, *path);
}

void ReaderView::ensureCoverImage()
{
    if (!m_model || !m_model->access() || !m_document)
        return;
    // Rendering the first page takes a while: a worker does it with an engine instance of its own,
    // so the pages show first. The store names the cover file; an existing cover is never
    // replaced, the folder is not made here, and every failure leaves no file.
    runInBackground(
        BackgroundWork::bookReading,
        [opener = m_document->opener(), access = DirectLibraryAccess(m_model->access()->rootURL()),
         fingerprint = m_book.fingerprint] {
            const std::optional<QString> file = SafePaths::tryCoverFile(access, fingerprint);
            if (!file || QFileInfo::exists(*file) || !QFileInfo(access.coversDirectory()).isDir())
                return;
            const std::unique_ptr<PdfDocument> engine = opener ? opener() : nullptr;
            if (!engine || QFileInfo::exists(*file))
                return;
            const auto data = LibraryStore::coverPNGData(*engine);
            if (!data)
                return;
            QSaveFile out(*file);
            if (out.open(QIODevice::WriteOnly) && out.write(*data) == data->size())
                out.commit();
            else
                out.cancelWriting();
        });
}

void ReaderView::buildToolbar()
{
    m_toolbar = new QWidget(this);
    m_toolbar->setObjectName(QStringLiteral("reader-toolbar"));
    auto* bar = new QHBoxLayout(m_toolbar);
    bar->setContentsMargins(10, 6, 10, 6);
    bar->setSpacing(6);
    m_menuButton = symbolButton(QStringLiteral("ellipsis"), QStringLiteral("Reader menu"), m_toolbar);
    connect(m_menuButton, &QToolButton::clicked, this, &ReaderView::presentSidebarMenu);
    bar->addWidget(m_menuButton);
    bar->addStretch(1);
    m_homeButton = symbolButton(QStringLiteral("rectangle.grid.3x2"), QStringLiteral("Home"), m_toolbar);
    connect(m_homeButton, &QToolButton::clicked, this, [this] {
        if (m_model)
            m_model->showLibrary();
    });
    bar->addWidget(m_homeButton);

    auto* capsule = new SearchCapsule(m_toolbar);
    auto* capsuleLayout = new QHBoxLayout(capsule);
    capsuleLayout->setContentsMargins(6, 2, 6, 2);
    m_search = new PDFSearchField(capsule);
    m_search->setFrame(false);
    m_search->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette clear = m_search->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    m_search->setPalette(clear);
    capsuleLayout->addWidget(m_search);
    bar->addWidget(capsule);
    m_search->onTextChange = [this](const QString& text) {
        if (m_model)
            m_model->reader()->setSearchQuery(text);
    };
    m_search->onNext = [this] {
        if (m_model)
            m_model->reader()->setSearchStep(m_model->reader()->searchStep() + 1);
    };
    m_search->onPrevious = [this] {
        if (m_model)
            m_model->reader()->setSearchStep(m_model->reader()->searchStep() - 1);
    };
    m_search->onFocusChange = [this, capsule](bool focused) {
        m_isSearchFocused = focused;
        capsule->setFocusRing(focused);
    };
    bar->addStretch(1);

    m_zoomOut = symbolButton(QStringLiteral("minus.magnifyingglass"), QStringLiteral("Zoom Out"), m_toolbar);
    m_actualSize = symbolButton(QStringLiteral("1.magnifyingglass"), QStringLiteral("Actual Size (100%)"), m_toolbar);
    m_zoomIn = symbolButton(QStringLiteral("plus.magnifyingglass"), QStringLiteral("Zoom In"), m_toolbar);
    connect(m_zoomOut, &QToolButton::clicked, this, [this] { setZoom(ReaderScreenState::zoomedOut(m_zoom)); });
    connect(m_actualSize, &QToolButton::clicked, this, [this] { setZoom(ReaderScreenState::actualSizeZoom); });
    connect(m_zoomIn, &QToolButton::clicked, this, [this] { setZoom(ReaderScreenState::zoomedIn(m_zoom)); });
    bar->addWidget(m_zoomOut);
    bar->addWidget(m_actualSize);
    bar->addWidget(m_zoomIn);

    m_pageAppearance =
        symbolButton(QStringLiteral("circle.lefthalf.filled.inverse"), QStringLiteral("Page Appearance"), m_toolbar);
    m_pageAppearance->setObjectName(QStringLiteral("reader-page-theme-menu"));
    m_pageAppearance->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(m_pageAppearance);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        std::vector<MenuItem> items;
        const PageTheme theme = effectivePageTheme();
        for (const auto& choice : ReaderScreenState::pageAppearanceChoices()) {
            if (choice.separatorBefore)
                items.push_back(MenuItem::separator());
            MenuItem item;
            item.title = choice.title;
            item.checked = ReaderScreenState::isCurrentPageThemeChoice(theme, choice.mode, choice.palette);
            item.action = [this, mode = choice.mode, palette = choice.palette] { applyPageThemeChoice(mode, palette); };
            items.push_back(std::move(item));
        }
        populateMenu(menu, items);
    });
    m_pageAppearance->setMenu(menu);
    bar->addWidget(m_pageAppearance);
}

void ReaderView::buildDetail()
{
    m_detail = new QStackedWidget(m_split);
    // The password notice is made when a book asks for one (updateDetail).
    m_pane = new QWidget(m_detail);
    m_pane->setObjectName(QStringLiteral("reader-pane"));
    m_pane->installEventFilter(this);
    auto* paneLayout = new QVBoxLayout(m_pane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    m_detail->addWidget(m_pane);
    m_errorView = new ReaderUnavailableNotice(QStringLiteral("Unable to open PDF"), QString(), m_detail);
    m_detail->addWidget(m_errorView);
    m_unavailableView = new ReaderUnavailableNotice(QStringLiteral("Reader unavailable"), std::nullopt, m_detail);
    m_detail->addWidget(m_unavailableView);
    m_openingView = new OpeningView(m_detail);
    m_detail->addWidget(m_openingView);
}

void ReaderView::setZoom(double zoom)
{
    m_usesInitialLayout = false;
    m_zoom = zoom;
    if (m_model)
        m_model->reader()->setZoom(zoom);
    updateNow();
}

void ReaderView::applyPageThemeChoice(PageThemeMode mode, std::optional<PagePalette> palette)
{
    Settings& settings = Settings::standard();
    const auto write = ReaderScreenState::applyPageThemeChoice(mode, palette, PageThemeSettings::read(settings).followsSystem,
                                                               isDarkScheme());
    settings.setValue(PageThemeSettings::modeKey, write.mode);
    if (write.palette)
        settings.setValue(PageThemeSettings::paletteKey, *write.palette);
    if (write.stopFollowingSystem)
        settings.setValue(PageThemeSettings::followsSystemKey, false);
}

void ReaderView::presentSidebarMenu()
{
    if (m_model)
        m_presenter->showMenu(*m_model->reader(), *m_model, m_book, this);
}

void ReaderView::presentEditor(const ReaderItemEditorDraft& draft)
{
    if (m_editor) {
        if (m_editorDraft && m_editorDraft->id() == draft.id())
            return;
        m_editor->disconnect(this);
        m_editor->close();
        m_editor->deleteLater();
    }
    m_editorDraft = draft;
    auto* editor = new ReaderItemEditor(draft, this);
    editor->setWindowModality(Qt::WindowModal);
    editor->onSave = [this](const ReaderItemEditorDraft& d) { saveEditorDraft(d); };
    editor->onDelete = [this](const ReaderItemEditorDraft& d) { deleteEditorDraft(d); };
    connect(editor, &QDialog::finished, this, [this, editor] {
        if (m_editor == editor) {
            m_editorDraft.reset();
            m_editor = nullptr;
        }
        editor->deleteLater();
    });
    m_editor = editor;
    editor->open();
}

void ReaderView::saveEditorDraft(const ReaderItemEditorDraft& draft)
{
    if (!m_model)
        return;
    if (const ReaderAnnotation* a = draft.annotationRecord()) {
        if (draft.isNew()) {
            m_model->addAnnotation(*a);
        } else {
            m_model->updateAnnotationStyle(*a, a->kind, a->color);
            m_model->updateAnnotationNote(*a, a->note);
        }
    } else if (const PageBookmark* b = draft.bookmarkRecord()) {
        m_model->saveBookmark(b->bookID, b->pageIndex, b->note);
    }
}

void ReaderView::deleteEditorDraft(const ReaderItemEditorDraft& draft)
{
    if (!m_model)
        return;
    if (const ReaderAnnotation* a = draft.annotationRecord())
        m_model->deleteAnnotation(*a);
    else if (const PageBookmark* b = draft.bookmarkRecord())
        m_model->removeBookmark(b->bookID, b->pageIndex);
}

void ReaderView::handleDisplayMode(const QVariant& object)
{
    const auto mode = NotificationCenter::objectAs<ReaderDisplayMode>(object);
    if (!mode || !m_model)
        return;
    m_model->reader()->setDisplayMode(*mode);
    m_model->setDisplayMode(*mode, m_book);
}

void ReaderView::handleMenuCommand(const QVariant& object)
{
    if (!m_model || !object.isValid() || object.metaType() != QMetaType::fromType<ReaderMenuCommand>())
        return;
    const auto* command = static_cast<const ReaderMenuCommand*>(object.constData());
    switch (command->kind()) {
    case ReaderMenuCommand::Kind::zoomOut:
        setZoom(ReaderScreenState::zoomedOut(m_zoom));
        break;
    case ReaderMenuCommand::Kind::actualSize:
        setZoom(ReaderScreenState::actualSizeZoom);
        break;
    case ReaderMenuCommand::Kind::zoomIn:
        setZoom(ReaderScreenState::zoomedIn(m_zoom));
        break;
    case ReaderMenuCommand::Kind::editCurrentPageBookmark:
        // The saved position: it follows the pages after the quiet period of position reports.
        presentEditor(ReaderScreenState::currentPageBookmarkDraft(m_book.id, currentReadingState().pageIndex,
                                                                  bookmarksOf(*m_model, m_book.id)));
        break;
    case ReaderMenuCommand::Kind::markSelection:
        m_model->reader()->requestMarkup(command->markupKind(), command->markupColor());
        break;
    }
}

void ReaderView::scheduleUpdate()
{
    if (m_updateQueued || m_retired)
        return;
    m_updateQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_updateQueued = false;
        updateNow();
    });
}

void ReaderView::updateNow()
{
    if (!m_model || m_retired)
        return;
    m_sidebar->setVisible(m_model->reader()->sidebarVisibility() == ReaderSidebarVisibility::all);
    updateDetail();
    updateToolbar();
    updateReaderPane();
    emit titleChanged();
}

void ReaderView::updateDetail()
{
    using D = ReaderScreenState::DetailPane;
    switch (detailPane()) {
    case D::passwordRequired:
        if (!m_passwordView) {
            m_passwordView = new PasswordRequiredView(m_detail);
            m_detail->addWidget(m_passwordView);
        }
        m_detail->setCurrentWidget(m_passwordView);
        break;
    case D::readerPane:
        m_detail->setCurrentWidget(m_pane);
        break;
    case D::loadError:
        m_errorView->setDescription(m_loadError ? m_loadError->message : QString());
        m_detail->setCurrentWidget(m_errorView);
        break;
    case D::unavailable:
        m_detail->setCurrentWidget(m_unavailableView);
        break;
    case D::opening:
        m_detail->setCurrentWidget(m_openingView);
        break;
    }
}

void ReaderView::updateToolbar()
{
    m_zoomOut->setEnabled(ReaderScreenState::canZoomOut(m_zoom));
    m_actualSize->setEnabled(ReaderScreenState::canResetZoom(m_zoom));
    m_zoomIn->setEnabled(ReaderScreenState::canZoomIn(m_zoom));
    if (m_model)
        m_search->update(m_model->reader()->searchQuery(), m_model->reader()->searchFocusRequest());
}

PDFReaderView::Inputs ReaderView::readerInputs()
{
    WorkspaceViewModel& model = *m_model;
    ReaderViewModel* reader = model.reader();
    QPointer<WorkspaceViewModel> ref(m_model);
    QPointer<ReaderView> self(this);
    const Book book = m_book;
    PDFReaderView::Inputs in;
    in.bookID = m_book.id;
    in.url = bookPath().value_or(QString());
    in.document = m_document;
    in.state = currentReadingState();
    in.displayMode = reader->displayMode();
    in.pageTheme = effectivePageTheme();
    in.bookmarks = bookmarksOf(model, m_book.id);
    in.annotations = annotationsOf(model, m_book.id);
    in.markupModeEnabled = reader->isHighlightModeEnabled();
    in.markupKind = reader->selectedMarkupKind();
    in.markupColor = reader->selectedMarkupColor();
    if (const auto& command = reader->markupCommand())
        in.markupCommand = PDFReaderView::MarkupCommand{command->id, command->kind, command->color};
    in.usesInitialLayout = m_usesInitialLayout;
    in.zoom = m_zoom;
    QPointer<ReaderViewModel> readerRef(reader);
    in.targetPage.get = [readerRef]() -> std::optional<std::int64_t> {
        if (!readerRef || !readerRef->targetPage())
            return std::nullopt;
        return *readerRef->targetPage();
    };
    in.targetPage.set = [readerRef](std::optional<std::int64_t> page) {
        if (readerRef)
            readerRef->setTargetPage(page ? std::optional<qint64>(*page) : std::nullopt);
    };
    in.searchQuery = reader->searchQuery();
    in.searchStep = reader->searchStep();
    in.onInitialZoom = [self](double zoom) {
        if (!self)
            return;
        self->m_zoom = zoom;
        self->updateToolbar();
    };
    in.onStateChange = [ref](const ReadingState& state) {
        if (ref)
            ref->saveReadingState(state);
    };
    in.onPageCovered = [ref](const Uuid& bookID, std::int64_t page, std::int64_t count) {
        if (ref)
            ref->recordPageCovered(bookID, page, count);
    };
    in.onToggleBookmark = [ref, book](std::int64_t page) {
        if (ref)
            ref->toggleBookmark(book, page);
    };
    const bool canLink = model.canCopyLocalLink(m_book);
    if (canLink)
        in.onCopyLocalLinkToPage = [ref, book](std::int64_t page) {
            if (ref)
                ref->copyLocalLinkToPage(book, page);
        };
    in.onCreateAnnotation = [ref](const ReaderAnnotation& a) {
        if (ref)
            ref->addAnnotation(a);
    };
    in.onPresentEditor = [self](const ReaderItemEditorDraft& draft) {
        if (self)
            self->presentEditor(draft);
    };
    in.onUpdateAnnotationStyle = [ref](const ReaderAnnotation& a, ReaderAnnotationKind kind,
                                       ReaderAnnotationColor color) {
        if (ref)
            ref->updateAnnotationStyle(a, kind, color);
    };
    in.onDeleteAnnotation = [ref](const ReaderAnnotation& a) {
        if (ref)
            ref->deleteAnnotation(a);
    };
    if (canLink)
        in.onCopyLocalLinkToAnnotation = [ref, book](const ReaderAnnotation& a) {
            if (ref)
                ref->copyLocalLinkToAnnotation(a, book);
        };
    return in;
}

void ReaderView::updateReaderPane()
{
    if (!m_model || !m_document || !m_model->access())
        return;
    if (!m_bridge) {
        m_bridge = std::make_unique<PDFReaderView>(readerInputs(), [this](const Uuid& bookID) -> IReadingCanvas* {
            m_canvas = new ContextPDFView(bookID, m_pane);
            return m_canvas;
        });
        m_bridge->makeView();
        if (m_canvas) {
            connect(m_canvas, &ContextPDFView::shownPageChanged, this, &ReaderView::publishShownPage);
            m_pane->layout()->addWidget(m_canvas);
            m_canvas->show();
            publishShownPage(m_canvas->currentPage().value_or(-1));
        }
        m_map = new ReaderDocumentMap(m_pane);
        m_map->show();
        connect(m_map, &ReaderDocumentMap::navigate, this, [this](qint64 page) {
            if (m_model)
                m_model->reader()->setTargetPage(page);
        });
    }
    m_bridge->update(readerInputs());

    DocumentMapInput input;
    const auto& coverage = m_model->readingCoverage();
    const auto it = coverage.find(m_book.id);
    input.coverage = it == coverage.end() ? ReadingCoverage(m_book.id, {}) : it->second;
    input.totalPages = m_book.pageCount && *m_book.pageCount >= 1 ? *m_book.pageCount : 0;
    input.currentPageIndex = currentReadingState().pageIndex;
    input.bookmarks = bookmarksOf(*m_model, m_book.id);
    input.annotations = annotationsOf(*m_model, m_book.id);
    input.outlineEntries = m_outlineEntries;
    input.pageLabels = m_pageLabels;
    m_map->setInput(std::move(input));
    placeMap();
}

void ReaderView::placeMap()
{
    if (m_map)
        m_map->placeOver(m_pane->rect());
}

void ReaderView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    QTimer::singleShot(0, this, [this] { placeMap(); });
}

void ReaderView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        scheduleUpdate();
}

void ReaderView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Only the screen that made the document ready takes it back.
    if (!event->spontaneous())
        setDocumentReady(false);
}

void ReaderView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous() && m_document && !m_retired)
        setDocumentReady(true);
}

bool ReaderView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pane && event->type() == QEvent::Resize)
        placeMap();
    return QWidget::eventFilter(watched, event);
}

}  // namespace qf
