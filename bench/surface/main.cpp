// Speed and memory of the reading canvas on a long book. One line per figure:
//   quirefold_surface_bench <book.pdf> [--scanned FILE] [--frames N] [--figures abcdef] [--passes N]
//   quirefold_surface_bench --make-scan OUT.pdf PAGES   (writes a scanned-image book)
// (a) open to first painted page: opening the book, laying it out and painting page 1 with its
//     bitmap, on a 1000 × 800 canvas;
// (b) frame time while scrolling through 200 pages at 100 % and 200 % (paint of each frame with
//     bitmaps arriving from the workers meanwhile): median and 95th percentile;
// (c) themed page render at 2 device pixels per point over the plain render of the same pages
//     (medians over 24 pages);
// (d) resident memory of a reader that has only this book open, in a 1280 × 960 canvas: after
//     opening it, after zooming to 2 device pixels per point and after paging through the
//     whole book at that zoom;
// (e) resident memory after opening the book at 150 % and after each of N passes (8 by
//     default) paging through it from end to end;
// (f) a page rendered by the document's workers at 2 device pixels per point after a pause of
//     2 s without renders, over the same page rendered again at once (from the request until
//     the bitmap is kept; over 12 pages, the median of each page's ratio and the ratio of the
//     two medians).
// Paging waits at each step until the visible pages show their own bitmaps, as a reader
// does. (d) and (e) each run in a process of their own, so that nothing measured before
// them is counted. A wait that ends without what it waits for, a page that does not render or
// a child that fails ends the benchmark with a non-zero status, without the figure.
// Bench/build-surface-book.sh builds the books.

#include "bench/support/OffscreenNotes.h"
#include "bench/support/Options.h"
#include "bench/support/ResidentMemory.h"
#include "bench/support/Timing.h"
#include "bench/support/VisiblePages.h"
#include "reader/surface/ContextPDFView.h"
#include "reader/surface/ThemedPDFDocument.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QPixmap>
#include <QProcess>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

using namespace qf;
using bench::msSince;
using bench::percentile;
using bench::residentKiB;

namespace {

// How long any one wait may take before the benchmark gives up.
constexpr int surfaceWaitMs = 60000;

// A scanned book: every page one greyish image at 150 dpi with specks and lines of "text".
bool makeScan(const QString& path, int pages)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setResolution(150);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    if (!painter.isActive())
        return false;
    QRandomGenerator random(7);
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            writer.newPage();
        QImage image(1275, 1650, QImage::Format_RGB32);
        image.fill(QColor(238, 234, 224));
        QPainter ink(&image);
        ink.setPen(Qt::NoPen);
        for (int line = 0; line < 48; ++line) {
            int x = 120;
            while (x < 1150) {
                const int word = 20 + int(random.bounded(90));
                ink.fillRect(x, 140 + line * 29, word, 12, QColor(40, 38, 36));
                x += word + 14;
            }
        }
        for (int speck = 0; speck < 400; ++speck)
            ink.fillRect(int(random.bounded(1275)), int(random.bounded(1650)), 2, 2, QColor(120, 118, 110));
        ink.end();
        painter.drawImage(QRectF(0, 0, writer.width(), writer.height()), image);
    }
    return painter.end();
}

void settle(ThemedPDFDocument& document)
{
    QCoreApplication::processEvents();
    document.waitForIdle();
    QCoreApplication::processEvents();
}

struct ScrollFigures {
    double p50 = 0;
    double p95 = 0;
};

// Scrolls through `pages` pages in steps of a sixth of the viewport, painting each frame;
// bitmaps come in from the workers between frames, as they would on screen.
ScrollFigures scroll(ContextPDFView& canvas, int pages)
{
    canvas.goToPage(0);
    QCoreApplication::processEvents();
    const int target = canvas.pageRectInViewport(std::min(pages, canvas.pageCount() - 1))->top()
        + canvas.verticalScrollBar()->value();
    const int step = std::max(1, canvas.viewport()->height() / 6);
    QPixmap frame(canvas.viewport()->size());
    std::vector<double> times;
    while (canvas.verticalScrollBar()->value() < target
           && canvas.verticalScrollBar()->value() < canvas.verticalScrollBar()->maximum()) {
        QElapsedTimer timer;
        timer.start();
        canvas.verticalScrollBar()->setValue(canvas.verticalScrollBar()->value() + step);
        QCoreApplication::processEvents();
        canvas.viewport()->render(&frame);
        times.push_back(msSince(timer));
    }
    return {percentile(times, 0.5), percentile(times, 0.95)};
}

