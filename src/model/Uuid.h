#pragma once

#include <QString>
#include <QStringView>
#include <QUuid>

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>

namespace qf {

// A 128-bit identifier. Its text is the canonical upper-case 8-4-4-4-12 form; parsing
// accepts exactly that form in either letter case (QUuid alone also takes braces).
class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    constexpr Uuid() = default;  // the nil identifier
    explicit constexpr Uuid(const Bytes& bytes) : m_bytes(bytes) {}

    static Uuid random();
    static std::optional<Uuid> parse(QStringView text);
    static Uuid fromQUuid(const QUuid& uuid);

    QString toString() const;  // upper case, 36 characters
    std::string toStdString() const;
    QUuid toQUuid() const;
    const Bytes& bytes() const { return m_bytes; }
    bool isNil() const;

    friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    Bytes m_bytes{};
};

std::size_t hashValue(const Uuid& uuid);

}  // namespace qf

template <>
struct std::hash<qf::Uuid> {
    std::size_t operator()(const qf::Uuid& uuid) const noexcept { return qf::hashValue(uuid); }
};

inline size_t qHash(const qf::Uuid& uuid, size_t seed = 0) noexcept
{
    return qf::hashValue(uuid) ^ seed;
}
