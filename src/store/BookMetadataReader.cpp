/*
 * Turns a PDF into a title, author, page count and PNG cover, and puts cover files in place on
 * disk. readPresentation opens the document for the length of one call and lends it to
 * coverPNGData for the first page. Saving is a separate path: writeTemporaryBeside returns a name,
 * which then goes to either replaceWithTemporary or discardTemporary.
 */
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
    // Cleared first, so that a return before the render does not leave the caller's old value
    // standing.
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

std::optional<PreparedPresentation> readPresentation(const QString& path, std::chrono::milliseconds coverTimeLimit,
                                                     CancelFlag* cancel)
{
    if (cancel && cancel->isCancelled())
        return std::nullopt;
    // The engine reads the parts of the file it needs, never a copy of the whole: a scanned
    // book is hundreds of megabytes, and several are prepared at once. Its reads stop with
    // `cancel`, whatever it is doing (a damaged file's repair reads all of it).
    PdfOpenResult opened = PdfDocument::open(path, QString(), cancel);
    // Checked before the status is read, so that a status coming out of interrupted reads is not
    // turned into a presentation.
    if (cancel && cancel->isCancelled())
        return std::nullopt;
    PreparedPresentation presentation;
    if (opened.status == PdfOpenStatus::needsPassword || opened.status == PdfOpenStatus::wrongPassword) {
        // A locked book still yields a value, without title, page count or cover, which tells it
        // apart from an unreadable file.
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
    // O_EXCL refuses a name that already exists, so no other file is overwritten; a taken name
    // costs one of the eight attempts, while another error ends the search at once.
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
        // close comes first in the condition, so the descriptor is released even after a short
        // write, and an error it reports also counts as failure.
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
    // rename replaces an older cover in one step; when it fails the temporary is removed here, so
    // the caller has nothing left to discard.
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
