#pragma once

#include <QString>

#include <stdexcept>

namespace qf {

// The one error type of the library store. Errors of the database and of the file system
// keep their origin (domain and codes) so callers can tell them apart; the store's own
// errors use the domain "Quirefold" with the codes below.
class StoreError : public std::runtime_error {
public:
    enum class Domain {
        quirefold,  // the store's own rules (codes below)
        sqlite,     // a database error; code is SQLite's primary result code
        file,       // a file-system error; code is the errno value when known
        coding,     // a value that cannot be encoded for storage
    };

    // Codes of the "Quirefold" domain.
    static constexpr int negativeBookmarkPage = 1;
    static constexpr int noFreeLocalLinkAlias = 2;
    // The database records schema changes of a newer version of the application.
    static constexpr int newerDatabaseVersion = 3;
    // The application's end stopped the opening of a library.
    static constexpr int openingStopped = 4;

    StoreError(Domain domain, int code, const QString& message, int sqliteExtendedCode = 0);

    static StoreError quirefold(int code, const QString& message);
    static StoreError sqlite(int extendedCode, const QString& message);
    static StoreError file(int errnoValue, const QString& message);
    static StoreError coding(const QString& message);

    Domain domain() const { return m_domain; }
    QString domainName() const;  // "Quirefold", "SQLite", "File", "Coding"
    int code() const { return m_code; }
    QString message() const { return m_message; }

    // For database errors: SQLite's primary (code & 0xFF) and extended result codes; 0 otherwise.
    int sqlitePrimaryCode() const { return m_domain == Domain::sqlite ? m_code : 0; }
    int sqliteExtendedCode() const { return m_sqliteExtendedCode; }
    bool isConstraintViolation() const;

private:
    Domain m_domain;
    int m_code;
    QString m_message;
    int m_sqliteExtendedCode;
};

}  // namespace qf
