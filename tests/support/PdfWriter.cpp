/*
 * Builds a PDF in memory from a PdfContent description. buildPdf numbers the objects first,
 * because they refer to one another by number, forwards as well as back; it then fills `bodies`, a
 * table indexed by object number, and last joins the bodies, noting the byte offset of each. The
 * file ends with a plain cross-reference table, or objectStreamFile takes the same bodies and ends
 * it with a cross-reference stream. Titles, page labels and raw content are written as given, so a
 * caller must pass valid PDF syntax unless a broken file is wanted.
 */
#include "support/PdfWriter.h"

#include <QFile>

#include <functional>

namespace qf::test {

namespace {

// Twelve significant digits without trailing zeros: 612.0 gives 612. Zero and sizes from 0.0001 to
// below 1e12 come out without an exponent, which PDF numbers may not have.
QByteArray num(double v)
{
    return QByteArray::number(v, 'g', 12);
}

// PDF states a rectangle by two corners, not by a size: (10, 20, 30, 40) becomes [10 20 40 60].
QByteArray rectArray(const QRectF& r)
{
    return "[" + num(r.left()) + " " + num(r.top()) + " " + num(r.left() + r.width()) + " "
        + num(r.top() + r.height()) + "]";
}

QByteArray ref(int n)
{
    return QByteArray::number(n) + " 0 R";
}

// Works byte by byte, so an added backslash is not escaped again: a(b becomes a\(b.
QByteArray escapeLiteral(const QByteArray& bytes)
{
    QByteArray out;
    for (char c : bytes) {
        if (c == '\\' || c == '(' || c == ')')
            out.append('\\');
        out.append(c);
    }
    return out;
}

// The objects after the file's header (`base` bytes): those chosen in one object stream, the rest as they
// are, then a cross-reference stream (entries of a type byte, four bytes of offset or object
// stream number, two of generation or index).
QByteArray objectStreamFile(const std::vector<QByteArray>& bodies, const PdfContent& pdf, const QByteArray& info,
                            qsizetype base)
{
    // bodies[0] stands for object 0, which has no body, so the size is also the first free number:
    // with 6 entries the object stream is 6 and the cross-reference stream 7.
    const int count = int(bodies.size());
    const int streamObj = count;
    const int xrefObj = count + 1;
    // Object 3 is the font. PDF allows no stream inside an object stream, so page contents stay
    // outside, known by their stream keyword.
    const auto streamed = [&](int n) {
        if (pdf.objectStream == ObjectStream::font)
            return n == 3;
        return !bodies[std::size_t(n)].contains("\nstream\n");
    };
    QByteArray header;
    QByteArray objects;
    std::vector<int> indexInStream(std::size_t(count), -1);
    int inStream = 0;
    for (int n = 1; n < count; ++n) {
        if (!streamed(n))
            continue;
        indexInStream[std::size_t(n)] = inStream++;
        // The offset counts from the end of the header, where /First points, and must be taken
        // before the body is appended.
        header += QByteArray::number(n) + " " + QByteArray::number(objects.size()) + " ";
        objects += bodies[std::size_t(n)] + "\n";
    }
    const int claim = pdf.objectStreamClaim.value_or(inStream);

    QByteArray out;
    std::vector<qsizetype> offsets(std::size_t(xrefObj + 1), 0);
    for (int n = 1; n < count; ++n) {
        if (streamed(n))
            continue;
        // Offsets count from the start of the file, so the bytes already written before `out` are
        // added.
        offsets[std::size_t(n)] = base + out.size();
        out += QByteArray::number(n) + " 0 obj\n" + bodies[std::size_t(n)] + "\nendobj\n";
    }
    offsets[std::size_t(streamObj)] = base + out.size();
    const QByteArray content = header + objects;
    out += QByteArray::number(streamObj) + " 0 obj\n<< /Type /ObjStm /N " + QByteArray::number(claim) + " /First "
        + QByteArray::number(header.size()) + " /Length " + QByteArray::number(content.size()) + " >>\nstream\n"
        + content + "\nendstream\nendobj\n";

    // High byte first, as cross-reference streams need: 300 in two bytes is 01 2C. Bits that do
    // not fit are dropped.
    const auto field = [](QByteArray& to, qint64 value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            to.append(char((value >> (8 * i)) & 0xFF));
    };
    // Taken before the entries are built, since the cross-reference stream lists itself too.
    offsets[std::size_t(xrefObj)] = base + out.size();
    QByteArray entries;
    // The loop runs past `bodies` to the two added streams, so `n < count` must be tested before
    // streamed(n).
    for (int n = 0; n <= xrefObj; ++n) {
        if (n == 0) {
            entries.append(char(0));
            field(entries, 0, 4);
            field(entries, 0xFFFF, 2);
        } else if (n < count && streamed(n)) {
            entries.append(char(2));
            field(entries, streamObj, 4);
            field(entries, indexInStream[std::size_t(n)], 2);
        } else {
            entries.append(char(1));
            field(entries, offsets[std::size_t(n)], 4);
            field(entries, 0, 2);
        }
    }
    // This dictionary also serves as the trailer, hence /Root and /Info; /W must match the widths
    // passed to field().
    out += QByteArray::number(xrefObj) + " 0 obj\n<< /Type /XRef /Size " + QByteArray::number(xrefObj + 1)
        + " /W [1 4 2] /Root 1 0 R" + (info.isEmpty() ? QByteArray() : " /Info " + info) + " /Length "
        + QByteArray::number(entries.size()) + " >>\nstream\n" + entries + "\nendstream\nendobj\n";
    out += "startxref\n" + QByteArray::number(offsets[std::size_t(xrefObj)]) + "\n%%EOF\n";
    return out;
}

}  // namespace

// Control characters count as not ASCII here, so a line break also selects the UTF-16 form.
QByteArray pdfText(const QString& text)
{
    bool ascii = true;
    for (QChar c : text)
        ascii = ascii && c.unicode() >= 0x20 && c.unicode() < 0x7F;
    if (ascii)
        return "(" + escapeLiteral(text.toLatin1()) + ")";
    QByteArray hex = "<FEFF";
    // The added 0x10000 keeps leading zeros: é is 0xE9, gives 100e9, and loses its first digit to
    // become 00E9.
    for (QChar c : text)
        hex += QByteArray::number(c.unicode() | 0x10000, 16).mid(1).toUpper();
    return hex + ">";
}

QByteArray buildPdf(const PdfContent& pdf)
{
    // Object numbers: 1 catalog, 2 page tree, 3 font, then a page and its contents per page,
    // then outline items (root first), then the information dictionary.
    const int pageCount = int(pdf.pages.size());
    auto pageObj = [](int i) { return 4 + 2 * i; };
    int next = 4 + 2 * pageCount;

    const bool hasOutline = !pdf.outline.empty() || pdf.emptyOutlineRoot;
    const int outlineRoot = hasOutline ? next++ : 0;
    // Pre-order numbering of the outline items.
    struct Numbered {
        const OutlineNode* node;
        int number;
        int parent;
        int prev = 0, next = 0, first = 0, last = 0;
    };
    std::vector<Numbered> items;
    // Numbers one level of siblings and, by recursion, what lies below each, and returns their
    // places in `items`. With one page the root is 6; A with child A1, then B, get 7, 8 and 9, and
    // A gets first 8 and next 9.
    std::function<std::vector<int>(const std::vector<OutlineNode>&, int)> number =
        [&](const std::vector<OutlineNode>& list, int parent) {
            std::vector<int> indexes;
            for (const OutlineNode& s : list) {
                // Kept as an index because the recursion grows `items`, which would leave a
                // reference dangling.
                const int index = int(items.size());
                items.push_back({&s, next++, parent});
                indexes.push_back(index);
                const std::vector<int> kids = number(s.children, items[index].number);
                if (!kids.empty()) {
                    items[index].first = items[kids.front()].number;
                    items[index].last = items[kids.back()].number;
                }
            }
            // Siblings are linked only once the level is numbered, as descendants take the numbers
            // in between.
            for (std::size_t k = 0; k < indexes.size(); ++k) {
                if (k > 0)
                    items[indexes[k]].prev = items[indexes[k - 1]].number;
                if (k + 1 < indexes.size())
                    items[indexes[k]].next = items[indexes[k + 1]].number;
            }
            return indexes;
        };
    const std::vector<int> topLevel = number(pdf.outline, outlineRoot);
    const bool hasInfo = pdf.title || pdf.author;
    const int infoObj = hasInfo ? next++ : 0;
    const int objectCount = next;

    std::vector<QByteArray> bodies(static_cast<std::size_t>(objectCount));
    QByteArray catalog = "<< /Type /Catalog /Pages 2 0 R";
    if (hasOutline)
        catalog += " /Outlines " + ref(outlineRoot);
    if (pdf.pageLabels)
        catalog += " /PageLabels " + *pdf.pageLabels;
    bodies[1] = catalog + " >>";

    QByteArray kids;
    for (int i = 0; i < pageCount; ++i)
        kids += ref(pageObj(i)) + " ";
    QByteArray tree = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pageCount)
        + " /MediaBox " + rectArray(pdf.inheritedMediaBox);
    if (pdf.inheritedRotate)
        tree += " /Rotate " + QByteArray::number(*pdf.inheritedRotate);
    bodies[2] = tree + " >>";
    bodies[3] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

