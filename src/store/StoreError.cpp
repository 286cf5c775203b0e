/*
 * Builds the store's errors through one factory per domain, each filling in the codes that its
 * domain uses. The base class receives the message as UTF-8 for what(), while the QString is kept
 * for display.
 */
#include "StoreError.h"

#include <sqlite3.h>

namespace qf {

StoreError::StoreError(Domain domain, int code, const QString& message, int sqliteExtendedCode)
    : std::runtime_error(message.toStdString())
    , m_domain(domain)
    , m_code(code)
    , m_message(message)
    , m_sqliteExtendedCode(sqliteExtendedCode)
{
}

StoreError StoreError::quirefold(int code, const QString& message)
{
    return StoreError(Domain::quirefold, code, message);
}

StoreError StoreError::sqlite(int extendedCode, const QString& message)
{
    // The low byte of an extended result code is its primary code: 2067 (a unique constraint)
    // gives 2067 & 0xFF = 19, SQLITE_CONSTRAINT. isConstraintViolation() relies on this reduction,
    // so it matches every kind of constraint.
    return StoreError(Domain::sqlite, extendedCode & 0xFF, message, extendedCode);
}

StoreError StoreError::file(int errnoValue, const QString& message)
{
    return StoreError(Domain::file, errnoValue, message);
}

StoreError StoreError::coding(const QString& message)
{
    return StoreError(Domain::coding, 0, message);
}

QString StoreError::domainName() const
{
    switch (m_domain) {
    case Domain::quirefold:
        return QStringLiteral("Quirefold");
    case Domain::sqlite:
        return QStringLiteral("SQLite");
    case Domain::file:
        return QStringLiteral("File");
    case Domain::coding:
        return QStringLiteral("Coding");
    }
    return {};
}

bool StoreError::isConstraintViolation() const
{
    return m_domain == Domain::sqlite && m_code == SQLITE_CONSTRAINT;
}

}  // namespace qf
