/*
 * Splits the text after its first grapheme, so that a letter and its combining marks are
 * upper-cased together.
 */
#include "TextCase.h"

#include <QTextBoundaryFinder>

namespace qf {

QString withUpperCasedFirstCharacter(const QString& text)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype firstLength = graphemes.toNextBoundary();
    // Without a boundary to find, as in an empty text, the whole text counts as the first
    // character.
    if (firstLength <= 0)
        firstLength = text.size();
    return text.left(firstLength).toUpper() + text.mid(firstLength);
}

}  // namespace qf
