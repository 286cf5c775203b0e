/*
 * Gives a bookmark or annotation an alias, and turns an alias back into a place in a book.
 * Creation runs in one database write: it looks for an alias already stored for the same source
 * and target, and otherwise tries new ones until one is accepted. Resolution is a read that joins
 * the alias row to its bookmark or annotation to find the book. Both treat a null shelfID as the
 * source of all books.
 */
#include "LibraryStore.h"

namespace qf {

namespace {

constexpr int maximumAliasAttempts = 8;

// The stored alias of the target as seen from the source, if any.
std::optional<QString> lookUpAlias(sqlite::Connection& db, const LocalLink::Source& source,
                                   const LocalLink::Target& target)
{
    const char* column = target.kind == LocalLink::Target::Kind::bookmark ? "bookmarkID" : "annotationID";
    std::string sql = "SELECT alias FROM local_links WHERE ";
    // In SQL, shelfID = NULL matches no row, so the all-books source needs IS NULL. That form has
    // no placeholder, which is why the binding below must branch in the same way.
    sql += source.isAllBooks() ? "shelfID IS NULL" : "shelfID = ?";
    sql += " AND ";
    sql += column;
    sql += " = ?";
    sqlite::Statement row = db.prepare(sql);
    if (source.isAllBooks())
        row.bind(target.id);
    else
        row.bind(*source.shelfID(), target.id);
    if (!row.step())
        return std::nullopt;
    return row.optionalText(0);
}

bool foreignKeyFailure(const StoreError& error)
{
    return error.sqliteExtendedCode() == 787;  // SQLITE_CONSTRAINT_FOREIGNKEY
}

}  // namespace

QFuture<LocalLink> LibraryStore::createLocalLinkAlias(const LocalLink::Source& source, const LocalLink::Target& target)
{
    return submit([this, source, target] {
        return database().write([&](sqlite::Connection& db) {
            // Asking again for the same source and target gives the stored alias and inserts
            // nothing.
            if (std::optional<QString> existing = lookUpAlias(db, source, target))
                return LocalLink(LocalLink::Route::alias(*existing));

            const char* column = target.kind == LocalLink::Target::Kind::bookmark ? "bookmarkID" : "annotationID";
            // A column name cannot be bound, so it is spliced in. The other target column is left
            // out and stays null, as the table's CHECK requires.
            const std::string insert =
                std::string("INSERT INTO local_links (alias, shelfID, ") + column + ") VALUES (?, ?, ?)";
            for (int attempt = 0; attempt < maximumAliasAttempts; ++attempt) {
                const QString alias = nextAlias();
                try {
                    // A failed insert ends only its own statement; the transaction stays open.
                    db.run(insert, alias, source.shelfID(), target.id);
                    return LocalLink(LocalLink::Route::alias(alias));
                } catch (const StoreError& error) {
                    if (!error.isConstraintViolation())
                        throw;
                    // A missing shelf or target is no alias collision: retrying cannot help.
                    if (foreignKeyFailure(error))
                        throw;
                    // The failure may mean that this source and target already have a row, not
                    // that the alias is taken. If so, that row's alias is the answer; if not, the
                    // loop tries another.
                    if (std::optional<QString> raced = lookUpAlias(db, source, target))
                        return LocalLink(LocalLink::Route::alias(*raced));
                }
            }
            // Reached after eight rejected aliases, with no stored link found for the pair.
            throw StoreError::quirefold(StoreError::noFreeLocalLinkAlias,
                                        QStringLiteral("A unique local link could not be created."));
        });
    });
}

QFuture<std::optional<LocalLink::Destination>> LibraryStore::resolveLocalLinkAlias(const QString& alias)
{
    return submit([this, alias]() -> std::optional<LocalLink::Destination> {
        if (!LocalLink::isValidAlias(alias))
            return std::nullopt;
        return database().read([&](sqlite::Connection& db) -> std::optional<LocalLink::Destination> {
            const std::optional<Uuid> libraryID = fetchLibraryID(db);
            if (!libraryID)
                return std::nullopt;
            // The CHECK on local_links sets just one of bookmarkID and annotationID, so at most
            // one half yields a row. The result's column names come from the first SELECT.
            sqlite::Statement row = db.prepare(
                "SELECT shelfID, bookmarkID AS targetID, b.bookID, 'bookmark' AS targetKind\n"
                "FROM local_links l JOIN page_bookmarks b ON b.id = l.bookmarkID\n"
                "WHERE l.alias = ?\n"
                "UNION ALL\n"
                "SELECT shelfID, annotationID AS targetID, a.bookID, 'annotation' AS targetKind\n"
                "FROM local_links l JOIN reader_annotations a ON a.id = l.annotationID\n"
                "WHERE l.alias = ?");
            row.bind(alias, alias);
            if (!row.step())
                return std::nullopt;
            const std::optional<Uuid> bookID = row.uuid(row.columnIndex("bookID"));
            const std::optional<Uuid> targetID = row.uuid(row.columnIndex("targetID"));
            if (!bookID || !targetID)
                return std::nullopt;
            const std::optional<LocalLink::Target> target =
                LocalLink::Target::fromKind(row.text(row.columnIndex("targetKind")), *targetID);
            if (!target)
                return std::nullopt;
            const std::optional<Uuid> shelfID = row.uuid(row.columnIndex("shelfID"));
            const LocalLink::Source source =
                shelfID ? LocalLink::Source::shelf(*shelfID) : LocalLink::Source::allBooks();
            return LocalLink::Destination(LibraryID(*libraryID), source, *bookID, *target);
        });
    });
}

}  // namespace qf
