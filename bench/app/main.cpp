// Application benchmark: the whole program started as a new process, measured from outside.
//   - cold start to an interactive home grid with a prepared library (process start until the
//     grid has painted its books), as a ratio to the store's snapshot load of the same library
//     in the same run;
//   - cold start until a grid frame shows every cover on screen, as a ratio to the snapshot
//     load, and the sharpness of the covers as the grid scales them;
//   - cold start until every cover's shape in the library is known;
//   - start with no library (process start until the set-up page has painted);
//   - a double-click on a book's tile until the first page of that book has painted;
//   - the program's resident memory in a 1280 × 960 window: after opening the long book, after
//     zooming it to 2 px per point, after each pass paging through it at 1.5 px per point, and
//     after opening the scanned book. Read from /proc/<child>/status once the page has painted
//     and the program is idle.
//
//   quirefold_app_bench --library <root> [--book <long.pdf>] [--scanned <scanned.pdf>] [--runs N]
//                       [--passes N] [--platform offscreen|xcb] [--memory-only]
//   quirefold_app_bench --prepare-home <home> <root>   (a HOME that opens <root>; nothing measured)
// QUIREFOLD_BENCH_SMAPS=<folder> keeps each memory child's /proc/<pid>/smaps at each figure.
//
// <root> is a prepared library ("Quirefold" folder with its database and covers), e.g. made by
// `quirefold_scan_bench --root <dir>/Quirefold` (10,000 books): the program opens only a library
// folder of that name. <long.pdf> and <scanned.pdf> are the
// benchmark books (bench/build-surface-book.sh); they are copied into a library of their own.
// Each start is a fresh process of this program in child mode, set up as the program sets
// itself up, under the offscreen platform (or the one --platform names) with its own HOME. A child that fails makes the
// benchmark exit non-zero, and the line it belongs to prints no figure.
#include "app/LibraryHolderHandOver.h"
#include "app/ProcessSetup.h"
#include "app/QuirefoldApp.h"
#include "app/SingleInstance.h"
#include "bench/support/OffscreenNotes.h"
#include "bench/support/Options.h"
#include "home/CoverImageCache.h"
#include "bench/support/VisiblePages.h"
#include "home/HomeBookGrid.h"
#include "home/HomeView.h"
#include "platform/core/BackgroundWork.h"
#include "platform/core/Settings.h"
#include "platform/ui/Animations.h"
#include "reader/ReaderView.h"
#include "reader/surface/ContextPDFView.h"
#include "reader/surface/ThemedPDFDocument.h"
#include "store/LibraryAccess.h"
#include "store/LibraryStore.h"
#include "store/UtilityWork.h"
#include "support/ProgramHome.h"
#include "workspace/LibraryLocationSelection.h"
#include "workspace/PlatformServices.h"
#include "workspace/WorkspaceViewModel.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <vector>

using namespace qf;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int childWaitMs = 30000;
// The window the memory figures are taken in.
constexpr QSize memoryWindow(1280, 960);

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The program's settings file under a HOME: the remembered library, and the first-launch fill
// already done (a fresh user's window would be maximised first).
void writeSettings(const QString& home, const QString& libraryRoot)
{
    const QString file = home + QStringLiteral("/config/Quirefold/Quirefold.conf");
    QDir().mkpath(QFileInfo(file).absolutePath());
    Settings settings(std::make_unique<QSettings>(file, QSettings::IniFormat));
    settings.setValue(QStringLiteral("Quirefold.didApplyInitialWindowFill"), true);
    if (!libraryRoot.isEmpty()) {
        SettingsLibraryRootBookmarks bookmarks(settings);
        bookmarks.save(libraryRoot, QString::fromLatin1(LibraryRootBookmarks::rootName));
    }
    settings.sync();
}

// The platform the children run on: offscreen unless --platform names another (xcb, with the
// display in DISPLAY).
QString childPlatform = QStringLiteral("offscreen");

// A process's memory from /proc/<pid>/status, in KiB; -1 where a line cannot be read.
struct ProcessMemory {
    long rss = -1;
    long anon = -1;
    long file = -1;
};

ProcessMemory memoryOf(qint64 pid)
{
    ProcessMemory memory;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return memory;
    const auto value = [](const QByteArray& line, qsizetype nameLength) {
        return line.mid(nameLength).trimmed().split(' ').value(0).toLong();
    };
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            memory.rss = value(line, 6);
        else if (line.startsWith("RssAnon:"))
            memory.anon = value(line, 8);
        else if (line.startsWith("RssFile:"))
            memory.file = value(line, 8);
    }
    return memory;
}

