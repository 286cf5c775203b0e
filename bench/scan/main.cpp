// Scan benchmark. Builds a library root with a generated library folder (10,000 small
// PDFs in nested folders, made from a few generated PDFs with different tails so their
// content fingerprints differ), or copies everything in --source into it byte for byte
// (hidden entries and names that are not UTF-8 too: the scanner decides what to skip),
// then measures:
//   - a plain recursive listing with sizes of the library folder (the floor);
//   - the first full indexing: scan, then metadata, covers and content fingerprints of
//     every book on all cores;
//   - a rescan with no change;
//   - the store's opening with a database unchanged since its copy;
//   - a start's reads: the stored snapshot, a rescan that finds nothing changed, the snapshot
//     after it, on a store just opened;
//   - a rescan after 100 files were added, 100 removed and 100 moved.
// With --keep (or --root) the library root stays, database and covers included (the program and
// the app benchmark open it when the root folder is named "Quirefold", as --keep names it); the
// files added for the last rescan are prepared too, so the kept library is complete.
#include "bench/support/Options.h"
#include "bench/support/ResidentMemory.h"
#include "bench/support/Timing.h"
#include "store/LibraryAccess.h"
#include "store/LibraryStore.h"
#include "support/PdfWriter.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

#include <malloc.h>

using namespace qf;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A small valid PDF with `pages` pages of text-like drawing and an information dictionary.
QByteArray makePdf(int variant, int pages)
{
    test::PdfContent pdf;
    pdf.title = "(Generated book " + QByteArray::number(variant) + ")";
    pdf.author = QByteArray("(Bench Writer)");
    for (int i = 0; i < pages; ++i) {
        test::PageContent page;
        page.texts.push_back({60, 620, 28, "Book " + QByteArray::number(variant)});
        page.rawContent = "0.9 0.3 0.2 rg 40 500 532 250 re f\nBT /F1 10 Tf 60 460 Td 12 TL\n";
        for (int line = 0; line < 30; ++line)
            page.rawContent += "(Line " + QByteArray::number(line) + " of generated text for the scan benchmark.) '\n";
        page.rawContent += "ET\n";
        pdf.pages.push_back(std::move(page));
    }
    return test::buildPdf(pdf);
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString bookPath(const QString& library, int i)
{
    return QStringLiteral("%1/Shelf %2/Part %3/book-%4.pdf")
        .arg(library)
        .arg(i % 50, 2, 10, QLatin1Char('0'))
        .arg((i / 50) % 10)
        .arg(i, 5, 10, QLatin1Char('0'));
}

// The floor: every file below the folder with its size, nothing else.
std::size_t plainListing(const QString& folder, std::uintmax_t& bytes)
{
    std::size_t files = 0;
    bytes = 0;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder.toStdString(), error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (error)
            break;
        if (it->is_regular_file(error)) {
            ++files;
            bytes += it->file_size(error);
        }
    }
    return files;
}

// What a copy of a folder did.
struct CopyReport {
    std::size_t files = 0;
    std::uintmax_t bytes = 0;
    std::size_t folders = 0;
    std::size_t links = 0;
    std::size_t notCopied = 0;  // neither file, folder nor link (sockets, devices, FIFOs)
    std::size_t failed = 0;
};

// Copies every entry below `from` into `to` as it is: names as bytes, file contents, links
// as links (never followed).
CopyReport copyTree(const QString& from, const QString& to)
{
    namespace fs = std::filesystem;
    CopyReport report;
    const fs::path source(QFile::encodeName(from).toStdString());
    const fs::path target(QFile::encodeName(to).toStdString());
    std::error_code error;
    fs::recursive_directory_iterator it(source, error);
    if (error) {
        ++report.failed;
        std::fprintf(stderr, "cannot list %s: %s\n", source.c_str(), error.message().c_str());
        return report;
    }
    for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error) {
            ++report.failed;
            std::fprintf(stderr, "cannot list below %s: %s\n", source.c_str(), error.message().c_str());
            break;
        }
        const fs::path destination = target / it->path().lexically_relative(source);
        const fs::file_status status = it->symlink_status(error);
        bool copied = false;
        if (fs::is_symlink(status)) {
            fs::copy_symlink(it->path(), destination, error);
            copied = !error;
            report.links += copied;
        } else if (fs::is_directory(status)) {
            copied = fs::create_directories(destination, error) || (!error && fs::is_directory(destination));
            report.folders += copied;
        } else if (fs::is_regular_file(status)) {
            copied = fs::copy_file(it->path(), destination, fs::copy_options::none, error);
            if (copied) {
                ++report.files;
                report.bytes += fs::file_size(destination, error);
            }
        } else {
            ++report.notCopied;
            continue;
        }
        if (!copied) {
            ++report.failed;
            std::fprintf(stderr, "not copied: %s: %s\n", it->path().c_str(), error.message().c_str());
            error.clear();
        }
    }
    return report;
}

