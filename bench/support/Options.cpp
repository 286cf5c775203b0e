/*
 * Reads a benchmark's command line into variables the caller owns. The declaring calls only store
 * pointers to them, so these must stay valid until parsing and help are done, and all declarations
 * come before parse(). parse() walks the words once, writing each value through its pointer as it
 * goes, and stops at the first mistake. Values read before that point stay assigned.
 */
#include "Options.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdio>

namespace qf::bench {

namespace {

// Empty for a flag and for a text variable that holds nothing; printHelp() then leaves out the
// "(default ...)" part. A number is shown even when it is 0.
QString defaultOf(const std::variant<bool*, QString*, int*, double*>& target)
{
    if (const auto* text = std::get_if<QString*>(&target))
        return **text;
    if (const auto* number = std::get_if<int*>(&target))
        return QString::number(**number);
    if (const auto* decimal = std::get_if<double*>(&target))
        return QString::number(**decimal);
    return {};
}

}  // namespace

Options::Options(QString about)
    : m_about(std::move(about))
{
}

void Options::flag(const QString& name, const QString& help, bool* set)
{
    // The pointer's type picks the variant's alternative, and that alone tells parse() and
    // assign() what kind of option this is.
    m_options.push_back({name, {}, help, set});
}

void Options::text(const QString& name, const QString& valueName, const QString& help, QString* value)
{
    m_options.push_back({name, valueName, help, value});
}

void Options::number(const QString& name, const QString& help, int* value, int minimum)
{
    m_options.push_back({name, QStringLiteral("N"), help, value, minimum});
}

void Options::decimal(const QString& name, const QString& help, double* value)
{
    m_options.push_back({name, QStringLiteral("X"), help, value});
}

void Options::argument(const QString& name, const QString& help, QString* value, bool required)
{
    // Exactly one of value and rest is set in an Argument; parse() tells the two kinds apart by
    // whether rest is null.
    m_arguments.push_back({name, help, value, nullptr, required});
}

void Options::rest(const QString& name, const QString& help, QStringList* values)
{
    // Declare this last: parse() never moves past a rest argument, so one declared after it would
    // get no words. Not required, so no words at all is fine.
    m_arguments.push_back({name, help, nullptr, values, false});
}

void Options::note(const QString& line)
{
    m_notes << line;
}

// Returns the message for a bad value, or nothing once the value is stored. A number is written
// only after it passes its check, so a refused one leaves the default in place. Flags don't come
// here; parse() sets them itself.
std::optional<QString> Options::assign(const Option& option, const QString& value) const
{
    bool ok = false;
    if (auto* text = std::get_if<QString*>(&option.target)) {
        **text = value;
    } else if (auto* number = std::get_if<int*>(&option.target)) {
        const int read = value.toInt(&ok);
        // With a minimum of 1, "0", "2x" and a number too large for int are all refused.
        if (!ok || read < option.minimum)
            return QStringLiteral("--%1 takes a whole number of at least %2, not \"%3\"")
                .arg(option.name)
                .arg(option.minimum)
                .arg(value);
        **number = read;
    } else if (auto* decimal = std::get_if<double*>(&option.target)) {
        const double read = value.toDouble(&ok);
        if (!ok || !(read > 0))
            return QStringLiteral("--%1 takes a number above 0, not \"%2\"").arg(option.name, value);
        **decimal = read;
    }
    return std::nullopt;
}

std::optional<int> Options::parse(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return parse(arguments);
}

std::optional<int> Options::parse(const QStringList& arguments)
{
    if (!arguments.isEmpty())
        m_program = QFileInfo(arguments.front()).fileName();
    std::size_t nextArgument = 0;
    bool optionsEnded = false;
    // Gives a word to the next argument in declared order; false when none is left. A rest
    // argument keeps its place and collects the words that follow.
    const auto take = [&](const QString& value) -> bool {
        if (nextArgument >= m_arguments.size())
            return false;
        Argument& argument = m_arguments[nextArgument];
        if (argument.rest) {
            *argument.rest << value;
        } else {
            *argument.value = value;
            ++nextArgument;
        }
        return true;
    };
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        // A lone "-" counts as an argument, and so does every word after "--": in "-- -x" the "-x"
        // is an argument, not an unknown option.
        if (optionsEnded || !word.startsWith(u'-') || word == u"-") {
            if (!take(word))
                return fail(QStringLiteral("unexpected argument \"%1\"").arg(word));
            continue;
        }
        if (word == u"--") {
            optionsEnded = true;
            continue;
        }
        // Help ends the parse at once, so it works even while required arguments are missing.
        if (word == u"-h" || word == u"--help") {
            printHelp();
            return 0;
        }
        const qsizetype equals = word.indexOf(u'=');
        // For "--root=/tmp" the equals sign is at 6, so four characters from position 2 give
        // "root". Without one, -1 takes the rest of the word.
        const QString name = word.mid(2, equals < 0 ? -1 : equals - 2);
        // The "--" test is needed because mid(2) drops any two characters: "-xroot" would
        // otherwise match root.
        const auto option = std::find_if(m_options.begin(), m_options.end(),
                                         [&](const Option& o) { return word.startsWith(u"--") && o.name == name; });
        if (option == m_options.end())
            return fail(QStringLiteral("unknown option \"%1\"").arg(equals < 0 ? word : word.left(equals)));
        if (auto* set = std::get_if<bool*>(&option->target)) {
            if (equals >= 0)
                return fail(QStringLiteral("--%1 takes no value").arg(name));
            **set = true;
            continue;
        }
        // The value follows the equals sign, where it may be empty, or is the whole next word,
        // which ++i keeps the loop from reading again.
        QString value;
        if (equals >= 0)
            value = word.mid(equals + 1);
        else if (i + 1 < arguments.size())
            value = arguments[++i];
        else
            return fail(QStringLiteral("--%1 needs a value (%2)").arg(name, option->valueName));
        if (const auto wrong = assign(*option, value))
            return fail(*wrong);
    }
    // Arguments before nextArgument are filled, so only the remaining ones can be missing.
    for (std::size_t a = nextArgument; a < m_arguments.size(); ++a)
        if (m_arguments[a].required)
            return fail(QStringLiteral("<%1> is missing").arg(m_arguments[a].name));
    return std::nullopt;
}

