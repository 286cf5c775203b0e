#pragma once

#include "platform/core/BookmarkStore.h"
#include "platform/core/DesktopOpener.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

class QFileDialog;

namespace qf {

class Settings;

// The desktop services the workspace takes from the platform, each behind a small
// interface: a real implementation over Qt and the kit, and a recording fake
// (FakePlatformServices.h) for tests.

// The open panels: one folder, or several files and folders.
class FileChooser {
public:
    virtual ~FileChooser() = default;
    // Lets the user choose one folder; `done` receives its absolute path, or none when the
    // panel was cancelled.
    virtual void chooseFolder(const QString& prompt, std::function<void(std::optional<QString>)> done) = 0;
    // Lets the user choose several files (and folders, where the desktop's panel can);
    // `done` receives their absolute paths, empty when the panel was cancelled.
    virtual void chooseFilesAndFolders(const QString& prompt, std::function<void(QStringList)> done) = 0;
};

// The remembered library location: named bookmarks in the user defaults. Keeping and reading
// the data touch the defaults alone (main thread); making and resolving it look at the location,
// whose calls block while a slow or network folder does not answer (any thread but the main one).
class LibraryRootBookmarks {
public:
    static constexpr auto rootName = "libraryRoot";

    virtual ~LibraryRootBookmarks() = default;
    // The bookmark data kept under `name`; none when nothing is.
    virtual std::optional<QByteArray> kept(const QString& name) = 0;
    virtual void keep(const QString& name, const QByteArray& data) = 0;
    // The bookmark data of the location; none when it cannot be made (nothing is there).
    virtual std::optional<QByteArray> make(const QString& path) const = 0;
    // None when unresolvable, or inside a trash folder.
    virtual std::optional<ResolvedBookmark> resolve(const QByteArray& data) const = 0;
};

// The clipboard, plain text only.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Clears the clipboard and puts the text on it. False when the clipboard refused it.
    virtual bool setPlainText(const QString& text) = 0;
};

// Showing a file in the desktop's file manager.
class FileRevealer {
public:
    // Runs on the main thread, with the folder that was to be shown (the item itself when it is
    // a folder, else the folder holding it), when nothing could show it.
    using Failed = std::function<void(const QString& folder)>;

    virtual ~FileRevealer() = default;
    virtual void reveal(const QString& filePath, Failed failed) = 0;
};


// --- Real implementations -----------------------------------------------------------------

// QFileDialog, run modally over `parent` (may be null). Every panel opens in the folder a panel
// was last confirmed in, kept under `lastFolderKey` in the user defaults, or else in the home
// folder: never in the program's working directory.
class DialogFileChooser final : public FileChooser {
public:
    static constexpr auto lastFolderKey = "Quirefold.openPanel.lastFolder";
    // Runs the set-up panel and answers whether the user confirmed it; modal exec() unless a
    // test answers in the user's place.
    using PanelRunner = std::function<bool(QFileDialog&)>;

    explicit DialogFileChooser(Settings& defaults, QWidget* parent = nullptr, PanelRunner run = {});
    void setParentWidget(QWidget* parent) { m_parent = parent; }
    void chooseFolder(const QString& prompt, std::function<void(std::optional<QString>)> done) override;
    void chooseFilesAndFolders(const QString& prompt, std::function<void(QStringList)> done) override;

    // The folder the next panel opens in.
    QString startFolder() const;

    // The two panels as they open, titled with their prompt, in `folder`; the files panel
    // offers PDF files first and all files as the other choice.
    static void setUpFolderPanel(QFileDialog& dialog, const QString& prompt, const QString& folder);
    static void setUpFilesPanel(QFileDialog& dialog, const QString& prompt, const QString& folder);

private:
    // Runs the panel; when confirmed, remembers the folder it was showing.
    bool run(QFileDialog& dialog);

    Settings& m_defaults;
    QWidget* m_parent;
    PanelRunner m_run;
};

// The kit's bookmark store under "Quirefold.selectedLibraryRootBookmark" in the given
// defaults. Making it moves an older plain bookmark value under that key into the
// dictionary form, as the entry "libraryRoot".
class SettingsLibraryRootBookmarks final : public LibraryRootBookmarks {
public:
    static constexpr auto defaultsKey = "Quirefold.selectedLibraryRootBookmark";

    explicit SettingsLibraryRootBookmarks(Settings& defaults);
    std::optional<QByteArray> kept(const QString& name) override;
    void keep(const QString& name, const QByteArray& data) override;
    std::optional<QByteArray> make(const QString& path) const override;
    std::optional<ResolvedBookmark> resolve(const QByteArray& data) const override;
    // Both steps on the caller's thread, as a setup does before a program starts.
    bool save(const QString& path, const QString& name);

    const BookmarkStore& store() const { return m_store; }

private:
    BookmarkStore m_store;
};

// The application's clipboard (QGuiApplication::clipboard()).
class SystemClipboard final : public Clipboard {
public:
    bool setPlainText(const QString& text) override;
};

// org.freedesktop.FileManager1.ShowItems on the session bus; when no file manager is there or
// it answers with an error, the folder that holds the file is handed to `opener` (xdg-open).
// The opener's output, and that of the program it starts, goes to the log category
// "quirefold.desktop", not to the terminal; an opener that cannot start or ends with an error
// counts as a failure.
class DesktopFileRevealer final : public FileRevealer {
public:
    explicit DesktopFileRevealer(QString opener = QStringLiteral("xdg-open"), bool askSessionBus = true);
    void reveal(const QString& filePath, Failed failed) override;

private:
    QString m_opener;
    bool m_askSessionBus;
};

}  // namespace qf
