// Speed of the reader's search on a long book, one line per figure:
//   quirefold_surface_search_bench <book.pdf> [word ...]     (default words: "the", "memory")
// For each word:
// - the PDF layer's own search of the whole book on the calling thread (findInDocument);
// - the reader's search (DocumentSearch, off the main thread): time from start to the first
//   hit reaching the main thread, and to the whole book searched; cold (the worker opens its
//   engine instance) and warm (the instance is kept);
// - the main thread's longest stall while "typing" the word one letter every 30 ms, each
//   letter starting a new search that cancels the one before.
// The book comes from bench/build-surface-book.sh.

#include "bench/support/Options.h"
#include "pdf/PdfDocument.h"
#include "pdf/PdfTextSearch.h"
#include "reader/surface/DocumentSearch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace qf;

namespace {

double msSince(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// How long one search may take before the benchmark gives up.
constexpr qint64 searchWaitMs = 120000;

struct SearchRun {
    bool finished = false;
    double firstHitMs = -1;
    double wholeMs = 0;
    std::size_t matches = 0;
};

SearchRun runSearch(DocumentSearch& search, const DocumentSearch::Opener& opener, std::uint64_t key,
                    const QString& word)
{
    SearchRun run;
    bool finished = false;
    QElapsedTimer timer;
    search.onMatches = [&](std::vector<PdfMatch> batch) {
        if (run.firstHitMs < 0)
            run.firstHitMs = msSince(timer);
        run.matches += batch.size();
    };
    search.onFinished = [&] {
        run.wholeMs = msSince(timer);
        finished = true;
    };
    timer.start();
    search.start(opener, key, word);
    while (!finished && timer.elapsed() < searchWaitMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    run.finished = finished;
    return run;
}

// Types the word letter by letter, 30 ms apart; reports the longest gap between event-loop
// turns (the main thread's longest stall) and the time from the last letter to its first hit.
bool typeWord(DocumentSearch& search, const DocumentSearch::Opener& opener, const QString& word)
{
    double longestStall = 0;
    double lastStartCost = 0;
    double maxStartCost = 0;
    double firstHitAfterLast = -1;
    bool finished = false;
    int typed = 0;
    QElapsedTimer sinceLastLetter;
    search.onMatches = [&](std::vector<PdfMatch>) {
        if (typed == word.size() && firstHitAfterLast < 0)
            firstHitAfterLast = msSince(sinceLastLetter);
    };
    search.onFinished = [&] {
        if (typed == word.size())
            finished = true;
    };
    QTimer letters;
    letters.setInterval(30);
    QObject::connect(&letters, &QTimer::timeout, [&] {
        if (typed == word.size())
            return;
        ++typed;
        QElapsedTimer cost;
        cost.start();
        sinceLastLetter.start();
        search.start(opener, 7, word.left(typed));
        lastStartCost = msSince(cost);
        maxStartCost = std::max(maxStartCost, lastStartCost);
    });
    letters.start();
    QElapsedTimer turn;
    turn.start();
    QElapsedTimer whole;
    whole.start();
    while (!finished && whole.elapsed() < searchWaitMs) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        longestStall = std::max(longestStall, msSince(turn));
        turn.restart();
    }
    if (!finished) {
        std::fprintf(stderr, "typing \"%s\": the search did not finish\n", qPrintable(word));
        return false;
    }
    std::printf("typing \"%s\": longest main-thread stall %.2f ms (longest search start %.3f ms); "
                "first hit %.1f ms after the last letter\n",
                qPrintable(word), longestStall, maxStartCost, firstHitAfterLast);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QString path;
    QStringList words;
    bench::Options options(QStringLiteral(
        "Speed of the reader's search on a long book (bench/build-surface-book.sh builds it): the PDF layer's\n"
        "own search, the reader's search to its first hit and to its end, cold and warm, and the main\n"
        "thread's longest stall while the word is typed."));
    options.argument(QStringLiteral("book.pdf"), QStringLiteral("the long book"), &path);
    options.rest(QStringLiteral("word"), QStringLiteral("the words searched (\"the\" and \"memory\" when none)"), &words);
    if (const auto status = options.parse(argc, argv))
        return *status;
    QCoreApplication app(argc, argv);
    if (words.isEmpty())
        words = {QStringLiteral("the"), QStringLiteral("memory")};

    auto opened = PdfDocument::open(path);
    if (opened.status != PdfOpenStatus::ok) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        return 1;
    }
    std::printf("book: %s, %d pages\n", qPrintable(path), opened.document->pageCount());
    const DocumentSearch::Opener opener = [path] { return PdfDocument::open(path).document; };

    for (const QString& word : words) {
        QElapsedTimer timer;
        timer.start();
        double layerFirst = -1;
        const auto layerMatches = findInDocument(*opened.document, word, [&](const PdfMatch&) {
            if (layerFirst < 0)
                layerFirst = msSince(timer);
        });
        const double layerWhole = msSince(timer);
        std::printf("\"%s\": PDF layer's own search: %zu matches, first %.1f ms, whole book %.1f ms\n",
                    qPrintable(word), layerMatches.size(), layerFirst, layerWhole);

        DocumentSearch cold;
        const SearchRun first = runSearch(cold, opener, 1, word);
        const SearchRun warm = runSearch(cold, opener, 1, word);
        if (!first.finished || !warm.finished) {
            std::fprintf(stderr, "\"%s\": the reader's search did not finish\n", qPrintable(word));
            return 1;
        }
        std::printf("\"%s\": reader's search cold: %zu matches, first hit %.1f ms, whole book %.1f ms (%.2fx)\n",
                    qPrintable(word), first.matches, first.firstHitMs, first.wholeMs, first.wholeMs / layerWhole);
        std::printf("\"%s\": reader's search warm: first hit %.1f ms, whole book %.1f ms (%.2fx)\n", qPrintable(word),
                    warm.firstHitMs, warm.wholeMs, warm.wholeMs / layerWhole);
        DocumentSearch typing;
        if (!typeWord(typing, opener, word))
            return 1;
    }
    return 0;
}