// (f) On a document of its own, so that no other figure's renders have warmed it.
bool renderAfterPause(const QString& path, const char* label)
{
    const auto document = ThemedPDFDocument::open(path).document;
    if (!document) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        return false;
    }
    int client = 0;
    // The request's time until its bitmap is kept; the cache is emptied first, so it renders.
    const auto render = [&](const PageRenderRequest& request) -> std::optional<double> {
        document->plainCache().clear();
        QElapsedTimer timer;
        timer.start();
        document->requestRenders(&client, {request}, [](int) {});
        document->waitForIdle();
        if (document->cachedRender(request).isNull())
            return std::nullopt;
        return msSince(timer);
    };
    constexpr int count = 12;
    std::vector<double> warmMs, pausedMs, ratios;
    for (int i = 0; i < count; ++i) {
        const int page = document->pageCount() * (i + 1) / (count + 1);
        const PageRenderRequest request{page, PageTheme{}, document->pixelSize(page, 2, 2)};
        const auto first = render(request);  // the page's fonts and images loaded
        const auto warm = render(request);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const auto paused = render(request);
        if (!first || !warm || !paused) {
            std::fprintf(stderr, "%s: page %d did not render\n", label, page + 1);
            return false;
        }
        warmMs.push_back(*warm);
        pausedMs.push_back(*paused);
        ratios.push_back(*paused / *warm);
    }
    // Two figures that differ: the median of the pages' own ratios, and the ratio of the two medians.
    const double warm = percentile(warmMs, 0.5);
    const double paused = percentile(pausedMs, 0.5);
    std::printf("%s: page render after a 2 s pause over the same page rendered again at once, %d pages: median of "
                "each page's ratio %.2f; ratio of the medians %.2f (after the pause %.1f ms over warm %.1f ms)\n",
                label, count, percentile(ratios, 0.5), paused / warm, paused, warm);
    std::fflush(stdout);
    return true;
}