int Options::fail(const QString& message) const
{
    std::fprintf(stderr, "%s: %s (see %s --help)\n", qPrintable(m_program), qPrintable(message),
                 qPrintable(m_program));
    return 2;
}

void Options::printHelp() const
{
    QString usage = QStringLiteral("usage: ") + m_program;
    for (const Argument& argument : m_arguments) {
        // A required argument shows as <book.pdf>, an optional rest argument as [<word>...].
        const QString shown = u'<' + argument.name + u'>' + (argument.rest ? QStringLiteral("...") : QString());
        usage += u' ' + (argument.required ? shown : u'[' + shown + u']');
    }
    usage += QStringLiteral(" [options]");

    // The rows are gathered before printing because the left column's width depends on the longest
    // of them.
    std::vector<std::pair<QString, QString>> rows;
    for (const Argument& argument : m_arguments)
        rows.emplace_back(u'<' + argument.name + u'>', argument.help);
    for (const Option& option : m_options) {
        QString help = option.help;
        if (const QString shown = defaultOf(option.target); !shown.isEmpty())
            help += QStringLiteral(" (default %1)").arg(shown);
        rows.emplace_back(QStringLiteral("--") + option.name + (option.valueName.isEmpty() ? QString() : u' ' + option.valueName),
                          help);
    }
    rows.emplace_back(QStringLiteral("-h, --help"), QStringLiteral("print this help and exit"));
    qsizetype width = 0;
    for (const auto& row : rows)
        width = std::max(width, row.first.size());

    QString text = usage + u'\n' + m_about + u'\n';
    if (!rows.empty())
        text += u'\n';
    for (const auto& [left, right] : rows)
        text += QStringLiteral("  ") + left.leftJustified(width + 2) + right + u'\n';
    if (!m_notes.isEmpty())
        text += u'\n' + m_notes.join(u'\n') + u'\n';
    std::fputs(text.toLocal8Bit().constData(), stdout);
}

}  // namespace qf::bench