// What a child reported: the time from its start until it printed "ready", the number it
// printed after "measured" (a time it measured itself), and the memory read from outside at
// each "idle <name>" it printed. Failed when it exited other than with 0, did not finish in
// time, or never said "ready".
struct ChildRun {
    bool ok = false;
    double untilReadyMs = -1;
    double measuredMs = -1;
    std::map<QByteArray, ProcessMemory> memory;
};

// Starts this program in a child mode. At each "idle <name>" line the child waits, still in
// its event loop, until this process has read its memory and answers with a line.
ChildRun runChild(const QString& program, const QStringList& arguments, const QString& home,
                  std::chrono::seconds limit = std::chrono::seconds(120))
{
    test::makeProgramFolders(home);
    QProcess process;
    process.setProcessEnvironment(test::programEnvironment(home, childPlatform));
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ChildRun run;
    const auto start = Clock::now();
    const QDeadlineTimer deadline(limit);
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        std::fprintf(stderr, "child did not start: %s\n", qPrintable(process.errorString()));
        return run;
    }
    QByteArray pending;
    QByteArray output;
    bool timedOut = false;
    for (;;) {
        if (process.state() != QProcess::NotRunning)
            process.waitForReadyRead(50);
        const QByteArray chunk = process.readAllStandardOutput();
        output += chunk;
        pending += chunk;
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (line == "ready" && run.untilReadyMs < 0)
                run.untilReadyMs = msSince(start);
            else if (line.startsWith("measured "))
                run.measuredMs = line.mid(9).toDouble();
            else if (line.startsWith("idle ")) {
                run.memory[line.mid(5)] = memoryOf(process.processId());
                // Where the memory lies, for looking into it: the child's mappings at this point.
                if (const QString folder = qEnvironmentVariable("QUIREFOLD_BENCH_SMAPS"); !folder.isEmpty()) {
                    QFile maps(QStringLiteral("/proc/%1/smaps").arg(process.processId()));
                    QFile kept(QStringLiteral("%1/%2-%3.smaps")
                                   .arg(folder, QString::number(process.processId()),
                                        QString::fromLatin1(line.mid(5)).replace(u' ', u'-')));
                    if (maps.open(QIODevice::ReadOnly) && kept.open(QIODevice::WriteOnly))
                        kept.write(maps.readAll());
                }
                process.write("\n");
                process.waitForBytesWritten(1000);
            }
        }
        if (process.state() == QProcess::NotRunning && process.bytesAvailable() == 0)
            break;
        if (deadline.hasExpired()) {
            timedOut = true;
            process.kill();
            process.waitForFinished(5000);
            break;
        }
    }
    run.ok = !timedOut && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
        && run.untilReadyMs >= 0;
    if (!run.ok)
        std::fprintf(stderr, "child %s failed (%s, exit %d): %s\n", qPrintable(arguments.join(u' ')),
                     timedOut ? "timed out" : process.exitStatus() == QProcess::NormalExit ? "exited" : "crashed",
                     process.exitCode(), output.constData());
    return run;
}

// --- Child modes -------------------------------------------------------------------------

HomeView* homeOf(QuirefoldApp& app)
{
    return qobject_cast<HomeView*>(app.mainWindow()->contentView()->screenWidget());
}

ReaderView* readerOf(QuirefoldApp& app)
{
    return qobject_cast<ReaderView*>(app.mainWindow()->contentView()->screenWidget());
}

void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// Says "idle <name>" and waits in the event loop until the parent has read this process's
// memory and answered.
bool reportIdle(const char* name)
{
    std::printf("idle %s\n", name);
    std::fflush(stdout);
    const QDeadlineTimer deadline(childWaitMs);
    while (!deadline.hasExpired()) {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        if (::poll(&in, 1, 0) > 0) {
            char answer[64];
            return ::read(STDIN_FILENO, answer, sizeof answer) > 0;
        }
        QTest::qWait(20);
    }
    return false;
}

// Calls `done` once, just after a paint of a widget that `shows` accepts has been handled,
// whichever widget the screen is made of by then (the home screen may be made again).
class PaintWatch : public QObject {
public:
    PaintWatch(std::function<bool(QWidget*)> shows, std::function<void()> done)
        : m_shows(std::move(shows)), m_done(std::move(done))
    {
        qApp->installEventFilter(this);
    }
    ~PaintWatch() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_fired && watched->isWidgetType()
            && m_shows(static_cast<QWidget*>(watched))) {
            m_fired = true;
            // After this paint has been drawn.
            QTimer::singleShot(0, [done = m_done] { done(); });
        }
        return false;
    }

private:
    std::function<bool(QWidget*)> m_shows;
    std::function<void()> m_done;
    bool m_fired = false;
};

