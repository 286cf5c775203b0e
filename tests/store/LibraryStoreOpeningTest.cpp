/*
 * Checks what opening a store does to the library's database: creating the schema, running
 * migrations, taking the copy library.sqlite.before-migration first, stopping part-way and
 * refusing files that cannot be used. The tests bring the database into some state through a raw
 * SQLite connection or plain file writes, open a LibraryStore on it, then inspect the error, the
 * database and the copy. Tests on StoreFixture begin with an open library and drop its connections
 * before they touch the files. Tests on RefusedDatabaseTest begin with an empty folder and build
 * their own database.
 */
#include "StoreTestSupport.h"
#include "support/WaitLimit.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>

#include <QProcess>

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

namespace qf::test {
namespace {

// Collects the names of one type of schema object, leaving out SQLite's own. Indexes that SQLite
// makes for PRIMARY KEY and UNIQUE have no SQL text, so the last condition drops them too.
QSet<QString> names(sqlite::Connection& db, const char* type)
{
    QSet<QString> result;
    sqlite::Statement row =
        db.prepare("SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%' AND sql IS NOT NULL");
    row.bind(type);
    while (row.step())
        result.insert(row.text(0));
    return result;
}

// Reads the identifiers in text order, not in the order they were recorded, so that the list can
// be compared directly with allMigrations().
QStringList recordedMigrations(sqlite::Connection& db)
{
    QStringList result;
    sqlite::Statement row = db.prepare(std::string("SELECT identifier FROM ") + LibraryStore::migrationsTable
                                       + " ORDER BY identifier");
    while (row.step())
        result << row.text(0);
    return result;
}

// Sorts the store's identifiers because list equality depends on order and recordedMigrations()
// returns them sorted by text.
QStringList allMigrations()
{
    QStringList result;
    for (const char* identifier : LibraryStore::migrationIdentifiers())
        result << QString::fromLatin1(identifier);
    result.sort();
    return result;
}

using LibraryStoreOpeningTest = StoreFixture;

TEST_F(LibraryStoreOpeningTest, NewLibraryGetsTheWholeSchema)
{
    // The sets must match exactly, so a migration that adds or drops a table or index has to be
    // reflected here, and a new migration in the count further down.
    EXPECT_EQ(names(raw(), "table"),
              (QSet<QString>{"library_meta", "books", "shelves", "book_shelves", "reading_states", "page_bookmarks",
                             "reader_annotations", "reading_coverage_ranges", "local_links", "duplicate_candidates",
                             LibraryStore::migrationsTable}));
    EXPECT_EQ(names(raw(), "index"),
              (QSet<QString>{"reader_annotations_book_page", "reading_coverage_book", "local_links_all_books_bookmark",
                             "local_links_all_books_annotation", "books_content_fingerprint"}));
    EXPECT_EQ(LibraryStore::migrationIdentifiers().size(), 13u);
    EXPECT_EQ(recordedMigrations(raw()), allMigrations());
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_meta"), 1);
    const auto id = raw().queryText("SELECT value FROM library_meta WHERE key = 'libraryID'");
    ASSERT_TRUE(id);
    EXPECT_TRUE(Uuid::parse(*id));
    // Being equal to its own upper-case form shows that the identity is stored in upper case,
    // which text comparisons in SQL depend on.
    EXPECT_EQ(*id, id->toUpper());
    // WAL mode is recorded in the database file, so a separate connection reports it as well.
    EXPECT_EQ(raw().queryText("PRAGMA journal_mode"), QStringLiteral("wal"));
    // A missing database is not copied.
    EXPECT_FALSE(QFileInfo::exists(access().rootURL() + QStringLiteral("/library.sqlite.before-migration")));
}

TEST_F(LibraryStoreOpeningTest, ReopeningKeepsTheIdentityAndCopiesTheDatabaseFirst)
{
    const auto id = raw().queryText("SELECT value FROM library_meta WHERE key = 'libraryID'");
    // This shelf is committed before the second opening and "After" only behind it, so the names
    // in the copy tell when it was taken.
    await(store().createShelf(QStringLiteral("Before"), QStringLiteral("folder"), QString()));
    openStore();
    EXPECT_EQ(raw().queryText("SELECT value FROM library_meta WHERE key = 'libraryID'"), id);
    EXPECT_EQ(recordedMigrations(raw()), allMigrations());

    // The copy is the database as the second opening found it.
    await(store().createShelf(QStringLiteral("After"), QStringLiteral("folder"), QString()));
    sqlite::Connection copy(access().rootURL() + QStringLiteral("/library.sqlite.before-migration"),
                            sqlite::Connection::OpenMode::readOnly);
    // group_concat joins all names into one string, so this equality also proves that "After" is
    // absent.
    EXPECT_EQ(copy.queryText("SELECT group_concat(name) FROM shelves"), QStringLiteral("Before"));
}

// A database that has not changed since its copy was taken keeps that copy (it is neither
// checked nor copied again); any change, however its file's time reads, is copied.
TEST_F(LibraryStoreOpeningTest, AnUnchangedDatabaseKeepsItsCopyAndEveryChangeIsCopied)
{
    const QString backup = access().rootURL() + QStringLiteral("/library.sqlite.before-migration");
    // Identifies a file by inode and modification time in nanoseconds. A copy moved into place
    // changes the inode and one rewritten in place changes the time, so an equal pair means that
    // the copy was left alone.
    const auto fileID = [](const QString& path) {
        struct stat info {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        return std::pair(info.st_ino, info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec);
    };
    // Opens the copy afresh on each call, so it reads whichever file is there now. The inner ORDER
    // BY gives a predictable string such as "A,B"; a copy without shelves gives an empty one.
    const auto copiedShelves = [&] {
        sqlite::Connection copy(backup, sqlite::Connection::OpenMode::readOnly);
        return copy.queryText("SELECT group_concat(name) FROM (SELECT name FROM shelves ORDER BY name)")
            .value_or(QString());
    };
    // Drops the raw connection along with the store, so that neither is open while the new store
    // examines the database. The raw connection is not opened again here.
    const auto reopen = [&] {
        m_raw.reset();
        m_store.reset();
        m_store = std::make_unique<LibraryStore>(access());
    };
    await(store().createShelf(QStringLiteral("A"), QStringLiteral("folder"), QString()));
    reopen();
    ASSERT_EQ(copiedShelves(), QStringLiteral("A"));

    // Unchanged: opened again, and again while the store that opened it last is still open.
    const auto taken = fileID(backup);
    reopen();
    EXPECT_EQ(fileID(backup), taken);
    { LibraryStore second(access()); }
    EXPECT_EQ(fileID(backup), taken);
    EXPECT_EQ(copiedShelves(), QStringLiteral("A"));

    // A change whose file then reads as older than the copy, as a restore that keeps times makes it.
    await(store().createShelf(QStringLiteral("B"), QStringLiteral("folder"), QString()));
    m_store.reset();
    // The first entry leaves the access time alone, the second sets the modification time to 60
    // seconds before the copy's; fileID() gives nanoseconds, hence the division. The store is
    // closed beforehand because closing may write to the file and give it a new time.
    const timespec older[2] = {{0, UTIME_OMIT}, {fileID(backup).second / 1'000'000'000 - 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(access().databaseURL()).constData(), older, 0), 0);
    reopen();
    EXPECT_EQ(copiedShelves(), QStringLiteral("A,B"));

    // A change still in the write-ahead log of a connection that stays open.
    m_store.reset();
    sqlite::Connection writer(access().databaseURL(), sqlite::Connection::OpenMode::readWrite);
    // With automatic checkpoints off and this connection kept open during reopen(), the new row
    // sits in the -wal file and not in the main one. A comparison of the main file alone would
    // miss the change.
    writer.execute("PRAGMA wal_autocheckpoint = 0");
    writer.run("INSERT INTO shelves (id, name, sortOrder, createdAt) VALUES (?, 'C', 3, 1)", Uuid::random());
    // Confirms the setup: with an empty log the case would prove nothing.
    ASSERT_GT(QFileInfo(access().databaseURL() + QStringLiteral("-wal")).size(), 0);
    reopen();
    EXPECT_EQ(copiedShelves(), QStringLiteral("A,B,C"));
}

// How a connection waits on another's lock: SqliteConnectionTest in LibraryStoreExecutorTest.cpp.
TEST_F(LibraryStoreOpeningTest, SetsUpEveryConnectionTheSameWay)
{
    // SQLite keeps this setting per connection and not in the file, so references and cascades are
    // enforced only where a connection turns it on.
    EXPECT_EQ(raw().queryInt64("PRAGMA foreign_keys"), 1);
}

TEST_F(LibraryStoreOpeningTest, OpeningFailsWhenTheCopyCannotBeWritten)
{
    m_raw.reset();
    m_store.reset();
    const QString backup = access().rootURL() + QStringLiteral("/library.sqlite.before-migration");
    QFile::remove(backup);
    // A directory with something in it can neither be removed like a file nor be replaced by
    // renaming a file onto it. The old copy is removed first because mkpath cannot create a
    // directory where a file stands.
    QDir().mkpath(backup + QStringLiteral("/blocker"));
    const auto error = storeErrorOf([&] { LibraryStore store(access()); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), StoreError::Domain::file);
    EXPECT_TRUE(error->message().contains(QStringLiteral("library.sqlite.before-migration")));
}

TEST_F(LibraryStoreOpeningTest, OpenOnABackgroundThreadDeliversTheStoreOrTheError)
{
    m_raw.reset();
    m_store.reset();
    std::shared_ptr<LibraryStore> opened = await(LibraryStore::open(access()));
    ASSERT_TRUE(opened);
    EXPECT_TRUE(await(opened->snapshot()).books.empty());
    // The store is let go before its database file is overwritten below.
    opened.reset();

    QFile garbage(access().databaseURL());
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // These 8192 bytes do not start with SQLite's header, so the file is refused; an empty file
    // would count as a new library instead.
    garbage.write(QByteArray(8192, 'x'));
    garbage.close();
    const auto error = storeErrorOf([&] { await(LibraryStore::open(access())); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->sqlitePrimaryCode(), SQLITE_NOTADB);
}

// The application's end during an opening: it stops while it copies the database, removes
// the copy it was writing, and its thread ends; the next opening copies and opens as usual.
TEST_F(LibraryStoreOpeningTest, AStoppedOpeningRemovesItsCopyAndItsThreadEnds)
{
    // Large enough that its copy takes a while.
    raw().execute("CREATE TABLE filler (bytes BLOB)");
    // The query makes 96 rows of 1048576 zero bytes each, so there are 96 MiB to copy.
    raw().execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 96) "
                  "INSERT INTO filler SELECT zeroblob(1048576) FROM n");
    m_raw.reset();
    m_store.reset();
    const QString partial = access().rootURL() + QStringLiteral("/library.sqlite.before-migration.partial");

    QFuture<std::shared_ptr<LibraryStore>> opening = LibraryStore::open(access());
    QElapsedTimer waited;
    waited.start();
    // The partial file is the sign that copying has begun. The loop also ends when the opening
    // finishes or the limit passes, and the two assertions after it tell these outcomes apart.
    while (!QFileInfo::exists(partial) && !opening.isFinished() && waited.elapsed() < waitLimitMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(opening.isFinished()) << "the opening ended before its copy was seen";
    ASSERT_TRUE(QFileInfo::exists(partial));
    // The stop is requested before the wait; waiting alone would let the copy run to its end. Once
    // the wait returns, the future must already be finished.
    LibraryStore::stopOpenings();
    LibraryStore::waitForOpenings();
    ASSERT_TRUE(opening.isFinished());
    const auto error = storeErrorOf([&] { opening.result(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), StoreError::Domain::quirefold);
    EXPECT_EQ(error->code(), StoreError::openingStopped);
    // SQLite may put a journal, a log or a shared-memory file beside the database it writes, so
    // these names are checked along with the partial file itself.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        EXPECT_FALSE(QFileInfo::exists(partial + QLatin1StringView(suffix))) << suffix;

    std::shared_ptr<LibraryStore> opened = await(LibraryStore::open(access()));
    ASSERT_TRUE(opened);
    EXPECT_FALSE(QFileInfo::exists(partial));
    // A copy cut short would be smaller than the database, which still contains the filler.
    EXPECT_EQ(QFileInfo(access().rootURL() + QStringLiteral("/library.sqlite.before-migration")).size(),
              QFileInfo(access().databaseURL()).size());
}

// Counts the statements that one thread runs on every connection it opens, and asks for a stop
// at the end of the chosen one (0: never). While it lives, connections opened anywhere get it.
class StopAfterStatement {
public:
    // Registers attach() with SQLite, which then calls it for each connection opened in this
    // process. current() is set first so that the callbacks find the counter. There is one slot,
    // so only one counter may live at a time.
    StopAfterStatement(std::stop_source source, int stopAt) : m_source(std::move(source)), m_stopAt(stopAt)
    {
        current() = this;
        // SQLite declares this parameter as a function without arguments but calls it as an
        // extension's entry point with three, hence the cast.
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&StopAfterStatement::attach));
    }
    // Stops new connections from getting the callback, then clears the slot. A connection opened
    // earlier keeps its callback, which is why ended() has to accept an empty slot.
    ~StopAfterStatement()
    {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&StopAfterStatement::attach));
        current() = nullptr;
    }
    StopAfterStatement(const StopAfterStatement&) = delete;
    StopAfterStatement& operator=(const StopAfterStatement&) = delete;

    int statements() const { return m_statements; }

private:
    // Holds the living counter for the static callbacks, which are given no pointer to it:
    // attach() passes a null context.
    static StopAfterStatement*& current()
    {
        static StopAfterStatement* counter = nullptr;
        return counter;
    }
    // The profile event fires when a statement finishes, which gives "after statement n" its
    // meaning. Any result but SQLITE_OK would make the opening of the connection fail.
    static int attach(sqlite3* db, char**, const sqlite3_api_routines*)
    {
        sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, &StopAfterStatement::ended, nullptr);
        return SQLITE_OK;
    }
    // Statements of other threads are ignored, which keeps the count repeatable and lets
    // m_statements do without a lock, as only the counter's own thread changes it.
    static int ended(unsigned, void*, void*, void*)
    {
        StopAfterStatement* counter = current();
        if (!counter || std::this_thread::get_id() != counter->m_thread)
            return 0;
        // The count is raised before the comparison, so it is at least 1 here and a stopAt of 0
        // never matches. With stopAt 3, the end of the third statement requests the stop, while
        // the fourth finds 4 and does nothing.
        if (++counter->m_statements == counter->m_stopAt)
            counter->m_source.request_stop();
        return 0;
    }