// Metadata, covers and content fingerprints of the books on all cores, as a library gets them.
struct Preparation {
    int prepared = 0;
    int duplicates = 0;
    double prepareMs = 0;
    double fingerprintMs = 0;
};

Preparation prepareBooks(LibraryStore& store, const LibraryAccess& access, const std::vector<Book>& books)
{
    Preparation result;
    auto start = Clock::now();
    std::vector<QFuture<std::optional<Book>>> preparations;
    preparations.reserve(books.size());
    for (const Book& book : books)
        preparations.push_back(store.preparePresentation(book));
    for (auto& future : preparations)
        result.prepared += future.result().has_value();
    result.prepareMs = msSince(start);

    start = Clock::now();
    std::vector<QFuture<std::optional<DuplicateCandidate>>> detections;
    detections.reserve(books.size());
    for (const Book& book : books)
        detections.push_back(store.detectContentDuplicate(book, access.fileURL(book.relativePath)));
    for (auto& future : detections)
        result.duplicates += future.result().has_value();
    result.fingerprintMs = msSince(start);
    return result;
}

// A book as a scanner makes it: each page one full-page image, stored as it is (no filter), so
// that the file is as large as its pages' pixels; `variant` makes each book's bytes its own.
QByteArray scannedBook(int pages, int side, int variant)
{
    QByteArray pixels(qsizetype(side) * side * 3, Qt::Uninitialized);
    std::uint32_t state = 2463534242u + std::uint32_t(variant);
    for (char& byte : pixels) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = char(state >> 24);
    }
    test::PdfContent pdf;
    pdf.title = "(Scanned book " + QByteArray::number(variant) + ")";
    for (int i = 0; i < pages; ++i) {
        test::PageContent page;
        page.rawContent = "q 612 0 0 792 0 0 cm\nBI /W " + QByteArray::number(side) + " /H " + QByteArray::number(side)
            + " /BPC 8 /CS /RGB ID\n" + pixels + "\nEI Q\n";
        pdf.pages.push_back(std::move(page));
    }
    return test::buildPdf(pdf);
}