// Start until the home grid (with a library) or the set-up page (without) has painted.
// The options of the program's own start: the remembered library is resolved and its lock taken
// before the window, as the program's main does, and handed to the workspace.
QuirefoldAppOptions startOptions()
{
    SettingsLibraryRootBookmarks bookmarks(Settings::standard());
    RememberedLibrary remembered =
        RememberedLibrary::resolve(bookmarks, bookmarks.kept(QString::fromLatin1(LibraryRootBookmarks::rootName)));
    if (!remembered.root.isEmpty()) {
        const auto patience = SingleInstance::Timing{}.handOver;
        remembered.lock = LibraryHolderHandOver::attempt(remembered.root, {}, {}, patience).lock;
    }
    QuirefoldAppOptions options;
    options.configureServices = [lookedUp = QtFuture::makeReadyFuture(TakeOnce(std::move(remembered)))](
                                    WorkspaceServices& services) { services.rememberedLibrary = lookedUp; };
    return options;
}

int childStart(bool withLibrary)
{
    Animations::setEnabled(false);
    QuirefoldApp app(startOptions());
    bool done = false;
    const PaintWatch watch(
        [&](QWidget* widget) {
            HomeView* home = homeOf(app);
            if (!home)
                return false;
            if (withLibrary)
                return home->content() == HomeContent::grid && !home->grid()->sections().empty()
                    && widget == home->grid()->viewport();
            // The set-up page is a scroll area: its content paints inside its viewport.
            QWidget* page = home->setupPage() ? home->setupPage()->widget() : nullptr;
            return home->content() == HomeContent::setup && page && (widget == page || page->isAncestorOf(widget));
        },
        [&] {
            say("ready");
            done = true;
        });
    app.showMainWindow();
    if (!QTest::qWaitFor([&] { return done; }, childWaitMs)) {
        HomeView* home = homeOf(app);
        std::fprintf(stderr, "no painted %s (home %d, content %d)\n", withLibrary ? "grid" : "set-up page",
                     home != nullptr, home ? int(home->content()) : -1);
        return 3;
    }
    return 0;
}

// Start with the library until a frame of the grid has painted every cover on screen: the
// first whole-viewport paint after which the grid says no tile still waits for its cover.
int childStartCovers()
{
    Animations::setEnabled(false);
    QuirefoldApp app(startOptions());
    bool done = false;
    HomeBookGrid* grid = nullptr;
    // Partial paints (one tile's cover arriving) say nothing of the rest: after each, the whole
    // viewport is asked for again, and the toolkit folds those asks into the next frame.
    class Watch : public QObject {
    public:
        std::function<void(QWidget*, const QRect&)> painted;

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Paint && watched->isWidgetType()) {
                auto* widget = static_cast<QWidget*>(watched);
                const QRect rect = static_cast<QPaintEvent*>(event)->rect();
                QTimer::singleShot(0, widget, [this, widget, rect] { painted(widget, rect); });
            }
            return false;
        }
    } watch;
    watch.painted = [&](QWidget* widget, const QRect& rect) {
        HomeView* home = homeOf(app);
        if (done || !home || home->content() != HomeContent::grid || home->grid()->sections().empty()
            || widget != home->grid()->viewport())
            return;
        grid = home->grid();
        if (rect.contains(widget->rect()) && grid->lastFrameWasComplete()) {
            say("ready");
            done = true;
        } else {
            widget->update();
        }
    };
    qApp->installEventFilter(&watch);
    app.showMainWindow();
    const bool ok = QTest::qWaitFor([&] { return done; }, childWaitMs);
    qApp->removeEventFilter(&watch);
    if (!ok) {
        std::fprintf(stderr, "no grid frame with every cover on screen (grid %d)\n", grid != nullptr);
        return 3;
    }
    return 0;
}

// Start with the library until the cover cache knows every book's cover shape (an image and
// its size, or none): what the grid needs to lay out every row, off screen included.
int childStartShapes()
{
    Animations::setEnabled(false);
    QuirefoldApp app;
    CoverImageCache& covers = CoverImageCache::shared();
    const auto allKnown = [&] {
        const std::optional<DirectLibraryAccess>& access = app.model().access();
        const WorkspaceViewModel::BookList& books = app.model().books();
        if (!access || books.empty())
            return false;
        for (const Book& book : books)
            if (!book.fingerprint.isEmpty()
                && covers.shape({access->rootURL(), book.fingerprint}).state == CoverImageCache::Shape::State::unknown)
                return false;
        return true;
    };
    // Looked at only when shapes arrive: a look goes over every book.
    bool done = false;
    QObject::connect(&covers, &CoverImageCache::shapesChanged, &app, [&] {
        if (!done && allKnown()) {
            say("ready");
            done = true;
        }
    });
    app.showMainWindow();
    if (!QTest::qWaitFor([&] { return done; }, childWaitMs)) {
        std::fprintf(stderr, "not every cover's shape became known (%zu books)\n", app.model().books().size());
        return 3;
    }
    return 0;
}

