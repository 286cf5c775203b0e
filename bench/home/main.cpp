// Home screen benchmark, on the offscreen platform:
//  1. a generated library of 10,000 books whose covers, at the store's cover size, lie where the
//     store's cover path puts them: the time from an applied snapshot to the first painted grid
//     and to the first grid with every cover on screen, the frame times of scrolling the grid
//     from top to bottom, the time to filter on one typed character, and the resident memory
//     after the whole grid went by;
//  2. a library of 9,800 PDFs that the store scans and prepares while the home grid shows it and
//     the user does nothing: how busy the main thread is while the covers are prepared, how
//     late its timers fire, and how many books are prepared a second alone and then while other
//     threads keep every core busy (a window of --prepare-seconds each);
//  3. on the 10,000-book grid, while other threads keep every core busy: the time from the end of
//     a long brisk wheel scroll to the first frame that shows every cover on screen.
//
//   quirefold_home_bench [--books N] [--no-scroll] [--filter-rounds N] [--screenshot out.png]
//                        [--prepare-books N] [--prepare-seconds S] [--preparation-only]
//   quirefold_home_bench --frames-only [--prepare-books N] [--prepare-seconds S] [--nices LIST] [--rounds N]
//     the grid's frame intervals while it scrolls and the store prepares a folder, the process on
//     the first one and two cores it may use, with the utility threads at their own weight and at
//     each nice value of LIST (0 and 10), in turn for N rounds.
//   quirefold_home_bench --cover-reads-only [--rounds N]
//     the cover cache's own reads, per cover: every cover's shape, then a screen's worth of
//     pictures decoded, over PNG covers (the store's) and over JPEG ones.
// 2 runs first, in a child process of its own (--preparation-only): what it leaves in memory
// does not count in the resident memory of 1.

#include "bench/support/Cores.h"
#include "bench/support/FakeWorkspace.h"
#include "bench/support/OffscreenNotes.h"
#include "bench/support/Options.h"
#include "bench/support/ResidentMemory.h"
#include "bench/support/Timing.h"
#include "home/CenteredHomeSearchField.h"
#include "home/CoverImageCache.h"
#include "home/HomeBookGrid.h"
#include "home/HomeSections.h"
#include "home/HomeView.h"
#include "platform/core/BackgroundWork.h"
#include "platform/core/Settings.h"
#include "store/BookMetadataReader.h"
#include "store/LibraryAccess.h"
#include "store/SafePaths.h"
#include "store/UtilityWork.h"
#include "support/PdfWriter.h"
#include "workspace/FakePlatformServices.h"
#include "workspace/WorkspaceViewModel.h"

#include <QApplication>
#include <QBuffer>
#include <QEventLoop>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>

#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <thread>
#include <vector>

using namespace qf;
using bench::Clock;
using bench::percentile;
using bench::residentKiB;
using bench::milliseconds;
using bench::threadCpuMilliseconds;

