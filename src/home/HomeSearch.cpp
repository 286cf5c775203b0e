#include "HomeSearch.h"

namespace qf {

QString foldedForSearch(QStringView text)
{
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_D);
    QString kept;
    kept.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        switch (c.category()) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
            break;
        default:
            kept.append(c);
        }
    }
    return kept.toCaseFolded();
}

QString trimmedQuery(const QString& query)
{
    // QChar::isSpace covers the Unicode separators, tabs, line breaks and U+0085.
    return query.trimmed();
}

bool foldedContains(const QString& folded, const QString& foldedQuery)
{
    return folded.contains(foldedQuery, Qt::CaseSensitive);
}

}  // namespace qf
