#include "store/LibraryStore.h"

#include "pdf/PdfDocument.h"
#include "store/SafePaths.h"

#include <array>

namespace qf {

std::optional<PreparedPresentation> LibraryStore::readPresentation(const QString& path, CancelFlag* cancel)
{
    return BookMetadataReader::readPresentation(path, cancel);
}

std::optional<QByteArray> LibraryStore::coverPNGData(const PdfDocument& document)
{
    return BookMetadataReader::coverPNGData(document);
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

        const std::optional<QString> cover = SafePaths::tryCoverFile(access(), book.fingerprint);

        // The utility task must not touch the store, which may be gone when it ends.
        std::shared_ptr<ExecutorGate> gate = m_utilityGate.gate();
        runAtUtilityPriority([this, gate, book, promise, cover, path = *path]() {
            // Not started once the store's end has begun; cut short when it begins meanwhile.
            if (promise->isCanceled() || gate->isClosed())
                return finishWithNothing(*promise);
            CancelFlag cancel;
            std::optional<PreparedPresentation> presentation;
            {
                const ExecutorGate::StopRegistration stopping = gate->stopOnClose([&cancel] { cancel.cancel(); });
                presentation = readPresentation(path, &cancel);
            }
            // The cover is written here, in parallel with other preparations, and only put in
            // place once the row is written.
            std::optional<QString> coverTemporary;
            if (presentation && presentation->coverData) {
                if (cover)
                    coverTemporary = BookMetadataReader::writeTemporaryBeside(*cover, *presentation->coverData);
                presentation->coverData.reset();
            }
            // Back on the executor (dropped, and the future cancelled, once the store is gone).
            const bool posted = gate->post([this, book, promise, coverTemporary, presentation = std::move(presentation)]() mutable {
                if (promise->isCanceled() || !presentation) {
                    if (coverTemporary)
                        BookMetadataReader::discardTemporary(*coverTemporary);
                    return finishWithNothing(*promise);
                }
                QFuture<Result> written = onWorker([this, book, coverTemporary, presentation = std::move(presentation)]() -> Result {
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
                settleWhenWritten(written, promise);
            });
            if (!posted && coverTemporary)
                BookMetadataReader::discardTemporary(*coverTemporary);
        });
    });
    return future;
}

}  // namespace qf
