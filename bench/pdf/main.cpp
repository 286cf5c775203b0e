// Speed of the PDF layer over a folder of PDFs. One line per figure:
//   quirefold_pdf_bench <folder> [--threads N] [--word WORD] [--book FILE]
// (a) covers: open, title, author, page count and the first page as a 300-pixel-wide PNG, for
//     every file, on one thread and on N threads;
// (b) rendering 50 pages of the largest book at 1.5 × 72 dpi: median and 95th percentile;
// (c) text pages of 100 pages of that book;
// (d) finding a word in the whole book, and the time to its first match;
// (e) opening the book, median of 10;
// (f) a file of one page whose object stream claims 8,000,000 objects: a text page of it, and
//     the largest block the engine asks for meanwhile.

#include "bench/support/Cores.h"
#include "bench/support/Options.h"
#include "pdf/PDFPageRenderer.h"
#include "pdf/PdfDocument.h"
#include "pdf/PdfTextSearch.h"
#include "support/PdfWriter.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <cstdio>
#include <thread>
#include <vector>

using namespace qf;

namespace {

double msSince(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

QStringList pdfFiles(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*.pdf"), QStringLiteral("*.PDF")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// One cover: what the library does for each new file. False on any failure.
bool cover(const QString& path, int* pages)
{
    PdfOpenResult opened = PdfDocument::open(path);
    if (!opened.document)
        return false;
    const PdfDocument& doc = *opened.document;
    (void)doc.title();
    (void)doc.author();
    *pages = doc.pageCount();
    const auto geometry = doc.pageGeometry(0);
    if (!geometry)
        return false;
    const double width = geometry->displaySize(PageBox::media).width();
    if (!(width > 0))
        return false;
    const QImage image = doc.renderPage(0, 300.0 / width, PageBox::media);
    return PDFPageRenderer::pngData(image).has_value();
}

struct CoverRun {
    double seconds = 0;
    double cpuSeconds = 0;  // all threads together
    int failures = 0;
};

CoverRun covers(const QStringList& files, int threads, std::vector<int>* pageCounts)
{
    std::atomic<int> next{0};
    std::atomic<int> failures{0};
    std::vector<int> pages(std::size_t(files.size()), 0);
    QElapsedTimer timer;
    timer.start();
    const std::clock_t cpuStart = std::clock();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (int i = next++; i < files.size(); i = next++) {
                if (!cover(files[i], &pages[std::size_t(i)]))
                    ++failures;
            }
        });
    }
    for (auto& w : workers)
        w.join();
    if (pageCounts)
        *pageCounts = pages;
    return {double(timer.nsecsElapsed()) / 1e9, double(std::clock() - cpuStart) / CLOCKS_PER_SEC, failures.load()};
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t index = std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

// Up to n page indexes spread evenly over the document.
std::vector<int> spread(int pageCount, int n)
{
    std::vector<int> pages;
    const int count = std::min(pageCount, n);
    for (int i = 0; i < count; ++i)
        pages.push_back(int(qint64(i) * pageCount / count));
    return pages;
}

}  // namespace

