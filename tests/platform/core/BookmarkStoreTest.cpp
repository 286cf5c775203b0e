/*
 * Exercises saving folders as named bookmarks inside one map-valued setting and resolving them
 * back to URLs. The fixture keeps its settings file in a temporary folder and points XDG_DATA_HOME
 * there too, so the trash checks work on a known path. Tests write through the store, read the raw
 * map with storedMap() to see what was kept, and count Settings::changed signals to see whether a
 * write took place. A resolved bookmark pairs the URL with a flag that is true when the record
 * does not confirm the folder's identity. The last two tests cover the static counters of
 * SecurityScopedAccess.
 */
#include "platform/core/BookmarkIdentity.h"
#include "platform/core/BookmarkStore.h"
#include "platform/core/Settings.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qf {
namespace {

// The whole map from names to bookmark data lives under this one key.
const QString kKey = QStringLiteral("Quirefold.selectedLibraryRootBookmark");

class BookmarkStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_settings = openSettings();
        // The environment outlasts the test, so the previous value is kept for TearDown before it
        // is overwritten.
        m_oldDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("data"))));
    }
    void TearDown() override
    {
        // A null array means that the variable was not set, as opposed to set but empty, so it is
        // removed again instead of being set to an empty value.
        if (m_oldDataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", m_oldDataHome);
    }

    // Opens a new Settings on the same settings.ini at each call, so a second object can read back
    // what the first one wrote.
    std::unique_ptr<Settings> openSettings() const
    {
        return std::make_unique<Settings>(
            std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat));
    }

    QUrl makeFolder(const QString& relative) const
    {
        const QString path = m_dir.filePath(relative);
        // An ASSERT would not compile here, as it needs a function that returns void.
        EXPECT_TRUE(QDir().mkpath(path));
        return QUrl::fromLocalFile(path);
    }

    // Reads past the store to the raw value. toMap() gives an empty map when the key is absent or
    // holds something that is not a map.
    QVariantMap storedMap() const { return m_settings->value(kKey).toMap(); }

    // Members are destroyed in reverse order, so the settings close before the folder that holds
    // their file is removed.
    QTemporaryDir m_dir;
    std::unique_ptr<Settings> m_settings;
    QByteArray m_oldDataHome;
};

TEST_F(BookmarkStoreTest, SavingUnderANameStoresOneEntryAndReplacesIt)
{
    const BookmarkStore store(*m_settings, kKey);
    const QUrl first = makeFolder(QStringLiteral("first"));
    const QUrl second = makeFolder(QStringLiteral("second"));

    ASSERT_TRUE(store.save(first, QStringLiteral("libraryRoot")));
    const QVariantMap once = storedMap();
    ASSERT_EQ(once.keys(), QStringList{QStringLiteral("libraryRoot")});
    // Entries are stored as byte arrays, the type that tells them from foreign values in the same
    // map.
    EXPECT_EQ(once.value(QStringLiteral("libraryRoot")).typeId(), QMetaType::QByteArray);

    ASSERT_TRUE(store.save(second, QStringLiteral("libraryRoot")));
    const QVariantMap twice = storedMap();
    ASSERT_EQ(twice.size(), 1);
    // The two records describe different folders, so equal bytes would mean that the second save
    // had left the old data in place.
    EXPECT_NE(twice.value(QStringLiteral("libraryRoot")), once.value(QStringLiteral("libraryRoot")));
    EXPECT_EQ(store.resolve(QStringLiteral("libraryRoot")), (ResolvedBookmark{second, false}));

    ASSERT_TRUE(store.save(first, QStringLiteral("other")));
    // QVariantMap sorts its keys, so the expected lists here and below are alphabetical, whatever
    // the order of saving.
    EXPECT_EQ(storedMap().keys(), (QStringList{QStringLiteral("libraryRoot"), QStringLiteral("other")}));
    EXPECT_EQ(store.resolve(QStringLiteral("other")), (ResolvedBookmark{first, false}));
    EXPECT_EQ(store.resolve(QStringLiteral("missing")), std::nullopt);
}

