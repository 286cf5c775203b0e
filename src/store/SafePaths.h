#pragma once

#include "LibraryAccess.h"
#include "model/Uuid.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace qf {

// The one gate for file operations on names that come from the database (a book's
// relative path or file name, an identity fingerprint used as a cover name). A crafted or
// damaged database must never make the store read, write, move or delete anything outside
// the library, so every such name is checked here before it becomes a path:
//  - a relative path is non-empty, not absolute, and has no empty, "." or ".." component;
//  - a file name is one plain component;
//  - no existing symbolic link on the way leads out of the folder it must stay in.
// The checked forms throw a StoreError of the file domain; the try forms give none.
namespace SafePaths {

bool isSafeRelativePath(QStringView relativePath);
bool isPlainFileName(QStringView name);

// The book file at relativePath inside the "library" folder.
QString bookFile(const LibraryAccess& access, const QString& relativePath);
std::optional<QString> tryBookFile(const LibraryAccess& access, const QString& relativePath);

// "cache/covers/" + LibraryLayout::coverFileName(fingerprint).
QString coverFile(const LibraryAccess& access, const QString& fingerprint);
std::optional<QString> tryCoverFile(const LibraryAccess& access, const QString& fingerprint);

// "Trash/" + LibraryLayout::trashFileName(id, fileName), fitted to the Trash folder's name limit.
QString trashFile(const LibraryAccess& access, const Uuid& id, const QString& fileName);
std::optional<QString> tryTrashFile(const LibraryAccess& access, const Uuid& id, const QString& fileName);

// True when path (absolute) stays inside folder once existing symbolic links on the way
// are followed; a dangling link counts as leaving.
bool staysInside(const QString& folder, const QString& path);

// The same checks for many names in a row (a batch of covers, every book of a library): the
// folder's own real path is resolved once, when it is made, instead of on every check; what
// lies below it is looked at anew on each. Meant for one batch: a folder that is itself moved
// or replaced meanwhile is not noticed until the next.
class Folder {
public:
    explicit Folder(QString folder);
    const QString& path() const { return m_folder; }
    bool staysInside(const QString& path) const;

private:
    QString m_folder;
    std::optional<QString> m_real;  // none while the folder cannot be resolved: tried again on each check
};

// The "library" folder, for tryBookFile on many books.
class BooksFolder {
public:
    explicit BooksFolder(const LibraryAccess& access);
    std::optional<QString> tryBookFile(const QString& relativePath) const;

private:
    Folder m_folder;
};

// The covers folder, for tryCoverFile on many covers.
class CoversFolder {
public:
    explicit CoversFolder(const LibraryAccess& access);
    std::optional<QString> tryCoverFile(const QString& fingerprint) const;

private:
    Folder m_folder;
};

}  // namespace SafePaths
}  // namespace qf
