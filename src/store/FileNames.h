#pragma once

#include <QByteArray>
#include <QString>

#include <string_view>

namespace qf {

// Names of files as the file system takes them: its limit on a name is in bytes (of the
// name's UTF-8 form), not in characters.

// The last component of a path: everything after its last "/".
QString lastPathComponent(const QString& path);

// The title a book takes from its file's name: the name without its extension.
QString titleFromFileName(const QString& fileName);

// The longest name the file system of `folder` takes, in bytes (255 where it does not say).
qsizetype nameLimitIn(const QString& folder);

// `text` cut after whole characters so that its UTF-8 form takes at most `bytes` bytes.
QString truncatedToBytes(const QString& text, qsizetype bytes);

// `base` shortened so that base + suffix takes at most `limit` bytes; the suffix (such as
// " 2.pdf") is kept whole. Empty when even the suffix alone is too long.
QString fittedName(const QString& base, const QString& suffix, qsizetype limit);

// The name our writers give a file while they write it beside its destination: ".", the
// destination's name (shortened when the whole would be too long a name), ".", 16 lower-case
// hex digits, ".partial". Only such files are ever cleaned up as left-overs.
QString ownTemporaryPathBeside(const QString& destination);
bool isOwnTemporaryName(std::string_view name);

// A writer of such a file holds a write lock of its open file description on it until the file
// is in place or removed: a start (of this or another program, here or across the network)
// tells a file still being written from one left by a process that died.
// Creates the file at `path` (never an existing one) for writing and takes that lock. -1 with
// errno on failure; EEXIST also when someone took it for a left-over before the lock was had
// (the caller picks another name). On a file system without such locks the file is not locked.
int createHeldTemporary(const QByteArray& path);
// Takes a write lock of the open file description `fd` on the whole file without waiting: 0,
// or the errno (EAGAIN or EACCES while another description holds a lock on it).
int lockWholeFile(int fd);

}  // namespace qf