bool benchBook(const QString& path, const char* label, int frames, const QString& figures, int passes)
{
    // (a) Until the canvas's first paint that shows the page.
    QElapsedTimer timer;
    timer.start();
    auto opened = ThemedPDFDocument::open(path);
    if (!opened.document) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        return false;
    }
    auto document = opened.document;
    ContextPDFView canvas(Uuid::random());
    bool painted = false;
    QObject::connect(&canvas, &ContextPDFView::firstPagePainted, &canvas, [&] { painted = true; });
    canvas.resize(1000, 800);
    canvas.show();
    canvas.setDocument(document);
    canvas.setScaleFactor(canvas.backingScale());
    const QDeadlineTimer deadline(surfaceWaitMs);
    while (!painted && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (!painted || canvas.currentPage() != 0) {
        std::fprintf(stderr, "%s: the first page was not painted\n", label);
        return false;
    }
    std::printf("%s: %d pages; open to first painted page: %.1f ms\n", label, document->pageCount(), msSince(timer));

    // (b)
    for (double zoom : {1.0, 2.0}) {
        if (!figures.contains(QLatin1Char('b')))
            break;
        canvas.setScaleFactor(canvas.backingScale() * zoom);
        settle(*document);
        const ScrollFigures f = scroll(canvas, frames);
        std::printf("%s: scroll frame at %.0f %% over %d pages: p50 %.2f ms, p95 %.2f ms\n", label, zoom * 100, frames,
                    f.p50, f.p95);
    }

    // (c) Renders on this thread with an engine instance of its own, cache bypassed by
    // choosing pages not rendered yet at this size; each theme on pages of its own.
    if (figures.contains(QLatin1Char('c'))) {
        auto engine = document->openInstance();
        const int count = std::min(24, document->pageCount() / 3);
        int first = document->pageCount() / 3;
        for (const PageTheme& theme : {PageTheme{PageThemeMode::monochrome, PagePalette::sepia},
                                       PageTheme{PageThemeMode::lightnessInvert, PagePalette::graphite}}) {
            std::vector<double> plainMs, themedMs;
            for (int i = 0; i < count; ++i) {
                const int page = first + i;
                const QSize pixels = document->pixelSize(page, 2, 2);
                PdfRenderOptions options;
                options.size = pixels;
                const QSizeF display = document->geometry(page).displaySize(PageBox::crop);
                options.scaleX = pixels.width() / display.width();
                options.scaleY = pixels.height() / display.height();
                // Fonts and images decoded once first at the size both renders draw them (a
                // smaller render decodes a scan's image at a smaller size, which the first render
                // timed would then decode again), and the two in turn first.
                (void)engine->renderPage(page, options);
                const auto timedPlain = [&] {
                    QElapsedTimer t;
                    t.start();
                    QImage image = engine->renderPage(page, options);
                    plainMs.push_back(msSince(t));
                    return image;
                };
                const auto timedThemed = [&] {
                    QElapsedTimer t;
                    t.start();
                    QImage image = document->themedImage(page, theme, 2, 2, nullptr, *engine);
                    themedMs.push_back(msSince(t));
                    return image;
                };
                QImage plain, themed;
                if (i % 2 == 0) {
                    plain = timedPlain();
                    themed = timedThemed();
                } else {
                    themed = timedThemed();
                    plain = timedPlain();
                }
                if (plain.isNull() || themed.isNull()) {
                    std::fprintf(stderr, "%s: page %d did not render\n", label, page);
                    return false;
                }
            }
            first += count;
            document->themedCache().clear();
            std::printf("%s: themed render (%s) at 2x over plain, ratio of the medians of %d pages: %.2f (themed %.1f ms over "
                        "plain %.1f ms a page)\n",
                        label, qPrintable(title(theme.mode)), count, percentile(themedMs, 0.5) / percentile(plainMs, 0.5),
                        percentile(themedMs, 0.5), percentile(plainMs, 0.5));
        }
    }

    if (figures.contains(QLatin1Char('f')) && !renderAfterPause(path, label))
        return false;

    // (d), (e): each in a process of its own.
    // The lines a child printed before it failed are figures of what it did measure.
    const auto runAlone = [&](const QString& scenario) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--memory"), scenario, path, QString::fromLatin1(label), QString::number(passes)});
        const bool finished = child.waitForFinished(surfaceWaitMs * (4 + passes));
        if (!finished)
            child.kill();
        child.waitForFinished();
        std::fputs(child.readAllStandardOutput().constData(), stdout);
        std::fflush(stdout);
        if (finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0)
            return true;
        std::fprintf(stderr, "%s: the %s child failed\n", label, qPrintable(scenario));
        return false;
    };
    if (figures.contains(QLatin1Char('d')) && !runAlone(QStringLiteral("zoom")))
        return false;
    if (figures.contains(QLatin1Char('e')) && !runAlone(QStringLiteral("passes")))
        return false;
    return true;
}

// Waits until every page in view shows its own bitmap (or is known not to render); false when
// they did not come in time.
bool waitForVisiblePages(ContextPDFView& canvas, ThemedPDFDocument& document)
{
    const QDeadlineTimer deadline(surfaceWaitMs);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents();
        if (bench::visiblePagesShown(canvas, document))
            return true;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    std::fprintf(stderr, "the pages around page %d did not show\n", canvas.currentPage().value_or(-1) + 1);
    return false;
}

// Pages down from the first page to the last, a viewport at a time, each step painted once
// its pages are shown.
bool pageThrough(ContextPDFView& canvas, ThemedPDFDocument& document)
{
    canvas.goToPage(0);
    QScrollBar* bar = canvas.verticalScrollBar();
    const int step = canvas.viewport()->height();
    for (;;) {
        if (!waitForVisiblePages(canvas, document))
            return false;
        canvas.viewport()->repaint();
        if (bar->value() >= bar->maximum())
            break;
        bar->setValue(bar->value() + step);
    }
    settle(document);
    return true;
}

double residentMemoryMiB()
{
    return residentKiB() / 1024.0;
}

