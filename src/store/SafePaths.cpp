/*
 * Turns names stored in the library database into file paths, and gives a path out only if it
 * stays inside its folder. A name is first checked as text, then Folder walks the path on disk and
 * follows symbolic links to see where they lead. The functions that start with "try" return
 * nothing for a refused name, while bookFile, coverFile and trashFile throw. BooksFolder and
 * CoversFolder keep a resolved folder for checking many names; the free functions resolve it anew
 * at each call.
 */
#include "SafePaths.h"

#include "FileNames.h"
#include "StoreError.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>
#include <sys/stat.h>

namespace qf::SafePaths {

namespace {

// Empty when the path cannot be resolved, for instance because it does not exist or is a link to
// nothing.
std::optional<QString> realPath(const QString& path)
{
    char resolved[PATH_MAX];
    if (!::realpath(QFile::encodeName(path).constData(), resolved))
        return std::nullopt;
    return QFile::decodeName(resolved);
}

// Compares text only, so both paths must be in the same form. The added slash keeps
// "/lib/Books2/a.pdf" from passing as part of "/lib/Books"; the root folder already ends in one.
bool isInsideOrEqual(const QString& folder, const QString& path)
{
    return path == folder || path.startsWith(folder.endsWith(u'/') ? folder : folder + u'/');
}

// Never returns, which is why its callers can end without a return statement.
[[noreturn]] void refuse(const QString& name)
{
    throw StoreError::file(EPERM, QStringLiteral("Quirefold did not use the file “%1” named by the library "
                                                 "database, because it would lie outside the library folder. "
                                                 "The library database may be damaged.")
                                      .arg(name));
}

}  // namespace

// Empty components are refused too, so "a//b" and "a/" fail like "a/../b". A NUL would cut the
// path short in the system calls and let them see another name than the one checked.
bool isSafeRelativePath(QStringView relativePath)
{
    if (relativePath.isEmpty() || relativePath.startsWith(u'/') || relativePath.contains(QChar(u'\0')))
        return false;
    for (QStringView component : relativePath.split(u'/')) {
        if (component.isEmpty() || component == u"." || component == u"..")
            return false;
    }
    return true;
}

// One component only, hence no slash anywhere.
bool isPlainFileName(QStringView name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(QChar(u'\0'));
}

// m_real is computed from the member, as the parameter has been moved from by then. The class must
// therefore declare m_folder before m_real.
Folder::Folder(QString folder)
    : m_folder(std::move(folder))
    , m_real(realPath(m_folder))
{
}

bool Folder::staysInside(const QString& path) const
{
    // If the folder did not exist at construction, it is resolved again at each call, so an object
    // made earlier works once the folder is there.
    const std::optional<QString> base = m_real ? m_real : realPath(m_folder);
    if (!base)
        return false;  // without the folder itself nothing can be checked
    if (!isInsideOrEqual(m_folder, path))
        return false;
    const QString rest = path.mid(m_folder.size());
    // Starts from the resolved folder, so a library that is itself reached through a link does not
    // count as leading out.
    QString current = *base;
    const QStringList components = rest.split(u'/', Qt::SkipEmptyParts);
    for (const QString& component : components) {
        if (component == u"." || component == u"..")
            return false;
        const QString candidate = current + u'/' + component;
        struct stat info {};
        // lstat looks at the link itself; stat would follow it and the test below would never see
        // one.
        if (::lstat(QFile::encodeName(candidate).constData(), &info) != 0)
            return true;  // the rest does not exist yet: nothing on the way can lead out
        // A link from /lib/Books/x to /etc is refused, and so is one that leads nowhere. A link to
        // /lib/Books/y is accepted, and the walk goes on from there.
        if (S_ISLNK(info.st_mode)) {
            const std::optional<QString> target = realPath(candidate);
            if (!target || !isInsideOrEqual(*base, *target))
                return false;
            current = *target;
        } else {
            current = candidate;
        }
    }
    return true;
}

bool staysInside(const QString& folder, const QString& path)
{
    return Folder(folder).staysInside(path);
}

BooksFolder::BooksFolder(const LibraryAccess& access)
    : m_folder(access.libraryDirectory())
{
}

std::optional<QString> BooksFolder::tryBookFile(const QString& relativePath) const
{
    // The text check comes first, so that ".." and absolute paths are turned away before the disk
    // is touched.
    if (!isSafeRelativePath(relativePath))
        return std::nullopt;
    // As LibraryAccess::fileURL builds it.
    const QString path = m_folder.path() + u'/' + relativePath;
    if (!m_folder.staysInside(path))
        return std::nullopt;
    return path;
}

CoversFolder::CoversFolder(const LibraryAccess& access)
    : m_folder(access.coversDirectory())
{
}

std::optional<QString> CoversFolder::tryCoverFile(const QString& fingerprint) const
{
    const QString name = LibraryLayout::coverFileName(fingerprint);
    // The fingerprint is tested for emptiness on its own, because isPlainFileName sees only the
    // name built from it.
    if (fingerprint.isEmpty() || !isPlainFileName(name))
        return std::nullopt;
    const QString path = m_folder.path() + u'/' + name;
    if (!m_folder.staysInside(path))
        return std::nullopt;
    return path;
}

std::optional<QString> tryBookFile(const LibraryAccess& access, const QString& relativePath)
{
    // BooksFolder checks this again; doing it here spares resolving the folder for a name that
    // fails anyway.
    if (!isSafeRelativePath(relativePath))
        return std::nullopt;
    return BooksFolder(access).tryBookFile(relativePath);
}

QString bookFile(const LibraryAccess& access, const QString& relativePath)
{
    if (auto path = tryBookFile(access, relativePath))
        return *path;
    refuse(relativePath);
}

std::optional<QString> tryCoverFile(const LibraryAccess& access, const QString& fingerprint)
{
    if (fingerprint.isEmpty())
        return std::nullopt;
    return CoversFolder(access).tryCoverFile(fingerprint);
}

QString coverFile(const LibraryAccess& access, const QString& fingerprint)
{
    if (auto path = tryCoverFile(access, fingerprint))
        return *path;
    refuse(LibraryLayout::coverFileName(fingerprint));
}

std::optional<QString> tryTrashFile(const LibraryAccess& access, const Uuid& id, const QString& fileName)
{
    // Checks the name as it was stored, before the identifier and the folder's length limit shape
    // the final one.
    if (!isPlainFileName(fileName))
        return std::nullopt;
    const QString folder = LibraryLayout::trashDirectory(access);
    const QString path = folder + u'/' + LibraryLayout::trashFileName(id.toString(), fileName, nameLimitIn(folder));
    if (!staysInside(folder, path))
        return std::nullopt;
    return path;
}

QString trashFile(const LibraryAccess& access, const Uuid& id, const QString& fileName)
{
    if (auto path = tryTrashFile(access, id, fileName))
        return *path;
    refuse(fileName);
}

}  // namespace qf::SafePaths