namespace {

bool openNewLibrary(WorkspaceViewModel& ws, const QString& location)
{
    ws.createLibrary(location);
    return QTest::qWaitFor([&] { return ws.access() && ws.scanReport().phase.kind() == ScanPhase::Kind::complete; },
                           60000);
}

// A few distinct cover pictures at the store's cover size, copied for every book to where the
// store's cover path puts it, in `format` (the store's is PNG).
void writeCovers(const LibraryAccess& access, const std::vector<Book>& books, const char* format = "PNG")
{
    QDir().mkpath(access.coversDirectory());
    const int w = int(BookMetadataReader::kCoverWidth * BookMetadataReader::kCoverScale);
    const int h = int(BookMetadataReader::kCoverHeight * BookMetadataReader::kCoverScale);
    std::vector<QByteArray> pictures;
    for (int k = 0; k < 8; ++k) {
        QImage image(w, h, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient gradient(0, 0, w, h);
        gradient.setColorAt(0, QColor::fromHsv(k * 45, 160, 230));
        gradient.setColorAt(1, QColor::fromHsv(k * 45 + 30, 200, 90));
        p.fillRect(image.rect(), gradient);
        p.setPen(Qt::white);
        QFont font;
        font.setPixelSize(90);
        p.setFont(font);
        p.drawText(image.rect().adjusted(60, 60, -60, -60), Qt::TextWordWrap, QStringLiteral("A Book of Volume %1").arg(k));
        p.end();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        pictures.push_back(png);
    }
    for (std::size_t i = 0; i < books.size(); ++i) {
        QFile file(*SafePaths::tryCoverFile(access, books[i].fingerprint));
        file.open(QIODevice::WriteOnly);
        file.write(pictures[i % pictures.size()]);
    }
}

// The cover cache's own reads, with no view painting: every cover's shape read (probes), then
// pictures decoded as for a screen of tiles, with fresh caches over covers written in each
// format at the store's cover size; the medians of several rounds, per cover.
bool measureCoverReads(int bookCount, int decodeCount, int rounds)
{
    std::vector<Book> books(static_cast<std::size_t>(bookCount));
    for (int i = 0; i < bookCount; ++i)
        books[std::size_t(i)].fingerprint = QStringLiteral("file:%1").arg(100000 + i);
    decodeCount = std::min(decodeCount, bookCount);
    for (const char* format : {"PNG", "JPEG"}) {
        QTemporaryDir root;
        if (!root.isValid())
            return false;
        const DirectLibraryAccess access(root.path());
        writeCovers(access, books, format);
        std::vector<CoverKey> keys;
        for (const Book& book : books)
            keys.push_back(CoverKey{root.path(), book.fingerprint});
        const std::vector<CoverKey> decoded(keys.begin(), keys.begin() + decodeCount);
        std::vector<double> probeMicroseconds;
        std::vector<double> decodeMilliseconds;
        for (int round = 0; round < rounds; ++round) {
            CoverImageCache covers(CoverImageCache::defaultByteBudget, CoverImageCache::decodeWidthFor({2.0}));
            auto start = Clock::now();
            covers.probe(keys);
            covers.waitForIdle();
            probeMicroseconds.push_back(1000.0 * milliseconds(Clock::now() - start) / bookCount);
            if (covers.shape(keys.back()).state != CoverImageCache::Shape::State::image) {
                std::fprintf(stderr, "a %s cover was not read as an image\n", format);
                return false;
            }
            QObject view;
            start = Clock::now();
            covers.request(&view, decoded);
            covers.waitForIdle();
            decodeMilliseconds.push_back(milliseconds(Clock::now() - start) / decodeCount);
            if (covers.cached(decoded.back()).state != CoverImageCache::Lookup::State::image) {
                std::fprintf(stderr, "a %s cover was not decoded\n", format);
                return false;
            }
        }
        std::printf("cover reads, %s at the store's size, %d worker thread(s) on %d core(s): probe %.1f us a cover "
                    "(%d covers; %.1f to %.1f), decode %.2f ms a cover (%d covers; %.2f to %.2f), medians of %d rounds\n",
                    format, std::max(1, std::min(2, QThread::idealThreadCount())), bench::allowedCoreCount(),
                    bench::median(probeMicroseconds), bookCount, percentile(probeMicroseconds, 0),
                    percentile(probeMicroseconds, 1), bench::median(decodeMilliseconds), decodeCount,
                    percentile(decodeMilliseconds, 0), percentile(decodeMilliseconds, 1), rounds);
    }
    return true;
}

// Threads that keep every core busy while they live, as the other work of a busy machine does.
class BusyCores {
public:
    BusyCores()
    {
        for (int i = 0; i < std::max(1, QThread::idealThreadCount()); ++i)
            m_threads.emplace_back([this] {
                std::uint64_t x = 88172645463325252ull;
                while (!m_stop.load(std::memory_order_relaxed)) {
                    for (int k = 0; k < 4096; ++k) {
                        x ^= x << 13;
                        x ^= x >> 7;
                        x ^= x << 17;
                    }
                    m_sink.store(x, std::memory_order_relaxed);
                }
            });
    }
    ~BusyCores()
    {
        m_stop = true;
        for (std::thread& thread : m_threads)
            thread.join();
    }
    int count() const { return int(m_threads.size()); }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<std::uint64_t> m_sink{0};
    std::vector<std::thread> m_threads;
};

// Runs the event loop until `due`, sleeping in it as the application's main thread does.
void runEventsUntil(Clock::time_point due)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
    if (left.count() <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(left, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Calls `afterPaint` with the time a paint of the watched widget began, once that paint is done.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget* widget, std::function<void(Clock::time_point)> afterPaint)
        : m_afterPaint(std::move(afterPaint))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            QMetaObject::invokeMethod(this, [this, began = Clock::now()] { m_afterPaint(began); }, Qt::QueuedConnection);
        return false;
    }

private:
    std::function<void(Clock::time_point)> m_afterPaint;
};

// From the first grid frame painted after `since`, waits up to `limit` for one that shows every
// cover on screen; the time from `since` to the end of that frame, or none.
std::optional<double> waitForCompleteFrame(HomeBookGrid& grid, Clock::time_point since, std::chrono::milliseconds limit)
{
    std::optional<double> elapsed;
    QEventLoop loop;
    PaintWatch watch(grid.viewport(), [&](Clock::time_point began) {
        if (!elapsed && began >= since && grid.lastFrameWasComplete()) {
            elapsed = milliseconds(Clock::now() - since);
            loop.quit();
        }
    });
    grid.viewport()->update();
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    loop.exec();
    return elapsed;
}

// A long brisk wheel scroll down the grid from where it stands, 240 clicks in 4.5 s sent to the
// grid as the window system sends them, then the time from the last click to the first frame
// that shows every cover on screen. None when the grid did not scroll or no such frame came
// within a minute.
std::optional<double> coversAfterLongScroll(HomeBookGrid& grid)
{
    constexpr int clicks = 240;
    constexpr auto interval = std::chrono::microseconds(4'500'000 / clicks);
    QWidget* viewport = grid.viewport();
    const int startValue = grid.verticalScrollBar()->value();
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    const auto start = Clock::now();
    for (int i = 0; i < clicks; ++i) {
        runEventsUntil(start + interval * i);
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
    }
    const auto lastClick = Clock::now();
    // A wheel click moves three lines of 40 px: most of the 28,800 px are expected.
    if (grid.verticalScrollBar()->value() - startValue < clicks * 120 / 2)
        return std::nullopt;
    return waitForCompleteFrame(grid, lastClick, std::chrono::minutes(1));
}

double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().split(' ').value(0).toDouble();
}

