/*
 * Hashes a shelf over the same six fields that its defaulted equality compares, and maps those
 * fields to and from a JSON object. The two JSON methods must agree on the key names, so a field
 * that is added or renamed has to change in both, and in the hash.
 */
#include "Shelf.h"

#include "Json.h"

#include "Hash.h"

namespace qf {

std::size_t Shelf::hash() const
{
    return Hasher().add(id).add(name).add(iconName).add(description).add(sortOrder).add(createdAt).result();
}

Json Shelf::toJson() const
{
    Json json = Json::object();
    json["id"] = json::fromUuid(id);
    json["name"] = json::fromText(name);
    json["iconName"] = json::fromText(iconName);
    json["description"] = json::fromText(description);
    json["sortOrder"] = sortOrder;
    json["createdAt"] = createdAt;
    return json;
}

Shelf Shelf::fromJson(const Json& json)
{
    // Aggregate initialisation: the values must stay in the order in which the struct declares its
    // fields.
    return Shelf{
        json::toUuid(json::require(json, "id"), "id"),
        json::toText(json::require(json, "name"), "name"),
        json::toText(json::require(json, "iconName"), "iconName"),
        json::toText(json::require(json, "description"), "description"),
        json::toInt64(json::require(json, "sortOrder"), "sortOrder"),
        json::toDouble(json::require(json, "createdAt"), "createdAt"),
    };
}

}  // namespace qf
