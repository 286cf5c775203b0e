// Speed and memory of the reader screen on a long book. One line per figure:
//   quirefold_reader_bench <book.pdf> [--frames N] [--opens N] [--open-only | --map-only]
//   quirefold_reader_bench --lists-only
// (a) open to first page: the reader screen created for the book until a paint of the screen
//     has shown page 1, over the PDF layer's own open and render of page 1 (medians of N opens
//     of each, in turn, 15 by default; the spread of each round's ratio);
// (b) thumbnails list scrolled from the first page to the last, thumbnails arriving from the
//     renderer meanwhile: frame time median and 95th percentile;
// (c) document map with the book's pages, 500 annotations and 200 bookmarks: hover frames while
//     the pointer moves along the rail (wall time, and processor time of the main thread and of
//     all threads), the layout alone, and frames after page turns; --map-only runs only (c);
// (d) resident memory after opening, scrolling the book at 200 % and the thumbnails end to end;
// (e) the highlights list of 500 rows and the bookmarks list of 230: built until first painted
//     (median of 5), then scrolled end to end. --lists-only runs only (e).
// The book goes into a library of its own and is prepared by the store (cover included)
// before anything is timed; the reader opens that library's row of it.
// Bench/build-surface-book.sh builds the book.

#include "bench/support/FakeWorkspace.h"
#include "bench/support/OffscreenNotes.h"
#include "bench/support/Options.h"
#include "bench/support/ResidentMemory.h"
#include "bench/support/Timing.h"
#include "pdf/PDFOutlineService.h"
#include "pdf/PDFPageLabelService.h"
#include "pdf/PdfDocument.h"
#include "platform/core/BackgroundWork.h"
#include "platform/core/Settings.h"
#include "platform/ui/Animations.h"
#include "reader/PDFThumbnailStore.h"
#include "reader/PDFThumbnailsContent.h"
#include "model/LibrarySnapshot.h"
#include "reader/ReaderAnnotationsContent.h"
#include "reader/ReaderBookmarksContent.h"
#include "reader/ReaderDocumentMap.h"
#include "reader/ReaderView.h"
#include "reader/surface/ContextPDFView.h"
#include "reader/surface/ThemedPDFDocument.h"
#include "store/SafePaths.h"
#include "workspace/FakePlatformServices.h"
#include "workspace/WorkspaceClock.h"
#include "workspace/WorkspaceViewModel.h"

#include <QApplication>
#include <QDir>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace qf;
using bench::msSince;
using bench::percentile;
using bench::residentMiB;