TEST_F(BookmarkStoreTest, BookmarksSurviveReopeningTheSettingsFile)
{
    const QUrl folder = makeFolder(QStringLiteral("Library Root ü"));
    ASSERT_TRUE(BookmarkStore(*m_settings, kKey).save(folder, QStringLiteral("libraryRoot")));
    // Writes pending changes out before a second object opens the same file.
    m_settings->sync();

    auto reopened = openSettings();
    EXPECT_EQ(BookmarkStore(*reopened, kKey).resolve(QStringLiteral("libraryRoot")), (ResolvedBookmark{folder, false}));
}

TEST_F(BookmarkStoreTest, AFailedBookmarkWritesNothing)
{
    const BookmarkStore store(*m_settings, kKey);
    QSignalSpy writes(m_settings.get(), &Settings::changed);
    // The first URL is local but has no folder behind it, and the second is not local. Both saves
    // are refused before the settings are touched, so even the key is not created.
    EXPECT_FALSE(store.save(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("nowhere"))), QStringLiteral("a")));
    EXPECT_FALSE(store.save(QUrl(QStringLiteral("https://example.com/folder")), QStringLiteral("a")));
    EXPECT_EQ(writes.count(), 0);
    EXPECT_FALSE(m_settings->contains(kKey));
}

// A foreign value under the key must never make a save erase the other bookmarks.
TEST_F(BookmarkStoreTest, ForeignEntriesAreDroppedAndValidOnesKept)
{
    const QUrl kept = makeFolder(QStringLiteral("kept"));
    const QUrl added = makeFolder(QStringLiteral("added"));
    const BookmarkStore store(*m_settings, kKey);
    ASSERT_TRUE(store.save(kept, QStringLiteral("kept")));

    // Starting from the stored map keeps the valid entry beside two of the wrong type, a string
    // and an integer.
    QVariantMap damaged = storedMap();
    damaged.insert(QStringLiteral("text"), QStringLiteral("not data"));
    damaged.insert(QStringLiteral("number"), 42);
    m_settings->setValue(kKey, damaged);

    EXPECT_EQ(store.resolve(QStringLiteral("text")), std::nullopt);
    EXPECT_EQ(store.resolve(QStringLiteral("number")), std::nullopt);
    EXPECT_EQ(store.resolve(QStringLiteral("kept")), (ResolvedBookmark{kept, false}));

    ASSERT_TRUE(store.save(added, QStringLiteral("added")));
    // The save rewrites the map from its valid entries plus the new one, which is why "text" and
    // "number" are gone.
    EXPECT_EQ(storedMap().keys(), (QStringList{QStringLiteral("added"), QStringLiteral("kept")}));
    EXPECT_EQ(store.resolve(QStringLiteral("kept")), (ResolvedBookmark{kept, false}));
}

TEST_F(BookmarkStoreTest, BareDataUnderTheKeyResolvesNothingAndRemoveWritesNothing)
{
    // Here the whole value under the key is bytes and not a map. It is read as holding no names,
    // so remove() finds nothing to take out and leaves the value as it was.
    m_settings->setValue(kKey, QByteArray("bare"));
    const BookmarkStore store(*m_settings, kKey);
    QSignalSpy writes(m_settings.get(), &Settings::changed);

    EXPECT_EQ(store.resolve(QStringLiteral("libraryRoot")), std::nullopt);
    store.remove(QStringLiteral("libraryRoot"));
    EXPECT_EQ(writes.count(), 0);
    EXPECT_EQ(m_settings->value(kKey), QVariant(QByteArray("bare")));
}

TEST_F(BookmarkStoreTest, RemoveWritesOnlyWhenTheNameIsStored)
{
    const BookmarkStore store(*m_settings, kKey);
    ASSERT_TRUE(store.save(makeFolder(QStringLiteral("a")), QStringLiteral("a")));
    ASSERT_TRUE(store.save(makeFolder(QStringLiteral("b")), QStringLiteral("b")));
    QSignalSpy writes(m_settings.get(), &Settings::changed);

    store.remove(QStringLiteral("missing"));
    EXPECT_EQ(writes.count(), 0);

    store.remove(QStringLiteral("a"));
    // The count is still 1 in total: the removal of the missing name added nothing to it.
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(storedMap().keys(), QStringList{QStringLiteral("b")});
}

