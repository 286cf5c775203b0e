#include "store/FileNames.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qf {

namespace {

constexpr qsizetype usualNameLimit = 255;
constexpr std::string_view temporarySuffix = ".partial";
constexpr qsizetype temporaryDigits = 16;
// "." before the name, then "." + digits + suffix after it.
constexpr qsizetype temporaryOverhead = 1 + 1 + temporaryDigits + qsizetype(temporarySuffix.size());

qsizetype utf8Length(char32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

}  // namespace

QString lastPathComponent(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString titleFromFileName(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot < 0 ? fileName : fileName.left(dot);
}

qsizetype nameLimitIn(const QString& folder)
{
    const long limit = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    return limit > 0 ? qsizetype(limit) : usualNameLimit;
}

QString truncatedToBytes(const QString& text, qsizetype bytes)
{
    qsizetype used = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        // A surrogate pair is one character of four bytes; a lone surrogate becomes U+FFFD (three).
        const bool pair = text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate();
        const qsizetype length = pair ? 4 : text.at(end).isSurrogate() ? 3 : utf8Length(text.at(end).unicode());
        if (used + length > bytes)
            break;
        used += length;
        end += pair ? 2 : 1;
    }
    return text.left(end);
}

QString fittedName(const QString& base, const QString& suffix, qsizetype limit)
{
    const qsizetype room = limit - suffix.toUtf8().size();
    if (room < 0)
        return {};
    return truncatedToBytes(base, room) + suffix;
}

QString ownTemporaryPathBeside(const QString& destination)
{
    const qsizetype slash = destination.lastIndexOf(u'/');
    const QString folder = destination.left(slash + 1);
    // A long name (up to the limit itself) still gets a temporary name the file system takes.
    const qsizetype limit = nameLimitIn(slash < 0 ? QStringLiteral(".") : folder);
    QString name = truncatedToBytes(destination.mid(slash + 1), std::max<qsizetype>(1, limit - temporaryOverhead));
    if (name.isEmpty())
        name = QStringLiteral("f");
    return folder + u'.' + name
           + QStringLiteral(".%1").arg(QRandomGenerator::global()->generate64(), int(temporaryDigits), 16, QLatin1Char('0'))
           + QLatin1StringView(temporarySuffix.data(), qsizetype(temporarySuffix.size()));
}

bool isOwnTemporaryName(std::string_view name)
{
    constexpr std::size_t digits = temporaryDigits;
    // ".", at least one character of name, ".", the digits, the suffix.
    if (name.size() < 2 + 1 + digits + temporarySuffix.size() || name.front() != '.' || !name.ends_with(temporarySuffix))
        return false;
    const std::string_view hex = name.substr(name.size() - temporarySuffix.size() - digits, digits);
    if (name[name.size() - temporarySuffix.size() - digits - 1] != '.')
        return false;
    for (char c : hex)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

int lockWholeFile(int fd)
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;  // from the start to the end, however long the file grows
    while (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

int createHeldTemporary(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    const int locked = lockWholeFile(fd);
    // Between the creation and the lock a start may have found the file unheld and removed it,
    // or holds its lock to do so.
    struct stat opened {};
    struct stat named {};
    const bool stillNamed = ::fstat(fd, &opened) == 0 && ::lstat(path.constData(), &named) == 0
                            && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
    if (!stillNamed || locked == EAGAIN || locked == EACCES) {
        ::close(fd);
        errno = EEXIST;
        return -1;
    }
    return fd;
}

}  // namespace qf
