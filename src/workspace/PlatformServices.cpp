#include "workspace/PlatformServices.h"

#include "platform/core/ApplicationEnd.h"
#include "platform/core/BackgroundWork.h"
#include "platform/core/DesktopOpener.h"
#include "platform/core/Settings.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>

namespace qf {

DialogFileChooser::DialogFileChooser(Settings& defaults, QWidget* parent, PanelRunner run)
    : m_defaults(defaults)
    , m_parent(parent)
    , m_run(run ? std::move(run) : PanelRunner([](QFileDialog& dialog) { return dialog.exec() == QDialog::Accepted; }))
{
}

QString DialogFileChooser::startFolder() const
{
    // A folder since moved or removed gives way to the home folder.
    const QString last = m_defaults.value(QString::fromLatin1(lastFolderKey)).toString();
    if (!last.isEmpty() && QFileInfo(last).isAbsolute() && QFileInfo(last).isDir())
        return last;
    return QDir::homePath();
}

bool DialogFileChooser::run(QFileDialog& dialog)
{
    if (!m_run(dialog))
        return false;
    const QString key = QString::fromLatin1(lastFolderKey);
    m_defaults.setValue(key, dialog.directory().absolutePath());
    // Kept even when the program ends before the settings would be written.
    m_defaults.sync();
    return true;
}

void DialogFileChooser::setUpFolderPanel(QFileDialog& dialog, const QString& prompt, const QString& folder)
{
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // The prompt names the panel too, not only its button.
    dialog.setWindowTitle(prompt);
    dialog.setLabelText(QFileDialog::Accept, prompt);
    dialog.setDirectory(folder);
}

void DialogFileChooser::setUpFilesPanel(QFileDialog& dialog, const QString& prompt, const QString& folder)
{
    // The desktop's dialogs choose files or one folder, never both at once: this one takes
    // files, and the workspace offers folders through chooseFolder (addBookFolder).
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setWindowTitle(prompt);
    dialog.setLabelText(QFileDialog::Accept, prompt);
    // Books are PDF files; the importer still judges whatever is chosen under "All files".
    dialog.setNameFilters({QStringLiteral("PDF files (*.pdf)"), QStringLiteral("All files (*)")});
    dialog.setDirectory(folder);
}

void DialogFileChooser::chooseFolder(const QString& prompt, std::function<void(std::optional<QString>)> done)
{
    QFileDialog dialog(m_parent);
    setUpFolderPanel(dialog, prompt, startFolder());
    if (!run(dialog) || dialog.selectedFiles().isEmpty()) {
        done(std::nullopt);
        return;
    }
    done(dialog.selectedFiles().constFirst());
}

void DialogFileChooser::chooseFilesAndFolders(const QString& prompt, std::function<void(QStringList)> done)
{
    QFileDialog dialog(m_parent);
    setUpFilesPanel(dialog, prompt, startFolder());
    if (!run(dialog)) {
        done({});
        return;
    }
    done(dialog.selectedFiles());
}

namespace {

// An older version kept the bookmark data itself under the key.
Settings& migrateRootBookmark(Settings& defaults)
{
    const QString key = QString::fromLatin1(SettingsLibraryRootBookmarks::defaultsKey);
    const QVariant stored = defaults.value(key);
    if (stored.isValid() && stored.typeId() == QMetaType::QByteArray) {
        QVariantMap dictionary;
        dictionary.insert(QString::fromLatin1(LibraryRootBookmarks::rootName), stored);
        defaults.setValue(key, dictionary);
    }
    return defaults;
}

}  // namespace

SettingsLibraryRootBookmarks::SettingsLibraryRootBookmarks(Settings& defaults)
    : m_store(migrateRootBookmark(defaults), QString::fromLatin1(defaultsKey))
{
}

std::optional<QByteArray> SettingsLibraryRootBookmarks::kept(const QString& name)
{
    return m_store.data(name);
}

void SettingsLibraryRootBookmarks::keep(const QString& name, const QByteArray& data)
{
    m_store.keep(name, data);
}

std::optional<QByteArray> SettingsLibraryRootBookmarks::make(const QString& path) const
{
    return BookmarkData::make(QUrl::fromLocalFile(path));
}

std::optional<ResolvedBookmark> SettingsLibraryRootBookmarks::resolve(const QByteArray& data) const
{
    return BookmarkStore::resolveData(data);
}

bool SettingsLibraryRootBookmarks::save(const QString& path, const QString& name)
{
    return m_store.save(QUrl::fromLocalFile(path), name);
}

bool SystemClipboard::setPlainText(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->clear();
    clipboard->setText(text);
    return clipboard->text() == text;
}

namespace {

// Hands `folder` to the opener; a failure names `shown`.
void openFolder(const QString& opener, const QString& folder, const QString& shown, FileRevealer::Failed failed)
{
    openWithDesktop(opener, folder, [shown, failed] {
        if (failed)
            failed(shown);
    });
}

// On the main thread, once it is known which folder shows the item.
void showInFileManager(const QString& filePath, const QString& parent, const QString& shown, const QString& opener,
                       bool askSessionBus, const FileRevealer::Failed& failed)
{
    const QUrl fileUrl = QUrl::fromLocalFile(filePath);
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    QDBusConnectionInterface* directory = askSessionBus && bus.isConnected() ? bus.interface() : nullptr;
    const bool available = directory
                           && (directory->isServiceRegistered(service).value()
                               || directory->activatableServiceNames().value().contains(service));
    if (available) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                           service, QStringLiteral("ShowItems"));
        call << QStringList{fileUrl.toString()} << QString();
        // Answered later: the file manager may take its time to appear. An error hands the
        // folder to the opener after all.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [watcher, opener, parent, shown, failed](QDBusPendingCallWatcher*) {
                             watcher->deleteLater();
                             if (!watcher->isError())
                                 return;
                             qCInfo(lcDesktop).noquote() << "the file manager did not show" << shown << ":"
                                                         << watcher->error().message();
                             openFolder(opener, parent, shown, failed);
                         });
        return;
    }
    openFolder(opener, parent, shown, failed);
}

}  // namespace

DesktopFileRevealer::DesktopFileRevealer(QString opener, bool askSessionBus)
    : m_opener(std::move(opener))
    , m_askSessionBus(askSessionBus)
{
}

void DesktopFileRevealer::reveal(const QString& filePath, Failed failed)
{
    // Whether the item is a folder is asked of its file system, which may be a network folder
    // that does not answer: off the main thread. The rest goes on there.
    runInBackground(BackgroundWork::blocking, [filePath, failed = std::move(failed), opener = m_opener,
                                               askSessionBus = m_askSessionBus]() mutable {
        const QFileInfo info(filePath);
        const QString parent = info.absolutePath();
        const QString shown = info.isDir() ? info.absoluteFilePath() : parent;
        // Dropped once the application's end has begun.
        ApplicationEnd::postToApplication([filePath, parent, shown, failed = std::move(failed), opener, askSessionBus] {
            showInFileManager(filePath, parent, shown, opener, askSessionBus, failed);
        });
    });
}

}  // namespace qf
