#pragma once

#include <QLatin1StringView>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>
#include <utility>

// The icon catalogues keep their cases in one constexpr table of entries, in case order; each
// entry has the case as `value` and its icon name as `rawValue`. These read such a table.
namespace qf::iconCatalogue {

template <class Entry, std::size_t N>
constexpr bool isInCaseOrder(const std::array<Entry, N>& entries)
{
    for (std::size_t i = 0; i < N; ++i)
        if (static_cast<std::size_t>(entries[i].value) != i)
            return false;
    return true;
}

template <class Case, class Entry, std::size_t N>
constexpr std::array<Case, N> cases(const std::array<Entry, N>& entries)
{
    return [&entries]<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<Case, N>{Case(entries[I].value)...};
    }(std::make_index_sequence<N>{});
}

// Exact and case-sensitive.
template <class Case, class Entry, std::size_t N>
std::optional<Case> fromRawValue(const std::array<Entry, N>& entries, QStringView rawValue)
{
    for (const Entry& entry : entries)
        if (rawValue == QLatin1StringView(entry.rawValue))
            return Case(entry.value);
    return std::nullopt;
}

}  // namespace qf::iconCatalogue
