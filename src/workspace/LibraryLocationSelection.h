#pragma once

#include <QString>

namespace qf {

// The verdict on a folder the user chose for the library, with the message for an
// unusable choice. Paths are absolute local paths.
class LibraryLocationSelection {
public:
    enum class Kind {
        create,           // a new library may be made at path()
        open,             // path() holds a complete library
        existingLibrary,  // the folder chosen for a new library already holds one at path()
        invalid,          // message() tells the user why the choice cannot be used
    };

    static constexpr auto libraryFolderName = "Quirefold";

    static LibraryLocationSelection create(const QString& root) { return {Kind::create, root}; }
    static LibraryLocationSelection open(const QString& root) { return {Kind::open, root}; }
    static LibraryLocationSelection existingLibrary(const QString& root) { return {Kind::existingLibrary, root}; }
    static LibraryLocationSelection invalid(const QString& message) { return {Kind::invalid, message}; }

    Kind kind() const { return m_kind; }
    // The root folder; empty for invalid.
    QString path() const { return m_kind == Kind::invalid ? QString() : m_value; }
    // The user's message; empty unless invalid.
    QString message() const { return m_kind == Kind::invalid ? m_value : QString(); }

    bool operator==(const LibraryLocationSelection&) const = default;

    // The parent folder chosen for a new library: create at parent/"Quirefold", or the
    // library already there, or invalid when something else is in the way or the parent
    // lies in a trash folder.
    static LibraryLocationSelection resolveCreate(const QString& parentFolder);
    // A folder chosen as an existing library: it must be named exactly "Quirefold", be
    // complete, and not lie in a trash folder.
    static LibraryLocationSelection resolveOpen(const QString& folder);
    // root is a directory holding the directory "library" and the non-directory "library.sqlite".
    static bool isCompleteLibrary(const QString& root);

    // Messages.
    static QString existingFolderNotALibraryMessage();
    static QString notTheLibraryFolderMessage();
    static QString incompleteLibraryMessage();
    static QString inTrashMessage();

private:
    LibraryLocationSelection(Kind kind, QString value)
        : m_kind(kind)
        , m_value(std::move(value))
    {
    }

    Kind m_kind;
    QString m_value;
};

}  // namespace qf
