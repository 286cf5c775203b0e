/*
 * Turns one root path into the absolute locations of a library folder's parts, and builds the file
 * names for covers and trashed files. The root is cleaned once at construction and the accessors
 * append fixed names to it, while relativePathInLibrary goes the other way and cuts the library
 * prefix off. All of it works on text: no file is opened and symbolic links are not resolved.
 */
#include "LibraryAccess.h"

#include "FileNames.h"

#include <QDir>
#include <QFileInfo>

namespace qf {

// A relative root is resolved against the current directory here, so a later change of directory
// does not move the library.
DirectLibraryAccess::DirectLibraryAccess(const QString& rootURL) : m_root(standardizedPath(rootURL)) {}

QString DirectLibraryAccess::libraryDirectory() const
{
    return m_root + u'/' + QLatin1StringView(LibraryLayout::libraryFolderName);
}

QString DirectLibraryAccess::databaseURL() const
{
    return m_root + u'/' + QLatin1StringView(LibraryLayout::databaseFileName);
}

QString DirectLibraryAccess::coversDirectory() const
{
    return m_root + u'/' + QLatin1StringView(LibraryLayout::coversFolderPath);
}

QString DirectLibraryAccess::fileURL(const QString& relativePath) const
{
    return libraryDirectory() + u'/' + relativePath;
}

std::unique_ptr<LibraryAccess> DirectLibraryAccess::clone() const
{
    return std::make_unique<DirectLibraryAccess>(*this);
}

namespace LibraryLayout {

QString trashDirectory(const LibraryAccess& access)
{
    return access.rootURL() + u'/' + QLatin1StringView(trashFolderName);
}

QString coverFileName(const QString& fingerprint)
{
    // Only letters, digits, '.', '-' and '_' as they are: FAT and exFAT refuse ':', and a '/'
    // would name a subfolder. Every other byte of the UTF-8 text becomes %XX.
    const QByteArray utf8 = fingerprint.toUtf8();
    QString name;
    name.reserve(utf8.size() + 4);
    for (const char byte : utf8) {
        // Unsigned, since a byte from 0x80 up may be negative as a plain char and would not give
        // two hex digits.
        const auto c = static_cast<unsigned char>(byte);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.'
                           || c == '-' || c == '_';
        // "a:b" gives "a%3Ab.png"; "%" itself becomes "%25", so an escape cannot be mistaken for
        // literal text.
        if (plain)
            name += QLatin1Char(static_cast<char>(c));
        else
            name += QStringLiteral("%%1").arg(c, 2, 16, QLatin1Char('0')).toUpper();
    }
    return name + QStringLiteral(".png");
}

QString trashFileName(const QString& upperCaseId, const QString& fileName, qsizetype nameLimit)
{
    const QString prefix = upperCaseId + u'-';
    const QString whole = prefix + fileName;
    // Counted in UTF-8 bytes, not QChars: "é" takes two.
    if (whole.toUtf8().size() <= nameLimit)
        return whole;
    // The book's name is cut, never its identifier (the name is found again by it) nor, where
    // it fits, its extension.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // A name with no dot, or only a leading one (".pdf"), has no extension; "a.tar.gz" keeps
    // ".gz".
    const QString extension = dot > 0 ? fileName.mid(dot) : QString();
    const QString fitted = fittedName(prefix + fileName.left(fileName.size() - extension.size()), extension, nameLimit);
    // If fitting the extension cost part of the identifier, the whole name is cut instead.
    return fitted.startsWith(prefix) ? fitted : truncatedToBytes(whole, nameLimit);
}

}  // namespace LibraryLayout

QString standardizedPath(const QString& path)
{
    QString cleaned = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The size test keeps "/" itself.
    while (cleaned.size() > 1 && cleaned.endsWith(u'/'))
        cleaned.chop(1);
    return cleaned;
}

std::optional<QString> relativePathInLibrary(const LibraryAccess& access, const QString& filePath)
{
    const QString file = standardizedPath(filePath);
    const QString library = standardizedPath(access.libraryDirectory());
    // The closing "/" keeps "/data/library2/a.pdf" from matching "/data/library".
    const QString prefix = library.endsWith(u'/') ? library : library + u'/';
    if (!file.startsWith(prefix) || file.size() == prefix.size())
        return std::nullopt;
    return file.mid(prefix.size());
}

}  // namespace qf
