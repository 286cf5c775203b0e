// The load of the book's file, apart from the screen it feeds: worker, stop, hand-over, cover.

#include "ReaderView.h"
#include "ReaderViewInternal.h"

#include "home/ShelfBooksSidebar.h"
#include "model/PlainFile.h"
#include "model/SystemError.h"
#include "pdf/PDFOutlineService.h"
#include "pdf/PDFPageLabelService.h"
#include "pdf/PdfDocument.h"
#include "platform/core/ApplicationEnd.h"
#include "platform/core/BackgroundWork.h"
#include "reader/OutlineCache.h"
#include "reader/ReaderDocumentMap.h"
#include "reader/ReaderSidebar.h"
#include "reader/surface/ContextPDFView.h"
#include "reader/surface/FailedPageNotice.h"
#include "reader/surface/ThemedPDFDocument.h"
#include "store/BookMetadataReader.h"
#include "store/LibraryAccess.h"
#include "store/LibraryStore.h"
#include "store/SafePaths.h"
#include "workspace/WorkspaceViewModel.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <future>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#endif

namespace qf {

namespace {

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

std::optional<LoadedFileStamp> stampOf(const struct stat& info)
{
    return LoadedFileStamp{std::uint64_t(info.st_dev), std::uint64_t(info.st_ino), std::int64_t(info.st_size),
                           std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

}  // namespace

std::optional<LoadedFileStamp> LoadedFileStamp::ofOpenFile(int descriptor)
{
    struct stat info {};
    return ::fstat(descriptor, &info) == 0 ? stampOf(info) : std::nullopt;
}

std::optional<LoadedFileStamp> LoadedFileStamp::ofPath(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? stampOf(info) : std::nullopt;
}

namespace {

bool changedSince(const std::optional<LoadedFileStamp>& atStart, const QString& path)
{
    return atStart && LoadedFileStamp::ofPath(path) != atStart;
}

}  // namespace

namespace {

// What the load says of a file it could not open as one.
QString unreadableFileText()
{
    return QStringLiteral("The file could not be read.");
}

}  // namespace

DocumentLoadError failedLoadError(const std::optional<LoadedFileStamp>& atStart, const QString& path, bool locked)
{
    // Gone, written over or replaced since the load began: what was read may be part of
    // either file, and another open may well succeed.
    if (!locked && changedSince(atStart, path))
        return {FailedPageNotice::fileChangedDetail(), false};
    return {QStringLiteral("The selected file is not a readable PDF."), locked};
}

LoadedDocument loadDocumentData(const QString& path, std::shared_ptr<const CancelFlag> stop)
{
    // A named pipe or a device in the book's place would hold the loader in the open or the read.
    struct stat info {};
    const int descriptor = openPlainFile(QFile::encodeName(path).constData(), O_RDONLY, info);
    if (descriptor < 0) {
        const QString message = isOtherThanPlainFile(info) ? unreadableFileText()
                                                           : QString::fromStdString(systemErrorMessage(errno));
        return {nullptr, DocumentLoadError{message, false}};
    }
    QFile file;
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return {nullptr, DocumentLoadError{file.errorString(), false}};
    }
    const std::optional<LoadedFileStamp> atStart = stampOf(info);
    ThemedPDFDocument::OpenResult opened;
    if (file.size() > wholeFileLimit) {
        // A large file is mostly images (a scanned book): the engine reads a page's part of the
        // file when it draws the page, and the file's bytes never sit in memory as a whole.
        file.close();
        opened = ThemedPDFDocument::open(path, QString(), std::move(stop));
        if (opened.status == PdfOpenStatus::notFound && !changedSince(atStart, path))
            return {nullptr, DocumentLoadError{unreadableFileText(), false}};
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
    return {nullptr, failedLoadError(atStart, path, locked)};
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
        ApplicationEnd::postToApplication(
            [self, generation, path, loaded = std::move(loaded), contents = std::move(contents)]() mutable {
                if (self)
                    self->applyLoad(generation, path, std::move(loaded), std::move(contents));
            });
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
            // Under the store's own temporary name: one left by a crash, here or in another
            // program on the same library, is swept as the store's are once it is old.
            if (const std::optional<QString> temporary = BookMetadataReader::writeTemporaryBeside(*file, *data))
                BookMetadataReader::replaceWithTemporary(*temporary, *file);
        });
}

}  // namespace qf
