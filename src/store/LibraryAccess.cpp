#include "LibraryAccess.h"

#include <QDir>
#include <QFileInfo>

namespace qf {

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
    return fingerprint + QStringLiteral(".png");
}

QString trashFileName(const QString& upperCaseId, const QString& fileName)
{
    return upperCaseId + u'-' + fileName;
}

}  // namespace LibraryLayout

QString standardizedPath(const QString& path)
{
    QString cleaned = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (cleaned.size() > 1 && cleaned.endsWith(u'/'))
        cleaned.chop(1);
    return cleaned;
}

std::optional<QString> relativePathInLibrary(const LibraryAccess& access, const QString& filePath)
{
    const QString file = standardizedPath(filePath);
    const QString library = standardizedPath(access.libraryDirectory());
    const QString prefix = library.endsWith(u'/') ? library : library + u'/';
    if (!file.startsWith(prefix) || file.size() == prefix.size())
        return std::nullopt;
    return file.mid(prefix.size());
}

}  // namespace qf