// The second measurement: a library of PDFs scanned and prepared by the store while the home shows it. Returns
// false when it could not measure (the library did not open, or too few books to fill both windows).
bool measurePreparation(int bookCount, double seconds)
{
    QTemporaryDir dir;
    Settings settings(std::make_unique<QSettings>(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat));
    std::unique_ptr<WorkspaceViewModel> ws = bench::workspaceOverFakes(settings);
    if (!openNewLibrary(*ws, dir.path()))
        return false;
    const QStringList words{QStringLiteral("History"), QStringLiteral("Algebra"), QStringLiteral("Ocean"),
                            QStringLiteral("Garden"), QStringLiteral("Night"), QStringLiteral("River")};
    for (int i = 0; i < bookCount; ++i) {
        test::PdfContent pdf;
        test::PageContent page;
        // A coloured cover with a title, so that every cover is a picture of its own.
        page.rawContent = QByteArray::number((i % 7) / 7.0, 'f', 2) + " 0.4 " + QByteArray::number((i % 5) / 5.0, 'f', 2)
            + " rg 0 0 612 792 re f\n1 1 1 rg 60 300 490 200 re f\n";
        page.texts.push_back(test::TextRun{80, 420, 36, words[i % words.size()].toLatin1() + " " + QByteArray::number(i)});
        pdf.pages.push_back(page);
        pdf.pages.push_back(test::PageContent{});
        pdf.title = test::pdfText(words[(i / 7) % words.size()] + QStringLiteral(" Book %1").arg(i));
        const QString file = ws->access()->fileURL(QStringLiteral("shelf%1/book%2.pdf").arg(i % 40).arg(i));
        QDir().mkpath(QFileInfo(file).absolutePath());
        test::writeFile(file, test::buildPdf(pdf));
    }

    CoverImageCache covers(CoverImageCache::defaultByteBudget, CoverImageCache::decodeWidthForScreens());
    HomeView view(*ws, {}, &covers);
    view.resize(1280, 860);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return false;

    // The user waits on the grid; the clock starts with the first prepared book. The main thread
    // sleeps in its event loop whenever it has nothing to do. A second window of the same length
    // follows while other threads keep every core busy, as other programs' work does.
    struct Window {
        int prepared = 0;
        double wall = 0;
        std::vector<double> lateness;  // of a 16 ms timer on the main thread, ms
    };
    Window windows[2];
    int phase = -1;
    int prepared = 0;
    Clock::time_point start;
    Clock::time_point phaseStart;
    double cpuStart = 0;
    double cpuAlone = 0;
    std::optional<BusyCores> busy;
    QEventLoop loop;
    QTimer window;
    window.setSingleShot(true);
    const auto nextPhase = [&] {
        if (phase >= 0)
            windows[phase].wall = milliseconds(Clock::now() - phaseStart);
        if (phase == 0) {
            cpuAlone = threadCpuMilliseconds() - cpuStart;
            busy.emplace();
        }
        if (++phase == 2 || prepared == bookCount) {
            loop.quit();
            return;
        }
        phaseStart = Clock::now();
        window.start(int(seconds * 1000));
    };
    QObject::connect(&window, &QTimer::timeout, &loop, nextPhase);
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(16);
    Clock::time_point lastTick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        const Clock::time_point now = Clock::now();
        if (phase >= 0 && phase < 2 && lastTick != Clock::time_point())
            windows[phase].lateness.push_back(std::max(0.0, milliseconds(now - lastTick) - 16.0));
        lastTick = now;
    });
    QObject::connect(ws.get(), &WorkspaceViewModel::bookReplaced, &loop, [&] {
        if (prepared++ == 0) {
            start = Clock::now();
            cpuStart = threadCpuMilliseconds();
            tick.start();
            nextPhase();
        } else if (phase >= 0 && phase < 2) {
            ++windows[phase].prepared;
        }
        if (prepared == bookCount)
            loop.quit();
    });
    ws->refresh(false);
    QTimer::singleShot(std::chrono::minutes(10), &loop, [&] {
        if (prepared == 0)
            loop.quit();
    });
    loop.exec();
    tick.stop();
    busy.reset();
    if (prepared == 0)
        return false;
    if (phase < 2) {
        std::fprintf(stderr, "every book was prepared before the window with busy cores ended: give more books\n");
        return false;
    }
    const int first = 1;
    const double wall = windows[0].wall;
    const int done = windows[0].prepared + first;
    std::printf("preparation: %d of %d books prepared in %.1f s (%.0f per second) while the grid was shown\n", done,
                bookCount, wall / 1000.0, done / (wall / 1000.0));
    std::printf("main thread busy while covers are prepared: %.2f %%\n", 100.0 * cpuAlone / wall);
    const double aloneRate = done / (wall / 1000.0);
    const double busyRate = windows[1].prepared / (windows[1].wall / 1000.0);
    std::printf("preparation while %d other threads keep every core busy: %.0f per second, %.2f of the rate alone\n",
                QThread::idealThreadCount(), busyRate, busyRate / aloneRate);
    std::printf("main thread, lateness of a 16 ms timer while covers are prepared: p95 %.1f ms, max %.1f ms; "
                "with every core busy too: p95 %.1f ms, max %.1f ms\n",
                percentile(windows[0].lateness, 0.95), percentile(windows[0].lateness, 1.0),
                percentile(windows[1].lateness, 0.95), percentile(windows[1].lateness, 1.0));
    ws.reset();
    // The store closes on a pool thread; covers still being read are dropped on the utility
    // pool. Both end before the library's folder is removed.
    qf::waitForBackgroundWork();
    waitForUtilityWork();
    return true;
}

