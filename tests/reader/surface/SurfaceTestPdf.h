#pragma once

#include "support/PdfWriter.h"

#include <QByteArray>
#include <QString>

namespace qf::test {

// A book of `pages` Letter pages; each page has three lines of text at x = 72 and
// y = 700, 680, 660: "Line one of page N", "second line here N", "third line N".
// Page 0 links to page 3 (area 72, 500, 100, 20) and to a web address (72, 450, 100, 20).
inline QByteArray surfaceBook(int pages, std::optional<int> rotate = std::nullopt)
{
    PdfContent pdf;
    for (int i = 0; i < pages; ++i) {
        PageContent page;
        page.rotate = rotate;
        const QByteArray n = QByteArray::number(i);
        page.texts.push_back({72, 700, 12, "Line one of page " + n});
        page.texts.push_back({72, 680, 12, "second line here " + n});
        page.texts.push_back({72, 660, 12, "third line " + n});
        if (i == 0) {
            page.links.push_back({QRectF(72, 500, 100, 20), 3, std::nullopt, std::nullopt, {}});
            page.links.push_back({QRectF(72, 450, 100, 20), std::nullopt, std::nullopt, std::nullopt,
                                  "https://example.org/"});
            page.blackRects.push_back(QRectF(300, 300, 100, 100));
        }
        pdf.pages.push_back(std::move(page));
    }
    return buildPdf(pdf);
}

}  // namespace qf::test
