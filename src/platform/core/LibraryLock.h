#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <memory>
#include <optional>
#include <utility>

namespace qf {

// Keeps a library open in one program at a time, whatever session, user or computer the
// programs run in. The lock lies beside the library's database: an open-file-description lock
// on one byte of `fileName`, far past the note in that file that says who holds it. The system
// lets it go when its holder ends, however it ends; and where a lock bars reading its bytes
// (SMB), the note still reads.
// Where the promise holds: across computers only where the file system takes the lock to its
// server (local disks trivially; NFS with its lock service, version 4 or version 3 with lockd;
// SMB). Where the client keeps locks to itself, it holds among the programs of one computer only,
// and two computers may open the library at once: sshfs and other FUSE file systems that do not
// pass locks on, NFS mounted with `nolock` (or `local_lock`). A file system that refuses locks
// outright (ENOLCK, EOPNOTSUPP) opens no library, and says so.
// A process holds each library's lock once: every take() of a library it holds gives a handle
// of that one lock, and the lock goes with the last handle.
class LibraryLock {
public:
    static constexpr auto fileName = "library.lock";
    // The byte locked, past any note.
    static constexpr off_t lockedByte = 1 << 20;

    // Who holds a library, as its holder wrote it in the note.
    struct Holder {
        QString host;
        QString machine;  // the system's machine id: tells this computer from another of its name
        qint64 processId = 0;
        QString user;
        QString socket;  // where that program takes a later start's message; empty when nowhere

        // This process, reachable at `socket`.
        static Holder thisProcess(const QString& socket = {});
        bool isOnThisComputer() const;
        QByteArray toNote() const;
        static Holder fromNote(const QByteArray& note);
        bool operator==(const Holder&) const = default;
    };

    // What a refused take says: who holds the library (held), or what is in the way (unusable).
    struct Refusal {
        enum class Kind { held, unusable };
        Kind kind = Kind::unusable;
        std::optional<Holder> holder;  // held, and its holder wrote its note
        QString message;               // a sentence or two the user can act on
    };

    // The lock, or why not.
    struct Taking {
        std::shared_ptr<LibraryLock> lock;
        Refusal refusal;  // when there is no lock
    };

    // What a user does about a library held elsewhere, once that program has quit.
    enum class Remedy { openAgain, startAgain };

    // The last handle lets go of the lock; its file calls never run on the main thread (from
    // there, they go to a pool thread).
    ~LibraryLock();
    LibraryLock(const LibraryLock&) = delete;
    LibraryLock& operator=(const LibraryLock&) = delete;

    // Takes the lock of the library at `root` (its folder) for `holder`, or shares the one this
    // process holds already. Its file calls block on a slow folder; they keep waiting only
    // another take of the same library in this process.
    static Taking take(const QString& root, const Holder& holder);
    static QString lockPath(const QString& root);
    // The user's sentence for a library held by `holder` (none, or no process id: its note is
    // not written yet).
    static QString heldMessage(const QString& root, const std::optional<Holder>& holder, Remedy remedy);

    const QString& root() const { return m_root; }

    struct HeldFile;

private:
    LibraryLock(QString root, HeldFile& file) : m_root(std::move(root)), m_file(file) {}

    QString m_root;
    HeldFile& m_file;  // shared by this process's handles of one lock; the last one lets it go
};

}  // namespace qf
