#pragma once

#include "support/PdfWriter.h"
#include "Printers.h"

#include "pdf/PdfDocument.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace qf::test {

// A path inside a temporary folder that lives as long as the test program.
QString tempPath(const QString& name);
// Writes the bytes to tempPath(name) and returns the path.
QString writeTemp(const QString& name, const QByteArray& bytes);

// Three pages:
// 0: US Letter, "Hello World" at (72, 700) in 12 pt, a black square (100, 100, 50, 50), a
//    link to page 2 at (100, 700) and a link to "https://example.com/a";
// 1: media box 612 x 792, crop box (50, 60, 400, 500), rotated by 90 degrees, "Rotated" at
//    (100, 300) in 20 pt, a black rectangle (200, 200, 20, 10);
// 2: A4, "hello again, HELLO" at (72, 760).
// Title "The Sample Book", author "Zoë Writer" (UTF-16), labels "i", "ii", "A-5".
PdfContent samplePdf();

// Opens bytes that must open; fails the current test otherwise.
std::unique_ptr<PdfDocument> openBytes(const QByteArray& bytes);

bool qpdfAvailable();
// Runs qpdf with the arguments; false (and a test failure) when it fails.
bool runQpdf(const QStringList& arguments);

}  // namespace qf::test