// Until every page in view shows its own bitmap (or is known not to render).
bool waitForVisiblePages(ContextPDFView& canvas, ThemedPDFDocument& document)
{
    const QDeadlineTimer deadline(childWaitMs);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents();
        if (bench::visiblePagesShown(canvas, document)) {
            canvas.viewport()->repaint();
            return true;
        }
        QTest::qWait(5);
    }
    return false;
}

// Until the program has nothing left to do: its renders, the pools and the utility work done,
// and then a quiet second in the event loop.
void settle(ReaderView& reader)
{
    for (int round = 0; round < 2; ++round) {
        QTest::qWait(500);
        if (reader.document())
            reader.document()->waitForIdle();
        qf::waitForBackgroundWork(std::chrono::steady_clock::now() + std::chrono::milliseconds(childWaitMs));
        waitForUtilityWork();
    }
    QTest::qWait(1000);
}

enum class OpenMode { time, memory };

// Start with the library, then a double-click on the book's tile until its first page painted.
// Timing: prints the time from the double-click to the paint. Memory: then reports the idle
// program after the open, after a zoom to 2 px per point and after `passes` passes paging
// through the book at 1.5 px per point (none for the scanned book: `zoom` false).
int childOpen(const QString& fileName, OpenMode mode, bool zoom, int passes)
{
    if (mode == OpenMode::time)
        Animations::setEnabled(false);
    QuirefoldApp app;
    app.showMainWindow();
    if (mode == OpenMode::memory) {
        app.mainWindow()->resize(memoryWindow);
        if (!QTest::qWaitFor([&] { return app.mainWindow()->size() == memoryWindow; }, childWaitMs)) {
            std::fprintf(stderr, "the window is %dx%d, not %dx%d\n", app.mainWindow()->width(),
                         app.mainWindow()->height(), memoryWindow.width(), memoryWindow.height());
            return 3;
        }
    }
    WorkspaceViewModel& model = app.model();
    std::optional<Book> book;
    if (!QTest::qWaitFor(
            [&] {
                HomeView* home = homeOf(app);
                if (!home || home->content() != HomeContent::grid)
                    return false;
                for (const Book& candidate : model.books())
                    if (candidate.fileName == fileName)
                        book = candidate;
                return book && home->grid()->itemRect(book->id).has_value();
            },
            childWaitMs)) {
        std::fprintf(stderr, "the book's tile never appeared (%zu books)\n", model.books().size());
        return 3;
    }
    // The library's own first refresh has settled.
    if (!QTest::qWaitFor([&] { return model.scanReport().phase.kind() == ScanPhase::Kind::complete; },
                         childWaitMs)) {
        std::fprintf(stderr, "the library's first refresh did not end\n");
        return 3;
    }
    QTest::qWait(200);
    HomeView* home = homeOf(app);
    home->rebuildNow();
    const QRect tile = *home->grid()->itemRect(book->id);

    // Every event of the application passes here: the canvas is hooked as soon as it exists,
    // before it can paint, and the paint that first shows a page's bitmap ends the wait.
    class FirstPage : public QObject {
    public:
        bool eventFilter(QObject* watched, QEvent*) override
        {
            if (!canvas) {
                if (auto* found = qobject_cast<ContextPDFView*>(watched)) {
                    canvas = found;
                    QObject::connect(found, &ContextPDFView::firstPagePainted, found, [this] {
                        paintedAt = Clock::now();
                        painted = true;
                    });
                }
            }
            return false;
        }
        ContextPDFView* canvas = nullptr;
        bool painted = false;
        Clock::time_point paintedAt;
    } firstPage;
    qApp->installEventFilter(&firstPage);
    const auto start = Clock::now();
    // A double-click: press and release (the tile opens the book on that release), then the
    // second press that the toolkit reports as the double-click.
    QWidget* viewport = home->grid()->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, tile.center());
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, tile.center());
    const bool ok = QTest::qWaitFor([&] { return firstPage.painted; }, childWaitMs);
    qApp->removeEventFilter(&firstPage);
    ReaderView* reader = readerOf(app);
    if (!ok || !reader || reader->canvas() != firstPage.canvas) {
        std::fprintf(stderr, "no first page: reader %d canvas %d painted %d\n", model.screen().isReader(),
                     firstPage.canvas != nullptr, firstPage.painted);
        return 4;
    }
    // The page shown is the book's first: the book was never opened before.
    if (reader->canvas()->currentPage() != 0) {
        std::fprintf(stderr, "the first paint showed page %d, not the first page\n",
                     reader->canvas()->currentPage().value_or(-1) + 1);
        return 4;
    }
    if (mode == OpenMode::time) {
        say("ready");
        std::printf("measured %.1f\n", std::chrono::duration<double, std::milli>(firstPage.paintedAt - start).count());
        std::fflush(stdout);
        return 0;
    }

    ContextPDFView& canvas = *reader->canvas();
    ThemedPDFDocument& document = *reader->document();
    settle(*reader);
    say("ready");
    if (!reportIdle("open"))
        return 5;
    if (!zoom)
        return 0;
    // The reader's zoom counts logical pixels per point; offscreen one is one device pixel.
    reader->setZoom(2.0 / canvas.backingScale());
    if (std::abs(canvas.scaleFactor() - 2.0) > 1e-6 || !waitForVisiblePages(canvas, document)) {
        std::fprintf(stderr, "the zoom to 2 px per point did not show its pages (scale %.2f)\n", canvas.scaleFactor());
        return 6;
    }
    settle(*reader);
    if (!reportIdle("zoom"))
        return 5;
    if (passes <= 0)
        return 0;
    reader->setZoom(1.5 / canvas.backingScale());
    QScrollBar* bar = canvas.verticalScrollBar();
    for (int pass = 1; pass <= passes; ++pass) {
        canvas.goToPage(0);
        for (;;) {
            if (!waitForVisiblePages(canvas, document)) {
                std::fprintf(stderr, "pass %d: the pages at %d did not show\n", pass, bar->value());
                return 6;
            }
            if (bar->value() >= bar->maximum())
                break;
            bar->setValue(bar->value() + canvas.viewport()->height());
        }
        settle(*reader);
        if (!reportIdle(QByteArray("pass ").append(QByteArray::number(pass)).constData()))
            return 5;
    }
    return 0;
}