    std::stop_source m_source;
    int m_stopAt;
    int m_statements = 0;
    // The thread that creates the counter. The test below constructs its store directly instead of
    // calling LibraryStore::open(), so the opening runs on that same thread.
    std::thread::id m_thread = std::this_thread::get_id();
};

// A quit may ask an opening to stop at any moment of it, also between two statements or after
// the last one, when no statement is left to interrupt: the opening then ends with the stopped
// error rather than handing out a store that no longer waits for other programs' locks.
TEST_F(LibraryStoreOpeningTest, AStopAtAnyStatementOfTheOpeningEndsItStopped)
{
    m_raw.reset();
    m_store.reset();
    const QString backup = access().rootURL() + QStringLiteral("/library.sqlite.before-migration");
    // Every opening takes its copy again, so each one runs the same statements.
    const auto open = [&](std::stop_source source, int stopAt) {
        QFile::remove(backup);
        // Declared outside the try block so that the count can still be read after the constructor
        // has thrown.
        StopAfterStatement counter(source, stopAt);
        try {
            LibraryStore store(access(), source.get_token());
        } catch (const StoreError& error) {
            return std::pair(counter.statements(), std::optional<StoreError>(error));
        }
        return std::pair(counter.statements(), std::optional<StoreError>());
    };
    // The first run is never stopped and only measures how many statements an opening takes. If it
    // counts 20, the loop below repeats the opening with a stop after statement 1, 2 and so on up
    // to 20.
    const auto [statements, unstopped] = open(std::stop_source(), 0);
    ASSERT_FALSE(unstopped) << unstopped->message().toStdString();
    ASSERT_GT(statements, 3);

    // Gathers the positions where the stop had no effect, so that one failure reports them all
    // together.
    QStringList opened;
    for (int stopAt = 1; stopAt <= statements; ++stopAt) {
        std::stop_source source;
        const auto [ran, error] = open(source, stopAt);
        // Guards against an empty proof: had this run ended before statement stopAt, no stop would
        // have been requested and its result would say nothing.
        ASSERT_TRUE(source.stop_requested()) << "the opening ran " << ran << " statements, fewer than " << stopAt;
        if (!error || error->domain() != StoreError::Domain::quirefold || error->code() != StoreError::openingStopped)
            opened << QString::number(stopAt);
    }
    EXPECT_TRUE(opened.isEmpty()) << "of " << statements << " statements, stops after these did not stop the opening: "
                                  << opened.join(u' ').toStdString();
    // The library is as it was.
    LibraryStore store(access());
    EXPECT_TRUE(await(store.snapshot()).books.empty());
}

// A library folder whose copies, dropped on any thread but the test's, are held there until the
// test lets them go (or the wait limit passes).
class AccessHeldWhenDropped final : public LibraryAccess {
public:
    // State shared by the test and every clone of the access object. The flags are read and
    // written under the mutex; testThread is constant and needs no lock. It is taken from the
    // thread that creates the Hold, which must therefore be the test's.
    struct Hold {
        std::mutex mutex;
        std::condition_variable changed;
        const std::thread::id testThread = std::this_thread::get_id();
        // Set by a destructor when it starts to wait, which tells the test that another thread has
        // reached that point.
        bool dropping = false;
        bool letGo = false;
        // Set when a destructor's wait ended by the limit and not by release(), which means that
        // the test itself was held up for that long.
        bool outOfTime = false;

