#pragma once

#include "KeyHash.h"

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
    std::size_t hash() const;

    friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    Bytes m_bytes{};
};

template <>
inline constexpr bool isKeyType<Uuid> = true;
static_assert(KeyHashedAlike<Uuid>);

}  // namespace qf