// --- Parent --------------------------------------------------------------------------------

// Nothing is printed for a line with a failed run; its failures are counted here.
int failures = 0;

// The library's size as the lines name it.
QString librarySize(std::size_t books)
{
    return books >= 9500 && books <= 10500 ? QStringLiteral("10k") : QStringLiteral("%1-book").arg(books);
}

// Medians of the starts' times, of each start's time over the snapshot load that followed it,
// and of those loads.
struct StartFigures {
    double time = 0;
    double ratio = 0;
    double snapshot = 0;
};
StartFigures startFigures(const std::vector<ChildRun>& starts, const std::vector<double>& snapshots)
{
    std::vector<double> times;
    std::vector<double> ratios;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        times.push_back(starts[i].untilReadyMs);
        ratios.push_back(starts[i].untilReadyMs / snapshots[i]);
    }
    return {median(times), median(ratios), median(snapshots)};
}

bool allSucceeded(const std::vector<ChildRun>& runs, const char* line)
{
    const auto failed = std::count_if(runs.begin(), runs.end(), [](const ChildRun& run) { return !run.ok; });
    if (failed == 0)
        return true;
    std::fprintf(stderr, "%s: %zd of %zu runs failed; no figure\n", line, failed, runs.size());
    ++failures;
    return false;
}

double snapshotLoadMs(const QString& root, int runs, std::size_t& books)
{
    DirectLibraryAccess access(root);
    auto opening = LibraryStore::open(access);
    opening.waitForFinished();
    std::shared_ptr<LibraryStore> store = opening.result();
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        QFuture<TakeOnce<LibrarySnapshot>> snapshot = store->snapshot(std::nullopt);
        snapshot.waitForFinished();
        times.push_back(msSince(start));
        books = snapshot.result()->books.size();
    }
    store.reset();
    qf::waitForBackgroundWork();
    return median(times);
}

// A library of the benchmark books, scanned and prepared.
QString prepareBookLibrary(const QString& folder, const QStringList& books)
{
    const QString root = folder + QStringLiteral("/Quirefold");
    DirectLibraryAccess access(root);
    QDir().mkpath(access.libraryDirectory());
    for (const QString& book : books)
        QFile::copy(book, access.libraryDirectory() + QStringLiteral("/") + QFileInfo(book).fileName());
    auto opening = LibraryStore::open(access);
    opening.waitForFinished();
    std::shared_ptr<LibraryStore> store = opening.result();
    store->scan().waitForFinished();
    store.reset();
    qf::waitForBackgroundWork();
    waitForUtilityWork();
    return root;
}

// A copy of a library folder, so that each child starts from the same library (a child that
// read a book leaves its place in the library's database).
bool copyFolder(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    const QDir source(from);
    for (const QFileInfo& entry : source.entryInfoList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        if (entry.isDir() ? !copyFolder(entry.filePath(), target) : !QFile::copy(entry.filePath(), target))
            return false;
    }
    return true;
}

// A HOME whose settings open a fresh copy of the library at `root`; the copy lies in `folder`.
QString freshLibraryCopy(const QString& root, const QTemporaryDir& folder, const QTemporaryDir& home)
{
    const QString copy = folder.path() + QStringLiteral("/") + QFileInfo(root).fileName();
    if (!copyFolder(root, copy)) {
        std::fprintf(stderr, "cannot copy the library at %s\n", qPrintable(root));
        return {};
    }
    writeSettings(home.path(), copy);
    return copy;
}