TEST_F(BookmarkStoreTest, SaveAllSkipsFailuresLetsLaterPairsWinAndAlwaysWrites)
{
    const BookmarkStore store(*m_settings, kKey);
    const QUrl a = makeFolder(QStringLiteral("a"));
    const QUrl b = makeFolder(QStringLiteral("b"));
    ASSERT_TRUE(store.save(a, QStringLiteral("old")));

    QSignalSpy writes(m_settings.get(), &Settings::changed);
    // An empty list still costs one write, and the pairs are merged into what is stored, so "old"
    // remains.
    store.saveAll({});
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(storedMap().keys(), QStringList{QStringLiteral("old")});

    // Three pairs make one write, taking the count from 1 to 2. "gone" has no folder and is
    // skipped without stopping the rest, and the second "x" replaces the first, so it resolves to
    // b.
    store.saveAll({{QStringLiteral("x"), a},
                   {QStringLiteral("gone"), QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("missing")))},
                   {QStringLiteral("x"), b}});
    EXPECT_EQ(writes.count(), 2);
    EXPECT_EQ(storedMap().keys(), (QStringList{QStringLiteral("old"), QStringLiteral("x")}));
    EXPECT_EQ(store.resolve(QStringLiteral("x")), (ResolvedBookmark{b, false}));
}

TEST_F(BookmarkStoreTest, AReplacedFolderIsStaleAndAGoneOneResolvesToNothing)
{
    const BookmarkStore store(*m_settings, kKey);
    const QUrl root = makeFolder(QStringLiteral("root"));
    ASSERT_TRUE(store.save(root, QStringLiteral("libraryRoot")));

    // Another folder now stands at the path: found, but stale until saved again.
    ASSERT_TRUE(QDir().rename(root.toLocalFile(), m_dir.filePath(QStringLiteral("moved"))));
    // The old folder was moved and not deleted, so both exist at once and their identities can be
    // compared before the test relies on the difference.
    makeFolder(QStringLiteral("root"));
    ASSERT_NE(bookmarkIdentity(root.toLocalFile()), bookmarkIdentity(m_dir.filePath(QStringLiteral("moved"))));
    EXPECT_EQ(store.resolve(QStringLiteral("libraryRoot")), (ResolvedBookmark{root, true}));
    ASSERT_TRUE(store.save(root, QStringLiteral("libraryRoot")));
    EXPECT_EQ(store.resolve(QStringLiteral("libraryRoot")), (ResolvedBookmark{root, false}));

    // Nothing at the path: nothing resolves, and the entry stays stored.
    ASSERT_TRUE(QDir(root.toLocalFile()).removeRecursively());
    EXPECT_EQ(store.resolve(QStringLiteral("libraryRoot")), std::nullopt);
    EXPECT_TRUE(storedMap().contains(QStringLiteral("libraryRoot")));
}

TEST_F(BookmarkStoreTest, AFolderInTheTrashResolvesToNothingButStaysStored)
{
    const BookmarkStore store(*m_settings, kKey);
    // This path lies under the XDG_DATA_HOME set in SetUp, so it counts as the user's trash. The
    // folder exists and may be saved; the refusal comes only on resolving.
    const QUrl inTrash = makeFolder(QStringLiteral("data/Trash/files/root"));
    ASSERT_TRUE(store.save(inTrash, QStringLiteral("libraryRoot")));

    EXPECT_EQ(store.resolve(QStringLiteral("libraryRoot")), std::nullopt);
    EXPECT_TRUE(storedMap().contains(QStringLiteral("libraryRoot")));
}

TEST_F(BookmarkStoreTest, DamagedBookmarkDataResolvesToNothingAndStaysStored)
{
    QVariantMap stored;
    // These three are byte arrays, so their type is right and they have to fail on content: one is
    // not JSON, one has a relative path and one has a number as its path.
    stored.insert(QStringLiteral("garbage"), QByteArray("\x01\x02not a record"));
    stored.insert(QStringLiteral("relative"), QByteArray(R"({"path":"relative/dir","identity":"x"})"));
    stored.insert(QStringLiteral("wrongTypes"), QByteArray(R"({"path":5,"identity":"x"})"));
    m_settings->setValue(kKey, stored);
    const BookmarkStore store(*m_settings, kKey);

    for (const QString& name : stored.keys())
        EXPECT_EQ(store.resolve(name), std::nullopt) << name.toStdString();
    // Resolving only reads: a failed entry is neither removed nor rewritten.
    EXPECT_EQ(storedMap(), stored);
}