// The process's resident set at its highest while `work` runs, sampled every millisecond.
template <typename Work>
long peakResidentKiBDuring(Work&& work)
{
    std::atomic<bool> done{false};
    std::atomic<long> peak{bench::residentKiB()};
    std::thread sampler([&] {
        while (!done) {
            peak = std::max(peak.load(), bench::residentKiB());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    work();
    done = true;
    sampler.join();
    return std::max(peak.load(), bench::residentKiB());
}

// Large books prepared at once, as the program prepares a folder of them (metadata and covers
// on all cores): the resident memory's peak meanwhile over what the process held before, which
// the engine's reading of the files must keep small. False when it cannot be measured.
bool measureLargeBookPreparation(int megabytes)
{
    QTemporaryDir temporary;
    const QString root = temporary.path() + QStringLiteral("/Quirefold");
    DirectLibraryAccess access(root);
    const int pages = 30;
    // Pages of about megabytes / pages MB each.
    const int side = int(std::sqrt(double(megabytes) * 1e6 / pages / 3));
    for (int variant = 0; variant < 2; ++variant)
        if (!writeBytes(access.libraryDirectory() + QStringLiteral("/Scanned %1.pdf").arg(variant),
                        scannedBook(pages, side, variant)))
            return false;
    auto store = std::make_unique<LibraryStore>(access);
    store->scan().waitForFinished();
    const std::vector<Book> books = store->snapshot().result().take().books;
    if (books.size() != 2)
        return false;
    // What the making of the files freed goes back to the system first.
    malloc_trim(0);
    const long before = bench::residentKiB();
    int prepared = 0;
    const auto start = Clock::now();
    const long peak = peakResidentKiBDuring([&] {
        std::vector<QFuture<std::optional<Book>>> preparations;
        for (const Book& book : books)
            preparations.push_back(store->preparePresentation(book));
        for (auto& future : preparations) {
            const std::optional<Book> book = future.result();
            prepared += book && book->pageCount == pages;
        }
    });
    const double ms = msSince(start);
    if (before < 0 || peak < 0 || prepared != 2) {
        std::fprintf(stderr, "large books: %d of 2 prepared, resident memory %ld KiB before\n", prepared, before);
        return false;
    }
    const double growth = double(peak - before) / 1024;
    std::printf("preparing 2 books of %d MB at once: resident memory +%.0f MiB at its peak over %.0f MiB before, "
                "in %.0f ms (target: within 100 MiB)\n",
                megabytes, growth, double(before) / 1024, ms);
    return true;
}

// One opening of the store at `root` in this process, as at a start: the milliseconds until
// LibraryStore::open delivers the store, printed alone on a line. A fresh process each time,
// because what the first opening of a process costs (memory first touched) is what a start pays.
int openStoreOnce(const QString& root)
{
    try {
        const auto start = Clock::now();
        std::shared_ptr<LibraryStore> store = LibraryStore::open(DirectLibraryAccess(root)).result();
        std::printf("%.3f\n", msSince(start));
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "opening %s: %s\n", qPrintable(root), error.what());
        return 1;
    }
}

// The median time of an opening in a fresh process (openStoreOnce), with the database unchanged
// since its copy; none when a run fails.
std::optional<double> openingInFreshProcessMs(const LibraryAccess& access, int runs)
{
    // The first opening may still take the copy; the ones measured find it in place.
    try {
        LibraryStore::open(access).result().reset();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "opening: %s\n", error.what());
        return std::nullopt;
    }
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--open-once"), QStringLiteral("--root"), access.rootURL()});
        if (!child.waitForFinished(60'000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            std::fprintf(stderr, "opening in a fresh process failed\n");
            return std::nullopt;
        }
        bool ok = false;
        const double ms = QString::fromUtf8(child.readAllStandardOutput()).trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
        times.push_back(ms);
    }
    return bench::median(times);
}

// A start's reads on a store just opened: the stored snapshot, a rescan that finds nothing
// changed, the snapshot after it. Medians of `runs`, of the whole and of each step.
struct StartReads {
    double whole = 0;
    double stored = 0;
    double rescan = 0;
    double after = 0;
    std::size_t books = 0;
};

std::optional<StartReads> startReads(const LibraryAccess& access, int runs)
{
    try {
        std::vector<double> whole, stored, rescan, after;
        std::size_t books = 0;
        for (int i = 0; i < runs; ++i) {
            std::shared_ptr<LibraryStore> store = LibraryStore::open(access).result();
            const auto start = Clock::now();
            const std::size_t storedBooks = store->snapshot().result()->books.size();
            const auto snapshotted = Clock::now();
            store->scan().waitForFinished();
            const auto rescanned = Clock::now();
            const std::size_t afterBooks = store->snapshot().result()->books.size();
            const auto end = Clock::now();
            whole.push_back(bench::milliseconds(end - start));
            stored.push_back(bench::milliseconds(snapshotted - start));
            rescan.push_back(bench::milliseconds(rescanned - snapshotted));
            after.push_back(bench::milliseconds(end - rescanned));
            if (storedBooks != afterBooks || storedBooks == 0) {
                std::fprintf(stderr, "start reads: %zu books before the rescan, %zu after\n", storedBooks, afterBooks);
                return std::nullopt;
            }
            books = afterBooks;
        }
        return StartReads{bench::median(whole), bench::median(stored), bench::median(rescan), bench::median(after),
                          books};
    } catch (const std::exception& error) {
        std::fprintf(stderr, "start reads: %s\n", error.what());
        return std::nullopt;
    }
}

// What a store holds once the snapshot it gave is dropped (rows it keeps, its connections' page
// caches): the resident memory over that of the store just opened, median of `runs`.
std::optional<double> heldAfterSnapshotMiB(const LibraryAccess& access, int runs)
{
    try {
        std::vector<double> held;
        for (int i = 0; i < runs; ++i) {
            std::shared_ptr<LibraryStore> store = LibraryStore::open(access).result();
            malloc_trim(0);
            const long before = bench::residentKiB();
            store->snapshot().result();
            malloc_trim(0);
            const long after = bench::residentKiB();
            if (before < 0 || after < 0)
                return std::nullopt;
            held.push_back(double(after - before) / 1024);
        }
        return bench::median(held);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "memory after a snapshot: %s\n", error.what());
        return std::nullopt;
    }
}