// `count` runs of this program in a child mode, each with its own HOME opening its own fresh
// copy of the library at `root`.
std::vector<ChildRun> runOnFreshCopies(int count, const QString& program, const QString& root,
                                       const QStringList& arguments,
                                       std::chrono::seconds limit = std::chrono::seconds(120))
{
    std::vector<ChildRun> children;
    for (int i = 0; i < count; ++i) {
        QTemporaryDir home;
        QTemporaryDir copy;
        freshLibraryCopy(root, copy, home);
        children.push_back(runChild(program, arguments, home.path(), limit));
    }
    return children;
}

double mib(long kib)
{
    return double(kib) / 1024.0;
}

// "N MiB median (runs a, b, c; anonymous N)" for one idle point of the memory runs.
void printMemory(const char* what, const std::vector<ChildRun>& runs, const QByteArray& point)
{
    std::vector<double> rss, anon;
    QStringList each;
    for (const ChildRun& run : runs) {
        const ProcessMemory& memory = run.memory.at(point);
        rss.push_back(mib(memory.rss));
        anon.push_back(mib(memory.anon));
        each << QString::number(mib(memory.rss), 'f', 0);
    }
    std::printf("%s: %.0f MiB median (runs %s; anonymous %.0f MiB)\n", what, median(rss), qPrintable(each.join(u", ")),
                median(anon));
}

// What the grid's cover scaling costs in sharpness: the covers of the library's first books as
// the cover cache brings them to the grid's width, against the toolkit's smooth scaling of the
// whole picture, as peak signal-to-noise ratio over all their pixels.
bool coverScalingLine(const QString& root, int width)
{
    constexpr int sample = 25;
    const QDir covers(DirectLibraryAccess(root).coversDirectory());
    const QStringList files = covers.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name).mid(0, sample);
    double squares = 0;
    double samples = 0;
    for (const QString& file : files) {
        const QImage whole = QImage(covers.filePath(file)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (whole.isNull())
            continue;
        const QImage ours = CoverImageCache::scaledForDisplay(whole, width);
        const QImage reference =
            whole.scaled(ours.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(ours.format());
        for (int y = 0; y < ours.height(); ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(ours.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(reference.constScanLine(y));
            for (int x = 0; x < ours.width(); ++x)
                for (int shift : {0, 8, 16}) {
                    const double d = double(int((a[x] >> shift) & 0xff) - int((b[x] >> shift) & 0xff));
                    squares += d * d;
                    samples += 1;
                }
        }
    }
    if (samples == 0) {
        std::fprintf(stderr, "no cover in %s to compare the grid's scaling with\n", qPrintable(covers.path()));
        return false;
    }
    const double mse = squares / samples;
    std::printf("covers scaled for the grid (%d px wide) against the toolkit's smooth scaling of the whole cover: "
                "PSNR %s (%lld covers)\n",
                width,
                mse > 0 ? qPrintable(QStringLiteral("%1 dB").arg(10 * std::log10(255.0 * 255.0 / mse), 0, 'f', 1))
                        : "identical",
                static_cast<long long>(files.size()));
    std::fflush(stdout);
    return true;
}

// Cold starts of the library with `mode`, each followed by three snapshot loads in this process
// (their median), each by a store of its own: a store's next load of an unchanged library reuses
// the rows its first read.
struct ColdStarts {
    std::vector<ChildRun> starts;
    std::vector<double> snapshots;
    std::size_t bookCount = 0;
};

// `remembered` is the library the program finds in its settings (empty: none); the snapshot
// loads are of `library` either way.
ColdStarts coldStarts(const QString& program, const QString& mode, const QString& library, int runs,
                      std::optional<QString> remembered = std::nullopt)
{
    ColdStarts cold;
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir home;
        writeSettings(home.path(), remembered ? *remembered : library);
        cold.starts.push_back(runChild(program, {mode}, home.path()));
        std::vector<double> loads;
        for (int load = 0; load < 3; ++load)
            loads.push_back(snapshotLoadMs(library, 1, cold.bookCount));
        cold.snapshots.push_back(median(loads));
    }
    return cold;
}

}  // namespace

