// Application benchmark: the whole program started as a new process, measured from outside.
//   - cold start to an interactive home grid with a prepared library (process start until the
//     grid has painted its books), as a ratio to the store's snapshot load of the same library
//     in the same run;
//   - start with no library (process start until the set-up page has painted);
//   - a double-click on a book's tile until the first page of that book has painted.
//
//   quirefold_app_bench --library <root> [--book <long.pdf>] [--runs N]
//   quirefold_app_bench --prepare-home <home> <root>   (a HOME that opens <root>; nothing measured)
//
// <root> is a prepared library ("Quirefold" folder with its database and covers), e.g. made by
// `quirefold_scan_bench --root <root>` (10,000 books). <long.pdf> is the long benchmark book
// (bench/build-surface-book.sh); it is copied into a library of its own. Each start is a fresh
// process of this program in child mode, under the offscreen platform with its own HOME.
#include "app/QuirefoldApp.h"
#include "home/HomeBookGrid.h"
#include "home/HomeView.h"
#include "platform/core/Settings.h"
#include "platform/ui/Animations.h"
#include "reader/ReaderView.h"
#include "reader/surface/ContextPDFView.h"
#include "store/LibraryAccess.h"
#include "store/LibraryStore.h"
#include "workspace/PlatformServices.h"
#include "workspace/WorkspaceViewModel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

using namespace qf;
using Clock = std::chrono::steady_clock;

namespace {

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

QProcessEnvironment childEnvironment(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// Starts this program in a child mode and returns the time from the start until it printed
// "ready", and whatever number it printed after it (a time it measured itself), or none.
struct ChildRun {
    double untilReadyMs = -1;
    double measuredMs = -1;
};

ChildRun runChild(const QString& program, const QStringList& arguments, const QString& home)
{
    QDir(home).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(home + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess process;
    process.setProcessEnvironment(childEnvironment(home));
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ChildRun run;
    const auto start = Clock::now();
    process.start(program, arguments);
    QByteArray output;
    while (process.state() != QProcess::NotRunning || process.bytesAvailable() > 0) {
        process.waitForReadyRead(100);
        output += process.readAll();
        const qsizetype ready = output.indexOf("ready");
        if (ready >= 0 && run.untilReadyMs < 0)
            run.untilReadyMs = msSince(start);
        if (process.state() == QProcess::NotRunning && process.bytesAvailable() == 0)
            break;
    }
    process.waitForFinished(60000);
    const qsizetype measured = output.indexOf("measured ");
    if (measured >= 0)
        run.measuredMs = output.mid(measured + 9).trimmed().split('\n').front().toDouble();
    if (process.exitCode() != 0)
        std::fprintf(stderr, "child failed (%d): %s\n", process.exitCode(), output.constData());
    return run;
}

// --- Child modes -------------------------------------------------------------------------

// Calls `done` once after the widget's next paint has been handled.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget* widget, std::function<bool()> ready, std::function<void()> done)
        : m_ready(std::move(ready)), m_done(std::move(done))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_fired && m_ready()) {
            m_fired = true;
            // After this paint has been drawn.
            QTimer::singleShot(0, [done = m_done] { done(); });
        }
        return false;
    }

private:
    std::function<bool()> m_ready;
    std::function<void()> m_done;
    bool m_fired = false;
};

HomeView* homeOf(QuirefoldApp& app)
{
    return qobject_cast<HomeView*>(app.mainWindow()->contentView()->screenWidget());
}

