// Workspace benchmark over the store benchmark's 10,000-book library, with a small PDF and a
// cover for every book (so that nothing needs preparing):
//   - from opening to the first applied snapshot: the start-up restore and an explicit open
//     (both show the stored library before they scan);
//   - applySnapshot alone, into an empty workspace and again with nothing changed;
//   - a refresh of the unchanged library, to its applied snapshot;
// each against the store's own snapshot load and no-change rescan, measured in turn with them in
// rounds (medians, and the spread of each round's ratio for the lines with a target). Opening a
// database unchanged since its copy skips the check and the copy; the store open and the
// explicit open are also measured after a write, with both.
//
//   quirefold_workspace_bench [--keep]

#include "bench/support/FakeWorkspace.h"
#include "bench/support/Options.h"
#include "bench/support/SyntheticLibrary.h"
#include "bench/support/Timing.h"

#include "platform/core/BackgroundWork.h"
#include "platform/core/Settings.h"
#include "store/LibraryStore.h"
#include "support/PdfWriter.h"
#include "workspace/FakePlatformServices.h"
#include "workspace/WorkspaceViewModel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

using namespace qf;
using bench::Clock;
using bench::median;
using bench::milliseconds;

namespace {

constexpr int samples = 9;

// A wait that did not end: the benchmark stops with a non-zero status and no figure of what it
// was waiting for (the library's folder is still removed).
struct WaitFailed {
    const char* what;
};

// Waits in the event loop for `done`, a minute at most.
void spinUntil(const std::function<bool()>& done, const char* what)
{
    const QDeadlineTimer deadline(60000);
    while (!done()) {
        if (deadline.hasExpired())
            throw WaitFailed{what};
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
}

// Moves the file's modification time on, as a write would: the next opening checks and copies
// the database again.
void markWritten(const QString& path)
{
    const timespec now[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), now, 0) != 0)
        throw WaitFailed{"the database's time to move on (it cannot be touched)"};
}

struct Fixture {
    QString root;
    Settings* settings;
};

std::unique_ptr<WorkspaceViewModel> makeWorkspace(const Fixture& fixture, bool remembered)
{
    auto bookmarks = std::make_unique<FakeLibraryRootBookmarks>();
    if (remembered)
        bookmarks->paths.insert(QStringLiteral("libraryRoot"), fixture.root);
    return bench::workspaceOverFakes(*fixture.settings, std::move(bookmarks));
}

// Waits for a refresh that is not manual to apply its snapshot after the scan.
void waitForRefresh(WorkspaceViewModel& workspace)
{
    bool scanned = false;
    bool applied = false;
    const auto reports = QObject::connect(&workspace, &WorkspaceViewModel::scanReportChanged, [&] {
        scanned = scanned || workspace.scanReport().phase.kind() == ScanPhase::Kind::complete;
    });
    // Applying a snapshot always announces the merged reading states.
    const auto states =
        QObject::connect(&workspace, &WorkspaceViewModel::readingStatesChanged, [&] { applied = applied || scanned; });
    spinUntil([&] { return applied; }, "a refresh's applied snapshot");
    QObject::disconnect(reports);
    QObject::disconnect(states);
}

}  // namespace

int run(int argc, char** argv);

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    try {
        return run(argc, argv);
    } catch (const WaitFailed& failed) {
        std::fprintf(stderr, "gave up waiting for %s\n", failed.what);
        return 1;
    }
}

