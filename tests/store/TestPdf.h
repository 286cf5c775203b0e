#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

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
        QByteArray out = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
        std::vector<qsizetype> offsets;
        auto object = [&](const QByteArray& body) {
            offsets.push_back(out.size());
            out += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
        };
        const int firstPage = 4;
        QByteArray kids;
        for (int i = 0; i < pages; ++i)
            kids += QByteArray::number(firstPage + 2 * i) + " 0 R ";
        object("<< /Type /Catalog /Pages 2 0 R >>");
        object("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>");
        QByteArray info = "<< /Producer (test)";
        if (title)
            info += " /Title (" + *title + ")";
        if (author)
            info += " /Author (" + *author + ")";
        object(info + " >>");
        for (int i = 0; i < pages; ++i) {
            object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(width) + " " +
                   QByteArray::number(height) + "] /Contents " + QByteArray::number(firstPage + 2 * i + 1) + " 0 R >>");
            const QByteArray content = "0.2 0.4 0.8 rg 20 20 " + QByteArray::number(width / 2) + " " +
                                       QByteArray::number(height / 3) + " re f\n";
            object("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream");
        }
        const qsizetype xref = out.size();
        out += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
        for (qsizetype offset : offsets)
            out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
        out += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R /Info 3 0 R >>\n";
        out += "startxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
        return out + tail;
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