// Start until the home grid (with a library) or the set-up page (without) has painted.
int childStart(bool withLibrary)
{
    Animations::setEnabled(false);
    QuirefoldApp app;
    app.showMainWindow();
    bool done = false;
    std::unique_ptr<PaintWatch> watch;
    const auto tryWatch = [&] {
        HomeView* home = homeOf(app);
        if (!home || watch)
            return;
        QWidget* target = withLibrary ? static_cast<QWidget*>(home->grid()->viewport()) : home->setupPage();
        if (!target)
            return;
        watch = std::make_unique<PaintWatch>(
            target,
            [home, withLibrary] {
                return withLibrary ? !home->grid()->sections().empty() && home->content() == HomeContent::grid
                                   : home->content() == HomeContent::setup;
            },
            [&] {
                std::printf("ready\n");
                std::fflush(stdout);
                done = true;
            });
    };
    tryWatch();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, tryWatch);
    poll.start(1);
    if (!QTest::qWaitFor([&] { return done; }, 30000))
        return 3;
    return 0;
}

// Start with the library, then a double-click on the book's tile until its first page painted.
int childOpen(const QString& fileName)
{
    Animations::setEnabled(false);
    QuirefoldApp app;
    app.showMainWindow();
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
            30000)) {
        std::fprintf(stderr, "the book's tile never appeared (%zu books)\n", model.books().size());
        return 3;
    }
    // The library's own first refresh has settled.
    (void)QTest::qWaitFor([&] { return model.scanReport().phase.kind() == ScanPhase::Kind::complete; }, 30000);
    QTest::qWait(200);
    HomeView* home = homeOf(app);
    home->rebuildNow();
    const QRect tile = *home->grid()->itemRect(book->id);

    // Every event of the application passes here: the canvas is hooked as soon as it exists,
    // before any page bitmap can arrive, and its first paint with a bitmap ends the wait.
    class FirstPage : public QObject {
    public:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (!canvas) {
                if (auto* found = qobject_cast<ContextPDFView*>(watched)) {
                    canvas = found;
                    QObject::connect(found, &ContextPDFView::pageBitmapArrived, found, [this](int) { arrived = true; });
                }
            }
            if (canvas && arrived && !painted && event->type() == QEvent::Paint && watched == canvas->viewport())
                painted = true;  // this paint draws the page; it is done when the next event is
            return false;
        }
        ContextPDFView* canvas = nullptr;
        bool arrived = false;
        bool painted = false;
    } firstPage;
    qApp->installEventFilter(&firstPage);
    const auto start = Clock::now();
    // A double-click: press and release (the tile opens the book on that release), then the
    // second press that the toolkit reports as the double-click.
    QWidget* viewport = home->grid()->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, tile.center());
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, tile.center());
    const bool ok = QTest::qWaitFor([&] { return firstPage.painted; }, 30000);
    const double measured = msSince(start);
    qApp->removeEventFilter(&firstPage);
    if (!ok) {
        std::fprintf(stderr, "no first page: reader %d canvas %d bitmap %d\n", model.screen().isReader(),
                     firstPage.canvas != nullptr, firstPage.arrived);
        return 4;
    }
    std::printf("ready\nmeasured %.1f\n", measured);
    std::fflush(stdout);
    return 0;
}

// --- Parent --------------------------------------------------------------------------------

double snapshotLoadMs(const QString& root, int runs, std::size_t& books)
{
    DirectLibraryAccess access(root);
    auto opening = LibraryStore::open(access);
    opening.waitForFinished();
    std::shared_ptr<LibraryStore> store = opening.result();
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        QFuture<LibrarySnapshot> snapshot = store->snapshot(std::nullopt);
        snapshot.waitForFinished();
        times.push_back(msSince(start));
        books = snapshot.result().books.size();
    }
    store.reset();
    QThreadPool::globalInstance()->waitForDone();
    return median(times);
}

