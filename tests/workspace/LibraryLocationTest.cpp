/*
 * Checks how a chosen folder is judged as the place of a new or an existing library, and how the
 * stored bookmark of a library folder is converted and replaced. The tests build real folders and
 * files below the fixture's temporary folder and compare what the selection or the bookmark store
 * makes of their paths. Steps within a test build on what earlier ones left on disk, so their
 * order matters.
 */
#include "workspace/LibraryLocationSelection.h"
#include "workspace/PlatformServices.h"

#include "platform/core/Settings.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace qf {
namespace {

using Kind = LibraryLocationSelection::Kind;

// GoogleTest makes a new fixture for each test, so each starts with an empty folder that is
// removed afterwards.
class LibraryLocationTest : public ::testing::Test {
protected:
    QString path(const QString& relative) const { return m_dir.path() + QLatin1Char('/') + relative; }
    // A failed assertion in these helpers leaves only the helper; the test itself goes on.
    void makeDir(const QString& relative) { ASSERT_TRUE(QDir().mkpath(path(relative))); }
    void makeFile(const QString& relative)
    {
        // QFile does not create parent folders, so makeDir() has to come first.
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    QTemporaryDir m_dir;
};

TEST_F(LibraryLocationTest, ChoosingTheParentOfANewLibrary)
{
    // Nothing there yet: a new library at parent/Quirefold.
    EXPECT_EQ(LibraryLocationSelection::resolveCreate(m_dir.path()),
              LibraryLocationSelection::create(path("Quirefold")));

    // A complete library there: the collision, nothing is created.
    makeDir("Quirefold/library");
    // The file holds a single "x" and is no real database, yet the library counts as complete: the
    // contents play no part in the expected result.
    makeFile("Quirefold/library.sqlite");
    EXPECT_EQ(LibraryLocationSelection::resolveCreate(m_dir.path()),
              LibraryLocationSelection::existingLibrary(path("Quirefold")));

    // An incomplete one: refused with the message.
    QFile::remove(path("Quirefold/library.sqlite"));
    // The library folder is still there, so the name is taken although the database is gone.
    const LibraryLocationSelection incomplete = LibraryLocationSelection::resolveCreate(m_dir.path());
    EXPECT_EQ(incomplete.kind(), Kind::invalid);
    EXPECT_EQ(incomplete.message(), "A folder named Quirefold already exists here, but it is not a complete Quirefold "
                                    "library. Choose another location to avoid changing it.");
}

TEST_F(LibraryLocationTest, ChoosingAnExistingLibrary)
{
    makeDir("Quirefold/library");
    makeFile("Quirefold/library.sqlite");
    // As complete as its neighbour, so only the lower-case name can be the reason for refusal.
    // This needs a file system that tells the two names apart.
    makeDir("quirefold/library");
    makeFile("quirefold/library.sqlite");
    makeDir("Other/Quirefold/library");
    makeDir("Other/Quirefold/library.sqlite");  // a folder where the database belongs

    const QString wrongName = "Choose the existing Quirefold folder that contains your library.";
    const QString incomplete =
        "That folder is not a complete Quirefold library. It must contain library and library.sqlite.";
    EXPECT_EQ(LibraryLocationSelection::resolveOpen(path("Quirefold")),
              LibraryLocationSelection::open(path("Quirefold")));
    EXPECT_EQ(LibraryLocationSelection::resolveOpen(path("quirefold")).message(), wrongName);
    // The chosen folder's own name counts, even though a Quirefold folder lies inside it.
    EXPECT_EQ(LibraryLocationSelection::resolveOpen(path("Other")).message(), wrongName);
    EXPECT_EQ(LibraryLocationSelection::resolveOpen(path("Other/Quirefold")).message(), incomplete);
    // The name is right, so a folder that does not exist gets the message about completeness, not
    // the one about the name.
    EXPECT_EQ(LibraryLocationSelection::resolveOpen(path("Missing/Quirefold")).message(), incomplete);
    EXPECT_TRUE(LibraryLocationSelection::isCompleteLibrary(path("Quirefold")));
    EXPECT_FALSE(LibraryLocationSelection::isCompleteLibrary(path("Other/Quirefold")));
}

TEST_F(LibraryLocationTest, FoldersInTheTrashAreRefused)
{
    // A volume's trash folders; the user's own trash lives under the data home.
    for (const QString& trash : {QStringLiteral("mnt/.Trash-1000/files"), QStringLiteral("mnt/.Trash/1000/files")}) {
        // The library is complete and rightly named, which leaves its place as the only ground for
        // refusal.
        makeDir(trash + "/Quirefold/library");
        makeFile(trash + "/Quirefold/library.sqlite");
        const LibraryLocationSelection opened = LibraryLocationSelection::resolveOpen(path(trash + "/Quirefold"));
        EXPECT_EQ(opened.kind(), Kind::invalid) << trash.toStdString();
        EXPECT_EQ(opened.message(), LibraryLocationSelection::inTrashMessage());
        // This parent already holds a complete library, which elsewhere gives existingLibrary; in
        // the trash the refusal comes first.
        EXPECT_EQ(LibraryLocationSelection::resolveCreate(path(trash)).kind(), Kind::invalid);
    }
    // ".Trash" without a user number is an ordinary folder name.
    makeDir("mnt/.Trash/files");
    EXPECT_EQ(LibraryLocationSelection::resolveCreate(path("mnt/.Trash/files")).kind(), Kind::create);

    const QString userTrash =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash/files");
    // This path comes from the user's environment, not the temporary folder, and the test creates
    // nothing there.
    EXPECT_EQ(LibraryLocationSelection::resolveCreate(userTrash).kind(), Kind::invalid);
}

TEST_F(LibraryLocationTest, AnOlderPlainBookmarkIsMovedIntoTheDictionary)
{
    makeDir("Quirefold/library");
    Settings defaults(std::make_unique<QSettings>(path("settings.ini"), QSettings::IniFormat));
    const std::optional<QByteArray> data = BookmarkData::make(QUrl::fromLocalFile(path("Quirefold")));
    ASSERT_TRUE(data);
    // The older form is the bare bytes, stored directly under the key. They must be in place
    // before the bookmarks object is built, since its construction is what converts them.
    defaults.setValue("Quirefold.selectedLibraryRootBookmark", *data);

    SettingsLibraryRootBookmarks bookmarks(defaults);
    const QVariant stored = defaults.value("Quirefold.selectedLibraryRootBookmark");
    // Bare bytes would give an empty map here, so a value left unconverted fails the check.
    EXPECT_EQ(stored.toMap().keys(), QStringList{"libraryRoot"});
    const std::optional<ResolvedBookmark> resolved = bookmarks.store().resolve("libraryRoot");
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->url.toLocalFile(), path("Quirefold"));

    // Saving keeps the dictionary form.
    makeDir("Second/Quirefold");
    // The same key is used again, so the new folder replaces the first. The folder is empty:
    // saving does not ask for a complete library.
    EXPECT_TRUE(bookmarks.save(path("Second/Quirefold"), "libraryRoot"));
    EXPECT_EQ(bookmarks.store().resolve("libraryRoot")->url.toLocalFile(), path("Second/Quirefold"));
}

}  // namespace
}  // namespace qf
