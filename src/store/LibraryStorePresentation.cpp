#include "store/LibraryStore.h"

#include "pdf/PdfDocument.h"
#include "store/SafePaths.h"

#include <QFile>

#include <array>
#include <atomic>
#include <utility>

#include <sys/stat.h>

namespace qf {

std::optional<PreparedPresentation> LibraryStore::readPresentation(const QString& path, CancelFlag* cancel)
{
    return BookMetadataReader::readPresentation(path, BookMetadataReader::kCoverTimeLimit, cancel);
}

std::optional<QByteArray> LibraryStore::coverPNGData(const PdfDocument& document)
{
    return BookMetadataReader::coverPNGData(document);
}

namespace {

// The size and modification time of a file, to tell whether it changed; none when it cannot be read.
std::optional<std::pair<std::int64_t, double>> fileStamp(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return std::pair{static_cast<std::int64_t>(info.st_size),
                     static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9};
}

}  // namespace

void LibraryStore::setCoverTimeLimitForTesting(std::chrono::milliseconds limit)
{
    post([this, limit] { m_coverTimeLimit = limit; });
}

QFuture<std::optional<Book>> LibraryStore::preparePresentation(const Book& book)
{
    using Result = std::optional<Book>;
    auto promise = std::make_shared<QPromise<Result>>();
    promise->start();
    QFuture<Result> future = promise->future();

    post([this, book, promise]() {
        // Password-protected, missing and trashed books are not read again.
        if (book.availability != BookAvailability::available)
            return finishWithNothing(*promise);
        const std::optional<QString> path = SafePaths::tryBookFile(access(), book.relativePath);
        if (!path)
            return finishWithNothing(*promise);

        // A cover that ran out of time waits for its retry alone (or was given up), unless its
        // file has changed since.
        if (const auto retry = m_coverRetries.find(book.fingerprint); retry != m_coverRetries.end()) {
            const auto stamp = fileStamp(*path);
            if (stamp && stamp->first == retry->second.fileSize && stamp->second == retry->second.modifiedAt)
                return finishWithNothing(*promise);
            m_coverRetries.erase(retry);
        }

        const std::optional<QString> cover = SafePaths::tryCoverFile(access(), book.fingerprint);

        // The utility task must not touch the store, which may be gone when it ends.
        std::shared_ptr<ExecutorGate> gate = m_utilityGate.gate();
        runAtUtilityPriority([this, gate, book, promise, cover, path = *path, limit = m_coverTimeLimit]() {
            // Not started once the store's end has begun; cut short when it begins meanwhile.
            if (promise->isCanceled() || gate->isClosed())
                return finishWithNothing(*promise);
            const auto stamp = fileStamp(path);  // before the reading: a change after it is a change
            // The time limit sets `cancel` too; `ending` tells the store's end apart.
            CancelFlag cancel;
            std::atomic<bool> ending{false};
            std::optional<PreparedPresentation> presentation;
            {
                const ExecutorGate::StopRegistration stopping = gate->stopOnClose([&cancel, &ending] {
                    ending = true;
                    cancel.cancel();
                });
                presentation = BookMetadataReader::readPresentation(path, limit, &cancel);
            }
            // A reading cut short at the end is neither written nor taken for a cover that ran
            // out of time.
            if (ending)
                return finishWithNothing(*promise);
            // The cover is written here, in parallel with other preparations, and only put in
            // place once the row is written.
            std::optional<QString> coverTemporary;
            if (presentation && presentation->coverData) {
                if (cover)
                    coverTemporary = BookMetadataReader::writeTemporaryBeside(*cover, *presentation->coverData);
                presentation->coverData.reset();
            }
            // Back on the executor (dropped, and the future cancelled, once the store is gone).
            const bool posted = gate->post([this, book, promise, coverTemporary, stamp,
                                            presentation = std::move(presentation)]() mutable {
                if (promise->isCanceled() || !presentation) {
                    if (coverTemporary)
                        BookMetadataReader::discardTemporary(*coverTemporary);
                    return finishWithNothing(*promise);
                }
                // Drawn once more later, alone (retryTimedOutCovers); the rest is written now.
                if (presentation->coverRanOutOfTime && stamp)
                    m_coverRetries[book.fingerprint] = CoverRetry{book, stamp->first, stamp->second, false};
                settleOnWorker(promise, [this, book, coverTemporary, presentation = std::move(presentation)]() -> Result {
                    // Only the fields learned from the file are written, and only while the row
                    // still describes the file that was read: a row changed meanwhile (renamed,
                    // trashed, given a title override) keeps its newer values.
                    std::optional<Book> stored;
                    try {
                      stored = database().write([&](sqlite::Connection& db) -> Result {
                        const Date now = currentDate();
                        if (presentation->isPasswordProtected) {
                            // A row found locked already is returned as it is: the caller's copy
                            // may predate an earlier preparation, and its cache must still learn.
                            db.run("UPDATE books SET availability = ?, "
                                   "updatedAt = CASE WHEN availability = ? THEN ? ELSE updatedAt END "
                                   "WHERE id = ? AND relativePath = ? AND availability IN (?, ?)",
                                   BookAvailability::passwordRequired, BookAvailability::available, now, book.id,
                                   book.relativePath, BookAvailability::available, BookAvailability::passwordRequired);
                        } else {
                            // An empty title or author is not learned; one of blanks is.
                            auto learned = [](const std::optional<QString>& text) {
                                return text && !text->isEmpty() ? text : std::nullopt;
                            };
                            const std::optional<QString> title = learned(presentation->title);
                            const std::optional<QString> author = learned(presentation->author);
                            db.run("UPDATE books SET pageCount = ?, "
                                   "title = COALESCE(?, title), "
                                   "titleSource = CASE WHEN ? IS NULL THEN titleSource ELSE ? END, "
                                   "author = COALESCE(?, author), "
                                   "authorSource = CASE WHEN ? IS NULL THEN authorSource ELSE ? END, "
                                   "updatedAt = ? "
                                   "WHERE id = ? AND relativePath = ? AND availability = ?",
                                   presentation->pageCount, title, title, Book::MetadataSource::pdf, author, author,
                                   Book::MetadataSource::pdf, now, book.id, book.relativePath,
                                   BookAvailability::available);
                        }
                        if (db.changes() == 0)
                            return std::nullopt;
                        const std::vector<Book> rows =
                            fetchBooks(db, "SELECT * FROM books WHERE id = ?", std::array{sqlite::Value(book.id)});
                        return rows.empty() ? Result() : Result(rows.front());
                      });
                    } catch (...) {
                        if (coverTemporary)
                            BookMetadataReader::discardTemporary(*coverTemporary);
                        throw;
                    }
                    if (coverTemporary) {
                        // A cover that cannot be put in place is no failure of the preparation.
                        const auto cover = stored ? SafePaths::tryCoverFile(access(), stored->fingerprint) : std::nullopt;
                        if (cover && stored->fingerprint == book.fingerprint)
                            BookMetadataReader::replaceWithTemporary(*coverTemporary, *cover);
                        else
                            BookMetadataReader::discardTemporary(*coverTemporary);
                    }
                    return stored;
                });
            });
            if (!posted && coverTemporary)
                BookMetadataReader::discardTemporary(*coverTemporary);
        });
    });
    return future;
}

QFuture<std::vector<Book>> LibraryStore::retryTimedOutCovers()
{
    auto promise = std::make_shared<QPromise<std::vector<Book>>>();
    promise->start();
    QFuture<std::vector<Book>> future = promise->future();

    post([this, promise]() {
        struct Retry {
            Book book;
            QString file;
            QString cover;
            std::optional<QString> temporary;  // the cover drawn, not yet in place
        };
        std::vector<Retry> retries;
        const SafePaths::BooksFolder books(access());
        const SafePaths::CoversFolder covers(access());
        for (auto& [fingerprint, retry] : m_coverRetries) {
            if (retry.triedAlone)
                continue;
            retry.triedAlone = true;  // once: a cover that runs out of time alone is given up
            const std::optional<QString> file = books.tryBookFile(retry.book.relativePath);
            const std::optional<QString> cover = covers.tryCoverFile(fingerprint);
            if (file && cover)
                retries.push_back({retry.book, *file, *cover, std::nullopt});
        }
        if (retries.empty()) {
            promise->addResult(std::vector<Book>());
            promise->finish();
            return;
        }

        // One task draws them one after the other, so each has the cores the preparations leave.
        std::shared_ptr<ExecutorGate> gate = m_utilityGate.gate();
        runAtUtilityPriority([this, gate, promise, retries = std::move(retries), limit = m_coverTimeLimit]() mutable {
            for (Retry& retry : retries) {
                if (promise->isCanceled() || gate->isClosed())
                    break;
                // The drawing is cut short once the store's end begins.
                CancelFlag cancel;
                const ExecutorGate::StopRegistration stopping = gate->stopOnClose([&cancel] { cancel.cancel(); });
                PdfOpenResult opened = PdfDocument::open(retry.file, QString(), &cancel);
                if (opened.status != PdfOpenStatus::ok || !opened.document || cancel.isCancelled())
                    continue;
                const auto png = BookMetadataReader::coverPNGData(*opened.document, limit, nullptr, &cancel);
                if (png && !cancel.isCancelled())
                    retry.temporary = BookMetadataReader::writeTemporaryBeside(retry.cover, *png);
            }
            const auto discardAll = [](const std::vector<Retry>& drawn) {
                for (const Retry& retry : drawn)
                    if (retry.temporary)
                        BookMetadataReader::discardTemporary(*retry.temporary);
            };
            const bool posted = gate->post([this, promise, discardAll, retries]() {
                if (promise->isCanceled()) {
                    discardAll(retries);
                    promise->finish();
                    return;
                }
                // Put in place only while the row still describes the file that was read.
                std::vector<Book> placed;
                for (const Retry& retry : retries) {
                    if (!retry.temporary)
                        continue;
                    std::vector<Book> rows;
                    try {
                        rows = database().read([&](sqlite::Connection& db) {
                            return fetchBooks(db, "SELECT * FROM books WHERE id = ?", std::array{sqlite::Value(retry.book.id)});
                        });
                    } catch (...) {
                        // no row to check against: the cover is not put in place
                    }
                    if (!rows.empty() && rows.front().fingerprint == retry.book.fingerprint
                        && rows.front().relativePath == retry.book.relativePath
                        && BookMetadataReader::replaceWithTemporary(*retry.temporary, retry.cover)) {
                        m_coverRetries.erase(retry.book.fingerprint);
                        placed.push_back(rows.front());
                    } else {
                        BookMetadataReader::discardTemporary(*retry.temporary);
                    }
                }
                promise->addResult(std::move(placed));
                promise->finish();
            });
            // The store's end began: no cover is put in place, and the caller still gets its
            // answer rather than a cancelled future, whose result must not be read.
            if (!posted) {
                discardAll(retries);
                promise->addResult(std::vector<Book>());
                promise->finish();
            }
        });
    });
    return future;
}

}  // namespace qf
