#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace qf::DesktopEntry {

// The text of a string value in a desktop entry file: backslash, line break, tab and carriage
// return written as escapes, and a leading space as "\s".
QString escapeValue(const QString& text);
// The reverse of escapeValue; unknown escapes are kept as they stand.
QString unescapeValue(const QString& value);

// One argument of an Exec line: left bare when it has no reserved character, else in double
// quotes with '"', '`', '$' and '\' escaped by a backslash. '%' is doubled either way, since a
// single one would start a field code.
QString quoteExecArgument(const QString& argument);
// The Exec value for a program and its arguments, before escapeValue.
QString execCommandLine(const QStringList& arguments);

// The arguments of an Exec value (already unescaped); field codes other than "%%" are dropped.
// None for an unterminated quote.
std::optional<QStringList> parseExecCommandLine(const QString& commandLine);

}  // namespace qf::DesktopEntry
