#pragma once

#include "Date.h"
#include "JsonFwd.h"
#include "Uuid.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace qf {

// A collection of books that the user makes, names and orders.
struct Shelf {
    Uuid id;
    QString name;
    QString iconName;
    QString description;
    std::int64_t sortOrder = 0;
    Date createdAt = 0;

    bool operator==(const Shelf&) const = default;
    std::size_t hash() const;

    Json toJson() const;
    static Shelf fromJson(const Json& json);
};

template <>
inline constexpr bool isKeyType<Shelf> = true;
static_assert(KeyHashedAlike<Shelf>);

}  // namespace qf