int run(int argc, char** argv)
{
    bool keep = false;
    bench::Options options(QStringLiteral(
        "Over the store benchmark's 10,000-book library, with a file and a cover per book: opening it to the\n"
        "first applied snapshot, applying a snapshot, and refreshing it unchanged, each against the store's own\n"
        "snapshot load and rescan."));
    options.flag(QStringLiteral("keep"), QStringLiteral("keep the library built"), &keep);
    if (const auto status = options.parse(argc, argv))
        return *status;
    QTemporaryDir temporary(QDir::tempPath() + QStringLiteral("/quirefold-workspace-bench-XXXXXX"));
    temporary.setAutoRemove(!keep);
    // Destroyed after the workspaces and before the folder, also when a wait gave up: stores
    // close on a pool thread.
    struct PoolsDrained {
        ~PoolsDrained() { qf::waitForBackgroundWork(); }
    } poolsDrained;
    const DirectLibraryAccess access(temporary.path() + QStringLiteral("/Quirefold"));
    Settings settings(
        std::make_unique<QSettings>(temporary.path() + QStringLiteral("/settings.ini"), QSettings::IniFormat));
    const Fixture fixture{access.rootURL(), &settings};

    // The library: rows, then a file and a cover for every book.
    const auto buildStart = Clock::now();
    {
        LibraryStore created(access);
    }
    const std::vector<bench::SyntheticBook> books = bench::buildSyntheticLibrary(access.databaseURL());
    test::PdfContent content;
    content.pages.emplace_back();
    const QByteArray pdf = test::buildPdf(content);
    for (const bench::SyntheticBook& book : books) {
        const QString path = access.fileURL(book.relativePath);
        QDir().mkpath(QFileInfo(path).absolutePath());
        test::writeFile(path, pdf);
    }
    for (const bench::SyntheticBook& book : books)
        test::writeFile(access.coversDirectory() + QLatin1Char('/') + LibraryLayout::coverFileName(book.fingerprint),
                        QByteArrayLiteral("cover"));

    {
        LibraryStore store(access);
        store.scan().waitForFinished();
    }
    std::printf("build library: %.0f ms (%zu books with files and covers)\n", milliseconds(Clock::now() - buildStart),
                books.size());

    // Rounds of the store's own figures and the workspace's, in turn: each ratio below divides by
    // the store's figures of the same rounds, on the same machine.
    std::vector<double> loads, scans, storeOpens, storeChangedOpens, restores, restoresScanned, opens, changedOpens,
        refreshes;
    for (int round = 0; round < samples; ++round) {
        {
            // Each load reads the books, as a start's first one does: a write before it (not
            // timed) makes the rows the store keeps from its last read of them unusable. The
            // rescan after it uses them, as a start's does.
            LibraryStore store(access);
            store
                .saveReadingState(ReadingState(books[static_cast<std::size_t>(round)].id, 1, std::nullopt,
                                               std::nullopt, ReaderDisplayMode::continuousScroll, 1.7e9 + round))
                .waitForFinished();
            auto start = Clock::now();
            const LibrarySnapshot snapshot = store.snapshot().result().take();
            loads.push_back(milliseconds(Clock::now() - start));
            start = Clock::now();
            store.scan().waitForFinished();
            scans.push_back(milliseconds(Clock::now() - start));
        }
        {
            // Opening checks the database and copies it aside, unless it has not changed since the
            // copy was taken; a database written since (here: its file's time moved on) is.
            markWritten(access.databaseURL());
            auto start = Clock::now();
            {
                LibraryStore opened(access);
                storeChangedOpens.push_back(milliseconds(Clock::now() - start));
            }
            start = Clock::now();
            LibraryStore opened(access);
            storeOpens.push_back(milliseconds(Clock::now() - start));
        }

        // Start-up restore: the stored library is shown before the scan.
        {
            const auto start = Clock::now();
            std::unique_ptr<WorkspaceViewModel> workspace = makeWorkspace(fixture, true);
            spinUntil([&] { return !workspace->isLibraryLoading(); }, "the restored library");
            restores.push_back(milliseconds(Clock::now() - start));
            waitForRefresh(*workspace);
            restoresScanned.push_back(milliseconds(Clock::now() - start));
            if (workspace->books().size() != books.size() || workspace->errorMessage()) {
                std::fprintf(stderr, "unexpected library state after restore\n");
                return 1;
            }
            workspace.reset();
            qf::waitForBackgroundWork();
        }

        // An explicit open: the store opens, its stored snapshot is applied, then it scans; then
        // a refresh of the unchanged library.
        for (const bool changed : {false, true}) {
            std::unique_ptr<WorkspaceViewModel> workspace = makeWorkspace(fixture, false);
            spinUntil([&] { return !workspace->isLibraryLoading(); }, "a start without a library");
            if (changed)
                markWritten(access.databaseURL());
            const auto start = Clock::now();
            workspace->openExistingLibrary(fixture.root);
            spinUntil([&] { return !workspace->isOpeningLibrary() && !workspace->books().empty(); },
                      "the opened library's books");
            (changed ? changedOpens : opens).push_back(milliseconds(Clock::now() - start));
            waitForRefresh(*workspace);
            if (!changed) {
                const auto refreshStart = Clock::now();
                workspace->refresh(false);
                waitForRefresh(*workspace);
                refreshes.push_back(milliseconds(Clock::now() - refreshStart));
            }
            settings.sync();
            workspace.reset();
            qf::waitForBackgroundWork();
        }
    }
    const double storeSnapshot = median(loads);
    const double storeRescan = median(scans);
    std::printf("store snapshot load (median of %d): %.1f ms\n", samples, storeSnapshot);
    std::printf("store rescan, no change (median of %d): %.1f ms\n", samples, storeRescan);
    std::printf("store open, database unchanged since its copy (median of %d): %.1f ms\n", samples, median(storeOpens));
    std::printf("store open, database written since its copy: checked and copied (median of %d): %.1f ms\n", samples,
                median(storeChangedOpens));
    const double restore = median(restores);
    const double restoreScanned = median(restoresScanned);
    const double open = median(opens);
    const double openChanged = median(changedOpens);
    const double refresh = median(refreshes);
    const double storeOpenChanged = median(storeChangedOpens);
    // Each round's own ratio, against the store's figures of that round: how far one run's median
    // may stray on this machine.
    const auto spread = [&](const std::vector<double>& times, const std::function<double(std::size_t)>& divisor) {
        std::vector<double> ratios;
        for (std::size_t i = 0; i < times.size(); ++i)
            ratios.push_back(times[i] / divisor(i));
        return QStringLiteral("each round's ratio: p25 %1, p75 %2")
            .arg(bench::percentile(ratios, 0.25), 0, 'f', 2)
            .arg(bench::percentile(ratios, 0.75), 0, 'f', 2);
    };
    const auto snapshotAndRescan = [&](std::size_t i) { return loads[i] + scans[i]; };

    // The workspace kept for applySnapshot alone.
    std::unique_ptr<WorkspaceViewModel> workspace = makeWorkspace(fixture, false);
    spinUntil([&] { return !workspace->isLibraryLoading(); }, "a start without a library");
    workspace->openExistingLibrary(fixture.root);
    spinUntil([&] { return !workspace->isOpeningLibrary() && !workspace->books().empty(); }, "the opened library's books");
    waitForRefresh(*workspace);

    // applySnapshot alone.
    const LibrarySnapshot snapshot = workspace->store()->snapshot().result().take();
    std::vector<double> intoEmpty, unchanged;
    for (int i = 0; i < samples; ++i) {
        workspace->resetLibraryState();
        auto start = Clock::now();
        workspace->applySnapshot(snapshot);
        intoEmpty.push_back(milliseconds(Clock::now() - start));
        start = Clock::now();
        workspace->applySnapshot(snapshot);
        unchanged.push_back(milliseconds(Clock::now() - start));
    }
    const double applyEmpty = median(intoEmpty);
    const double applySame = median(unchanged);

    std::printf("start-up restore to first applied snapshot (median of %d): %.1f ms = %.2f x snapshot load = %.2f x "
                "(snapshot + rescan); target <= 1.5 (%s)\n",
                samples, restore, restore / storeSnapshot, restore / (storeSnapshot + storeRescan),
                qPrintable(spread(restores, snapshotAndRescan)));
    std::printf("start-up restore through the scan's snapshot (median of %d): %.1f ms = %.2f x snapshot load\n",
                samples, restoreScanned, restoreScanned / storeSnapshot);
    std::printf("explicit open to first applied snapshot (median of %d): %.1f ms = %.2f x snapshot "
                "load = %.2f x (snapshot + rescan); target <= 1.5 (%s)\n",
                samples, open, open / storeSnapshot, open / (storeSnapshot + storeRescan),
                qPrintable(spread(opens, snapshotAndRescan)));
    std::printf("explicit open of a library written since its copy, to first applied snapshot (median of %d): "
                "%.1f ms = %.2f x (snapshot + rescan) = %.2f x (store open with its check and copy + snapshot + "
                "rescan)\n",
                samples, openChanged, openChanged / (storeSnapshot + storeRescan),
                openChanged / (storeOpenChanged + storeSnapshot + storeRescan));
    std::printf("applySnapshot into an empty workspace (median of %d): %.1f ms = %.2f x snapshot load\n", samples,
                applyEmpty, applyEmpty / storeSnapshot);
    std::printf("applySnapshot with nothing changed (median of %d): %.1f ms = %.2f x snapshot load\n", samples,
                applySame, applySame / storeSnapshot);
    std::printf("refresh, no change (median of %d): %.1f ms = %.2f x snapshot load = %.2f x (rescan + snapshot); "
                "target <= 2 (%s)\n",
                samples, refresh, refresh / storeSnapshot, refresh / (storeRescan + storeSnapshot),
                qPrintable(spread(refreshes, snapshotAndRescan)));
    if (keep)
        std::printf("library kept at: %s\n", qPrintable(access.rootURL()));
    workspace.reset();
    qf::waitForBackgroundWork();
    return 0;
}