namespace {

// Sleeps until events come: processEvents with a time limit drops WaitForMoreEvents and would
// spin a core beside the workers being measured. A timer wakes it now and then to look at the
// clock; false when `done` did not come true within a minute.
bool waitUntil(const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(60000);
    QTimer wake;
    wake.start(100);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Until the process has used next to no processor time for a moment: what an earlier open
// left to threads (renders ahead, a closed book's memory handed back to the system) ends
// before a clock starts, so that neither side of the ratio counts it. False when the process
// does not settle within ten seconds.
bool waitForQuietProcess()
{
    const QDeadlineTimer deadline(10000);
    double last = bench::processCpuMilliseconds();
    while (!deadline.hasExpired()) {
        QThread::msleep(40);
        const double now = bench::processCpuMilliseconds();
        if (now - last < 1.0)
            return true;
        last = now;
    }
    return false;
}

struct OpenTimes {
    double wallMs = -1;
    double processorMs = -1;  // all threads of the process
};

OpenTimes pdfLayerFirstPage(const QString& path)
{
    std::vector<double> runs, processor;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = bench::processCpuMilliseconds();
        auto opened = PdfDocument::open(path);
        if (!opened.document)
            return {};
        const QImage page = opened.document->renderPage(0, 2.0);
        if (page.isNull())
            return {};
        runs.push_back(msSince(timer));
        processor.push_back(bench::processCpuMilliseconds() - cpuStart);
    }
    return {percentile(runs, 0.5), percentile(processor, 0.5)};
}

void benchDocumentMap(std::int64_t pages, int frames)
{
    DocumentMapInput input;
    input.coverage = ReadingCoverage(Uuid::random(), {{0, pages / 3}, {pages / 2, pages / 2 + 40}});
    input.totalPages = pages;
    input.currentPageIndex = pages / 2;
    for (int i = 0; i < 200; ++i) {
        PageBookmark b;
        b.id = Uuid::random();
        b.pageIndex = (i * 7919) % pages;
        b.note = i % 3 == 0 ? QStringLiteral("A bookmark with a note") : QString();
        input.bookmarks.push_back(b);
    }
    for (int i = 0; i < 500; ++i) {
        ReaderAnnotation a;
        a.id = Uuid::random();
        a.pageIndex = (i * 104729) % pages;
        a.color = ReaderAnnotationColor(i % 5);
        input.annotations.push_back(a);
    }
    std::sort(input.annotations.begin(), input.annotations.end(),
              [](const auto& x, const auto& y) { return x.pageIndex < y.pageIndex; });
    QWidget pane;
    pane.resize(1000, 900);
    auto* map = new ReaderDocumentMap(&pane);
    map->placeOver(pane.rect());
    pane.show();
    QPixmap target(pane.size());
    // Each frame in wall time, in processor time of the main thread and in that of all threads:
    // Qt's raster engine hands large fills and image draws to helper threads of its own and
    // waits for them, so the wall time of a frame also counts waits for a core for those
    // helpers, and the main thread's processor time does not count their work.
    struct Frame {
        double wall, mainThread, allThreads;
    };
    const auto timed = [](auto&& frame) {
        QElapsedTimer timer;
        timer.start();
        const double mainStart = bench::threadCpuMilliseconds();
        const double allStart = bench::processCpuMilliseconds();
        frame();
        return Frame{msSince(timer), bench::threadCpuMilliseconds() - mainStart,
                     bench::processCpuMilliseconds() - allStart};
    };
    const auto moveTo = [&](double y) {
        QMouseEvent move(QEvent::MouseMove, QPointF(40, y), map->mapToGlobal(QPointF(40, y)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(map, &move);
    };
    std::vector<double> wall, mainThread, allThreads;
    for (int i = 0; i < frames; ++i) {
        const Frame f = timed([&] {
            map->setInput(input);  // the reader hands the map its data on every update; unchanged here
            moveTo(map->railTop() + (map->layout().railHeight() * i) / frames);
            pane.render(&target);
        });
        wall.push_back(f.wall);
        mainThread.push_back(f.mainThread);
        allThreads.push_back(f.allThreads);
    }
    std::vector<double> layoutOnly;
    std::vector<double> paintOnly;
    for (int i = 0; i < frames; ++i) {
        QElapsedTimer timer;
        timer.start();
        const DocumentMapLayout layout(input, 900);
        layoutOnly.push_back(msSince(timer));
        timer.restart();
        pane.render(&target);
        paintOnly.push_back(msSince(timer));
    }
    // What the resting layer costs: frames after a page turn, where the map is laid out and its
    // resting look drawn again, and the memory that look holds.
    std::vector<double> turnWall, turnMainThread;
    const int turns = std::max(1, frames / 5);
    for (int i = 0; i < turns; ++i) {
        DocumentMapInput turned = input;
        turned.currentPageIndex = (pages * i) / turns;
        const Frame f = timed([&] {
            map->setInput(std::move(turned));
            moveTo(map->railTop() + (map->layout().railHeight() * i) / turns);
            pane.render(&target);
        });
        turnWall.push_back(f.wall);
        turnMainThread.push_back(f.mainThread);
    }
    std::printf("document map: %lld pages, 500 annotations, 200 bookmarks, %zu clusters\n",
                static_cast<long long>(pages), map->layout().clusters().size());
    std::printf("  document map hover frame (the reader's data handed over unchanged, the pointer moved along the rail, "
                "the %d × %d pane drawn), wall time over %d frames: p50 %.2f ms, p95 %.2f ms\n",
                pane.width(), pane.height(), frames, percentile(wall, 0.5), percentile(wall, 0.95));
    // The wall time also counts waits for a core, which a busy machine adds; processor time does not.
    std::printf("  document map hover frame, processor time of the main thread: p50 %.2f ms, p95 %.2f ms; of all "
                "threads (Qt's painting helpers too): p50 %.2f ms, p95 %.2f ms\n",
                percentile(mainThread, 0.5), percentile(mainThread, 0.95), percentile(allThreads, 0.5),
                percentile(allThreads, 0.95));
    std::printf("  document map parts, wall time: layout alone p50 %.2f ms; the pane drawn again with nothing changed "
                "p50 %.2f ms\n",
                percentile(layoutOnly, 0.5), percentile(paintOnly, 0.5));
    std::printf("  document map after a page turn (laid out and its resting look drawn again, the pointer moved, the "
                "pane drawn), over %d turns: wall time p50 %.2f ms, p95 %.2f ms; processor time of the main thread "
                "p50 %.2f ms, p95 %.2f ms; resting look held: %lld KiB\n",
                turns, percentile(turnWall, 0.5), percentile(turnWall, 0.95), percentile(turnMainThread, 0.5),
                percentile(turnMainThread, 0.95), static_cast<long long>(map->restingLayerBytes() / 1024));
}

// (e) the highlights list of a shelf of five books with 500 highlights between them, and the
// bookmarks list with 230: built until first painted, then scrolled end to end.
void benchItemLists()
{
    QTemporaryDir dir;
    Settings settings(std::make_unique<QSettings>(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat));
    Settings::setStandard(&settings);
    auto model = bench::workspaceOverFakes(settings);
    LibrarySnapshot snapshot;
    Shelf shelf;
    shelf.id = Uuid::random();
    shelf.name = QStringLiteral("Current");
    snapshot.shelves = {shelf};
    const QString words = QStringLiteral("the reader marked these words on the page because they matter ");
    for (int b = 0; b < 5; ++b) {
        Book book;
        book.id = Uuid::random();
        book.title = QStringLiteral("Book %1").arg(b + 1);
        book.relativePath = book.title + QStringLiteral(".pdf");
        snapshot.books.push_back(book);
        snapshot.memberships[book.id] = {shelf.id};
        for (int i = 0; i < 100; ++i) {
            ReaderAnnotation a;
            a.id = Uuid::random();
            a.bookID = book.id;
            a.pageIndex = i * 3;
            a.color = ReaderAnnotationColor(i % 5);
            // Every text differs, as a reader's highlights do.
            a.selectedText = QStringLiteral("%1 %2: ").arg(book.title).arg(i) + words.repeated(1 + i % 4);
            a.note = i % 3 == 0 ? QStringLiteral("A note about passage %1 of %2").arg(i).arg(book.title) : QString();
            snapshot.annotations[book.id].push_back(a);
        }
        for (int i = 0; i < 46; ++i) {
            PageBookmark m;
            m.id = Uuid::random();
            m.bookID = book.id;
            m.pageIndex = i * 5;
            m.title = QStringLiteral("Section %1").arg(i + 1);
            m.note = i % 2 ? QStringLiteral("Come back to page %1 of %2").arg(m.pageIndex + 1).arg(book.title) : QString();
            snapshot.bookmarks[book.id].push_back(m);
        }
    }
    model->applySnapshot(snapshot);
    model->selectShelf(shelf.id);
    QCoreApplication::processEvents();
    model->reader()->setItemScope(ReaderItemScope::shelf);

    QWidget sidebar;
    sidebar.resize(254, 900);
    sidebar.show();
    QCoreApplication::processEvents();
    auto measure = [&](const char* name, auto make, auto rowsOf) {
        std::vector<double> builds;
        std::size_t rows = 0;
        for (int run = 0; run < 5; ++run) {
            QElapsedTimer timer;
            timer.start();
            auto* content = make(&sidebar);
            content->setGeometry(sidebar.rect());
            content->show();
            content->repaint();
            builds.push_back(msSince(timer));
            rows = rowsOf(content);
            if (run < 4)
                delete content;
            else {
                QScrollBar* bar = content->list()->verticalScrollBar();
                std::vector<double> frames;
                const int step = std::max(1, content->list()->viewport()->height() / 3);
                for (int value = 0; value <= bar->maximum(); value += step) {
                    QElapsedTimer frame;
                    frame.start();
                    bar->setValue(value);
                    content->list()->viewport()->repaint();
                    frames.push_back(msSince(frame));
                }
                std::printf("%s list of %zu rows built: %.1f ms\n", name, rows, percentile(builds, 0.5));
                std::printf("  %s list scrolled end to end in %zu frames: p50 %.2f ms, p95 %.2f ms\n", name,
                            frames.size(), percentile(frames, 0.5), percentile(frames, 0.95));
                delete content;
            }
        }
    };
    {
        // Where the time of one build goes.
        QElapsedTimer parts;
        parts.start();
        auto items = ReaderItemLists::annotationItems(true, snapshot.books[0], model->books(),
                                                      [&](const Uuid& id) -> const std::vector<ReaderAnnotation>* {
                                                          const auto it = model->annotations().find(id);
                                                          return it == model->annotations().end() ? nullptr : &it->second;
                                                      });
        const double itemsMs = msSince(parts);
        ReaderAnnotationList list(*model, &sidebar);
        list.setGeometry(sidebar.rect());
        list.show();
        QCoreApplication::processEvents();
        parts.restart();
        list.setItems(std::move(items), true);
        const double measured = msSince(parts);
        parts.restart();
        list.viewport()->repaint();
        std::printf("  parts: annotation items %.1f ms, rows measured %.1f ms, first paint %.1f ms\n", itemsMs, measured,
                    msSince(parts));
    }
    measure("annotation", [&](QWidget* parent) { return new ReaderAnnotationsContent(*model, snapshot.books[0], parent); },
            [](ReaderAnnotationsContent* c) { return c->list()->items().size(); });
    measure("bookmark", [&](QWidget* parent) { return new ReaderBookmarksContent(*model, snapshot.books[0], nullptr, parent); },
            [](ReaderBookmarksContent* c) { return c->list()->rows().size(); });
    Settings::setStandard(nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    QString source;
    int frames = 300;
    int opens = 15;
    bool openOnly = false;
    bool mapOnly = false;
    bool listsOnly = false;
    bench::Options options(QStringLiteral(
        "Speed and memory of the reader screen on a long book (bench/build-surface-book.sh builds it): open to\n"
        "first page against the PDF layer, thumbnails scroll, document map frames, resident memory, and the\n"
        "highlights and bookmarks lists."));
    options.argument(QStringLiteral("book.pdf"), QStringLiteral("the long book; not needed with --lists-only"), &source,
                     false);
    options.number(QStringLiteral("frames"), QStringLiteral("document map frames"), &frames, 1);
    options.number(QStringLiteral("opens"), QStringLiteral("opens of the book, each against the PDF layer's"), &opens, 1);
    options.flag(QStringLiteral("open-only"), QStringLiteral("only the open to first page"), &openOnly);
    options.flag(QStringLiteral("map-only"), QStringLiteral("only the document map"), &mapOnly);
    options.flag(QStringLiteral("lists-only"), QStringLiteral("only the highlights and bookmarks lists (no book)"),
                 &listsOnly);
    if (const auto status = options.parse(argc, argv))
        return *status;
    if (int(openOnly) + int(mapOnly) + int(listsOnly) > 1)
        return options.fail(QStringLiteral("--open-only, --map-only and --lists-only exclude each other"));
    if (source.isEmpty() && !listsOnly)
        return options.fail(QStringLiteral("<book.pdf> is missing"));

    // Made before the application: the library's store is closed as the application goes, and
    // a scan still in flight until then writes into this folder.
    QTemporaryDir dir;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::dropOffscreenWindowNotes();
    QApplication app(argc, argv);
    if (listsOnly) {
        Animations::setEnabled(false);
        benchItemLists();
        return 0;
    }
    Animations::setEnabled(false);
    if (mapOnly) {
        const auto opened = PdfDocument::open(source);
        if (!opened.document) {
            std::fprintf(stderr, "the PDF layer cannot open %s\n", qPrintable(source));
            return 1;
        }
        benchDocumentMap(opened.document->pageCount(), frames);
        return 0;
    }

    Settings settings(std::make_unique<QSettings>(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat));
    Settings::setStandard(&settings);
    auto model = bench::workspaceOverFakes(settings);
    model->createLibrary(dir.path());
    if (!waitUntil([&] { return model->access().has_value() && !model->isOpeningLibrary(); })) {
        std::fprintf(stderr, "the library did not open\n");
        return 1;
    }
    const QString libraryFolder = dir.path() + QStringLiteral("/Quirefold/library");
    QDir().mkpath(libraryFolder);
    if (!QFile::copy(source, libraryFolder + QStringLiteral("/book.pdf"))) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(source));
        return 1;
    }
    const QString path = libraryFolder + QStringLiteral("/book.pdf");
    // The library takes the copied book in (scan, then its cover and metadata) on workers of its
    // own; that is done and over before anything is timed, so that it never runs beside the
    // reader being measured. The reader then opens the library's own row of the book, and finds
    // the cover the store made.
    model->refresh(false);
    std::optional<Book> added;
    const auto prepared = [&] {
        const auto it = std::find_if(model->books().begin(), model->books().end(), [](const Book& b) {
            return b.relativePath == QStringLiteral("book.pdf") && b.pageCount.has_value();
        });
        if (it == model->books().end())
            return false;
        const std::optional<QString> cover = SafePaths::tryCoverFile(*model->access(), it->fingerprint);
        if (!cover || !QFileInfo::exists(*cover))
            return false;
        added = *it;
        return true;
    };
    if (!waitUntil(prepared)) {
        std::fprintf(stderr, "the library did not take the book in with its cover\n");
        return 1;
    }
    qf::waitForBackgroundWork();
    const long baseMiB = residentMiB();

    // (a) Several opens of the PDF layer and of the reader screen, so that both see the same
    // machine; the figures are medians. The first open of the screen also pays for what
    // a process does once (fonts, styles, icons), which the application has done before a book
    // is opened: it is shown on its own line. As in the application, the screen opens inside a
    // window already shown, whose backing store exists.
    Book book = *added;
    std::vector<double> baselines, readers, constructedTimes, shownTimes, loadedTimes, renderedTimes, loads,
        outlines, baselineProcessor, readerProcessor, readerMainThread;
    std::int64_t pages = 0;
    QWidget window;
    auto* windowLayout = new QVBoxLayout(&window);
    windowLayout->setContentsMargins(0, 0, 0, 0);
    window.resize(1400, 900);
    window.show();
    QCoreApplication::processEvents();
    std::unique_ptr<ReaderView> view;
    // Each round opens with the PDF layer and with the reader, the one or the other first in turn,
    // so that a machine growing busier or calmer weighs on both sides alike.
    const auto openWithPdfLayer = [&] {
        if (view)
            view->document()->waitForIdle();
        if (!waitForQuietProcess()) {
            std::fprintf(stderr, "the process did not settle before an open\n");
            return false;
        }
        const OpenTimes baseline = pdfLayerFirstPage(path);
        if (baseline.wallMs < 0) {
            std::fprintf(stderr, "the PDF layer cannot open or render %s\n", qPrintable(path));
            return false;
        }
        baselines.push_back(baseline.wallMs);
        baselineProcessor.push_back(baseline.processorMs);
        QElapsedTimer parts;
        parts.start();
        const LoadedDocument loaded = loadDocumentData(path);
        loads.push_back(msSince(parts));
        parts.restart();
        (void)PDFOutlineService::entries(loaded.document->engine());
        (void)PDFPageLabelService::labels(loaded.document->engine());
        outlines.push_back(msSince(parts));
        return true;
    };
    const auto openWithReader = [&] {
        if (view)
            view->document()->waitForIdle();
        // Whatever the last open left to workers ends before the clock starts.
        qf::waitForBackgroundWork();
        view.reset();
        QCoreApplication::processEvents();
        qf::waitForBackgroundWork();
        if (!waitForQuietProcess()) {
            std::fprintf(stderr, "the process did not settle before an open\n");
            return false;
        }

        QElapsedTimer timer;
        timer.start();
        const double cpuStart = bench::processCpuMilliseconds();
        const double mainStart = bench::threadCpuMilliseconds();
        view = std::make_unique<ReaderView>(*model, book, &window);
        windowLayout->addWidget(view.get());
        constructedTimes.push_back(msSince(timer));
        double loadedAt = 0;
        QObject::connect(view.get(), &ReaderView::documentLoaded, view.get(), [&] { loadedAt = msSince(timer); });
        view->show();
        QCoreApplication::processEvents();
        shownTimes.push_back(msSince(timer));
        // Until a paint of the screen has shown the page; then, as a check, the whole screen is
        // rendered once more.
        if (!waitUntil([&] { return view->canvas() != nullptr && view->canvas()->hasPaintedPage(); })
            || view->canvas()->currentPage() != 0) {
            std::fprintf(stderr, "the reader did not paint the first page\n");
            return false;
        }
        readers.push_back(msSince(timer));
        readerProcessor.push_back(bench::processCpuMilliseconds() - cpuStart);
        readerMainThread.push_back(bench::threadCpuMilliseconds() - mainStart);
        loadedTimes.push_back(loadedAt);
        QPixmap first(view->size());
        view->render(&first);
        renderedTimes.push_back(msSince(timer));
        pages = view->document()->pageCount();
        QObject::disconnect(view.get(), &ReaderView::documentLoaded, nullptr, nullptr);
        return true;
    };
    for (int round = 0; round < opens; ++round) {
        const bool pdfLayerFirst = round % 2 == 0;
        if (!(pdfLayerFirst ? openWithPdfLayer() && openWithReader() : openWithReader() && openWithPdfLayer()))
            return 1;
    }
    const long afterOpenMiB = residentMiB();
    const double baseline = percentile(baselines, 0.5);
    const double reader = percentile(readers, 0.5);
    std::printf("  parts (median of %d): file read and themed document %.1f ms, outline and labels %.1f ms\n", opens,
                percentile(loads, 0.5), percentile(outlines, 0.5));
    std::printf("  parts (median of %d): screen made %.1f ms, shown %.1f ms, document applied %.1f ms, screen rendered "
                "again by %.1f ms (over the PDF layer's open and render %.2f)\n",
                opens, percentile(constructedTimes, 0.5), percentile(shownTimes, 0.5), percentile(loadedTimes, 0.5),
                percentile(renderedTimes, 0.5), percentile(renderedTimes, 0.5) / baseline);
    std::printf("  first open of the process: reader %.1f ms (screen made %.1f, shown %.1f), PDF layer %.1f ms\n",
                readers.front(), constructedTimes.front(), shownTimes.front(), baselines.front());
    std::printf("open to first page (median of %d): reader %.1f ms (%.1f to %.1f), PDF layer open and render %.1f ms "
                "(%.1f to %.1f), ratio %.2f (%lld pages)\n",
                opens, reader, percentile(readers, 0), percentile(readers, 1), baseline, percentile(baselines, 0),
                percentile(baselines, 1), reader / baseline, static_cast<long long>(pages));
    // The same opens in processor time of every thread: the work each does. Below this ratio, the
    // wall-clock one gains from the reader's work running on several cores at once, which a busy
    // machine does not have to spare; above it, the reader's threads waited for a core.
    const double readerWork = percentile(readerProcessor, 0.5);
    const double baselineWork = percentile(baselineProcessor, 0.5);
    std::printf("  open to first page in processor time of all threads (median of %d): reader %.1f ms, PDF layer "
                "%.1f ms, ratio %.2f\n",
                opens, readerWork, baselineWork, baselineWork > 0 ? readerWork / baselineWork : 0.0);
    // Which part depends on the machine: the PDF layer works on one thread, so its wall clock less
    // its processor time is its wait for a core; the reader's screen works on the main thread
    // while a worker reads, opens and renders the book.
    std::vector<double> readerOthers, baselineWaits, readerWaits;
    for (std::size_t i = 0; i < readers.size(); ++i) {
        readerOthers.push_back(readerProcessor[i] - readerMainThread[i]);
        baselineWaits.push_back(std::max(0.0, baselines[i] - baselineProcessor[i]));
        readerWaits.push_back(std::max(0.0, readers[i] - std::max(readerMainThread[i], readerProcessor[i] - readerMainThread[i])));
    }
    std::printf("  where the open's time goes (median of %d): reader main thread %.1f ms (the screen made, shown, "
                "the page painted), its other threads %.1f ms (file read, engine open, first page rendered), "
                "wall clock beyond the busier of the two %.1f ms; PDF layer waiting for a core %.1f ms\n",
                opens, percentile(readerMainThread, 0.5), percentile(readerOthers, 0.5), percentile(readerWaits, 0.5),
                percentile(baselineWaits, 0.5));
    // The target: at most 1.5. The spread of each round's own ratio shows how far one run's median
    // may stray on this machine.
    std::vector<double> roundRatios;
    for (std::size_t i = 0; i < readers.size(); ++i)
        roundRatios.push_back(readers[i] / baselines[i]);
    std::printf("open ratio (reader over PDF layer, medians of %d opens of each in turn): %.2f (each round's ratio: "
                "p25 %.2f, p75 %.2f)\n",
                opens, reader / baseline, percentile(roundRatios, 0.25), percentile(roundRatios, 0.75));
    if (openOnly) {
        Settings::setStandard(nullptr);
        return 0;
    }

    // Scroll the book at 200 %.
    view->setZoom(2.0);
    QCoreApplication::processEvents();
    QScrollBar* bar = view->canvas()->verticalScrollBar();
    const int step = std::max(1, view->canvas()->viewport()->height());
    for (int value = 0; value <= bar->maximum(); value += step) {
        bar->setValue(value);
        view->canvas()->viewport()->repaint();
        QCoreApplication::processEvents();
    }
    view->document()->waitForIdle();
    const long afterScrollMiB = residentMiB();

    // (b)
    book.pageCount = pages;
    PDFThumbnailStore store;
    PDFThumbnailsContent thumbnails(path, book.fingerprint, pages, 0, &store, {});
    thumbnails.resize(260, 900);
    thumbnails.show();
    QCoreApplication::processEvents();
    QScrollBar* thumbBar = thumbnails.verticalScrollBar();
    std::vector<double> times;
    const int thumbStep = std::max(1, thumbnails.viewport()->height() / 3);
    for (int value = 0; value <= thumbBar->maximum(); value += thumbStep) {
        QElapsedTimer frame;
        frame.start();
        thumbBar->setValue(value);
        thumbnails.refreshRequests();
        QCoreApplication::processEvents();
        thumbnails.viewport()->repaint();
        times.push_back(msSince(frame));
    }
    std::printf("thumbnails scroll over %lld pages (%zu frames, %lld renders): p50 %.2f ms, p95 %.2f ms\n",
                static_cast<long long>(pages), times.size(), static_cast<long long>(store.renderCount()),
                percentile(times, 0.5), percentile(times, 0.95));
    qf::waitForBackgroundWork();
    std::printf("resident memory after opening, scrolling at 200 %% and the thumbnails: %ld MiB (%ld MiB before, %ld "
                "after opening, %ld after scrolling the book)\n",
                residentMiB(), baseMiB, afterOpenMiB, afterScrollMiB);

    // (c)
    benchDocumentMap(pages, frames);
    Settings::setStandard(nullptr);
    // (e)
    benchItemLists();
    return 0;
}
