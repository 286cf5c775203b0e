#pragma once

#include "workspace/PlatformServices.h"

#include <QHash>

#include <atomic>

#include <optional>

#include <vector>

namespace qf {

// Recording fakes of the platform services, for tests of the workspace and of the views.

class FakeFileChooser final : public FileChooser {
public:
    struct Request {
        enum class Kind { folder, filesAndFolders };
        Kind kind;
        QString prompt;
    };

    // What the next panels answer; by default they are cancelled.
    std::optional<QString> folderAnswer;
    QStringList filesAnswer;
    std::vector<Request> requests;

    void chooseFolder(const QString& prompt, std::function<void(std::optional<QString>)> done) override
    {
        requests.push_back({Request::Kind::folder, prompt});
        done(folderAnswer);
    }
    void chooseFilesAndFolders(const QString& prompt, std::function<void(QStringList)> done) override
    {
        requests.push_back({Request::Kind::filesAndFolders, prompt});
        done(filesAnswer);
    }
};

// Its data is the path, and a mark when it resolves as stale; no file is looked at.
class FakeLibraryRootBookmarks final : public LibraryRootBookmarks {
public:
    QHash<QString, QString> paths;  // name -> path
    QHash<QString, bool> stale;     // name -> resolves as stale
    std::atomic<bool> savesSucceed = true;  // read where the data is made, off the main thread
    std::vector<std::pair<QString, QString>> saves;  // (path, name) kept

    std::optional<QByteArray> kept(const QString& name) override
    {
        if (!paths.contains(name))
            return std::nullopt;
        return paths.value(name).toUtf8() + (stale.value(name, false) ? "\nstale" : "");
    }
    void keep(const QString& name, const QByteArray& data) override
    {
        const QString path = QString::fromUtf8(data.split('\n').value(0));
        saves.emplace_back(path, name);
        paths.insert(name, path);
        stale.remove(name);
    }
    std::optional<QByteArray> make(const QString& path) const override
    {
        if (!savesSucceed)
            return std::nullopt;
        return path.toUtf8();
    }
    std::optional<ResolvedBookmark> resolve(const QByteArray& data) const override
    {
        const QList<QByteArray> parts = data.split('\n');
        return ResolvedBookmark{QUrl::fromLocalFile(QString::fromUtf8(parts.value(0))), parts.value(1) == "stale"};
    }
};

class FakeClipboard final : public Clipboard {
public:
    bool accepts = true;
    QString text;
    std::vector<QString> writes;  // every attempted text

    bool setPlainText(const QString& newText) override
    {
        writes.push_back(newText);
        text.clear();
        if (!accepts)
            return false;
        text = newText;
        return true;
    }
};

class FakeFileRevealer final : public FileRevealer {
public:
    std::vector<QString> revealed;
    // When set, nothing could show the file: the failure is reported at once with this folder.
    std::optional<QString> failsWithFolder;
    void reveal(const QString& filePath, Failed failed) override
    {
        revealed.push_back(filePath);
        if (failsWithFolder && failed)
            failed(*failsWithFolder);
    }
};

}  // namespace qf
