#pragma once

// A user's home for the built program run as a child process: HOME and the XDG folders in one
// folder, so that nothing of the user who runs the tests or benchmarks is read or changed, and
// programs started with the same home share their settings and their single-instance socket.

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace qf::test {

// Makes "config", "data", "cache" and "runtime" under `home`, the runtime folder for its owner
// only (as a session's is); false when one of them cannot be made.
bool makeProgramFolders(const QString& home);

// The system's environment with HOME and XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and
// XDG_RUNTIME_DIR under `home`, and Qt's platform plugin set to `platform`.
QProcessEnvironment programEnvironment(const QString& home, const QString& platform = QStringLiteral("offscreen"));

// A temporary home with its folders made; it goes with this object.
class ProgramHome {
public:
    ProgramHome();

    bool isValid() const { return m_folder.isValid(); }
    QString path() const { return m_folder.path(); }
    QString filePath(const QString& relative) const { return m_folder.filePath(relative); }
    QString runtimeFolder() const { return filePath(QStringLiteral("runtime")); }
    QString settingsFile() const { return filePath(QStringLiteral("config/Quirefold/Quirefold.conf")); }
    QProcessEnvironment environment() const { return programEnvironment(path()); }

private:
    QTemporaryDir m_folder;
};

}  // namespace qf::test
