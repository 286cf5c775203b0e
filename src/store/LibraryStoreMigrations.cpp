/*
 * Brings a library database up to the current schema and puts its stored identifiers into upper
 * case. The migration run takes the steps of an ordered list that are not yet recorded and gives
 * each its own transaction, which holds the change, its record and a foreign key check.
 * Enforcement is off around each step, and user_version holds a mark until the last one is done.
 * The upper-case pass is separate and names tables that the steps create, so it needs a fully
 * migrated database.
 */
#include "LibraryStore.h"

#include "LibraryFilesystem.h"

#include "model/ShelfIcon.h"

#include <QSet>
#include <QStringList>

#include <string>

#include <sqlite3.h>

namespace qf {

namespace {

struct Migration {
    const char* identifier;
    // Runs inside the transaction opened by runMigration, so a body must not begin or commit one
    // itself.
    void (*body)(sqlite::Connection& db);
};

// IF NOT EXISTS lets this step run on a database that already has these tables; a table found
// there keeps its own definition.
void initialSchema(sqlite::Connection& db)
{
    db.execute(R"sql(
CREATE TABLE IF NOT EXISTS library_meta (
    key TEXT NOT NULL PRIMARY KEY,
    value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS books (
    id TEXT NOT NULL PRIMARY KEY,
    relativePath TEXT NOT NULL,
    fileName TEXT NOT NULL,
    title TEXT NOT NULL,
    author TEXT,
    titleSource TEXT NOT NULL,
    authorSource TEXT,
    fileSize INTEGER NOT NULL,
    pageCount INTEGER,
    fingerprint TEXT NOT NULL UNIQUE,
    availability TEXT NOT NULL,
    addedAt DOUBLE NOT NULL,
    updatedAt DOUBLE NOT NULL
);
CREATE TABLE IF NOT EXISTS shelves (
    id TEXT NOT NULL PRIMARY KEY,
    name TEXT NOT NULL COLLATE NOCASE UNIQUE,
    sortOrder INTEGER NOT NULL,
    createdAt DOUBLE NOT NULL
);
CREATE TABLE IF NOT EXISTS book_shelves (
    bookID TEXT NOT NULL REFERENCES books(id) ON DELETE CASCADE,
    shelfID TEXT NOT NULL REFERENCES shelves(id) ON DELETE CASCADE,
    sortOrder INTEGER,
    PRIMARY KEY (bookID, shelfID)
);
CREATE TABLE IF NOT EXISTS reading_states (
    bookID TEXT NOT NULL PRIMARY KEY REFERENCES books(id) ON DELETE CASCADE,
    pageIndex INTEGER NOT NULL,
    scrollPosition DOUBLE,
    zoomScale DOUBLE,
    updatedAt DOUBLE NOT NULL
);
)sql");
    // OR IGNORE keeps a libraryID that is already stored, so the random value counts only where
    // there is none.
    db.run("INSERT OR IGNORE INTO library_meta (key, value) VALUES ('libraryID', ?)", Uuid::random());
}

void shelfIcons(sqlite::Connection& db)
{
    // SQLite accepts an added NOT NULL column only with a non-null default, which the existing
    // rows then take.
    db.execute("ALTER TABLE shelves ADD COLUMN iconName TEXT NOT NULL DEFAULT 'folder'");
}

// The rank counts the shelf's memberships with a row id up to the row's own, less one: row ids 4,
// 7 and 9 in one shelf give 0, 1 and 2. Rows that already have an order are counted too, but not
// changed.
void bookCardState(sqlite::Connection& db)
{
    db.execute("ALTER TABLE books ADD COLUMN titleOverride TEXT");
    // Memberships without an order get their 0-based rank by row id within their shelf.
    db.execute(R"sql(UPDATE book_shelves
SET sortOrder = (
    SELECT COUNT(*) - 1 FROM book_shelves AS prior
    WHERE prior.shelfID = book_shelves.shelfID AND prior.rowid <= book_shelves.rowid
)
WHERE sortOrder IS NULL)sql");
}

void readerFeatures(sqlite::Connection& db)
{
    db.execute("ALTER TABLE shelves ADD COLUMN description TEXT NOT NULL DEFAULT ''");
    db.execute("ALTER TABLE reading_states ADD COLUMN displayMode TEXT NOT NULL DEFAULT 'continuousScroll'");
    db.execute(R"sql(
CREATE TABLE page_bookmarks (
    id TEXT NOT NULL PRIMARY KEY,
    bookID TEXT NOT NULL REFERENCES books(id) ON DELETE CASCADE,
    pageIndex INTEGER NOT NULL,
    title TEXT,
    createdAt DOUBLE NOT NULL,
    UNIQUE(bookID, pageIndex)
);
CREATE TABLE reader_annotations (
    id TEXT NOT NULL PRIMARY KEY,
    bookID TEXT NOT NULL REFERENCES books(id) ON DELETE CASCADE,
    pageIndex INTEGER NOT NULL,
    kind TEXT NOT NULL,
    color TEXT NOT NULL,
    rectsJSON TEXT NOT NULL,
    selectedText TEXT,
    note TEXT NOT NULL DEFAULT '',
    createdAt DOUBLE NOT NULL,
    updatedAt DOUBLE NOT NULL
);
CREATE INDEX reader_annotations_book_page ON reader_annotations(bookID, pageIndex);
)sql");
}

void removeReadingTime(sqlite::Connection& db)
{
    db.execute("DROP TABLE IF EXISTS reading_activity");
}

void pictarShelfIcons(sqlite::Connection& db)
{
    // Read the whole list first, so a rewritten name is not visited again.
    QStringList names;
    {
        sqlite::Statement distinct = db.prepare("SELECT DISTINCT iconName FROM shelves");
        while (distinct.step())
            names << distinct.text(0);
    }
    // Each UPDATE reaches all shelves with that stored name, and two names that normalize alike
    // end up as one.
    for (const QString& stored : names) {
        const QString normalized = ShelfIcon::normalizedIconName(stored);
        if (normalized != stored)
            db.run("UPDATE shelves SET iconName = ? WHERE iconName = ?", normalized, stored);
    }
}

void removeStandaloneNotes(sqlite::Connection& db)
{
    // Only rows of this kind go; text in the note column of other annotations stays.
    db.execute("DELETE FROM reader_annotations WHERE kind = 'note'");
}

// A range may be a single page, such as 3 to 3, but cannot start below 0 or end before it starts.
// The primary key refuses an exact repeat of a range; it does not stop two ranges from
// overlapping.
void readingCoverage(sqlite::Connection& db)
{
    db.execute(R"sql(
CREATE TABLE reading_coverage_ranges (
    bookID TEXT NOT NULL REFERENCES books(id) ON DELETE CASCADE,
    lowerPage INTEGER NOT NULL CHECK(lowerPage >= 0),
    upperPage INTEGER NOT NULL CHECK(upperPage >= lowerPage),
    PRIMARY KEY (bookID, lowerPage, upperPage)
);
CREATE INDEX reading_coverage_book ON reading_coverage_ranges(bookID, lowerPage);
)sql");
}

void cloudOnlyAvailability(sqlite::Connection&)
{
    // Only recorded.
}

// The CHECK makes an alias name either a bookmark or an annotation, not both or neither. Within a
// shelf a target has at most one alias, which is deleted along with its shelf or target.
void localLinkAliases(sqlite::Connection& db)
{
    db.execute(R"sql(
CREATE TABLE local_links (
    alias TEXT NOT NULL PRIMARY KEY,
    shelfID TEXT NOT NULL REFERENCES shelves(id) ON DELETE CASCADE,
    bookmarkID TEXT REFERENCES page_bookmarks(id) ON DELETE CASCADE,
    annotationID TEXT REFERENCES reader_annotations(id) ON DELETE CASCADE,
    CHECK ((bookmarkID IS NOT NULL AND annotationID IS NULL) OR (bookmarkID IS NULL AND annotationID IS NOT NULL)),
    UNIQUE(shelfID, bookmarkID),
    UNIQUE(shelfID, annotationID)
)
)sql");
}

// The table is rebuilt so that shelfID can be null: rows are copied, the old table is dropped and
// the new one takes its name. UNIQUE treats nulls as distinct, so the table constraints alone
// would let one bookmark have two rows with a null shelfID; the two partial indexes forbid that.
void allBooksLocalLinkAliases(sqlite::Connection& db)
{
    db.execute(R"sql(
CREATE TABLE local_links_new (
    alias TEXT NOT NULL PRIMARY KEY,
    shelfID TEXT REFERENCES shelves(id) ON DELETE CASCADE,
    bookmarkID TEXT REFERENCES page_bookmarks(id) ON DELETE CASCADE,
    annotationID TEXT REFERENCES reader_annotations(id) ON DELETE CASCADE,
    CHECK ((bookmarkID IS NOT NULL AND annotationID IS NULL) OR (bookmarkID IS NULL AND annotationID IS NOT NULL)),
    UNIQUE(shelfID, bookmarkID),
    UNIQUE(shelfID, annotationID)
);
INSERT INTO local_links_new (alias, shelfID, bookmarkID, annotationID)
SELECT alias, shelfID, bookmarkID, annotationID FROM local_links;
DROP TABLE local_links;
ALTER TABLE local_links_new RENAME TO local_links;
CREATE UNIQUE INDEX local_links_all_books_bookmark ON local_links(bookmarkID) WHERE shelfID IS NULL;
CREATE UNIQUE INDEX local_links_all_books_annotation ON local_links(annotationID) WHERE shelfID IS NULL;
)sql");
}

void bookmarkNotes(sqlite::Connection& db)
{
    db.execute("ALTER TABLE page_bookmarks ADD COLUMN note TEXT NOT NULL DEFAULT ''");
}

void duplicateCandidates(sqlite::Connection& db)
{
    db.execute("ALTER TABLE books ADD COLUMN contentFingerprint TEXT");
    db.execute("CREATE INDEX books_content_fingerprint ON books(contentFingerprint)");
    // A contentFingerprint has at most one row. The book references have no delete action, so with
    // enforcement on, a book named here cannot be deleted while that row remains.
    db.execute(R"sql(
CREATE TABLE duplicate_candidates (
    contentFingerprint TEXT NOT NULL PRIMARY KEY,
    firstBookID TEXT NOT NULL REFERENCES books(id),
    secondBookID TEXT NOT NULL REFERENCES books(id),
    detectedAt DOUBLE NOT NULL
)
)sql");
}

// Identifiers are part of the database format: never change or reuse one.
const std::vector<Migration>& migrations()
{
    // Steps run in this order, and later ones build on earlier ones: 010 rebuilds the table that
    // 009 creates. The whole string identifies a step, so the two that begin with 006 are
    // separate.
    static const std::vector<Migration> list{
        {"001_initial_schema", initialSchema},
        {"002_shelf_icons", shelfIcons},
        {"003_book_card_state", bookCardState},
        {"004_reader_features", readerFeatures},
        {"005_remove_reading_time", removeReadingTime},
        {"006_pictar_shelf_icons", pictarShelfIcons},
        {"006_remove_standalone_notes", removeStandaloneNotes},
        {"007_reading_coverage", readingCoverage},
        {"008_cloud_only_availability", cloudOnlyAvailability},
        {"009_local_link_aliases", localLinkAliases},
        {"010_all_books_local_link_aliases", allBooksLocalLinkAliases},
        {"011_bookmark_notes", bookmarkNotes},
        {"012_duplicate_candidates", duplicateCandidates},
    };
    return list;
}

void runMigration(sqlite::Connection& db, const Migration& migration)
{
    sqlite::Transaction transaction(db, sqlite::Transaction::Kind::immediate);
    migration.body(db);
    // Recorded in the same transaction as the change, so that neither can be committed without the
    // other.
    db.run(std::string("INSERT INTO ") + LibraryStore::migrationsTable + " (identifier) VALUES (?)",
           migration.identifier);
    sqlite::Statement check = db.prepare("PRAGMA foreign_key_check");
    if (check.step()) {
        const QString table = check.text(0);
        const QString parent = check.text(2);
        throw sqlite::makeError(SQLITE_CONSTRAINT_FOREIGNKEY,
                                QStringLiteral("FOREIGN KEY constraint failed: a row of %1 names a missing row of %2 "
                                               "(migration %3)")
                                    .arg(table, parent, QString::fromLatin1(migration.identifier)));
    }
    transaction.commit();
}

}  // namespace

const std::vector<const char*>& LibraryStore::migrationIdentifiers()
{
    // Built once, on first use. The pointers refer to string literals, so they stay valid as long
    // as the program runs.
    static const std::vector<const char*> identifiers = [] {
        std::vector<const char*> list;
        for (const Migration& migration : migrations())
            list.push_back(migration.identifier);
        return list;
    }();
    return identifiers;
}

void LibraryStore::migrate(DatabasePool& pool)
{
    pool.withWriter([](sqlite::Connection& db) {
        db.execute(std::string("CREATE TABLE IF NOT EXISTS ") + migrationsTable
                   + " (identifier TEXT NOT NULL PRIMARY KEY)");
        // A recorded identifier that the list does not contain has no effect.
        QSet<QString> recorded;
        {
            sqlite::Statement statement = db.prepare(std::string("SELECT identifier FROM ") + migrationsTable);
            while (statement.step())
                recorded.insert(statement.text(0));
        }
        // A mark left by a run that stopped after its last migration is cleared below too.
        bool marked = db.queryInt64("PRAGMA user_version").value_or(0) == LibraryFilesystem::migrationsRunningMark;
        for (const Migration& migration : migrations()) {
            if (recorded.contains(QString::fromLatin1(migration.identifier)))
                continue;
            // Marked until every migration has run, so that a crash or failure part-way never
            // lets the next opening replace the copy taken before the upgrade.
            if (!marked) {
                // Written outside the step's transaction, so undoing a failed step leaves the mark
                // in place.
                db.execute("PRAGMA user_version = " + std::to_string(LibraryFilesystem::migrationsRunningMark));
                marked = true;
            }
            // Enforcement can only be switched outside a transaction; it comes back on also
            // when the migration fails.
            db.execute("PRAGMA foreign_keys = OFF");
            try {
                runMigration(db, migration);
            } catch (...) {
                // Enforcement is restored before the error goes on, since the setting belongs to
                // the connection and not to the step. Steps already committed stay recorded, so
                // the next run resumes at the one that failed.
                db.execute("PRAGMA foreign_keys = ON");
                throw;
            }
            db.execute("PRAGMA foreign_keys = ON");
        }
        // Not reached when a step throws, so the mark then stays.
        if (marked)
            db.execute("PRAGMA user_version = 0");
    });
}

void LibraryStore::upperCaseIdentifiers(DatabasePool& pool)
{
    // Every column that holds an identifier. Rows are compared by their stored text, so a
    // lower-case id (accepted when read) would be missed by every write keyed by id.
    static constexpr std::pair<const char*, const char*> columns[] = {
        {"books", "id"},
        {"shelves", "id"},
        {"book_shelves", "bookID"},
        {"book_shelves", "shelfID"},
        {"reading_states", "bookID"},
        {"page_bookmarks", "id"},
        {"page_bookmarks", "bookID"},
        {"reader_annotations", "id"},
        {"reader_annotations", "bookID"},
        {"reading_coverage_ranges", "bookID"},
        {"local_links", "shelfID"},
        {"local_links", "bookmarkID"},
        {"local_links", "annotationID"},
        {"duplicate_candidates", "firstBookID"},
        {"duplicate_candidates", "secondBookID"},
    };
    pool.withWriter([](sqlite::Connection& db) {
        bool needed = false;
        for (const auto& [table, column] : columns) {
            // SQL upper changes ASCII letters, which is enough for hexadecimal ids: 'ab12' differs
            // from 'AB12' and counts, while 'AB12' does not. A null compares as null, so links
            // without a shelf or without one of the targets are passed over.
            const std::string test = std::string("SELECT EXISTS(SELECT 1 FROM ") + table + " WHERE " + column
                                     + " != upper(" + column + "))";
            needed = needed || db.queryInt64(test).value_or(0) != 0;
        }
        if (!needed)
            return;
        // Parents and children change in one transaction; references are not checked on the
        // way. A row whose upper-case form already exists keeps its text (OR IGNORE): it
        // stays as readable as before, and the opening never fails over it.
        db.execute("PRAGMA foreign_keys = OFF");
        try {
            sqlite::Transaction transaction(db, sqlite::Transaction::Kind::immediate);
            for (const auto& [table, column] : columns)
                db.execute(std::string("UPDATE OR IGNORE ") + table + " SET " + column + " = upper(" + column
                           + ") WHERE " + column + " != upper(" + column + ")");
            transaction.commit();
        } catch (...) {
            db.execute("PRAGMA foreign_keys = ON");
            throw;
        }
        db.execute("PRAGMA foreign_keys = ON");
    });
}

}  // namespace qf
