/*
 * Supplies the PDF tests with temporary files, a sample document and a way to run the qpdf tool.
 * Failures are recorded in the running test without ending it, so callers still have to check what
 * they get back.
 */
#include "Fixtures.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qf::test {

QString tempPath(const QString& name)
{
    // Created on the first call and shared by all later ones, so equal names refer to the same
    // file. The folder is removed when the program ends.
    static QTemporaryDir dir;
    return dir.filePath(name);
}

QString writeTemp(const QString& name, const QByteArray& bytes)
{
    const QString path = tempPath(name);
    EXPECT_TRUE(writeFile(path, bytes)) << path.toStdString();
    return path;
}

PdfContent samplePdf()
{
    PdfContent pdf;
    pdf.title = pdfText(u"The Sample Book"_qs);
    pdf.author = pdfText(u"Zoë Writer"_qs);
    // The keys are page indexes: from 0 lower-case roman numerals, from 2 decimals with the prefix
    // "A-" starting at 5.
    pdf.pageLabels = "<< /Nums [0 << /S /r >> 2 << /S /D /P (A-) /St 5 >>] >>";

    PageContent first;
    first.texts.push_back({72, 700, 12, "Hello World"});
    first.blackRects.push_back(QRectF(100, 100, 50, 50));
    // A link carries either a target page with a position or an address; the unused part stays
    // empty.
    first.links.push_back({QRectF(72, 695, 60, 17), 2, 100.0, 700.0, {}});
    first.links.push_back({QRectF(72, 600, 100, 20), {}, {}, {}, "https://example.com/a"});

    PageContent rotated;
    rotated.cropBox = QRectF(50, 60, 400, 500);
    rotated.rotate = 90;
    rotated.texts.push_back({100, 300, 20, "Rotated"});
    rotated.blackRects.push_back(QRectF(200, 200, 20, 10));

    PageContent a4;
    a4.mediaBox = QRectF(0, 0, 595, 842);
    a4.texts.push_back({72, 760, 12, "hello again, HELLO"});

    pdf.pages = {first, rotated, a4};
    return pdf;
}

std::unique_ptr<PdfDocument> openBytes(const QByteArray& bytes)
{
    PdfOpenResult result = PdfDocument::openData(bytes);
    EXPECT_EQ(result.status, PdfOpenStatus::ok);
    return std::move(result.document);
}

bool qpdfAvailable()
{
    return !QStandardPaths::findExecutable(QStringLiteral("qpdf")).isEmpty();
}

bool runQpdf(const QStringList& arguments)
{
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), arguments);
    // Also false when qpdf could not be started, not only after 30 seconds.
    if (!qpdf.waitForFinished(30000)) {
        ADD_FAILURE() << "qpdf: " << qpdf.errorString().toStdString();
        return false;
    }
    if (qpdf.exitCode() != 0)
        ADD_FAILURE() << "qpdf: " << qpdf.readAllStandardError().toStdString();
    // Exit code 3 means success with warnings.
    return qpdf.exitStatus() == QProcess::NormalExit && (qpdf.exitCode() == 0 || qpdf.exitCode() == 3);
}

}  // namespace qf::test
