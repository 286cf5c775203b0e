/*
 * Turns program arguments into the Exec value of a desktop entry and back, in two layers. Writing
 * quotes and joins the arguments first, then escapes the whole line as a string value; reading has
 * to undo this in the opposite order, unescapeValue before parseExecCommandLine. The functions
 * share no mutable state. For example, the argument a$ becomes "a\$" with its quotes, and "a\\$"
 * once escaped.
 */
#include "platform/desktop/DesktopEntry.h"

namespace qf::DesktopEntry {

namespace {

// The percent sign is not among these: it needs doubling but no quotes, so 50% is written as a
// bare 50%%.
bool isReserved(QChar c)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    return reserved.contains(c);
}

}  // namespace

QString escapeValue(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u' ' && i == 0)
            out += QStringLiteral("\\s");
        else
            out += c;
    }
    return out;
}

QString unescapeValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash that ends the value has nothing to escape and is kept as a character;
        // testing for it here keeps the read of the next character in range.
        if (c != u'\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's': out += u' '; break;
        case 'n': out += u'\n'; break;
        case 't': out += u'\t'; break;
        case 'r': out += u'\r'; break;
        case '\\': out += u'\\'; break;
        default:
            out += c;
            out += next;
            break;
        }
    }
    return out;
}

QString quoteExecArgument(const QString& argument)
{
    // An empty argument gets a pair of quotes, since bare it would vanish between the separators.
    bool needsQuotes = argument.isEmpty();
    for (QChar c : argument)
        needsQuotes = needsQuotes || isReserved(c);
    QString out;
    if (needsQuotes)
        out += u'"';
    for (QChar c : argument) {
        if (c == u'%')
            out += QStringLiteral("%%");
        else if (needsQuotes && (c == u'"' || c == u'`' || c == u'$' || c == u'\\'))
            out += u'\\', out += c;
        else
            out += c;
    }
    if (needsQuotes)
        out += u'"';
    return out;
}

QString execCommandLine(const QStringList& arguments)
{
    QStringList quoted;
    for (const QString& argument : arguments)
        quoted << quoteExecArgument(argument);
    return quoted.join(u' ');
}

// Outside quotes a backslash is an ordinary character, and pieces that touch are joined, so a"b
// c"d is the single argument ab cd.
std::optional<QStringList> parseExecCommandLine(const QString& commandLine)
{
    QStringList arguments;
    QString current;
    bool hasArgument = false;  // a quote or a character was seen since the last separator
    bool quoted = false;
    for (qsizetype i = 0; i < commandLine.size(); ++i) {
        const QChar c = commandLine.at(i);
        if (quoted) {
            if (c == u'"')
                quoted = false;
            else if (c == u'\\' && i + 1 < commandLine.size())
                current += commandLine.at(++i);
            else if (c == u'%' && i + 1 < commandLine.size() && commandLine.at(i + 1) == u'%')
                current += u'%', ++i;
            else
                current += c;
            continue;
        }
        if (c == u' ' || c == u'\t') {
            // The flag decides, not whether the text is empty: "" yields an empty argument, while
            // a run of blanks or a dropped %f yields none.
            if (hasArgument)
                arguments << current;
            current.clear();
            hasArgument = false;
        } else if (c == u'"') {
            quoted = true;
            hasArgument = true;
        } else if (c == u'%' && i + 1 < commandLine.size()) {
            // "%%" is a percent sign; other field codes stand for files or URLs a launcher
            // fills in, none here.
            if (commandLine.at(++i) == u'%')
                current += u'%', hasArgument = true;
        } else {
            current += c;
            hasArgument = true;
        }
    }
    if (quoted)
        return std::nullopt;
    if (hasArgument)
        arguments << current;
    return arguments;
}

}  // namespace qf::DesktopEntry
