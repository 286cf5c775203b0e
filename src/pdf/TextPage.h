#pragma once

#include "PageGeometry.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace qf {

// One character of a page's text, with its box in page space.
struct TextChar {
    char32_t code = 0;
    QRectF box;

    bool operator==(const TextChar&) const = default;
};

// A run of characters on one baseline: characters first .. first + count - 1.
struct TextLine {
    int first = 0;
    int count = 0;
    QRectF box;  // page space, the union of its characters' boxes

    bool operator==(const TextLine&) const = default;
};

// The part of one line that a selection or a match covers.
struct TextLineSpan {
    int line = 0;
    QRectF rect;  // page space, the union of the covered characters' boxes
    QString text;

    bool operator==(const TextLineSpan&) const = default;
};

// Characters first .. first + count - 1 of a page, line by line.
struct TextSelection {
    int first = 0;
    int count = 0;
    QString text;  // the lines' texts joined with "\n"
    std::vector<TextLineSpan> lines;

    bool isEmpty() const { return count == 0; }
    bool operator==(const TextSelection&) const = default;
};

// The text of one page as the engine extracted it, in reading order, and the engine-free
// rules on it: hit testing, selections and find. Immutable once built.
class TextPage {
public:
    TextPage() = default;
    // Lines in reading order, each a list of characters; empty lines are dropped.
    TextPage(const PageGeometry& geometry, const std::vector<std::vector<TextChar>>& lines);

    const PageGeometry& geometry() const { return m_geometry; }
    const std::vector<TextChar>& chars() const { return m_chars; }
    const std::vector<TextLine>& lines() const { return m_lines; }
    bool isEmpty() const { return m_chars.empty(); }
    // Every character; lines are separated by "\n".
    QString text() const;

    // The character whose box holds the point (page space); the first in reading order wins.
    std::optional<int> charAt(QPointF pagePoint) const;
    // The caret position nearest to a point (page space): 0 .. number of characters, the
    // index of the character the caret stands before. Points off the text snap to the
    // nearest line.
    int caretAt(QPointF pagePoint) const;

    // The characters between the carets nearest to two points, in either order.
    TextSelection selection(QPointF from, QPointF to) const;
    // Characters a .. b, both included, in either order; clamped to the page.
    TextSelection selection(int a, int b) const;

    // Every occurrence of the query, ignoring letter case, in reading order and without
    // overlaps. A line break in the text matches a space in the query.
    std::vector<TextSelection> find(const QString& query) const;

private:
    TextSelection selectRange(int begin, int end) const;
    int lineOf(int charIndex) const;

    PageGeometry m_geometry;
    std::vector<TextChar> m_chars;
    std::vector<TextLine> m_lines;
    std::vector<QRectF> m_displayBoxes;  // per character, display space of the crop box
    std::vector<QRectF> m_displayLineBoxes;
    QString m_searchText;          // characters, with one space between lines
    std::vector<int> m_textOffset;  // per character, its first UTF-16 unit in m_searchText
};

}  // namespace qf
