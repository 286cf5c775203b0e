/*
 * Judges a folder picked by the user and returns a verdict holding either a usable root or a
 * message. Both resolvers first normalise the path, then test it by name, trash and content, and
 * the first test that fails decides the message. They only look at the file system; nothing is
 * created or opened here.
 */
#include "workspace/LibraryLocationSelection.h"

#include "platform/core/BookmarkStore.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace qf {

namespace {

bool inTrash(const QString& path)
{
    return BookmarkStore::isInTrash(QUrl::fromLocalFile(QDir::cleanPath(QDir(path).absolutePath())));
}

// Makes the path absolute and drops "..", doubled and trailing slashes without resolving symbolic
// links: "/data/x/../Quirefold/" becomes "/data/Quirefold". Without this, a trailing slash would
// leave resolveOpen an empty file name to compare.
QString cleanAbsolute(const QString& path)
{
    return QDir::cleanPath(QDir(path).absolutePath());
}

}  // namespace

QString LibraryLocationSelection::existingFolderNotALibraryMessage()
{
    return QStringLiteral("A folder named Quirefold already exists here, but it is not a complete Quirefold library. "
                          "Choose another location to avoid changing it.");
}

QString LibraryLocationSelection::notTheLibraryFolderMessage()
{
    return QStringLiteral("Choose the existing Quirefold folder that contains your library.");
}

QString LibraryLocationSelection::incompleteLibraryMessage()
{
    return QStringLiteral(
        "That folder is not a complete Quirefold library. It must contain library and library.sqlite.");
}

QString LibraryLocationSelection::inTrashMessage()
{
    return QStringLiteral("That folder is in the trash. Choose a location outside the trash for your library.");
}

LibraryLocationSelection LibraryLocationSelection::resolveCreate(const QString& parentFolder)
{
    const QString parent = cleanAbsolute(parentFolder);
    // Tested before the candidate, so even a complete library inside the trash is refused.
    if (inTrash(parent))
        return invalid(inTrashMessage());
    const QString candidate = parent + QLatin1Char('/') + QLatin1String(libraryFolderName);
    // A dangling symbolic link also counts as something in the way.
    const QFileInfo info(candidate);
    // exists() follows links and is false for a dangling one, hence the separate isSymLink() test.
    if (!info.exists() && !info.isSymLink())
        return create(candidate);
    if (isCompleteLibrary(candidate))
        return existingLibrary(candidate);
    return invalid(existingFolderNotALibraryMessage());
}

LibraryLocationSelection LibraryLocationSelection::resolveOpen(const QString& folder)
{
    const QString root = cleanAbsolute(folder);
    // The comparison is case-sensitive: "quirefold" is refused.
    if (QFileInfo(root).fileName() != QLatin1String(libraryFolderName))
        return invalid(notTheLibraryFolderMessage());
    if (inTrash(root))
        return invalid(inTrashMessage());
    if (isCompleteLibrary(root))
        return open(root);
    return invalid(incompleteLibraryMessage());
}

bool LibraryLocationSelection::isCompleteLibrary(const QString& root)
{
    const QFileInfo rootInfo(root);
    if (!rootInfo.exists() || !rootInfo.isDir())
        return false;
    const QFileInfo library(root + QStringLiteral("/library"));
    if (!library.exists() || !library.isDir())
        return false;
    const QFileInfo database(root + QStringLiteral("/library.sqlite"));
    // Only presence and type are checked, so an empty file passes too.
    return database.exists() && !database.isDir();
}

}  // namespace qf
