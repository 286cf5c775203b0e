#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace qf {

// Enumerations whose stored and encoded form is the case name. Each one specialises
// EnumCases with its cases in declaration order:
//   template <> struct EnumCases<BookAvailability> {
//       static constexpr std::array values{ std::pair{BookAvailability::available, "available"}, ... };
//   };
template <class E>
struct EnumCases;

template <class E>
concept TextEnum = requires { EnumCases<E>::values; };

template <TextEnum E>
constexpr auto allCases()
{
    std::array<E, EnumCases<E>::values.size()> cases{};
    for (std::size_t i = 0; i < cases.size(); ++i)
        cases[i] = EnumCases<E>::values[i].first;
    return cases;
}

template <TextEnum E>
constexpr std::string_view rawName(E value)
{
    for (const auto& [candidate, name] : EnumCases<E>::values)
        if (candidate == value)
            return name;
    return {};
}

template <TextEnum E>
QString rawValue(E value)
{
    const std::string_view name = rawName(value);
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

// Exact, case-sensitive; any other text gives no value.
template <TextEnum E>
std::optional<E> enumFromRawValue(std::string_view text)
{
    for (const auto& [candidate, name] : EnumCases<E>::values)
        if (text == name)
            return candidate;
    return std::nullopt;
}

template <TextEnum E>
std::optional<E> enumFromRawValue(QStringView text)
{
    for (const auto& [candidate, caseName] : EnumCases<E>::values) {
        const std::string_view name = caseName;
        if (text == QLatin1StringView(name.data(), static_cast<qsizetype>(name.size())))
            return candidate;
    }
    return std::nullopt;
}

}  // namespace qf
