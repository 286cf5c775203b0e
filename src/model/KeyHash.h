#pragma once

#include <QHashFunctions>

#include <concepts>
#include <cstddef>
#include <functional>

// One hash per key type of ours. A key type declares `std::size_t hash() const` (free of any
// seed) and opts in with `template <> inline constexpr bool isKeyType<T> = true;` right after
// its definition. Qt's containers (through qHash below, found by argument-dependent lookup
// from every file that sees the type) and the standard ones (through the std::hash below)
// both derive from that member, so no container can hash a key differently from another,
// whatever the order in which a file includes Qt and our headers. A qHash at global scope
// would be found by some files and not others, and let QHash fall back to std::hash in some
// instantiations of the same function.

namespace qf {

template <class T>
inline constexpr bool isKeyType = false;

template <class T>
concept KeyType = isKeyType<T> && requires(const T& key) {
    { key.hash() } -> std::same_as<std::size_t>;
};

// Two arguments only: with a one-argument form Qt's generic qHash(const T&, size_t) would
// compete with this one and make every lookup ambiguous.
template <KeyType T>
std::size_t qHash(const T& key, std::size_t seed) noexcept
{
    return key.hash() ^ seed;
}

}  // namespace qf

template <qf::KeyType T>
struct std::hash<T> {
    using IsKeyHash = void;  // marks this specialisation: see KeyHashedAlike
    std::size_t operator()(const T& key) const noexcept { return key.hash(); }
};

// Checked after each key type's definition: qHash reaches the type's own hash through
// argument-dependent lookup alone (as Qt's containers look it up), and std::hash is the one
// above, not a specialisation of its own.
namespace qf_key_hash_check {

void qHash() = delete;  // hides every qHash outside the key's namespace from ordinary lookup

template <class T>
concept FoundByArgumentLookup = requires(const T& key, std::size_t seed) {
    { qHash(key, seed) } -> std::same_as<std::size_t>;
};

}  // namespace qf_key_hash_check

namespace qf {

template <class T>
concept KeyHashedAlike = KeyType<T> && qf_key_hash_check::FoundByArgumentLookup<T>
    && requires { typename std::hash<T>::IsKeyHash; };

}  // namespace qf
