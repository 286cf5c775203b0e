#pragma once

#include "store/FileNames.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace qf {

// Lists the library folder: every PDF with its size and file identity, and counts
// of the coming-soon and other files. Reads no file contents and touches no
// database. Hidden entries (names beginning with ".") and everything under hidden
// folders are left out, except that our own left-over temporary files are listed
// apart; symbolic links are never followed; every other folder is
// descended. Names that are not valid UTF-8 cannot be stored as text: such a file
// (or folder, with its contents) is skipped and counted as ignored.
struct LibraryFileScanner {
    struct File {
        QString url;  // absolute, below the scanned folder
        std::int64_t size = 0;
        std::optional<QString> stableIdentifier;
        double modifiedAt = 0;  // seconds since 1970

        bool operator==(const File&) const = default;
    };

    // A hidden temporary file of our own writers (see isOwnTemporaryName).
    struct Temporary {
        QString url;
        double modifiedAt = 0;  // seconds since 1970

        bool operator==(const Temporary&) const = default;
    };

    // A file or folder whose name is not valid UTF-8: counted as ignored, and named here so
    // that the scan can say why (a folder's contents are not listed).
    struct Undecodable {
        QByteArray path;  // absolute, as the file system's bytes
        bool isFolder = false;

        bool operator==(const Undecodable&) const = default;
    };

    struct Result {
        std::vector<File> pdfs;  // ascending path order
        std::int64_t comingSoonCount = 0;
        std::int64_t ignoredCount = 0;  // undecodable names included
        std::vector<Undecodable> undecodable;  // ascending byte order
        std::vector<Temporary> temporaries;  // listed, never touched

        bool operator==(const Result&) const = default;
    };

    // Thrown by scan when stopRequested answers true.
    struct Stopped {};
    // Asked at every entry; may be empty.
    std::function<bool()> stopRequested;

    // Never fails: a folder that cannot be listed gives an empty result, entries
    // that cannot be read are left out.
    Result scan(const QString& root) const;
};

// Order of paths: Unicode scalar values after canonical composition (NFC),
// i.e. the NFC text's UTF-8 bytes. 'B.pdf' sorts before 'a.pdf'.
QByteArray pathSortKey(const QString& path);
bool pathLess(const QString& a, const QString& b);

bool isValidUtf8(std::string_view bytes);

// One entry met by walkFolder: a regular file, or any file or folder whose name is
// not valid UTF-8 (then `path` is empty, `bytes` holds it, and the entry is not descended).
struct FolderEntry {
    QString path;  // absolute: the walked root, "/", the path below it
    QByteArray bytes;  // the same path as the file system's bytes
    int dirfd = -1;  // the open parent folder, for *at() calls with `name`
    const char* name = nullptr;
    bool validName = true;
    bool isFolder = false;
    std::int64_t size = 0;
    double modifiedAt = 0;  // regular files: seconds since 1970
};

// Walks `root` depth-first without following symbolic links and without hidden
// entries; errors only leave entries out. Deep nesting uses no call stack and keeps
// one folder open at a time. Hidden regular files with an own temporary name (in the
// folders walked) go to visitTemporary when one is given. An exception thrown by a visitor
// ends the walk (nothing stays open) and passes on.
void walkFolder(const QString& root, const std::function<void(const FolderEntry&)>& visit,
                const std::function<void(const FolderEntry&)>& visitTemporary = {});

}  // namespace qf