        // Wakes every waiting destructor, as several copies may be held at once. The flag stays
        // set, so copies dropped later pass straight through.
        void release()
        {
            std::lock_guard lock(mutex);
            letGo = true;
            changed.notify_all();
        }
    };

    AccessHeldWhenDropped(const DirectLibraryAccess& folder, std::shared_ptr<Hold> hold)
        : m_folder(folder), m_hold(std::move(hold))
    {
    }
    // Holds up whichever other thread destroys a copy. The test's own thread must not wait here,
    // since it is the one that calls release(). The wait gives up the mutex meanwhile, so the test
    // can read the flags and let the thread go.
    ~AccessHeldWhenDropped() override
    {
        if (std::this_thread::get_id() == m_hold->testThread)
            return;
        std::unique_lock lock(m_hold->mutex);
        m_hold->dropping = true;
        m_hold->changed.notify_all();
        // The result is false only if letGo is still unset when the limit passes, so a release at
        // the last moment does not count as running out of time.
        if (!m_hold->changed.wait_for(lock, std::chrono::milliseconds(waitLimitMs), [&] { return m_hold->letGo; }))
            m_hold->outOfTime = true;
    }

    QString rootURL() const override { return m_folder.rootURL(); }
    QString libraryDirectory() const override { return m_folder.libraryDirectory(); }
    QString databaseURL() const override { return m_folder.databaseURL(); }
    QString coversDirectory() const override { return m_folder.coversDirectory(); }
    QString fileURL(const QString& relativePath) const override { return m_folder.fileURL(relativePath); }
    // A clone shares the same Hold, so a copy kept by a store is held in its destructor just like
    // the object first passed in.
    std::unique_ptr<LibraryAccess> clone() const override
    {
        return std::make_unique<AccessHeldWhenDropped>(m_folder, m_hold);
    }

private:
    DirectLibraryAccess m_folder;
    std::shared_ptr<Hold> m_hold;
};

// An opening's thread holds the opened store until it ends (when nobody took the store, its last
// reference): what it holds goes before the thread counts as ended, so a later opening, which
// joins the threads that have ended, never waits for that store's close.
TEST_F(LibraryStoreOpeningTest, AnOpeningsThreadCountsAsEndedOnlyOnceItHoldsNothing)
{
    m_raw.reset();
    m_store.reset();
    auto hold = std::make_shared<AccessHeldWhenDropped::Hold>();
    // Nobody takes the store: the opening's thread drops the last reference to it.
    LibraryStore::open(AccessHeldWhenDropped(access(), hold));
    {
        // Goes on only once the first opening's thread is inside the destructor, so the second
        // opening is certain to start while that thread still holds something.
        std::unique_lock lock(hold->mutex);
        ASSERT_TRUE(hold->changed.wait_for(lock, std::chrono::milliseconds(waitLimitMs), [&] { return hold->dropping; }))
            << "the opening's thread dropped nothing";
    }

    // The second library has a folder of its own, so the two openings do not meet on a database
    // lock that could also cause a wait.
    QTemporaryDir otherDir;
    ASSERT_TRUE(otherDir.isValid());
    const DirectLibraryAccess other(otherDir.path() + QStringLiteral("/Quirefold"));
    // If this call joined the held thread, it would return only after that thread's wait had run
    // out, and outOfTime would then be set.
    QFuture<std::shared_ptr<LibraryStore>> second = LibraryStore::open(other);
    bool waited = false;
    {
        // The flag is copied before release(), and judged only after it, so the first thread is
        // let go whatever the outcome.
        std::lock_guard lock(hold->mutex);
        waited = hold->outOfTime;
    }
    hold->release();
    EXPECT_FALSE(waited) << "the next opening waited for what the ended thread still held";
    EXPECT_TRUE(await(second));
    // Gives up the future's reference to the store, then waits for the opening threads to end, so
    // that none is still at work when the temporary folder is removed.
    second = {};
    LibraryStore::waitForOpenings();
}

// Databases that must not open, and stay byte for byte as they were.
class RefusedDatabaseTest : public ::testing::Test {
protected:
    // Creates the folder but no database; each test puts its own file there.
    void SetUp() override
    {
        access = std::make_unique<DirectLibraryAccess>(dir.path() + QStringLiteral("/Quirefold"));
        QDir().mkpath(access->rootURL());
    }

