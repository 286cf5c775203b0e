// Home screen benchmark over a generated library of 10,000 books with covers at the store's
// cover size: the time from an applied snapshot to the first painted grid, the frame times of
// scrolling the grid from top to bottom, the time to filter on one typed character, and the
// resident memory after the whole grid went by. Runs on the offscreen platform.
//
//   quirefold_home_bench [--books N] [--no-scroll] [--filter-rounds N] [--screenshot out.png]

#include "bench/support/ResidentMemory.h"
#include "bench/support/Timing.h"
#include "home/CenteredHomeSearchField.h"
#include "home/CoverImageCache.h"
#include "home/HomeBookGrid.h"
#include "home/HomeSections.h"
#include "home/HomeView.h"
#include "platform/core/Settings.h"
#include "store/BookMetadataReader.h"
#include "workspace/FakePlatformServices.h"
#include "workspace/WorkspaceViewModel.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

using namespace qf;
using bench::Clock;
using bench::percentile;
using bench::residentKiB;
using bench::milliseconds;

namespace {

// A few distinct cover pictures at the store's cover size, copied for every book.
void writeCovers(const QString& folder, const std::vector<Book>& books)
{
    QDir().mkpath(folder);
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
        image.save(&buffer, "PNG");
        pictures.push_back(png);
    }
    for (std::size_t i = 0; i < books.size(); ++i) {
        QFile file(folder + u'/' + books[i].fingerprint + QStringLiteral(".png"));
        file.open(QIODevice::WriteOnly);
        file.write(pictures[i % pictures.size()]);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the application does: decoded covers are freed on another thread than the one that made
    // them; a fixed mmap threshold returns them to the system instead of growing the heaps.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    QApplication app(argc, argv);
    int bookCount = 10'000;
    bool scroll = true;
    int filterRounds = 1;
    QString screenshot;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--books") == 0 && i + 1 < argc)
            bookCount = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--no-scroll") == 0)
            scroll = false;
        if (std::strcmp(argv[i], "--filter-rounds") == 0 && i + 1 < argc)
            filterRounds = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc)
            screenshot = QString::fromLocal8Bit(argv[i + 1]);
    }

    QTemporaryDir dir;
    Settings settings(std::make_unique<QSettings>(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat));
    WorkspaceServices services;
    services.defaults = &settings;
    services.fileChooser = std::make_unique<FakeFileChooser>();
    services.rootBookmarks = std::make_unique<FakeLibraryRootBookmarks>();
    services.clipboard = std::make_unique<FakeClipboard>();
    services.fileRevealer = std::make_unique<FakeFileRevealer>();
    WorkspaceViewModel ws(std::move(services));
    ws.createLibrary(dir.path());
    if (!QTest::qWaitFor([&] { return ws.access() && ws.scanReport().phase.kind() == ScanPhase::Kind::complete; }, 60000)) {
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
    writeCovers(ws.access()->coversDirectory(), snapshot.books);

    CoverImageCache covers;
    HomeView view(ws, {}, &covers);
    view.resize(1280, 860);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return 1;
    QCoreApplication::processEvents();

    // 1. From the applied snapshot to the first painted grid.
    const auto applyStart = Clock::now();
    ws.applySnapshot(snapshot);
    view.rebuildNow();
    view.grid()->viewport()->repaint();
    const double firstPaint = milliseconds(Clock::now() - applyStart);
    QCoreApplication::processEvents();
    if (!screenshot.isEmpty()) {
        covers.waitForIdle();
        view.grab().save(screenshot);
    }

    // 2. Scrolling from top to bottom, a quarter of the viewport per frame; covers arrive meanwhile.
    QScrollBar* bar = view.grid()->verticalScrollBar();
    std::vector<double> frames;
    const int step = std::max(1, view.grid()->viewport()->height() / 4);
    for (int y = 0; scroll && y <= bar->maximum(); y += step) {
        const auto start = Clock::now();
        bar->setValue(y);
        view.grid()->viewport()->repaint();
        frames.push_back(milliseconds(Clock::now() - start));
        QCoreApplication::processEvents();
    }
    covers.waitForIdle();
    const long rss = residentKiB();
    const int columns = view.grid()->layout().columns;
    const double contentHeight = view.grid()->layout().contentHeight;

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
            const auto results = HomeView::searchResults(ws);
            auto t1 = Clock::now();
            auto sections = HomeLists::sections(results, ws.shelves(), ws.memberships());
            auto t2 = Clock::now();
            view.grid()->setSections(std::move(sections), ws.access()->rootURL());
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
    std::printf("scroll frame: p50 %.2f ms, p95 %.2f ms, max %.2f ms\n", percentile(frames, 0.5), percentile(frames, 0.95),
                percentile(frames, 1.0));
    std::printf("filter on one typed character: median %.1f ms, max %.1f ms\n", percentile(filters, 0.5),
                percentile(filters, 1.0));
    std::printf("resident memory after scrolling: %.1f MiB (cover cache %.1f of %.1f MiB)\n", double(rss) / 1024.0,
                double(covers.cachedBytes()) / 1048576.0, double(covers.byteBudget()) / 1048576.0);
    QThreadPool::globalInstance()->waitForDone();
    return 0;
}
