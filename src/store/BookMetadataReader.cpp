#include "store/BookMetadataReader.h"

#include "pdf/PDFPageRenderer.h"
#include "pdf/PdfDocument.h"
#include "store/FileNames.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

namespace qf::BookMetadataReader {

std::optional<QByteArray> coverPNGData(const PdfDocument& document, std::chrono::milliseconds timeLimit,
                                       bool* ranOutOfTime, CancelFlag* cancel)
{
    if (ranOutOfTime)
        *ranOutOfTime = false;
    if (document.pageCount() < 1)
        return std::nullopt;
    const QImage image = PDFPageRenderer::render(document, 0, PageBox::media, QSizeF(kCoverWidth, kCoverHeight),
                                                 kCoverScale, timeLimit, ranOutOfTime, cancel);
    if (image.isNull())
        return std::nullopt;
    return PDFPageRenderer::pngData(image);
}

std::optional<QByteArray> readRegularFile(const QString& path, const CancelFlag* cancel)
{
    // Non-blocking: a FIFO or device named by a row must not hold a utility thread for ever.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(info.st_size));
    char buffer[1 << 16];
    for (;;) {
        if (cancel && cancel->isCancelled())
            return std::nullopt;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return bytes;
        bytes.append(buffer, static_cast<qsizetype>(n));
    }
}

std::optional<PreparedPresentation> readPresentation(const QString& path, std::chrono::milliseconds coverTimeLimit,
                                                     CancelFlag* cancel)
{
    const std::optional<QByteArray> bytes = readRegularFile(path, cancel);
    if (!bytes || (cancel && cancel->isCancelled()))
        return std::nullopt;
    PdfOpenResult opened = PdfDocument::openData(*bytes, QString(), path);
    PreparedPresentation presentation;
    if (opened.status == PdfOpenStatus::needsPassword || opened.status == PdfOpenStatus::wrongPassword) {
        presentation.isPasswordProtected = true;
        return presentation;
    }
    if (opened.status != PdfOpenStatus::ok || !opened.document)
        return std::nullopt;
    const PdfDocument& document = *opened.document;
    presentation.title = document.title();
    presentation.author = document.author();
    presentation.pageCount = document.pageCount();
    presentation.coverData = coverPNGData(document, coverTimeLimit, &presentation.coverRanOutOfTime, cancel);
    return presentation;
}

std::optional<QString> writeTemporaryBeside(const QString& path, const QByteArray& bytes)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString temporary = ownTemporaryPathBeside(path);
        const int fd = ::open(QFile::encodeName(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return std::nullopt;
        }
        qsizetype written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<std::size_t>(bytes.size() - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            written += n;
        }
        const bool ok = ::close(fd) == 0 && written == bytes.size();
        if (!ok) {
            ::unlink(QFile::encodeName(temporary).constData());
            return std::nullopt;
        }
        return temporary;
    }
    return std::nullopt;
}

bool replaceWithTemporary(const QString& temporary, const QString& path)
{
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0)
        return true;
    discardTemporary(temporary);
    return false;
}

void discardTemporary(const QString& temporary)
{
    ::unlink(QFile::encodeName(temporary).constData());
}

}  // namespace qf::BookMetadataReader
