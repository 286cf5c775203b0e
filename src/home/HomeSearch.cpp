#include "HomeSearch.h"

#include <QHash>

#include <algorithm>

namespace qf {

namespace {

QString fold(QStringView text)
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

}  // namespace

QString foldedForSearch(const QString& text)
{
    // Plain ASCII has nothing to decompose and folds to lower case alone.
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; }))
        return text.toLower();
    // Decomposing is costly: the folded forms are kept (main thread only).
    static QHash<QString, QString> cache;
    const QString& key = text;
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    if (cache.size() > 200000)
        cache.clear();
    const QString folded = fold(text);
    cache.insert(key, folded);
    return folded;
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