// The utility threads as they are: the process's SCHED_BATCH threads, how many, and the nice
// value they share (`alike` false when they differ).
struct UtilityWeights {
    int threads = 0;
    int nice = -1;
    bool alike = true;
};

UtilityWeights utilityWeights()
{
    UtilityWeights weights;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& name : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const pid_t tid = pid_t(name.toInt());
        if (tid <= 0 || ::sched_getscheduler(tid) != SCHED_BATCH)
            continue;
        errno = 0;
        const int threadNice = ::getpriority(PRIO_PROCESS, id_t(tid));
        if (errno != 0)
            continue;  // the thread ended meanwhile
        if (weights.threads++ == 0)
            weights.nice = threadNice;
        else if (threadNice != weights.nice)
            weights.alike = false;
    }
    return weights;
}

// The grid's frames while the store prepares a folder of PDFs, the process on `cores` cores and
// the utility threads at `askedNice` (none: their own weight): the grid scrolls by 40 px every
// 16 ms and each frame's interval from the one before is taken, over `seconds` from the first
// prepared book. Prints one line.
bool measureFramesWhilePreparing(int cores, std::optional<int> askedNice, int bookCount, double seconds)
{
    // The main thread at nice 0, as a program started from the desktop; the utility threads at
    // their own weight, or given `askedNice` by themselves from their first work on.
    errno = 0;
    if (const int processNice = ::getpriority(PRIO_PROCESS, 0); processNice != 0 || errno != 0) {
        std::fprintf(stderr, "frames child: the process runs at nice %d, not 0: run the benchmark without nice\n",
                     processNice);
        return false;
    }
    if (askedNice)
        setUtilityThreadsNice(*askedNice);
    const QByteArray weightName =
        askedNice ? QByteArray("nice ") + QByteArray::number(*askedNice) : QByteArray("their own weight");
    const char* weight = weightName.constData();
    QTemporaryDir dir;
    Settings settings(std::make_unique<QSettings>(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat));
    std::unique_ptr<WorkspaceViewModel> ws = bench::workspaceOverFakes(settings);
    if (!openNewLibrary(*ws, dir.path()))
        return false;
    for (int i = 0; i < bookCount; ++i) {
        test::PdfContent pdf;
        test::PageContent page;
        page.rawContent = QByteArray::number((i % 7) / 7.0, 'f', 2) + " 0.4 " + QByteArray::number((i % 5) / 5.0, 'f', 2)
            + " rg 0 0 612 792 re f\n";
        page.texts.push_back(test::TextRun{80, 420, 36, "Book " + QByteArray::number(i)});
        pdf.pages.push_back(page);
        const QString file = ws->access()->fileURL(QStringLiteral("shelf%1/book%2.pdf").arg(i % 20).arg(i));
        QDir().mkpath(QFileInfo(file).absolutePath());
        test::writeFile(file, test::buildPdf(pdf));
    }
    CoverImageCache covers(CoverImageCache::defaultByteBudget, CoverImageCache::decodeWidthForScreens());
    HomeView view(*ws, {}, &covers);
    view.resize(1280, 860);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return false;

    // A frame is the first paint that begins after a scroll step asked for one: paints for covers
    // that arrive between two steps are not frames of the scroll, and steps that come before the
    // last one was painted make one late frame.
    std::vector<double> frames;
    int framesAsked = 0;
    int prepared = 0;
    int preparedInWindow = 0;
    bool measuring = false;
    std::optional<Clock::time_point> frameAskedAt;
    Clock::time_point lastFrame;
    QEventLoop loop;
    PaintWatch watch(view.grid()->viewport(), [&](Clock::time_point began) {
        if (!frameAskedAt || began < *frameAskedAt)
            return;
        frameAskedAt.reset();
        const Clock::time_point now = Clock::now();
        if (measuring && lastFrame != Clock::time_point())
            frames.push_back(milliseconds(now - lastFrame));
        lastFrame = now;
    });
    // Twice a second while measuring: the utility threads share one nice value, the one asked for.
    int utilityThreads = 0;
    int seenNice = -1;
    bool mixedNice = false;
    QTimer weigh;
    weigh.setInterval(500);
    QObject::connect(&weigh, &QTimer::timeout, &loop, [&] {
        if (!measuring)
            return;
        const UtilityWeights weights = utilityWeights();
        if (weights.threads == 0)
            return;
        utilityThreads = std::max(utilityThreads, weights.threads);
        if (seenNice < 0)
            seenNice = weights.nice;
        mixedNice = mixedNice || !weights.alike || weights.nice != seenNice;
    });
    QScrollBar* bar = view.grid()->verticalScrollBar();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(16);
    int direction = 40;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (!frameAskedAt)
            frameAskedAt = Clock::now();
        if (measuring)
            ++framesAsked;
        if (bar->value() + direction > bar->maximum() || bar->value() + direction < 0)
            direction = -direction;
        bar->setValue(bar->value() + direction);
        view.grid()->viewport()->update();
    });
    QObject::connect(ws.get(), &WorkspaceViewModel::bookReplaced, &loop, [&] {
        if (prepared++ == 0) {
            measuring = true;
            QTimer::singleShot(int(seconds * 1000), &loop, [&] {
                measuring = false;
                loop.quit();
            });
        } else if (measuring) {
            ++preparedInWindow;
        }
    });
    tick.start();
    weigh.start();
    ws->refresh(false);
    QTimer::singleShot(std::chrono::minutes(5), &loop, [&] {
        if (prepared == 0)
            loop.quit();
    });
    loop.exec();
    tick.stop();
    weigh.stop();
    const int scrollRange = bar->maximum();
    const int preparedAtEnd = prepared;
    ws.reset();
    qf::waitForBackgroundWork();
    waitForUtilityWork();
    const char* coreWord = cores == 1 ? "core" : "cores";
    if (prepared == 0) {
        std::fprintf(stderr, "frames child, %d %s, %s: no book was prepared within 5 minutes\n", cores, coreWord, weight);
        return false;
    }
    if (preparedAtEnd >= bookCount) {
        std::fprintf(stderr, "frames child, %d %s, %s: all %d books were prepared before the %.0f s window ended: "
                     "give more books or fewer seconds\n", cores, coreWord, weight, bookCount, seconds);
        return false;
    }
    if (scrollRange <= 0 || frames.size() < 10) {
        std::fprintf(stderr, "frames child, %d %s, %s: the grid did not scroll (%zu frames, range %d px)\n", cores,
                     coreWord, weight, frames.size(), scrollRange);
        return false;
    }
    if (utilityThreads == 0 || mixedNice || (askedNice && seenNice != *askedNice)) {
        std::fprintf(stderr, "frames child, %d %s, %s: the utility threads were not seen at one nice value, the one "
                     "asked for (%d seen, %s nice %d)\n", cores, coreWord, weight, utilityThreads,
                     mixedNice ? "among others" : "at", seenNice);
        return false;
    }
    std::printf("grid frame interval while the store prepares a folder, %d %s, main thread at nice 0, utility "
                "threads at nice %d (%s; SCHED_BATCH, %d seen): p50 %.1f ms, p95 %.1f ms, max %.1f ms over %zu frames "
                "(%d asked, one each 16 ms); books prepared: %.0f a second over %.0f s\n",
                cores, coreWord, seenNice, weight, utilityThreads, percentile(frames, 0.5), percentile(frames, 0.95),
                percentile(frames, 1.0), frames.size(), framesAsked, preparedInWindow / seconds, seconds);
    std::fflush(stdout);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // A frames child: pinned to the first cores it is allowed (those the benchmark was given) before
    // any thread starts; every later one inherits them.
    if (argc == 6 && std::strcmp(argv[1], "--frames-child") == 0) {
        const int cores = std::atoi(argv[2]);
        if (!bench::pinToFirstAllowedCores(cores)) {
            std::fprintf(stderr, "frames child: the process could not be pinned to %d of the cores it may use (%d)\n",
                         cores, bench::allowedCoreCount());
            return 1;
        }
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::dropOffscreenWindowNotes();
    // As the application does: decoded covers are freed on another thread than the one that made
    // them; a fixed mmap threshold returns them to the system instead of growing the heaps.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    QApplication app(argc, argv);
    int bookCount = 10'000;
    bool scroll = true;
    int filterRounds = 1;
    QString screenshot;
    int prepareBooks = 9'800;
    double prepareSeconds = 30;
    bool preparationOnly = false;
    bool noScroll = false;
    bool framesOnly = false;
    // A frames child is started by --frames-only below with arguments of its own.
    if (argc == 6 && std::strcmp(argv[1], "--frames-child") == 0) {
        std::optional<int> nice;
        if (std::strcmp(argv[3], "own") != 0)
            nice.emplace(std::atoi(argv[3]));
        return measureFramesWhilePreparing(std::atoi(argv[2]), nice, std::atoi(argv[4]), std::atof(argv[5])) ? 0 : 1;
    }
    bench::Options options(QStringLiteral(
        "The home screen offscreen: 1. a generated 10,000-book grid (first paint, covers, scrolling, filtering,\n"
        "memory); 2. a library the store prepares while the grid shows it (main thread, timers, rate alone and\n"
        "with every core busy); 3. covers after a brisk scroll with every core busy."));
    options.number(QStringLiteral("books"), QStringLiteral("books of the grid in 1 and 3"), &bookCount, 1);
    options.flag(QStringLiteral("no-scroll"), QStringLiteral("no scrolling of the grid"), &noScroll);
    options.number(QStringLiteral("filter-rounds"), QStringLiteral("rounds of the filter"), &filterRounds, 0);
    options.text(QStringLiteral("screenshot"), QStringLiteral("FILE"), QStringLiteral("a PNG of the grid"), &screenshot);
    options.number(QStringLiteral("prepare-books"), QStringLiteral("books prepared in 2, 0 for none"), &prepareBooks, 0);
    options.decimal(QStringLiteral("prepare-seconds"), QStringLiteral("seconds of each window of 2"), &prepareSeconds);
    options.flag(QStringLiteral("preparation-only"), QStringLiteral("only 2, in this process"), &preparationOnly);
    bool coverReadsOnly = false;
    options.flag(QStringLiteral("cover-reads-only"),
                 QStringLiteral("only the cover cache's own reads: 1,000 probes and 200 decodes of PNG and\n"
                                "of JPEG covers, in --rounds rounds (at least 5)"),
                 &coverReadsOnly);
    options.flag(QStringLiteral("frames-only"),
                 QStringLiteral("only the grid's frames while a folder is prepared, on one and two cores,\n"
                                "at the utility threads' own weight and at each of --nices"),
                 &framesOnly);
    QString nicesText = QStringLiteral("0,10");
    int rounds = 1;
    options.text(QStringLiteral("nices"), QStringLiteral("LIST"),
                 QStringLiteral("with --frames-only: the utility threads' nice values weighed against their own"),
                 &nicesText);
    options.number(QStringLiteral("rounds"),
                   QStringLiteral("with --frames-only: rounds of every weight in turn, then the medians of each;\n"
                                  "with --cover-reads-only: rounds of each format"),
                   &rounds, 1);
    if (const auto status = options.parse(app.arguments()))
        return *status;
    scroll = !noScroll;

    if (coverReadsOnly) {
        return measureCoverReads(1000, 200, std::max(rounds, 5)) ? 0 : 1;
    }

    // --frames-only: the grid's frames while a folder is prepared, on one and two cores, at the
    // utility threads' own weight and at each nice value asked for, each in a child of its own;
    // the weights take turns, so that each round sees the same machine.
    if (framesOnly) {
        if (prepareBooks < 1 || prepareSeconds <= 0) {
            std::fprintf(stderr, "--frames-only needs books to prepare and a window of some seconds\n");
            return 1;
        }
        if (bench::allowedCoreCount() < 2) {
            std::fprintf(stderr, "--frames-only needs two cores; it may use %d\n", bench::allowedCoreCount());
            return 1;
        }
        QStringList weights{QStringLiteral("own")};
        for (const QString& value : nicesText.split(u',', Qt::SkipEmptyParts)) {
            bool ok = false;
            const int nice = value.trimmed().toInt(&ok);
            if (!ok || nice < 0 || nice > 19)
                return options.fail(QStringLiteral("--nices: %1 is not a nice value from 0 to 19").arg(value));
            weights << QString::number(nice);
        }
        struct Figures {
            std::vector<double> p95;
            std::vector<double> rate;
        };
        std::map<std::pair<int, int>, Figures> figures;  // by cores and the weight's place in `weights`
        static const QRegularExpression figuresOfLine(QStringLiteral("p95 ([0-9.]+) ms.* ([0-9.]+) a second"));
        bool measured = true;
        for (int round = 0; round < rounds; ++round)
            for (const int cores : {1, 2})
                for (int w = 0; w < int(weights.size()); ++w) {
                    const QString& weight = weights[w];
                    QProcess child;
                    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
                    child.start(QCoreApplication::applicationFilePath(),
                                {QStringLiteral("--frames-child"), QString::number(cores), weight,
                                 QString::number(prepareBooks), QString::number(prepareSeconds)});
                    const bool ended = child.waitForFinished(-1) && child.exitStatus() == QProcess::NormalExit
                        && child.exitCode() == 0;
                    const QByteArray out = child.readAllStandardOutput();
                    std::fputs(out.constData(), stdout);
                    std::fflush(stdout);
                    const QRegularExpressionMatch match = figuresOfLine.match(QString::fromUtf8(out));
                    if (ended && match.hasMatch()) {
                        figures[{cores, w}].p95.push_back(match.captured(1).toDouble());
                        figures[{cores, w}].rate.push_back(match.captured(2).toDouble());
                    }
                    measured = ended && match.hasMatch() && measured;
                }
        if (rounds > 1 && measured)
            for (const auto& [key, each] : figures)
                std::printf("medians of %d rounds, %d %s, utility threads at %s: frame interval p95 %.1f ms "
                            "(%.1f to %.1f), books prepared %.0f a second (%.0f to %.0f)\n",
                            rounds, key.first, key.first == 1 ? "core" : "cores",
                            key.second == 0 ? "their own weight"
                                            : qPrintable(QStringLiteral("nice %1").arg(weights[key.second])),
                            bench::median(each.p95), percentile(each.p95, 0), percentile(each.p95, 1),
                            bench::median(each.rate), percentile(each.rate, 0), percentile(each.rate, 1));
        return measured ? 0 : 1;
    }
    // 2 first, while no other library is open: covers prepared by the store while the grid shows
    // them. In a process of its own, so that nothing it leaves counts in the memory of the grid.
    if (preparationOnly) {
        if (!measurePreparation(prepareBooks, prepareSeconds)) {
            std::fprintf(stderr, "the preparation could not be measured\n");
            return 1;
        }
        return 0;
    }
    if (prepareBooks > 0) {
        QProcess preparation;
        preparation.setProcessChannelMode(QProcess::ForwardedChannels);
        preparation.start(QCoreApplication::applicationFilePath(),
                          {QStringLiteral("--preparation-only"), QStringLiteral("--prepare-books"),
                           QString::number(prepareBooks), QStringLiteral("--prepare-seconds"),
                           QString::number(prepareSeconds)});
        if (!preparation.waitForFinished(-1) || preparation.exitStatus() != QProcess::NormalExit
            || preparation.exitCode() != 0) {
            std::fprintf(stderr, "the preparation measurement failed\n");
            return 1;
        }
    }
    std::fflush(stdout);

    const long startKiB = residentKiB();
    QTemporaryDir dir;
    // Destroyed after the workspace and before the folder: the store closes on a pool thread.
    struct PoolsDrained {
        ~PoolsDrained()
        {
            qf::waitForBackgroundWork();
            waitForUtilityWork();
        }
    } poolsDrained;
    Settings settings(std::make_unique<QSettings>(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat));
    std::unique_ptr<WorkspaceViewModel> workspace = bench::workspaceOverFakes(settings);
    WorkspaceViewModel& ws = *workspace;
    if (!openNewLibrary(ws, dir.path())) {
        std::fprintf(stderr, "the library did not open\n");
        return 1;
    }

    // The snapshot: 10,000 books, 20 shelves, each book on one or two shelves or none.
    LibrarySnapshot snapshot;
    std::mt19937 random(7);
    for (int s = 0; s < 20; ++s) {
        Shelf shelf;
        shelf.id = Uuid::random();
        shelf.name = QStringLiteral("Shelf %1").arg(s + 1);
        shelf.iconName = QStringLiteral("folder");
        snapshot.shelves.push_back(shelf);
    }
    const QStringList words{QStringLiteral("History"), QStringLiteral("Algebra"), QStringLiteral("Ocean"),
                            QStringLiteral("Garden"), QStringLiteral("Économie"), QStringLiteral("Night"),
                            QStringLiteral("River"), QStringLiteral("Quantum"), QStringLiteral("Letters")};
    for (int i = 0; i < bookCount; ++i) {
        Book book;
        book.id = Uuid::random();
        book.title = words[int(random() % words.size())] + u' ' + words[int(random() % words.size())]
            + QStringLiteral(" %1").arg(i);
        book.author = QStringLiteral("Author %1").arg(i % 977);
        book.fileName = book.title + QStringLiteral(".pdf");
        book.relativePath = book.fileName;
        book.fingerprint = QStringLiteral("file:%1").arg(100000 + i);
        book.pageCount = 50 + int(random() % 700);
        snapshot.books.push_back(book);
        const int shelves = int(random() % 3);
        for (int k = 0; k < shelves; ++k)
            snapshot.memberships[book.id].insert(snapshot.shelves[random() % snapshot.shelves.size()].id);
    }
    writeCovers(*ws.access(), snapshot.books);

    CoverImageCache covers(CoverImageCache::defaultByteBudget, CoverImageCache::decodeWidthForScreens());
    HomeView view(ws, {}, &covers);
    view.resize(1280, 860);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return 1;
    QCoreApplication::processEvents();

    // 1. From the applied snapshot to the first painted grid, and on to the first frame that shows
    // every cover on screen.
    const auto applyStart = Clock::now();
    ws.applySnapshot(snapshot);
    view.rebuildNow();
    view.grid()->viewport()->repaint();
    const double firstPaint = milliseconds(Clock::now() - applyStart);
    while (!view.grid()->lastFrameWasComplete() && Clock::now() - applyStart < std::chrono::seconds(60))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    if (!view.grid()->lastFrameWasComplete()) {
        std::fprintf(stderr, "the grid never painted every cover on screen\n");
        return 1;
    }
    const double firstWithCovers = milliseconds(Clock::now() - applyStart);
    QCoreApplication::processEvents();
    if (!screenshot.isEmpty()) {
        covers.waitForIdle();
        view.grab().save(screenshot);
    }

    // 2. Scrolling from top to bottom, a quarter of the viewport per frame; covers arrive meanwhile.
    QScrollBar* bar = view.grid()->verticalScrollBar();
    std::vector<double> frames;
    int incompleteFrames = 0;
    const int step = std::max(1, view.grid()->viewport()->height() / 4);
    for (int y = 0; scroll && y <= bar->maximum(); y += step) {
        const auto start = Clock::now();
        bar->setValue(y);
        view.grid()->viewport()->repaint();
        frames.push_back(milliseconds(Clock::now() - start));
        incompleteFrames += view.grid()->lastFrameWasComplete() ? 0 : 1;
        QCoreApplication::processEvents();
    }
    covers.waitForIdle();

    // 2b. The same at a display's pace, one frame each 1/60 s, a sixteenth of the viewport per
    // frame (a brisk scroll, about 3,200 px a second here), back up from the end and on over rows
    // whose covers are no longer cached: how often a tile still waits for its cover when frames
    // leave the decoders their time.
    int pacedFrames = 0;
    int pacedIncomplete = 0;
    const int pacedStep = std::max(1, view.grid()->viewport()->height() / 16);
    for (int y = bar->maximum(); scroll && y >= 0 && pacedFrames < 240; y -= pacedStep, ++pacedFrames) {
        const auto due = Clock::now() + std::chrono::microseconds(16'667);
        bar->setValue(y);
        view.grid()->viewport()->repaint();
        pacedIncomplete += view.grid()->lastFrameWasComplete() ? 0 : 1;
        while (Clock::now() < due)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
    }
    covers.waitForIdle();
    const long rss = residentKiB();
    const qsizetype gridLayers = view.grid()->keptLayerBytes();
    const int columns = view.grid()->layout().columns;
    const double contentHeight = view.grid()->layout().contentHeight;

    // 2c. Long brisk wheel scrolls while other threads keep every core busy, from the top over
    // rows whose covers are no longer cached, each from where the last one stopped.
    std::vector<double> underLoad;
    int busyThreads = 0;
    double loadBefore = 0;
    constexpr int loadedScrolls = 3;
    if (scroll) {
        bar->setValue(0);
        if (!waitForCompleteFrame(*view.grid(), Clock::now(), std::chrono::minutes(1))) {
            std::fprintf(stderr, "the top of the grid never showed all its covers\n");
            return 1;
        }
        covers.waitForIdle();
        loadBefore = loadAverage();
        BusyCores busy;
        busyThreads = busy.count();
        runEventsUntil(Clock::now() + std::chrono::milliseconds(200));
        for (int round = 0; round < loadedScrolls; ++round) {
            const auto elapsed = coversAfterLongScroll(*view.grid());
            if (!elapsed) {
                std::fprintf(stderr, "a long scroll under load did not end with every cover on screen within a minute\n");
                return 1;
            }
            underLoad.push_back(*elapsed);
            covers.waitForIdle();
        }
    }

    // 3. Filtering on one typed character, from the keystroke to the painted grid.
    std::vector<double> filters;
    std::string characters;
    for (int round = 0; round < filterRounds; ++round)
        characters += "aeinoqrty";
    for (const char c : characters) {
        view.searchField()->clear();
        view.rebuildNow();
        QCoreApplication::processEvents();
        const auto start = Clock::now();
        QTest::keyClick(view.searchField(), c);
        view.rebuildNow();
        view.grid()->viewport()->repaint();
        filters.push_back(milliseconds(Clock::now() - start));
    }

    // Where one filtering goes: the search, the sections, the grid's layout and the paint.
    {
        ws.setHomeSearchQuery(QStringLiteral("e"));
        std::vector<double> search, group, layout, paint;
        for (int round = 0; round < 9; ++round) {
            auto t0 = Clock::now();
            const auto results = view.index().filtered(ws.homeSearchQuery());
            auto t1 = Clock::now();
            auto sections = view.index().sections(results);
            auto t2 = Clock::now();
            view.grid()->setSections(std::move(sections));
            auto t3 = Clock::now();
            view.grid()->viewport()->repaint();
            auto t4 = Clock::now();
            search.push_back(milliseconds(t1 - t0));
            group.push_back(milliseconds(t2 - t1));
            layout.push_back(milliseconds(t3 - t2));
            paint.push_back(milliseconds(t4 - t3));
        }
        std::printf("filter parts (median): search %.1f ms, sections %.1f ms, grid layout %.1f ms, paint %.1f ms\n",
                    percentile(search, 0.5), percentile(group, 0.5), percentile(layout, 0.5), percentile(paint, 0.5));
    }

    std::printf("books %d, grid %d columns, content %.0f px high, %zu scroll frames\n", bookCount, columns, contentHeight,
                frames.size());
    std::printf("snapshot to first painted grid: %.1f ms\n", firstPaint);
    std::printf("first painted grid with covers: %.1f ms\n", firstWithCovers);
    std::printf("scroll frame p95: %.2f ms\n", percentile(frames, 0.95));
    std::printf("scroll frame: p50 %.2f ms, max %.2f ms; %d of %zu frames showed a cover still decoding\n",
                percentile(frames, 0.5), percentile(frames, 1.0), incompleteFrames, frames.size());
    if (pacedFrames > 0)
        std::printf("scrolling at 60 frames a second: %d of %d frames showed a cover still decoding\n",
                    pacedIncomplete, pacedFrames);
    if (!underLoad.empty())
        std::printf("last cover on screen after a long scroll, every core busy: median %.0f ms, max %.0f ms "
                    "(%zu scrolls of 240 wheel clicks in 4.5 s, %d busy threads, load average %.1f before)\n",
                    percentile(underLoad, 0.5), percentile(underLoad, 1.0), underLoad.size(), busyThreads, loadBefore);
    std::printf("filter on one typed character (median): %.1f ms\n", percentile(filters, 0.5));
    std::printf("filter on one typed character: max %.1f ms\n", percentile(filters, 1.0));
    std::printf("resident memory after scrolling: %.1f MiB (cover cache %.1f of %.1f MiB, the grid's painted tiles "
                "%.1f MiB, %.1f MiB before the library opened)\n",
                double(rss) / 1024.0, double(covers.cachedBytes()) / 1048576.0, double(covers.byteBudget()) / 1048576.0,
                double(gridLayers) / 1048576.0, double(startKiB) / 1024.0);
    qf::waitForBackgroundWork();
    return 0;
}