bool measureOpeningAndStartReads(const LibraryAccess& access, int runs)
{
    const std::optional<double> opening = openingInFreshProcessMs(access, runs);
    if (!opening)
        return false;
    std::printf("store opening in a fresh process, database unchanged since its copy (median of %d): %.1f ms\n", runs,
                *opening);
    const std::optional<StartReads> reads = startReads(access, runs);
    if (!reads)
        return false;
    std::printf("start reads, snapshot + rescan (no change) + snapshot of %zu books (median of %d): %.1f ms "
                "(medians: snapshot %.1f ms, rescan %.1f ms, snapshot %.1f ms)\n",
                reads->books, runs, reads->whole, reads->stored, reads->rescan, reads->after);
    const std::optional<double> held = heldAfterSnapshotMiB(access, runs);
    if (!held)
        return false;
    std::printf("resident memory a store holds once its first snapshot is dropped (median of %d): %.1f MiB\n", runs,
                *held);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int bookCount = 10000;
    QString source;
    QString rootArgument;
    bool keep = false;
    bool scanOnly = false;  // no metadata, covers or fingerprints: for profiling the scan
    int rescans = 3;        // no-change rescans; the best one is reported (a busy machine adds noise)
    int largeBookMB = 300;  // the two large books prepared at once; 0 for none
    int startRuns = 7;      // openings and start reads, the median reported
    bool openOnce = false;  // the child of the opening line
    bench::Options options(QStringLiteral(
        "First indexing and rescans of a generated library folder (or a copy of --source) against a plain\n"
        "listing of it, and two large books prepared at once, with the resident memory at its peak."));
    options.number(QStringLiteral("books"), QStringLiteral("books generated"), &bookCount, 1);
    options.text(QStringLiteral("source"), QStringLiteral("DIR"), QStringLiteral("a folder copied in instead"), &source);
    options.text(QStringLiteral("root"), QStringLiteral("DIR"),
                 QStringLiteral("the library root, kept (the program opens it when named Quirefold)"), &rootArgument);
    options.flag(QStringLiteral("keep"), QStringLiteral("keep the library root built, database and covers"), &keep);
    options.flag(QStringLiteral("scan-only"), QStringLiteral("no metadata, covers or fingerprints (for profiling)"),
                 &scanOnly);
    options.number(QStringLiteral("rescans"), QStringLiteral("no-change rescans, the best reported"), &rescans, 1);
    options.number(QStringLiteral("start-runs"), QStringLiteral("openings and start reads, the median reported"),
                   &startRuns, 1);
    options.number(QStringLiteral("large-books"), QStringLiteral("size in MB of the two large books, 0 for none"),
                   &largeBookMB, 0);
    options.flag(QStringLiteral("open-once"),
                 QStringLiteral("only open the store at --root once and print the milliseconds it took"),
                 &openOnce);
    if (const auto status = options.parse(app.arguments()))
        return *status;
    if (openOnce)
        return rootArgument.isEmpty() ? options.fail(QStringLiteral("--open-once needs --root"))
                                      : openStoreOnce(rootArgument);

    // First, while the process holds little: the line compares its memory with what it held before.
    if (largeBookMB > 0 && !measureLargeBookPreparation(largeBookMB))
        return 1;

    QTemporaryDir temporary;
    const QString root = rootArgument.isEmpty() ? temporary.path() + QStringLiteral("/Quirefold") : rootArgument;
    temporary.setAutoRemove(!keep && rootArgument.isEmpty());
    DirectLibraryAccess access(root);
    std::unique_ptr<LibraryStore> store = std::make_unique<LibraryStore>(access);
    const QString library = access.libraryDirectory();

    // Fill the library folder.
    const auto fillStart = Clock::now();
    std::vector<QByteArray> bases;
    for (int v = 0; v < 5; ++v)
        bases.push_back(makePdf(v, 1 + v * 3));
    int made = 0;
    std::uintmax_t existingBytes = 0;
    // A given root that already holds PDFs is indexed as it is.
    const bool useExisting = source.isEmpty() && !rootArgument.isEmpty() && plainListing(library, existingBytes) > 0;
    if (useExisting) {
        std::printf("using the files already in %s\n", qPrintable(library));
    } else if (source.isEmpty()) {
        for (int i = 0; i < bookCount; ++i)
            made += writeBytes(bookPath(library, i),
                               bases[static_cast<std::size_t>(i) % bases.size()] + "%tail " + QByteArray::number(i) + "\n");
    } else {
        const CopyReport copy = copyTree(source, library);
        std::printf("copied from %s: %zu files (%.1f MB), %zu folders, %zu links; %zu entries of other kinds left "
                    "out, %zu failed\n",
                    qPrintable(source), copy.files, double(copy.bytes) / 1e6, copy.folders, copy.links,
                    copy.notCopied, copy.failed);
    }
    if (source.isEmpty())
        std::printf("library: %s, %d PDFs written in %.0f ms\n", qPrintable(root), made, msSince(fillStart));
    else
        std::printf("library: %s, filled in %.0f ms\n", qPrintable(root), msSince(fillStart));

    std::uintmax_t bytes = 0;
    auto start = Clock::now();
    const std::size_t listed = plainListing(library, bytes);
    double floorMs = msSince(start);
    std::printf("floor (plain recursive listing with sizes): %.1f ms for %zu files, %.1f MB\n", floorMs, listed,
                double(bytes) / 1e6);

    // First indexing: scan, then metadata and covers, then fingerprints, on all cores.
    start = Clock::now();
    store->scan().waitForFinished();
    const double scanMs = msSince(start);
    std::vector<Book> books = store->snapshot().result().take().books;

    const Preparation first = scanOnly ? Preparation{} : prepareBooks(*store, access, books);
    const double firstMs = msSince(start);
    std::printf("first indexing on %d cores: %.0f ms, %.0f books/s (scan %.0f ms, metadata and covers %.0f ms for %d "
                "books, fingerprints %.0f ms, %d duplicate pairs)\n",
                QThread::idealThreadCount(), firstMs, double(books.size()) / (firstMs / 1000.0), scanMs,
                first.prepareMs, first.prepared, first.fingerprintMs, first.duplicates);

    double unchangedMs = 0;
    for (int i = 0; i < rescans; ++i) {
        start = Clock::now();
        store->scan().waitForFinished();
        const double ms = msSince(start);
        unchangedMs = i == 0 ? ms : std::min(unchangedMs, ms);
    }
    // The floor again, now that the listing is as warm as for the rescans.
    start = Clock::now();
    plainListing(library, bytes);
    floorMs = std::min(floorMs, msSince(start));
    std::printf("rescan, no change (best of %d): %.1f ms (%.2f x floor of %.1f ms)\n", rescans, unchangedMs,
                unchangedMs / floorMs, floorMs);

    // Each opening takes the folder as its own: the store measured so far goes first.
    store.reset();
    if (!measureOpeningAndStartReads(access, startRuns))
        return 1;
    store = std::make_unique<LibraryStore>(access);

    // 100 added, 100 removed, 100 moved; never in a folder of the user's own files.
    if (useExisting) {
        std::printf("rescan after changes: skipped, the given folder is left unchanged\n");
        store.reset();
        std::printf("kept: %s (database %s)\n", qPrintable(root), qPrintable(access.databaseURL()));
        return 0;
    }
    const int changes = std::min<int>(100, static_cast<int>(books.size()) / 3);
    for (int i = 0; i < changes; ++i)
        writeBytes(library + QStringLiteral("/Added/new-%1.pdf").arg(i), bases[0] + "%added " + QByteArray::number(i) + "\n");
    for (int i = 0; i < changes; ++i)
        QFile::remove(access.fileURL(books[static_cast<std::size_t>(i)].relativePath));
    QDir().mkpath(library + QStringLiteral("/Moved"));
    for (int i = changes; i < 2 * changes; ++i) {
        const Book& book = books[static_cast<std::size_t>(i)];
        QFile::rename(access.fileURL(book.relativePath), library + QStringLiteral("/Moved/") + book.fileName);
    }
    start = Clock::now();
    store->scan().waitForFinished();
    const double changedMs = msSince(start);
    std::printf("rescan after %d added, %d removed, %d moved: %.1f ms (%.2f x floor)\n", changes, changes, changes,
                changedMs, changedMs / floorMs);

    // The books the last rescan added get what the first ones got.
    if (!scanOnly) {
        std::unordered_set<Uuid> known;
        for (const Book& book : books)
            known.insert(book.id);
        std::vector<Book> added;
        for (const Book& book : store->snapshot().result().take().books)
            if (!known.contains(book.id) && book.availability == BookAvailability::available)
                added.push_back(book);
        const Preparation later = prepareBooks(*store, access, added);
        std::printf("added books: metadata and covers %.0f ms for %d of %zu books, fingerprints %.0f ms, %d duplicate "
                    "pairs\n",
                    later.prepareMs, later.prepared, added.size(), later.fingerprintMs, later.duplicates);
    }

    store.reset();
    if (keep || !rootArgument.isEmpty())
        std::printf("kept: %s (database %s)\n", qPrintable(root), qPrintable(access.databaseURL()));
    return 0;
}
