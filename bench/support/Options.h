#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>
#include <vector>

namespace qf::bench {

// A benchmark's command line. Each option is declared with the variable it sets; the value the
// variable holds then is the default the help shows. --help or -h prints the help; an unknown
// option, a missing or malformed value, or a missing or extra argument prints what is wrong.
// Read before the application is made, so that the help needs no display.
class Options {
public:
    // `about`: what the benchmark measures, printed under the usage line (lines of its own).
    explicit Options(QString about);

    void flag(const QString& name, const QString& help, bool* set);
    void text(const QString& name, const QString& valueName, const QString& help, QString* value);
    // A whole number of at least `minimum`.
    void number(const QString& name, const QString& help, int* value, int minimum = 0);
    // A decimal number above zero.
    void decimal(const QString& name, const QString& help, double* value);
    // An argument that is not an option, in the order declared.
    void argument(const QString& name, const QString& help, QString* value, bool required = true);
    // Every argument after the declared ones.
    void rest(const QString& name, const QString& help, QStringList* values);
    // A line printed after the options (other ways to call the program, environment variables).
    void note(const QString& line);

    // Reads the arguments, the program's name first. Empty when the benchmark goes on; otherwise
    // the status it ends with: 0 after the help, 2 after a wrong command line.
    std::optional<int> parse(const QStringList& arguments);
    std::optional<int> parse(int argc, char** argv);

    // For checks only the benchmark can make: prints the message and where the help is; 2.
    int fail(const QString& message) const;
    void printHelp() const;

private:
    struct Option {
        QString name;
        QString valueName;  // empty for a flag
        QString help;
        std::variant<bool*, QString*, int*, double*> target;
        int minimum = 0;
    };
    struct Argument {
        QString name;
        QString help;
        QString* value = nullptr;
        QStringList* rest = nullptr;
        bool required = true;
    };
    std::optional<QString> assign(const Option& option, const QString& value) const;

    QString m_program = QStringLiteral("benchmark");
    QString m_about;
    std::vector<Option> m_options;
    std::vector<Argument> m_arguments;
    QStringList m_notes;
};

}  // namespace qf::bench