// The memory scenarios, each in a fresh process.
int memoryRun(const QString& scenario, const QString& path, const QByteArray& label, int passes)
{
    auto document = ThemedPDFDocument::open(path).document;
    if (!document) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        return 1;
    }
    ContextPDFView canvas(Uuid::random());
    canvas.resize(1280, 960);
    canvas.show();
    canvas.setDocument(document);
    // A wake-up now and then, so that a wait on events never sleeps for good.
    QTimer tick;
    tick.start(20);
    const char* name = label.constData();
    if (scenario == QLatin1String("zoom")) {
        canvas.setScaleFactor(canvas.backingScale());
        if (!waitForVisiblePages(canvas, *document))
            return 1;
        settle(*document);
        std::printf("%s: resident memory after opening: %.0f MiB\n", name, residentMemoryMiB());
        std::fflush(stdout);
        canvas.setScaleFactor(2);
        if (!waitForVisiblePages(canvas, *document))
            return 1;
        canvas.viewport()->repaint();
        settle(*document);
        std::printf("%s: resident memory after zooming to 2 px per point: %.0f MiB\n", name, residentMemoryMiB());
        std::fflush(stdout);
        if (!pageThrough(canvas, *document))
            return 1;
        std::printf("%s: resident memory after paging through the whole book at 2 px per point: %.0f MiB "
                    "(plain cache %.0f MiB)\n",
                    name, residentMemoryMiB(), document->plainCache().usedBytes() / 1048576.0);
    } else {
        canvas.setScaleFactor(canvas.backingScale() * 1.5);
        if (!waitForVisiblePages(canvas, *document))
            return 1;
        settle(*document);
        std::printf("%s: resident memory after opening at 150 %%: %.0f MiB\n", name, residentMemoryMiB());
        std::fflush(stdout);
        for (int pass = 1; pass <= passes; ++pass) {
            if (!pageThrough(canvas, *document))
                return 1;
            std::printf("%s: resident memory after %d passes: %.0f MiB\n", name, pass, residentMemoryMiB());
            std::fflush(stdout);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::dropOffscreenWindowNotes();
    const QByteArray mode = argc >= 2 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "--make-scan" || mode == "--memory") {
        QApplication app(argc, argv);
        const QStringList args = app.arguments();
        if (mode == "--make-scan" && args.size() >= 3)
            return makeScan(args[2], args.value(3, QStringLiteral("200")).toInt()) ? 0 : 1;
        if (mode == "--memory" && args.size() >= 6)
            return memoryRun(args[2], args[3], args[4].toUtf8(), args[5].toInt());
        std::fprintf(stderr, "usage: %s --make-scan OUT.pdf [PAGES]\n", argv[0]);
        return 2;
    }
    QString book;
    QString scanned;
    int frames = 200;
    int passes = 8;
    // Which figures to measure besides (a): b, c, d, e, f (all by default).
    QString figures = QStringLiteral("bcdef");
    bench::Options options(QStringLiteral(
        "Speed and memory of the reading canvas on a long book (bench/build-surface-book.sh builds the books):\n"
        "(a) open to first painted page, (b) scroll frames at 100 % and 200 %, (c) themed render over plain,\n"
        "(d) memory after zooming and paging at 2 px per point, (e) memory after passes at 150 %, (f) a page\n"
        "rendered after a 2 s pause over the same page rendered again at once."));
    options.argument(QStringLiteral("book.pdf"), QStringLiteral("the long book (\"\" for none: only --scanned)"), &book);
    options.text(QStringLiteral("scanned"), QStringLiteral("FILE"), QStringLiteral("a scanned book, measured after the long one"),
                 &scanned);
    options.number(QStringLiteral("frames"), QStringLiteral("pages scrolled in (b)"), &frames, 1);
    options.text(QStringLiteral("figures"), QStringLiteral("LETTERS"),
                 QStringLiteral("the figures besides (a), any of b, c, d, e, f"), &figures);
    options.number(QStringLiteral("passes"), QStringLiteral("passes through the book in (e)"), &passes, 1);
    options.note(QStringLiteral("Also: %1 --make-scan OUT.pdf [PAGES]   writes a scanned book of PAGES pages (200)")
                     .arg(QString::fromLocal8Bit(argv[0])));
    if (const auto status = options.parse(argc, argv))
        return *status;
    for (const QChar letter : figures)
        if (!QStringLiteral("bcdef").contains(letter))
            return options.fail(QStringLiteral("--figures takes letters of b, c, d, e, f, not \"%1\"").arg(letter));
    if (book.isEmpty() && scanned.isEmpty())
        return options.fail(QStringLiteral("no book to measure"));

    QApplication app(argc, argv);
    if (!book.isEmpty() && !benchBook(book, "book", frames, figures, passes))
        return 1;
    if (!scanned.isEmpty() && !benchBook(scanned, "scanned", frames, figures, passes))
        return 1;
    return 0;
}
