#include "store/BookMetadataReader.h"

#include "pdf/PDFPageRenderer.h"
#include "pdf/PdfDocument.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace qf::BookMetadataReader {

std::optional<QByteArray> coverPNGData(const PdfDocument& document)
{
    if (document.pageCount() < 1)
        return std::nullopt;
    const QImage image =
        PDFPageRenderer::render(document, 0, PageBox::media, QSizeF(kCoverWidth, kCoverHeight), kCoverScale);
    if (image.isNull())
        return std::nullopt;
    return PDFPageRenderer::pngData(image);
}

std::optional<PreparedPresentation> readPresentation(const QString& path)
{
    QByteArray bytes;
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return std::nullopt;
    }
    PdfOpenResult opened = PdfDocument::openData(bytes);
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
    presentation.coverData = coverPNGData(document);
    return presentation;
}

std::optional<QString> writeTemporaryBeside(const QString& path, const QByteArray& bytes)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString temporary = path.left(slash + 1) + u'.' + path.mid(slash + 1)
                                  + QStringLiteral(".%1.partial").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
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
