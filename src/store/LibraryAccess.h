#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace qf {

// Where the parts of one library folder are. Every location is an absolute, clean path.
class LibraryAccess {
public:
    virtual ~LibraryAccess() = default;

    virtual QString rootURL() const = 0;
    virtual QString libraryDirectory() const = 0;  // root + "/library"
    virtual QString databaseURL() const = 0;       // root + "/library.sqlite"
    virtual QString coversDirectory() const = 0;   // root + "/cache/covers"
    // The library folder with the relative path appended. Not checked: file operations on
    // paths that come from the database go through SafePaths instead.
    virtual QString fileURL(const QString& relativePath) const = 0;

    virtual std::unique_ptr<LibraryAccess> clone() const = 0;
};

// The library folder layout over a chosen root; a plain value usable from any thread.
class DirectLibraryAccess final : public LibraryAccess {
public:
    explicit DirectLibraryAccess(const QString& rootURL);

    QString rootURL() const override { return m_root; }
    QString libraryDirectory() const override;
    QString databaseURL() const override;
    QString coversDirectory() const override;
    QString fileURL(const QString& relativePath) const override;
    std::unique_ptr<LibraryAccess> clone() const override;

    bool operator==(const DirectLibraryAccess&) const = default;

private:
    QString m_root;
};

// Names of the library folder's parts.
namespace LibraryLayout {
inline constexpr auto libraryFolderName = "library";
inline constexpr auto databaseFileName = "library.sqlite";
inline constexpr auto backupFileName = "library.sqlite.before-migration";
inline constexpr auto coversFolderPath = "cache/covers";
inline constexpr auto trashFolderName = "Trash";

// root + "/Trash"
QString trashDirectory(const LibraryAccess& access);
// The cover file's name: the fingerprint with every character other than ASCII letters,
// digits, '.', '-' and '_' written as %XX (per UTF-8 byte, upper-case hex), then ".png".
// The one place that names covers (unchecked; see SafePaths::coverFile).
QString coverFileName(const QString& fingerprint);
// The 36-character upper-case identifier, "-", then the file name (unchecked; see SafePaths::trashFile).
// A name longer than `nameLimit` bytes (the file system's, see nameLimitIn) has the file name
// cut after whole characters, its extension kept where it fits.
QString trashFileName(const QString& upperCaseId, const QString& fileName, qsizetype nameLimit);
}  // namespace LibraryLayout

// A path made absolute with no ".", ".." or repeated or trailing separators.
QString standardizedPath(const QString& path);

// The path of a file relative to the library folder: both paths standardized, and the
// file's path must start with the library folder's path and "/". Otherwise none: the file
// is not part of the library.
std::optional<QString> relativePathInLibrary(const LibraryAccess& access, const QString& filePath);

}  // namespace qf