int main(int argc, char** argv)
{
    QString folder, book, word = QStringLiteral("the");
    // The cores this process may use, not the machine's: more threads than cores only queue.
    int threads = bench::allowedCoreCount();
    bench::Options options(QStringLiteral(
        "Speed of the PDF layer over every *.pdf under the folder: covers on one thread and on several; the\n"
        "largest book (or --book) rendered, its text read and searched, and opened."));
    options.argument(QStringLiteral("folder"), QStringLiteral("a folder of PDFs"), &folder);
    options.number(QStringLiteral("threads"), QStringLiteral("threads of the covers on several"), &threads, 1);
    options.text(QStringLiteral("word"), QStringLiteral("WORD"), QStringLiteral("the word searched"), &word);
    options.text(QStringLiteral("book"), QStringLiteral("FILE"),
                 QStringLiteral("the book rendered, read and searched (the folder's largest when none)"), &book);
    if (const auto status = options.parse(argc, argv))
        return *status;
    if (!QFileInfo(folder).isDir())
        return options.fail(QStringLiteral("no folder at %1").arg(folder));
    QCoreApplication app(argc, argv);

    const QStringList files = pdfFiles(folder);
    std::printf("files: %lld\n", qlonglong(files.size()));
    if (files.isEmpty())
        return 0;

    // (a) Covers. A warm-up pass first, so that both runs read from the page cache.
    std::vector<int> pageCounts;
    covers(files, threads, &pageCounts);
    const CoverRun one = covers(files, 1, nullptr);
    const CoverRun many = covers(files, threads, nullptr);
    std::printf("covers on 1 thread: %.1f files/s, %d failures\n", double(files.size()) / one.seconds, one.failures);
    std::printf("covers on %d threads: %.1f files/s, %d failures\n", threads, double(files.size()) / many.seconds,
                many.failures);
    std::printf("covers speed-up on %d threads: %.2fx\n", threads, one.seconds / many.seconds);
    // Equal CPU time per file on both runs means a speed-up below the thread count comes
    // from the machine (busy or fewer cores), not from contention in the layer.
    std::printf("covers CPU time per file: %.2f ms on 1 thread, %.2f ms on %d threads\n",
                1000 * one.cpuSeconds / double(files.size()), 1000 * many.cpuSeconds / double(files.size()), threads);

    if (book.isEmpty()) {
        const auto largest = std::max_element(pageCounts.begin(), pageCounts.end());
        book = files[int(largest - pageCounts.begin())];
    }
    PdfOpenResult opened = PdfDocument::open(book);
    if (!opened.document) {
        std::printf("book: %s cannot be opened\n", qPrintable(book));
        return 1;
    }
    const PdfDocument& doc = *opened.document;
    const auto first = doc.pageGeometry(0);
    const QSizeF size = first ? first->displaySize() : QSizeF();
    std::printf("book: %s, %d pages, first page %.0f x %.0f pt\n", qPrintable(book), doc.pageCount(), size.width(),
                size.height());

    // (b) Rendering at 1.5 × 72 dpi.
    std::vector<double> renderTimes;
    int renderFailures = 0;
    for (int page : spread(doc.pageCount(), 50)) {
        QElapsedTimer timer;
        timer.start();
        if (doc.renderPage(page, 1.5).isNull())
            ++renderFailures;
        renderTimes.push_back(msSince(timer));
    }
    if (renderFailures > 0) {
        std::fprintf(stderr, "render at 1.5x: %d of %zu pages did not render\n", renderFailures, renderTimes.size());
        return 1;
    }
    std::printf("render at 1.5x, %zu pages, median: %.2f ms/page\n", renderTimes.size(), percentile(renderTimes, 0.5));
    std::printf("render at 1.5x, %zu pages, 95th percentile: %.2f ms/page, %d failures\n", renderTimes.size(),
                percentile(renderTimes, 0.95), renderFailures);

    // (c) Text pages.
    {
        const std::vector<int> pages = spread(doc.pageCount(), 100);
        std::size_t chars = 0;
        QElapsedTimer timer;
        timer.start();
        for (int page : pages) {
            if (const auto text = doc.textPage(page))
                chars += text->chars().size();
        }
        std::printf("text pages for %zu pages: %.1f ms (%zu characters)\n", pages.size(), msSince(timer), chars);
    }

    // (d) Find, on a fresh instance so that nothing is cached from above.
    {
        PdfOpenResult fresh = PdfDocument::open(book);
        if (!fresh.document) {
            std::fprintf(stderr, "book: %s cannot be opened again\n", qPrintable(book));
            return 1;
        }
        QElapsedTimer timer;
        timer.start();
        double firstMatch = -1;
        const auto matches = findInDocument(*fresh.document, word, [&](const PdfMatch&) {
            if (firstMatch < 0)
                firstMatch = msSince(timer);
        });
        const double total = msSince(timer);
        std::printf("find \"%s\" in %d pages: %.1f ms, %zu matches\n", qPrintable(word), doc.pageCount(), total,
                    matches.size());
        if (firstMatch >= 0)
            std::printf("find \"%s\" first match: %.2f ms\n", qPrintable(word), firstMatch);
        else
            std::printf("find \"%s\" first match: none\n", qPrintable(word));
    }

    // (e) Opening.
    {
        std::vector<double> times;
        for (int i = 0; i < 10; ++i) {
            QElapsedTimer timer;
            timer.start();
            const PdfOpenResult again = PdfDocument::open(book);
            times.push_back(msSince(timer));
        }
        std::printf("open the book, median of 10: %.2f ms\n", percentile(times, 0.5));
    }

    // (f) An object stream's claim.
    {
        test::PdfContent content;
        test::PageContent page;
        page.texts = {{72, 700, 24, "Streamed"}};
        content.pages = {page};
        content.objectStream = test::ObjectStream::font;
        content.objectStreamClaim = 8'000'000;
        const QByteArray bytes = test::buildPdf(content);
        const PdfOpenResult claims = PdfDocument::openData(bytes);
        if (!claims.document) {
            std::printf("object stream claiming 8000000 objects: cannot be opened\n");
            return 1;
        }
        PdfDocument::takeLargestEngineRequest();
        std::vector<double> times;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer timer;
            timer.start();
            claims.document->textPage(0);
            times.push_back(msSince(timer));
        }
        std::printf("object stream claiming 8000000 objects (%lld bytes): text page median %.2f ms, largest engine "
                    "block %.2f MB\n",
                    qlonglong(bytes.size()), percentile(times, 0.5),
                    double(PdfDocument::takeLargestEngineRequest()) / (1 << 20));
    }
    return 0;
}