int main(int argc, char** argv)
{
    const QStringList raw = [&] {
        QStringList list;
        for (int i = 0; i < argc; ++i)
            list << QString::fromLocal8Bit(argv[i]);
        return list;
    }();
    // The program's memory settings here too: the snapshot loads below are the store's as the
    // program makes them.
    prepareProcessMemory();
    if (raw.size() >= 2 && raw[1].startsWith(QLatin1String("--child-"))) {
        bench::dropOffscreenWindowNotes();
        QApplication app(argc, argv);
        configureApplication();
        if (raw[1] == QLatin1String("--child-start"))
            return childStart(true);
        if (raw[1] == QLatin1String("--child-start-covers"))
            return childStartCovers();
        if (raw[1] == QLatin1String("--child-start-shapes"))
            return childStartShapes();
        if (raw[1] == QLatin1String("--child-start-empty"))
            return childStart(false);
        if (raw[1] == QLatin1String("--child-open") && raw.size() >= 3)
            return childOpen(raw[2], OpenMode::time, false, 0);
        if (raw[1] == QLatin1String("--child-memory") && raw.size() >= 5)
            return childOpen(raw[2], OpenMode::memory, raw[3] == QLatin1String("zoom"), raw[4].toInt());
        return 2;
    }

    QCoreApplication app(argc, argv);
    // A HOME whose settings remember the library at <root> (for looking at the program by hand).
    if (raw.size() == 4 && raw[1] == QLatin1String("--prepare-home")) {
        writeSettings(raw[2], raw[3]);
        return 0;
    }
    QString library;
    QString book;
    QString scanned;
    int runs = 5;
    int passes = 4;
    bool memoryOnly = false;
    bench::Options options(QStringLiteral(
        "The whole program started as a new process, measured from outside: cold start to the painted home grid\n"
        "over the store's snapshot load, start with no library, a double-click on a tile to the first painted\n"
        "page, and the program's resident memory with the long and the scanned book."));
    options.text(QStringLiteral("library"), QStringLiteral("ROOT"),
                 QStringLiteral("a prepared library folder named Quirefold (quirefold_scan_bench --root ROOT)"), &library);
    options.text(QStringLiteral("book"), QStringLiteral("FILE"), QStringLiteral("the long book"), &book);
    options.text(QStringLiteral("scanned"), QStringLiteral("FILE"), QStringLiteral("the scanned book"), &scanned);
    options.number(QStringLiteral("runs"), QStringLiteral("starts of each kind"), &runs, 1);
    options.number(QStringLiteral("passes"), QStringLiteral("passes through the long book"), &passes, 0);
    options.text(QStringLiteral("platform"), QStringLiteral("NAME"), QStringLiteral("the children's platform, offscreen or xcb"),
                 &childPlatform);
    options.flag(QStringLiteral("memory-only"), QStringLiteral("only the memory figures"), &memoryOnly);
    options.note(QStringLiteral("Also: %1 --prepare-home HOME ROOT   a HOME whose settings open ROOT (nothing measured)")
                     .arg(raw[0]));
    options.note(QStringLiteral("QUIREFOLD_BENCH_SMAPS=FOLDER keeps each memory child's smaps at each figure."));
    if (const auto status = options.parse(raw))
        return *status;
    if (library.isEmpty())
        return options.fail(QStringLiteral("--library is missing"));
    // The program opens only what it would open for a user: a complete library in a folder named
    // as its libraries are.
    if (LibraryLocationSelection::resolveOpen(library).kind() != LibraryLocationSelection::Kind::open) {
        std::fprintf(stderr,
                     "no library the program opens at %s (make one with quirefold_scan_bench --root <dir>/%s)\n",
                     qPrintable(library), LibraryLocationSelection::libraryFolderName);
        return 2;
    }
    for (const QString& file : {book, scanned})
        if (!file.isEmpty() && !QFileInfo(file).isFile()) {
            std::fprintf(stderr, "no book at %s\n", qPrintable(file));
            return 2;
        }
    const QString program = QCoreApplication::applicationFilePath();
    std::printf("cores: %d, runs: %d, platform: %s\n", QThread::idealThreadCount(), runs, qPrintable(childPlatform));
    std::fflush(stdout);

    // The first snapshot load in this process takes fresh memory that the later ones reuse: made
    // once before any is counted, so that each block divides by the same steady load.
    if (!memoryOnly) {
        std::size_t books = 0;
        snapshotLoadMs(library, 1, books);
    }

    // Cold starts with the library, each followed by a snapshot load in this process.
    if (!memoryOnly) {
        const auto [starts, snapshots, bookCount] = coldStarts(program, QStringLiteral("--child-start"), library, runs);
        const double snapshot = median(snapshots);
        std::printf("snapshot load (%zu books): %.1f ms median\n", bookCount, snapshot);
        if (allSucceeded(starts, "cold start to painted home grid")) {
            std::vector<double> times;
            for (const ChildRun& run : starts)
                times.push_back(run.untilReadyMs);
            const double start = median(times);
            std::printf("cold start to painted home grid: %.1f ms median (%d runs), ratio to snapshot %.2f\n", start,
                        runs, start / snapshot);
        }
        std::fflush(stdout);
    }

    // Cold starts with the library until the grid shows every cover on screen, each followed by
    // a snapshot load in this process.
    if (!memoryOnly) {
        const auto [starts, snapshots, bookCount] =
            coldStarts(program, QStringLiteral("--child-start-covers"), library, runs);
        const QString line =
            QStringLiteral("cold start, %1 library → grid with covers ÷ snapshot load").arg(librarySize(bookCount));
        if (allSucceeded(starts, qPrintable(line))) {
            const StartFigures figures = startFigures(starts, snapshots);
            std::printf("%s: %.2f median of %d runs, each start over the snapshot load made after it (starts "
                        "%.1f ms median, those loads %.1f ms median; %zu books)\n",
                        qPrintable(line), figures.ratio, runs, figures.time, figures.snapshot, bookCount);
        }
        std::fflush(stdout);
        // The width a screen of scale 1 (the offscreen children's) and one of scale 2 have covers decoded at.
        for (const double scale : {1.0, 2.0})
            if (!coverScalingLine(library, CoverImageCache::decodeWidthFor({scale})))
                ++failures;
    }

    // What holding the bulk of the shape reads back for the covers on screen costs: cold starts
    // until every cover's shape is known, each followed by a snapshot load in this process.
    if (!memoryOnly) {
        const auto [starts, snapshots, bookCount] =
            coldStarts(program, QStringLiteral("--child-start-shapes"), library, runs);
        const QString line =
            QStringLiteral("cold start, %1 library → every cover's shape known").arg(librarySize(bookCount));
        if (allSucceeded(starts, qPrintable(line))) {
            const StartFigures figures = startFigures(starts, snapshots);
            std::printf("%s: %.1f ms median of %d runs (%.2f × the snapshot load made after each start, those loads "
                        "%.1f ms median)\n",
                        qPrintable(line), figures.time, runs, figures.ratio, figures.snapshot);
        }
        std::fflush(stdout);
    }

    // The start's floor: the program's own start with nothing to read, in the unit of the lines
    // above.
    if (!memoryOnly) {
        const auto [empty, snapshots, bookCount] =
            coldStarts(program, QStringLiteral("--child-start-empty"), library, runs, QString());
        if (allSucceeded(empty, "start with no library to painted set-up page")) {
            const StartFigures figures = startFigures(empty, snapshots);
            std::printf("start with no library to painted set-up page: %.1f ms median of %d runs (%.2f × the "
                        "snapshot load of the library made after each start, those loads %.1f ms median)\n",
                        figures.time, runs, figures.ratio, figures.snapshot);
        }
        std::fflush(stdout);
    }

    if (!book.isEmpty() || !scanned.isEmpty()) {
        QTemporaryDir folder;
        QStringList books;
        for (const QString& file : {book, scanned})
            if (!file.isEmpty())
                books << file;
        const QString root = prepareBookLibrary(folder.path(), books);
        if (!book.isEmpty()) {
            const QString name = QFileInfo(book).fileName();
            const std::vector<ChildRun> opens =
                runOnFreshCopies(memoryOnly ? 0 : runs, program, root, {QStringLiteral("--child-open"), name});
            if (!memoryOnly && allSucceeded(opens, "double-click on the tile to first painted page")) {
                std::vector<double> times;
                for (const ChildRun& run : opens)
                    times.push_back(run.measuredMs);
                std::printf("double-click on the tile to first painted page (%s): %.1f ms median (%d runs)\n",
                            qPrintable(name), median(times), runs);
            }
            std::fflush(stdout);

            const std::vector<ChildRun> memory = runOnFreshCopies(
                runs, program, root,
                {QStringLiteral("--child-memory"), name, QStringLiteral("zoom"), QString::number(passes)},
                std::chrono::seconds(120 + 240 * passes));
            if (allSucceeded(memory, "resident memory of the program with the long book")) {
                printMemory("resident memory after opening the long book", memory, "open");
                printMemory("resident memory after zooming it to 2 px per point", memory, "zoom");
                for (int pass = 1; pass <= passes; ++pass)
                    printMemory(qPrintable(QStringLiteral("resident memory after %1 passes at 1.5 px per point").arg(pass)),
                                memory, QByteArray("pass ").append(QByteArray::number(pass)));
            }
            std::fflush(stdout);
        }
        if (!scanned.isEmpty()) {
            const std::vector<ChildRun> memory =
                runOnFreshCopies(runs, program, root,
                                 {QStringLiteral("--child-memory"), QFileInfo(scanned).fileName(),
                                  QStringLiteral("open"), QStringLiteral("0")});
            if (allSucceeded(memory, "resident memory after opening the scanned book"))
                printMemory("resident memory after opening the scanned book", memory, "open");
            std::fflush(stdout);
        }
    }
    return failures == 0 ? 0 : 1;
}