// Written where the file system offers no identity: the path alone still finds the folder.
TEST_F(BookmarkStoreTest, ARecordWithoutIdentityStillResolvesAndIsStaleUntilSavedAgain)
{
    const QUrl root = makeFolder(QStringLiteral("root"));
    QJsonObject record;
    // Builds the record by hand with a path but no identity. Without one there is nothing to
    // compare the folder with, so it is found but reported stale until a new save records its
    // identity.
    record.insert(QStringLiteral("path"), root.toLocalFile());
    QVariantMap stored;
    stored.insert(QStringLiteral("libraryRoot"), QJsonDocument(record).toJson(QJsonDocument::Compact));
    m_settings->setValue(kKey, stored);
    const BookmarkStore store(*m_settings, kKey);

    EXPECT_EQ(store.resolve(QStringLiteral("libraryRoot")), (ResolvedBookmark{root, true}));
    ASSERT_TRUE(store.save(root, QStringLiteral("libraryRoot")));
    EXPECT_EQ(store.resolve(QStringLiteral("libraryRoot")), (ResolvedBookmark{root, false}));
}

TEST_F(BookmarkStoreTest, TrashFoldersFollowTheXdgRule)
{
    const QString dataHome = m_dir.filePath(QStringLiteral("data"));
    // The cases are paths that the test does not create, so the answer rests on the path. Names
    // are compared whole, so Trashcan is not Trash, and ".." is folded first, so Library/../Trash
    // is. Outside the data home, a trash folder is .Trash-1000 or .Trash/1000: the number is
    // required, which rules out .Trash-me and .Trash/Library.
    const struct {
        QString path;
        bool inTrash;
    } cases[] = {
        {dataHome + QStringLiteral("/Trash/files/Library"), true},
        {dataHome + QStringLiteral("/Trash"), true},
        {dataHome + QStringLiteral("/Trashcan/Library"), false},
        {dataHome + QStringLiteral("/Library/../Trash/files/x"), true},
        {QStringLiteral("/media/disk/.Trash-1000/files/Library"), true},
        {QStringLiteral("/media/disk/.Trash/1000/files/Library"), true},
        {QStringLiteral("/media/disk/.Trash/Library"), false},
        {QStringLiteral("/media/disk/.Trash-me/Library"), false},
        {QStringLiteral("/media/disk/.Trashes/Library"), false},
        {QStringLiteral("/home/someone/Books/Trash/Library"), false},
        {QStringLiteral("/home/someone/Books"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BookmarkStore::isInTrash(QUrl::fromLocalFile(c.path)), c.inTrash) << c.path.toStdString();
    // The path part would match, but a URL that is not a local file is never in the trash.
    EXPECT_FALSE(BookmarkStore::isInTrash(QUrl(QStringLiteral("https://example.com/.Trash-1000/x"))));
}

TEST(SecurityScopedAccessTest, GrantedAccessCountsItsStartAndStop)
{
    // The counters are static and may already have moved, so the checks compare with a snapshot
    // and not with zero.
    const auto before = SecurityScopedAccess::counts();
    const SecurityScopedAccess access(QUrl::fromLocalFile(QDir::tempPath()));
    EXPECT_TRUE(access.didAccess);
    EXPECT_EQ(SecurityScopedAccess::counts(), (SecurityScopedAccess::Counts{before.starts + 1, before.stops}));
    access.stop();
    EXPECT_EQ(SecurityScopedAccess::counts(), (SecurityScopedAccess::Counts{before.starts + 1, before.stops + 1}));
    EXPECT_TRUE(access.didAccess);  // stopping leaves the value as it was
}

TEST(SecurityScopedAccessTest, RefusedAccessNeverReachesStop)
{
    const auto before = SecurityScopedAccess::counts();
    const SecurityScopedAccess access(QUrl(QStringLiteral("https://example.com/")));
    EXPECT_FALSE(access.didAccess);
    // Calling stop() after a refusal changes neither counter, so callers need not check didAccess
    // first and starts stay paired with stops.
    access.stop();
    EXPECT_EQ(SecurityScopedAccess::counts(), before);
}

}  // namespace
}  // namespace qf
