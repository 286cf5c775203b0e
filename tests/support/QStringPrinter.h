#pragma once

// Included into every test source by the build (see quirefold_add_test), so that a failing
// comparison of QStrings shows their text rather than their bytes.

#include <QString>

#include <ostream>

QT_BEGIN_NAMESPACE
// The text in double quotes, as UTF-8, with quotes, backslashes and control characters
// escaped so that blanks and line breaks can be told apart.
void PrintTo(const QString& text, std::ostream* os);
QT_END_NAMESPACE