    // Opens a store on the present file and expects this error, unchanged database bytes and no
    // partial copy. A failed ASSERT here ends only this helper, and the calling test goes on.
    void expectRefused(int expectedDomainCode, StoreError::Domain domain, const char* messagePart)
    {
        // Leaves the main file as the whole database. Callers must have closed their connections
        // or folded the log back before this, or changes still in the log would be lost.
        for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(access->databaseURL() + suffix);
        const QByteArray before = fileBytes(access->databaseURL());
        const auto error = storeErrorOf([&] { LibraryStore store(*access); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), domain);
        EXPECT_EQ(error->code(), expectedDomainCode);
        EXPECT_TRUE(error->message().contains(QString::fromUtf8(messagePart))) << error->message().toStdString();
        EXPECT_EQ(fileBytes(access->databaseURL()), before);
        // No half-written copy is left behind.
        const QStringList leftovers =
            QDir(access->rootURL()).entryList(QStringList{QStringLiteral("*.partial*")}, QDir::Files | QDir::Hidden);
        EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(u' ').toStdString();
    }

    // Replaces the whole file. It is closed when the helper returns, so the bytes are written out
    // before a store opens it.
    void writeDatabase(const QByteArray& bytes)
    {
        QFile file(access->databaseURL());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // Creates a fully migrated library, leaves it on disk and returns its bytes. Some callers want
    // only the file and ignore the result.
    QByteArray currentLibraryBytes()
    {
        {
            LibraryStore store(*access);
        }
        sqlite::Connection db(access->databaseURL(), sqlite::Connection::OpenMode::readWrite);
        // Folds the log into the main file and leaves WAL mode, so that the bytes read next hold
        // the complete database without any side file.
        db.execute("PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode = DELETE");
        return fileBytes(access->databaseURL());
    }

    QTemporaryDir dir;
    std::unique_ptr<DirectLibraryAccess> access;
};

TEST_F(RefusedDatabaseTest, NotADatabase)
{
    // The line has 44 bytes, so the file gets 8800: enough to hold a database header, and refused
    // because of what it contains.
    writeDatabase(QByteArray("This is a text file and no database at all.\n").repeated(200));
    expectRefused(SQLITE_NOTADB, StoreError::Domain::sqlite, "is damaged or is not a database");
}

TEST_F(RefusedDatabaseTest, DamagedDatabase)
{
    QByteArray bytes = currentLibraryBytes();
    // SQLite stores the page size at offset 16 as two bytes, high byte first: 0x10 0x00 gives 16 *
    // 256 + 0 = 4096. The casts keep a byte above 0x7F from turning negative where char is signed.
    const int pageSize = (static_cast<unsigned char>(bytes[16]) << 8) | static_cast<unsigned char>(bytes[17]);
    // Makes sure that there are pages behind the schema page to damage.
    ASSERT_GT(bytes.size(), 3 * pageSize);
    // Scribble over the b-tree pages after the schema page.
    for (qsizetype i = pageSize; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(0xA5);
    writeDatabase(bytes);
    // The header is intact this time, so the code is SQLITE_CORRUPT and not SQLITE_NOTADB, though
    // the message is the same.
    expectRefused(SQLITE_CORRUPT, StoreError::Domain::sqlite, "is damaged or is not a database");
}

// A database damaged inside its pages (its schema still reads) never replaces the copy taken
// at an earlier opening, which the refusal tells the user to restore from.
TEST_F(RefusedDatabaseTest, DamagedDatabaseNeverReplacesTheCopy)
{
    // The opening inside this helper takes no copy because no database exists yet, so a second
    // opening is needed to get one.
    QByteArray bytes = currentLibraryBytes();
    { LibraryStore store(*access); }  // a good copy, taken at this opening
    const QString backup = access->rootURL() + QStringLiteral("/library.sqlite.before-migration");
    const QByteArray goodCopy = fileBytes(backup);
    ASSERT_FALSE(goodCopy.isEmpty());

    const int pageSize = (static_cast<unsigned char>(bytes[16]) << 8) | static_cast<unsigned char>(bytes[17]);
    // The books table's page: the schema page reads as before.
    const std::optional<std::int64_t> rootPage =
        sqlite::Connection(access->databaseURL(), sqlite::Connection::OpenMode::readOnly)
            .queryInt64("SELECT rootpage FROM sqlite_master WHERE name = 'books'");
    // Page 1 holds the schema, so a root page above 1 leaves the schema readable.
    ASSERT_TRUE(rootPage && *rootPage > 1);
    // SQLite numbers pages from 1, so this is the page's index from 0. With pages of 4096 bytes,
    // root page 3 has index 2 and covers bytes 8192 to 12287.
    const qsizetype page = *rootPage - 1;
    ASSERT_GE(bytes.size(), (page + 1) * pageSize);
    for (qsizetype i = page * pageSize; i < (page + 1) * pageSize; ++i)
        bytes[i] = static_cast<char>(0x5A);
    writeDatabase(bytes);
    expectRefused(SQLITE_CORRUPT, StoreError::Domain::sqlite,
                  "Restore it from “library.sqlite.before-migration” or a backup.");
    // The earlier copy must survive byte for byte, not just still exist.
    EXPECT_EQ(fileBytes(backup), goodCopy);
}

// An index that disagrees with its table: every page reads, so a quick check passes, yet a
// lookup through the index misses rows. Such a database never replaces the good copy either.
TEST_F(RefusedDatabaseTest, AnIndexThatDisagreesWithItsTableNeverReplacesTheCopy)
{
    // Called for the library it leaves on disk; the bytes are not needed.
    currentLibraryBytes();
    {
        sqlite::Connection db(access->databaseURL(), sqlite::Connection::OpenMode::readWrite);
        // The row is needed because an empty index agrees with any definition. Its title 'A'
        // differs from its contentFingerprint 'sha256:a', so the entry is wrong once the index
        // claims to cover title.
        db.run("INSERT INTO books (id, relativePath, fileName, title, titleSource, fileSize, fingerprint, "
               "availability, addedAt, updatedAt, contentFingerprint) VALUES (?, 'a.pdf', 'a.pdf', 'A', 'filename', "
               "1, 'file:a', 'available', 1, 1, 'sha256:a')",
               Uuid::random());
    }
    { LibraryStore store(*access); }  // a good copy, taken at this opening
    const QString backup = access->rootURL() + QStringLiteral("/library.sqlite.before-migration");
    const QByteArray goodCopy = fileBytes(backup);
    ASSERT_FALSE(goodCopy.isEmpty());

    {
        sqlite::Connection db(access->databaseURL(), sqlite::Connection::OpenMode::readWrite);
        // Folds everything into the main file, so that expectRefused() loses nothing when it
        // deletes the log.
        db.execute("PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode = DELETE");
        // The index's entries stay those of contentFingerprint; its definition now names title.
        db.execute("PRAGMA writable_schema = ON");
        // Changing the stored text leaves the index's pages as they are. Dropping and creating the
        // index would rebuild its entries and remove the very mismatch this test needs.
        db.run("UPDATE sqlite_master SET sql = 'CREATE INDEX books_content_fingerprint ON books(title)' "
               "WHERE name = 'books_content_fingerprint'");
        db.execute("PRAGMA writable_schema = OFF");
    }
    {
        sqlite::Connection db(access->databaseURL(), sqlite::Connection::OpenMode::readOnly);
        // A new connection reads the changed definition. quick_check does not compare index
        // entries with table rows, so "ok" here shows that the refusal below has to come from a
        // more thorough check.
        ASSERT_EQ(db.queryText("PRAGMA quick_check"), QStringLiteral("ok"));  // what the old check saw
    }
    expectRefused(SQLITE_CORRUPT, StoreError::Domain::sqlite,
                  "Restore it from “library.sqlite.before-migration” or a backup.");
    EXPECT_EQ(fileBytes(backup), goodCopy);
}

TEST_F(RefusedDatabaseTest, DatabaseOfANewerVersion)
{
    currentLibraryBytes();
    {
        sqlite::Connection db(access->databaseURL(), sqlite::Connection::OpenMode::readWrite);
        // One recorded identifier that the store does not know is enough to mark the database as
        // newer; its tables stay those of the current version.
        db.run(std::string("INSERT INTO ") + LibraryStore::migrationsTable + " (identifier) VALUES (?)",
               "013_from_the_future");
    }
    const QString backup = access->rootURL() + QStringLiteral("/library.sqlite.before-migration");
    // Makes sure that a copy found afterwards could come only from the refused opening.
    QFile::remove(backup);
    expectRefused(StoreError::newerDatabaseVersion, StoreError::Domain::quirefold, "newer version of Quirefold");
    // Refused before anything is written to the folder: not even the pre-migration copy, nor
    // the database's own -wal and -shm files.
    EXPECT_FALSE(QFile::exists(backup));
    // expectRefused() deleted both files before it opened the store, so one found here would have
    // been left by that opening.
    EXPECT_FALSE(QFile::exists(access->databaseURL() + QStringLiteral("-wal")));
    EXPECT_FALSE(QFile::exists(access->databaseURL() + QStringLiteral("-shm")));
}

TEST_F(RefusedDatabaseTest, EmptyFileIsANewLibrary)
{
    // SQLite takes a file of zero bytes for an empty database, so the store fills it like a
    // missing one and has nothing worth copying.
    writeDatabase(QByteArray());
    LibraryStore store(*access);
    EXPECT_TRUE(await(store.snapshot()).books.empty());
    EXPECT_FALSE(QFileInfo::exists(access->rootURL() + QStringLiteral("/library.sqlite.before-migration")));
}

// A database left by an early version: migrations 001 and 002 recorded, memberships
// without order and shelf icons under old names.
TEST_F(RefusedDatabaseTest, OlderDatabaseIsCopiedThenMigrated)
{
    const Uuid shelfA = Uuid::random(), shelfB = Uuid::random(), shelfC = Uuid::random(), shelfD = Uuid::random();
    const Uuid bookA = Uuid::random(), bookB = Uuid::random(), bookC = Uuid::random();
    {
        sqlite::Connection db(access->databaseURL(), sqlite::Connection::OpenMode::readWriteCreate);
        // Written out by hand, not made by the store, so that the starting point stays fixed when
        // migrations change. The order of a membership may be NULL here, and reading_activity is a
        // table that a later migration drops.
        db.execute(R"sql(
CREATE TABLE library_meta (key TEXT NOT NULL PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE books (id TEXT NOT NULL PRIMARY KEY, relativePath TEXT NOT NULL, fileName TEXT NOT NULL,
    title TEXT NOT NULL, author TEXT, titleSource TEXT NOT NULL, authorSource TEXT, fileSize INTEGER NOT NULL,
    pageCount INTEGER, fingerprint TEXT NOT NULL UNIQUE, availability TEXT NOT NULL, addedAt DOUBLE NOT NULL,
    updatedAt DOUBLE NOT NULL);
CREATE TABLE shelves (id TEXT NOT NULL PRIMARY KEY, name TEXT NOT NULL COLLATE NOCASE UNIQUE,
    sortOrder INTEGER NOT NULL, createdAt DOUBLE NOT NULL, iconName TEXT NOT NULL DEFAULT 'folder');
CREATE TABLE book_shelves (bookID TEXT NOT NULL REFERENCES books(id) ON DELETE CASCADE,
    shelfID TEXT NOT NULL REFERENCES shelves(id) ON DELETE CASCADE, sortOrder INTEGER, PRIMARY KEY (bookID, shelfID));
CREATE TABLE reading_states (bookID TEXT NOT NULL PRIMARY KEY REFERENCES books(id) ON DELETE CASCADE,
    pageIndex INTEGER NOT NULL, scrollPosition DOUBLE, zoomScale DOUBLE, updatedAt DOUBLE NOT NULL);
CREATE TABLE reading_activity (bookID TEXT, seconds DOUBLE);
)sql");
        // With two identifiers recorded, the opening must skip those migrations and run only the
        // ones after them.
        db.execute(std::string("CREATE TABLE ") + LibraryStore::migrationsTable
                   + " (identifier TEXT NOT NULL PRIMARY KEY);"
                     "INSERT INTO "
                   + LibraryStore::migrationsTable + " VALUES ('001_initial_schema'), ('002_shelf_icons');");
        db.run("INSERT INTO library_meta VALUES ('libraryID', '6E3F0B0C-1B1A-4F61-9F7A-2A4C0C4B9D11')");
        for (const Uuid& book : {bookA, bookB, bookC})
            db.run("INSERT INTO books (id, relativePath, fileName, title, titleSource, fileSize, fingerprint, "
                   "availability, addedAt, updatedAt) VALUES (?, 'a.pdf', 'a.pdf', 't', 'filename', 1, ?, "
                   "'available', 1, 1)",
                   book, book.toString());
        // The shelves cover three cases for icons: an old name that has a replacement, a name
        // nobody knows and a name that is still valid.
        db.run("INSERT INTO shelves VALUES (?, 'Legacy', 0, 1, 'books.vertical')", shelfA);
        db.run("INSERT INTO shelves VALUES (?, 'Unknown', 1, 1, 'no-such-icon')", shelfB);
        db.run("INSERT INTO shelves VALUES (?, 'Star', 2, 1, 'star')", shelfC);
        db.run("INSERT INTO shelves VALUES (?, 'Other', 3, 1, 'folder')", shelfD);
        // Shelf A mixes memberships with and without an order, while shelf D has none with an
        // order.
        db.run("INSERT INTO book_shelves VALUES (?, ?, NULL)", bookA, shelfA);
        db.run("INSERT INTO book_shelves VALUES (?, ?, 7)", bookB, shelfA);
        db.run("INSERT INTO book_shelves VALUES (?, ?, NULL)", bookC, shelfA);
        db.run("INSERT INTO book_shelves VALUES (?, ?, NULL)", bookB, shelfD);
        db.run("INSERT INTO book_shelves VALUES (?, ?, NULL)", bookC, shelfD);
    }
    LibraryStore store(*access);
    const QString backup = access->rootURL() + QStringLiteral("/library.sqlite.before-migration");

    sqlite::Connection db(access->databaseURL(), sqlite::Connection::OpenMode::readWrite);
    EXPECT_EQ(recordedMigrations(db), allMigrations());
    EXPECT_EQ(db.queryText("SELECT value FROM library_meta WHERE key = 'libraryID'"),
              QStringLiteral("6E3F0B0C-1B1A-4F61-9F7A-2A4C0C4B9D11"));
    auto orderOf = [&](const Uuid& book, const Uuid& shelf) {
        return db.queryInt64("SELECT sortOrder FROM book_shelves WHERE bookID = ? AND shelfID = ?", book, shelf);
    };
    // A missing order becomes the membership's place within its shelf, counted from 0, and an
    // existing order is kept. Shelf A had NULL, 7, NULL and gets 0, 7, 2: the third place counts
    // the ordered row before it. Shelf D had NULL, NULL and starts again at 0, giving 0, 1.
    EXPECT_EQ(orderOf(bookA, shelfA), 0);
    EXPECT_EQ(orderOf(bookB, shelfA), 7);
    EXPECT_EQ(orderOf(bookC, shelfA), 2);
    EXPECT_EQ(orderOf(bookB, shelfD), 0);
    EXPECT_EQ(orderOf(bookC, shelfD), 1);
    auto iconOf = [&](const Uuid& shelf) { return db.queryText("SELECT iconName FROM shelves WHERE id = ?", shelf); };
    // The old name is translated, the unknown one falls back to "folder" and the valid one stays.
    EXPECT_EQ(iconOf(shelfA), QStringLiteral("library-big"));
    EXPECT_EQ(iconOf(shelfB), QStringLiteral("folder"));
    EXPECT_EQ(iconOf(shelfC), QStringLiteral("star"));
    EXPECT_EQ(db.queryInt64("SELECT COUNT(*) FROM sqlite_master WHERE name = 'reading_activity'"), 0);

    sqlite::Connection copy(backup, sqlite::Connection::OpenMode::readOnly);
    // The copy must show the state before any migration ran: two identifiers, the old icon name
    // and the four memberships inserted with a NULL order, two on each shelf.
    EXPECT_EQ(recordedMigrations(copy), (QStringList{"001_initial_schema", "002_shelf_icons"}));
    EXPECT_EQ(copy.queryInt64("SELECT COUNT(*) FROM book_shelves WHERE sortOrder IS NULL"), 4);
    EXPECT_EQ(copy.queryText("SELECT iconName FROM shelves WHERE id = ?", shelfA), QStringLiteral("books.vertical"));
}

TEST_F(RefusedDatabaseTest, TablesOfTheFirstMigrationKeepTheirRows)
{
    {
        sqlite::Connection db(access->databaseURL(), sqlite::Connection::OpenMode::readWriteCreate);
        // These are tables of the first migration without any record that it ran. The opening
        // therefore runs that migration on top of them, and it has to accept what exists without
        // replacing it.
        db.execute("CREATE TABLE library_meta (key TEXT NOT NULL PRIMARY KEY, value TEXT NOT NULL);"
                   "INSERT INTO library_meta VALUES ('libraryID', '6E3F0B0C-1B1A-4F61-9F7A-2A4C0C4B9D11');"
                   "CREATE TABLE books (id TEXT NOT NULL PRIMARY KEY, relativePath TEXT NOT NULL, fileName TEXT "
                   "NOT NULL, title TEXT NOT NULL, author TEXT, titleSource TEXT NOT NULL, authorSource TEXT, "
                   "fileSize INTEGER NOT NULL, pageCount INTEGER, fingerprint TEXT NOT NULL UNIQUE, availability "
                   "TEXT NOT NULL, addedAt DOUBLE NOT NULL, updatedAt DOUBLE NOT NULL);"
                   "INSERT INTO books VALUES ('6E3F0B0C-1B1A-4F61-9F7A-2A4C0C4B9D12', 'a.pdf', 'a.pdf', 'Kept', "
                   "NULL, 'pdf', NULL, 1, NULL, 'file:1', 'available', 1, 1);");
    }
    LibraryStore store(*access);
    const LibrarySnapshot snapshot = await(store.snapshot());
    ASSERT_EQ(snapshot.books.size(), 1u);
    EXPECT_EQ(snapshot.books[0].title, "Kept");
    // The identity already stored is kept; a new one would give the library a different ID.
    EXPECT_EQ(snapshot.libraryID.rawValue.toString(), "6E3F0B0C-1B1A-4F61-9F7A-2A4C0C4B9D11");
}

TEST_F(RefusedDatabaseTest, FailingMigrationKeepsTheEarlierOnesCommitted)
{
    {
        sqlite::Connection db(access->databaseURL(), sqlite::Connection::OpenMode::readWriteCreate);
        // A table with this name stands in the way of the later migration that creates it, so the
        // opening gets part of the way and then fails.
        db.execute("CREATE TABLE reading_coverage_ranges (anything TEXT)");
    }
    const auto error = storeErrorOf([&] { LibraryStore store(*access); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), StoreError::Domain::sqlite);
    EXPECT_TRUE(error->message().contains(QStringLiteral("already exists"))) << error->message().toStdString();

    sqlite::Connection db(access->databaseURL(), sqlite::Connection::OpenMode::readWrite);
    // Each migration commits by itself together with its record, so the seven before the failing
    // one stay. Two of them share the number 006: the whole identifier tells migrations apart, not
    // its number.
    EXPECT_EQ(recordedMigrations(db),
              (QStringList{"001_initial_schema", "002_shelf_icons", "003_book_card_state", "004_reader_features",
                           "005_remove_reading_time", "006_pictar_shelf_icons", "006_remove_standalone_notes"}));
    EXPECT_EQ(db.queryInt64("PRAGMA foreign_keys"), 1);
}

// The copy taken before an upgrade is the only way back: an opening that finds the
// migrations stopped part-way must not replace it with the half-migrated database.
TEST_F(RefusedDatabaseTest, PartMigratedDatabaseNeverReplacesTheCopy)
{
    {
        sqlite::Connection db(access->databaseURL(), sqlite::Connection::OpenMode::readWriteCreate);
        // The first table makes a later migration fail. The second belongs to no migration and
        // serves as a mark by which the copy from before the upgrade can be recognised.
        db.execute("CREATE TABLE reading_coverage_ranges (anything TEXT); CREATE TABLE original (v TEXT);"
                   "INSERT INTO original VALUES ('before the upgrade')");
    }
    const QString backup = access->rootURL() + QStringLiteral("/library.sqlite.before-migration");
    // Gives 0 for a copy taken before any migration, when the table of migrations did not exist
    // yet, and 1 for a copy of a migrated database.
    auto copiedMigrations = [&] {
        sqlite::Connection copy(backup, sqlite::Connection::OpenMode::readOnly);
        return copy.queryInt64("SELECT COUNT(*) FROM sqlite_master WHERE name = ?",
                               LibraryStore::migrationsTable).value_or(-1);
    };
    // The first attempt copies the untouched database and then fails half-way. The second starts
    // from the half-migrated one, and the copy must still be the first.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_TRUE(storeErrorOf([&] { LibraryStore store(*access); }));
        EXPECT_EQ(copiedMigrations(), 0) << "attempt " << attempt;
    }
    {
        sqlite::Connection db(access->databaseURL(), sqlite::Connection::OpenMode::readWrite);
        // Removes the obstacle, so that the next opening can run the remaining migrations.
        db.execute("DROP TABLE reading_coverage_ranges");
    }
    { LibraryStore store(*access); }
    // This opening succeeds, but the database it found was still part-migrated, so it keeps the
    // older copy too.
    EXPECT_EQ(copiedMigrations(), 0);
    {
        sqlite::Connection copy(backup, sqlite::Connection::OpenMode::readOnly);
        EXPECT_EQ(copy.queryText("SELECT v FROM original"), QStringLiteral("before the upgrade"));
    }
    // Once the migrations have all run, the next opening copies the database again.
    { LibraryStore store(*access); }
    EXPECT_EQ(copiedMigrations(), 1);
}

TEST_F(RefusedDatabaseTest, ForeignKeyViolationFailsTheMigrationBeforeItCommits)
{
    currentLibraryBytes();
    {
        // Take the library back to the level before migration 012, with a membership of a
        // book that does not exist.
        sqlite::Connection db(access->databaseURL(), sqlite::Connection::OpenMode::readWrite);
        // Foreign keys are switched off so that the membership of a missing book can be inserted.
        // The index is dropped before the column because SQLite refuses to drop a column that an
        // index uses.
        db.execute("PRAGMA foreign_keys = OFF;"
                   "DROP TABLE duplicate_candidates; DROP INDEX books_content_fingerprint;"
                   "ALTER TABLE books DROP COLUMN contentFingerprint;"
                   "INSERT INTO shelves (id, name, sortOrder, createdAt) VALUES "
                   "('6E3F0B0C-1B1A-4F61-9F7A-2A4C0C4B9D11', 'S', 0, 1);"
                   "INSERT INTO book_shelves VALUES ('6E3F0B0C-1B1A-4F61-9F7A-2A4C0C4B9D12', "
                   "'6E3F0B0C-1B1A-4F61-9F7A-2A4C0C4B9D11', 0);");
        // Without its record, migration 012 runs again at the next opening.
        db.run(std::string("DELETE FROM ") + LibraryStore::migrationsTable + " WHERE identifier = ?",
               "012_duplicate_candidates");
    }
    const auto error = storeErrorOf([&] { LibraryStore store(*access); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->sqliteExtendedCode(), SQLITE_CONSTRAINT_FOREIGNKEY);
    sqlite::Connection db(access->databaseURL(), sqlite::Connection::OpenMode::readWrite);
    // Neither the record nor the new table may remain: the violation has to be found while the
    // migration can still be rolled back as a whole.
    EXPECT_FALSE(recordedMigrations(db).contains(QStringLiteral("012_duplicate_candidates")));
    EXPECT_EQ(db.queryInt64("SELECT COUNT(*) FROM sqlite_master WHERE name = 'duplicate_candidates'"), 0);
}

// Another SQLite client that dies in the middle of a transaction in rollback mode
// leaves a hot journal: the next opening must roll it back, not refuse the library.
TEST_F(RefusedDatabaseTest, HotRollbackJournalIsRolledBackOnOpening)
{
    // Leaves the database in rollback mode, where an unfinished transaction keeps its undo data in
    // a -journal file.
    currentLibraryBytes();
    {
        sqlite::Connection db(access->databaseURL(), sqlite::Connection::OpenMode::readWrite);
        db.execute("INSERT INTO shelves (id, name, sortOrder, createdAt) VALUES "
                   "('6E3F0B0C-1B1A-4F61-9F7A-2A4C0C4B9D11', 'Committed', 0, 1)");
    }
    QProcess client;
    // This has to happen in a separate process: a connection closed normally in this one would
    // roll its transaction back and remove the journal.
    client.start(QStringLiteral(QUIREFOLD_DIE_MID_TRANSACTION), {access->databaseURL()});
    ASSERT_TRUE(client.waitForFinished(60000));
    ASSERT_EQ(client.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(client.exitCode(), 0);
    // Without a journal there would be nothing to roll back, and the test would pass without
    // showing anything.
    ASSERT_TRUE(QFileInfo::exists(access->databaseURL() + QStringLiteral("-journal")));

    LibraryStore store(*access);
    const LibrarySnapshot snapshot = await(store.snapshot());
    ASSERT_EQ(snapshot.shelves.size(), 1u);
    EXPECT_EQ(snapshot.shelves[0].name, QStringLiteral("Committed"));
    sqlite::Connection copy(access->rootURL() + QStringLiteral("/library.sqlite.before-migration"),
                            sqlite::Connection::OpenMode::readOnly);
    // The copy must hold the state after the rollback as well. One made from the bare file,
    // without regard to the journal, could contain half of the dead client's transaction.
    EXPECT_EQ(copy.queryText("SELECT group_concat(name) FROM shelves"), QStringLiteral("Committed"));
    EXPECT_EQ(copy.queryInt64("SELECT COUNT(*) FROM sqlite_master WHERE name = 'filler'"), 0);
}

// Schema rules the other operations rely on.
using SchemaTest = StoreFixture;

TEST_F(SchemaTest, ConstraintsAndCascades)
{
    // Builds one book with a row in each dependent table, and three links to its bookmark: from
    // all books, from its shelf and from another shelf.
    const Uuid book = plantBook(QStringLiteral("Atlas"));
    const Uuid shelf = plantShelf(QStringLiteral("Maps"));
    const Uuid otherShelf = plantShelf(QStringLiteral("Other"), 1);
    plantMembership(book, shelf, 0);
    const Uuid bookmark = Uuid::random();
    raw().run("INSERT INTO page_bookmarks (id, bookID, pageIndex, createdAt) VALUES (?, ?, 3, 1)", bookmark, book);
    raw().run("INSERT INTO reading_states (bookID, pageIndex, updatedAt) VALUES (?, 3, 1)", book);
    raw().run("INSERT INTO reading_coverage_ranges VALUES (?, 0, 3)", book);
    raw().run("INSERT INTO local_links (alias, shelfID, bookmarkID) VALUES ('aaaaaaaaaa', NULL, ?)", bookmark);
    raw().run("INSERT INTO local_links (alias, shelfID, bookmarkID) VALUES ('bbbbbbbbbb', ?, ?)", shelf, bookmark);
    raw().run("INSERT INTO local_links (alias, shelfID, bookmarkID) VALUES ('cccccccccc', ?, ?)", otherShelf, bookmark);

    // Runs one statement and tells whether a constraint refused it. Success and any other error
    // both give false, so a mistake in the SQL cannot pass for a refusal.
    auto refused = [&](auto&&... sql) {
        const auto error = storeErrorOf([&] { raw().run(sql...); });
        return error && error->isConstraintViolation();
    };
    // A plain UNIQUE in SQLite treats NULLs as different from each other, so a second link from
    // all books to the same bookmark is refused only because the schema has separate indexes for
    // rows without a shelf.
    EXPECT_TRUE(refused("INSERT INTO local_links (alias, shelfID, bookmarkID) VALUES ('dddddddddd', NULL, ?)",
                        bookmark));
    // A link without a target is refused, and so is the next one, which names two.
    EXPECT_TRUE(refused("INSERT INTO local_links (alias, shelfID) VALUES ('eeeeeeeeee', NULL)"));
    EXPECT_TRUE(refused("INSERT INTO local_links (alias, bookmarkID, annotationID) VALUES ('ffffffffff', ?, ?)",
                        bookmark, bookmark));
    // A range may not start below 0 and, as the next line checks, may not end before it starts: 5
    // to 4 fails, while 0 to 3 was accepted above.
    EXPECT_TRUE(refused("INSERT INTO reading_coverage_ranges VALUES (?, -1, 3)", book));
    EXPECT_TRUE(refused("INSERT INTO reading_coverage_ranges VALUES (?, 5, 4)", book));
    // Shelf names are unique regardless of case, so 'MAPS' collides with the 'Maps' planted above.
    EXPECT_TRUE(refused("INSERT INTO shelves (id, name, sortOrder, createdAt) VALUES (?, 'MAPS', 2, 1)",
                        Uuid::random()));

    // A pending duplicate candidate blocks a plain delete of its book.
    const Uuid twin = plantBook(QStringLiteral("Atlas copy"));
    raw().run("INSERT INTO duplicate_candidates VALUES ('ab', ?, ?, 1)", book, twin);
    EXPECT_TRUE(refused("DELETE FROM books WHERE id = ?", book));
    // The candidate has to go first, or the deletion of the book further down would be refused
    // too.
    raw().run("DELETE FROM duplicate_candidates");

    raw().run("DELETE FROM shelves WHERE id = ?", otherShelf);
    // Only the link from the deleted shelf goes with it, which takes the three links down to two.
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_links"), 2);
    // The links do not name the book themselves: deleting it removes its bookmark, which in turn
    // removes both remaining links, including the one from all books that no shelf could take
    // along.
    raw().run("DELETE FROM books WHERE id = ?", book);
    for (const char* table : {"book_shelves", "page_bookmarks", "reading_states", "reading_coverage_ranges",
                              "local_links"})
        EXPECT_EQ(raw().queryInt64(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
}

}  // namespace
}  // namespace qf::test