// A library of one book: the long benchmark book, scanned and prepared.
QString prepareBookLibrary(const QString& folder, const QString& book)
{
    const QString root = folder + QStringLiteral("/Quirefold");
    DirectLibraryAccess access(root);
    QDir().mkpath(access.libraryDirectory());
    QFile::copy(book, access.libraryDirectory() + QStringLiteral("/") + QFileInfo(book).fileName());
    auto opening = LibraryStore::open(access);
    opening.waitForFinished();
    std::shared_ptr<LibraryStore> store = opening.result();
    store->scan().waitForFinished();
    store.reset();
    QThreadPool::globalInstance()->waitForDone();
    return root;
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
    if (raw.size() >= 2 && raw[1].startsWith(QLatin1String("--child-"))) {
        QApplication app(argc, argv);
        QApplication::setOrganizationName(QStringLiteral("Quirefold"));
        QApplication::setApplicationName(QStringLiteral("Quirefold"));
        if (raw[1] == QLatin1String("--child-start"))
            return childStart(true);
        if (raw[1] == QLatin1String("--child-start-empty"))
            return childStart(false);
        if (raw[1] == QLatin1String("--child-open") && raw.size() >= 3)
            return childOpen(raw[2]);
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
    int runs = 5;
    for (int i = 1; i < raw.size(); ++i) {
        if (raw[i] == QLatin1String("--library") && i + 1 < raw.size())
            library = raw[++i];
        else if (raw[i] == QLatin1String("--book") && i + 1 < raw.size())
            book = raw[++i];
        else if (raw[i] == QLatin1String("--runs") && i + 1 < raw.size())
            runs = std::max(1, raw[++i].toInt());
        else {
            std::fprintf(stderr, "usage: %s --library <root> [--book <long.pdf>] [--runs N]\n", argv[0]);
            return 2;
        }
    }
    if (library.isEmpty() || !QFileInfo::exists(library + QStringLiteral("/library.sqlite"))) {
        std::fprintf(stderr, "no prepared library at %s (make one with quirefold_scan_bench --root <root>)\n",
                     qPrintable(library));
        return 2;
    }
    const QString program = QCoreApplication::applicationFilePath();
    std::printf("cores: %d, runs: %d\n", QThread::idealThreadCount(), runs);

    // Cold starts with the library, each followed by a snapshot load in this process.
    std::vector<double> starts;
    std::vector<double> snapshots;
    std::size_t bookCount = 0;
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir home;
        writeSettings(home.path(), library);
        const ChildRun run = runChild(program, {QStringLiteral("--child-start")}, home.path());
        if (run.untilReadyMs >= 0)
            starts.push_back(run.untilReadyMs);
        snapshots.push_back(snapshotLoadMs(library, 1, bookCount));
    }
    const double start = median(starts);
    const double snapshot = median(snapshots);
    std::printf("snapshot load (%zu books): %.1f ms median\n", bookCount, snapshot);
    std::printf("cold start to painted home grid: %.1f ms median (%zu/%d runs), ratio to snapshot %.2f\n", start,
                starts.size(), runs, snapshot > 0 ? start / snapshot : 0.0);

    std::vector<double> empty;
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir home;
        writeSettings(home.path(), QString());
        const ChildRun run = runChild(program, {QStringLiteral("--child-start-empty")}, home.path());
        if (run.untilReadyMs >= 0)
            empty.push_back(run.untilReadyMs);
    }
    std::printf("start with no library to painted set-up page: %.1f ms median (%zu/%d runs)\n", median(empty),
                empty.size(), runs);

    if (!book.isEmpty()) {
        QTemporaryDir folder;
        const QString root = prepareBookLibrary(folder.path(), book);
        std::vector<double> opens;
        for (int i = 0; i < runs; ++i) {
            QTemporaryDir home;
            writeSettings(home.path(), root);
            const ChildRun run =
                runChild(program, {QStringLiteral("--child-open"), QFileInfo(book).fileName()}, home.path());
            if (run.measuredMs >= 0)
                opens.push_back(run.measuredMs);
        }
        std::printf("double-click on the tile to first painted page (%s): %.1f ms median (%zu/%d runs)\n",
                    qPrintable(QFileInfo(book).fileName()), median(opens), opens.size(), runs);
    }
    return 0;
}
