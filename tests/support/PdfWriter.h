#pragma once

// A small PDF writer for test fixtures: pages with boxes, rotation, Helvetica text at known
// positions, filled rectangles, links, an outline, page labels and document information.

#include <QByteArray>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace qf::test {

struct TextRun {
    double x = 0;  // baseline start, page space
    double y = 0;
    double size = 12;
    QByteArray text;  // WinAnsi bytes
};

struct LinkArea {
    QRectF rect;                 // page space (minX, minY, width, height)
    std::optional<int> page;     // destination page
    std::optional<double> left;  // /XYZ left and top; null when absent
    std::optional<double> top;
    QByteArray uri;              // a URI action instead of a destination
};

struct PageContent {
    QRectF mediaBox{0, 0, 612, 792};
    std::optional<QRectF> cropBox;
    std::optional<int> rotate;
    std::vector<TextRun> texts;
    std::vector<QRectF> blackRects;  // filled in page space
    std::vector<LinkArea> links;
    QByteArray rawContent;      // further content-stream operators
    bool inheritBoxes = false;  // leave /MediaBox and /Rotate to the page tree node
};

struct OutlineNode {
    std::optional<QByteArray> title;  // a raw PDF object, e.g. "(Intro)"; absent writes no /Title
    std::optional<int> page;          // destination page
    QByteArray uri;                   // a URI action instead
    bool open = true;
    std::vector<OutlineNode> children;
};

// Which objects a file keeps in an object stream, the file then indexed by a cross-reference
// stream as PDF 1.5 writers do: none, the font the pages share, or every object but the
// page contents.
enum class ObjectStream { none, font, everything };

struct PdfContent {
    std::vector<PageContent> pages;
    std::vector<OutlineNode> outline;
    bool emptyOutlineRoot = false;       // an /Outlines dictionary without items
    std::optional<QByteArray> pageLabels;  // a raw number-tree dictionary
    std::optional<QByteArray> title;     // raw PDF objects for the information dictionary
    std::optional<QByteArray> author;
    QRectF inheritedMediaBox{0, 0, 612, 792};  // on the page tree node
    std::optional<int> inheritedRotate;
    ObjectStream objectStream = ObjectStream::none;
    std::optional<int> objectStreamClaim;  // the object count (/N) the object stream states
};

QByteArray buildPdf(const PdfContent& pdf);

// `pages` pages of 300 × 400 points, each with one black rectangle at `box`.
PdfContent boxedPages(int pages, const QRectF& box);

// A PDF text string: a literal for ASCII, UTF-16BE with a byte-order mark otherwise.
QByteArray pdfText(const QString& text);

// Writes bytes to a file; false on failure.
bool writeFile(const QString& path, const QByteArray& bytes);

}  // namespace qf::test
