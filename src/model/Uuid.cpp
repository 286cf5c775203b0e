/*
 * Keeps an identifier as 16 bytes and leaves random creation and text conversion to QUuid. Values
 * from QUuid enter through fromQUuid and go back through toQUuid, both in RFC 4122 byte order, so
 * a round trip preserves the identifier.
 */
#include "Uuid.h"

#include <cstring>

namespace qf {

namespace {
bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}
}  // namespace

Uuid Uuid::random()
{
    return fromQUuid(QUuid::createUuid());
}

std::optional<Uuid> Uuid::parse(QStringView text)
{
    if (text.size() != 36)
        return std::nullopt;
    // Checks the exact form first, since QUuid::fromString is more lenient about its input.
    for (qsizetype i = 0; i < 36; ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != u'-' : !isHexDigit(text[i]))
            return std::nullopt;
    }
    const QUuid quuid = QUuid::fromString(text);
    // QUuid reports a failed parse as the null value, so only the text of the nil identifier
    // itself may give null.
    if (quuid.isNull() && text != u"00000000-0000-0000-0000-000000000000")
        return std::nullopt;
    return fromQUuid(quuid);
}

Uuid Uuid::fromQUuid(const QUuid& uuid)
{
    const QByteArray raw = uuid.toRfc4122();
    Bytes bytes{};
    std::memcpy(bytes.data(), raw.constData(), bytes.size());
    return Uuid(bytes);
}

QString Uuid::toString() const
{
    return toQUuid().toString(QUuid::WithoutBraces).toUpper();
}

std::string Uuid::toStdString() const
{
    return toString().toStdString();
}

QUuid Uuid::toQUuid() const
{
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(m_bytes.data()),
                                             static_cast<qsizetype>(m_bytes.size())));
}

bool Uuid::isNil() const
{
    return m_bytes == Bytes{};
}

std::size_t Uuid::hash() const
{
    // Multiplying one half keeps identifiers with two equal halves from all hashing to 0, as a
    // plain XOR would. The halves are read in the machine's byte order, so the hash is not
    // portable between platforms.
    std::uint64_t a = 0, b = 0;
    std::memcpy(&a, m_bytes.data(), 8);
    std::memcpy(&b, m_bytes.data() + 8, 8);
    return static_cast<std::size_t>(a ^ (b * 0x9E3779B97F4A7C15ULL));
}

}  // namespace qf
