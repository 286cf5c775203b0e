#pragma once

#include "workspace/PlatformServices.h"

#include <QHash>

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

class FakeLibraryRootBookmarks final : public LibraryRootBookmarks {
public:
    QHash<QString, QString> paths;  // name -> path
    QHash<QString, bool> stale;     // name -> resolves as stale
    bool savesSucceed = true;
    std::vector<std::pair<QString, QString>> saves;  // (path, name), also the refused ones

    bool save(const QString& path, const QString& name) override
    {
        saves.emplace_back(path, name);
        if (!savesSucceed)
            return false;
        paths.insert(name, path);
        stale.remove(name);
        return true;
    }
    std::optional<ResolvedBookmark> resolve(const QString& name) override
    {
        if (!paths.contains(name))
            return std::nullopt;
        return ResolvedBookmark{QUrl::fromLocalFile(paths.value(name)), stale.value(name, false)};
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
