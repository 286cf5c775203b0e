/*
 * Gives a child process a home of its own: the folders are made first, then named in the
 * environment it starts with. The folder names in both functions must stay the same, or the
 * program would look where nothing was made.
 */
#include "support/ProgramHome.h"

#include <QDir>
#include <QFile>

namespace qf::test {

bool makeProgramFolders(const QString& home)
{
    const QDir folder(home);
    for (const char* name : {"config", "data", "cache", "runtime"})
        if (!folder.mkpath(QString::fromLatin1(name)))
            return false;
    // Set afterwards, since mkpath gives default permissions; the XDG rules want mode 0700 here.
    return QFile::setPermissions(folder.filePath(QStringLiteral("runtime")),
                                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QProcessEnvironment programEnvironment(const QString& home, const QString& platform)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    return environment;
}

ProgramHome::ProgramHome()
{
    if (m_folder.isValid())
        makeProgramFolders(m_folder.path());
}

}  // namespace qf::test
