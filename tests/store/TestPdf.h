#pragma once

#include "support/PdfWriter.h"

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <optional>

namespace qf::testing {

// A small, valid PDF: `pages` pages of the given media box, each with a filled
// rectangle, and an information dictionary with the title and author when given.
struct TestPdf {
    int pages = 1;
    double width = 612;
    double height = 792;
    std::optional<QByteArray> title;   // literal string contents, e.g. "My Title"
    std::optional<QByteArray> author;
    QByteArray tail;  // appended after the end marker, to vary the bytes

    QByteArray bytes() const
    {
        test::PdfContent pdf;
        if (title)
            pdf.title = "(" + *title + ")";
        if (author)
            pdf.author = "(" + *author + ")";
        for (int i = 0; i < pages; ++i) {
            test::PageContent page;
            page.mediaBox = QRectF(0, 0, width, height);
            page.rawContent = "0.2 0.4 0.8 rg 20 20 " + QByteArray::number(width / 2) + " " +
                              QByteArray::number(height / 3) + " re f\n";
            pdf.pages.push_back(std::move(page));
        }
        return test::buildPdf(pdf) + tail;
    }
};

// Encrypts `input` with a user password into `output` with qpdf; false when qpdf is missing.
inline bool encryptWithQpdf(const QString& input, const QString& output)
{
    const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
    if (qpdf.isEmpty())
        return false;
    QProcess process;
    process.start(qpdf, {QStringLiteral("--encrypt"), QStringLiteral("user-secret"), QStringLiteral("owner-secret"),
                         QStringLiteral("256"), QStringLiteral("--"), input, output});
    return process.waitForFinished(20000) && process.exitCode() == 0;
}

}  // namespace qf::testing
