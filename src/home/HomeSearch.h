#pragma once

#include <QString>
#include <QStringView>

namespace qf {

// Search text folded so that containment ignores case and diacritics the same way on every
// machine: canonical decomposition, combining marks dropped, Unicode case folding.
QString foldedForSearch(const QString& text);

// The query with Unicode white space and line breaks removed at both ends.
QString trimmedQuery(const QString& query);

// Whether `folded` (already folded) contains the folded query; an empty query is contained.
bool foldedContains(const QString& folded, const QString& foldedQuery);

}  // namespace qf
