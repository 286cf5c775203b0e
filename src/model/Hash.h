/*
 * Combines the hashes of a record's fields into one value through chained add calls. Overloads of
 * hashOf pick the treatment by type, and mix folds each result into the running seed, so the order
 * of the calls affects the outcome.
 */
#pragma once

#include "EnumText.h"
#include "Uuid.h"

#include <QHashFunctions>
#include <QString>

#include <cmath>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace qf {

// Field-by-field hashing of records, in field order.
class Hasher {
public:
    template <class T>
    Hasher& add(const T& value)
    {
        mix(hashOf(value));
        return *this;
    }
    std::size_t result() const { return m_seed; }

private:
    void mix(std::size_t h) { m_seed ^= h + 0x9E3779B97F4A7C15ULL + (m_seed << 6) + (m_seed >> 2); }

    static std::size_t hashOf(const QString& s) { return qHash(s); }
    // 0.0 and -0.0 hash alike, as they compare equal.
    static std::size_t hashOf(double d) { return std::hash<double>{}(d == 0.0 ? 0.0 : d); }
    static std::size_t hashOf(bool b) { return b ? 1u : 2u; }
    template <class I>
        requires std::is_integral_v<I>
    static std::size_t hashOf(I i)
    {
        return std::hash<I>{}(i);
    }
    template <TextEnum E>
    static std::size_t hashOf(E e)
    {
        // Hashing the case name makes the result independent of the enumerator's number.
        return std::hash<std::string_view>{}(rawName(e));
    }
    template <class T>
    static std::size_t hashOf(const std::optional<T>& o)
    {
        // An absent value is 0; a present one whose own hash is 0 becomes 0 * 31 + 1 = 1 and stays
        // distinct.
        return o ? hashOf(*o) * 31 + 1 : 0;
    }
    template <class T>
    static std::size_t hashOf(const std::vector<T>& list)
    {
        // The items get a seed of their own, so a list enters the outer record as one value.
        Hasher h;
        for (const T& item : list)
            h.add(item);
        return h.result() ^ list.size();
    }
    // Chosen for types with their own hash(), which lets records nest.
    template <class T>
        requires requires(const T& t) { t.hash(); }
    static std::size_t hashOf(const T& t)
    {
        return t.hash();
    }

    std::size_t m_seed = 0;
};

}  // namespace qf