    for (int i = 0; i < pageCount; ++i) {
        const PageContent& p = pdf.pages[std::size_t(i)];
        QByteArray page = "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents "
            + ref(pageObj(i) + 1);
        if (!p.inheritBoxes)
            page += " /MediaBox " + rectArray(p.mediaBox);
        if (p.cropBox)
            page += " /CropBox " + rectArray(*p.cropBox);
        if (p.rotate && !p.inheritBoxes)
            page += " /Rotate " + QByteArray::number(*p.rotate);
        if (!p.links.empty()) {
            page += " /Annots [";
            for (const LinkArea& link : p.links) {
                page += "<< /Type /Annot /Subtype /Link /Border [0 0 0] /Rect " + rectArray(link.rect);
                // A URI wins over a page. With neither, the link has a rectangle but no target.
                if (!link.uri.isEmpty()) {
                    page += " /A << /S /URI /URI (" + escapeLiteral(link.uri) + ") >>";
                } else if (link.page) {
                    page += " /Dest [" + ref(pageObj(*link.page)) + " /XYZ "
                        + (link.left ? num(*link.left) : QByteArray("null")) + " "
                        + (link.top ? num(*link.top) : QByteArray("null")) + " null]";
                }
                page += " >> ";
            }
            page += "]";
        }
        bodies[std::size_t(pageObj(i))] = page + " >>";

        QByteArray content;
        for (const QRectF& r : p.blackRects)
            content += "0 0 0 rg " + num(r.left()) + " " + num(r.top()) + " " + num(r.width()) + " "
                + num(r.height()) + " re f\n";
        for (const TextRun& t : p.texts)
            content += "BT /F1 " + num(t.size) + " Tf " + num(t.x) + " " + num(t.y) + " Td ("
                + escapeLiteral(t.text) + ") Tj ET\n";
        content += p.rawContent;
        // /Length counts the content alone, without the line break before endstream.
        bodies[std::size_t(pageObj(i) + 1)] =
            "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    }

    if (hasOutline) {
        QByteArray root = "<< /Type /Outlines";
        if (!topLevel.empty())
            root += " /First " + ref(items[topLevel.front()].number) + " /Last " + ref(items[topLevel.back()].number)
                + " /Count " + QByteArray::number(int(topLevel.size()));
        bodies[std::size_t(outlineRoot)] = root + " >>";
    }
    for (const Numbered& item : items) {
        const OutlineNode& s = *item.node;
        QByteArray body = "<< /Parent " + ref(item.parent);
        if (s.title)
            body += " /Title " + *s.title;
        if (item.prev)
            body += " /Prev " + ref(item.prev);
        if (item.next)
            body += " /Next " + ref(item.next);
        // A negative /Count marks a closed item: two children give 2 when open and -2 when closed.
        if (item.first) {
            const int count = int(s.children.size());
            body += " /First " + ref(item.first) + " /Last " + ref(item.last) + " /Count "
                + QByteArray::number(s.open ? count : -count);
        }
        if (!s.uri.isEmpty())
            body += " /A << /S /URI /URI (" + escapeLiteral(s.uri) + ") >>";
        else if (s.page)
            body += " /Dest [" + ref(pageObj(*s.page)) + " /XYZ null null null]";
        bodies[std::size_t(item.number)] = body + " >>";
    }
    if (hasInfo) {
        QByteArray info = "<<";
        if (pdf.title)
            info += " /Title " + *pdf.title;
        if (pdf.author)
            info += " /Author " + *pdf.author;
        bodies[std::size_t(infoObj)] = info + " >>";
    }

    QByteArray out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    if (pdf.objectStream != ObjectStream::none)
        return out + objectStreamFile(bodies, pdf, hasInfo ? ref(infoObj) : QByteArray(), out.size());
    std::vector<qsizetype> offsets(std::size_t(objectCount), 0);
    for (int n = 1; n < objectCount; ++n) {
        offsets[std::size_t(n)] = out.size();
        out += QByteArray::number(n) + " 0 obj\n" + bodies[std::size_t(n)] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(objectCount) + "\n0000000000 65535 f \n";
    // Each entry must be 20 bytes, line end included, as readers find entry n by its position:
    // offset 15 gives 0000000015 00000 n, a blank and a line feed.
    for (int n = 1; n < objectCount; ++n)
        out += QByteArray::number(offsets[std::size_t(n)]).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objectCount) + " /Root 1 0 R";
    if (hasInfo)
        out += " /Info " + ref(infoObj);
    out += " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// Page space has its origin at the lower left, so QRectF(0, 0, 300, 100) blackens the lowest
// quarter of a page.
PdfContent boxedPages(int pages, const QRectF& box)
{
    PdfContent pdf;
    for (int i = 0; i < pages; ++i) {
        PageContent page;
        page.mediaBox = QRectF(0, 0, 300, 400);
        page.blackRects = {box};
        pdf.pages.push_back(page);
    }
    return pdf;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    // An existing file is emptied first; a missing folder makes open fail, and a short write also
    // gives false.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace qf::test
