#pragma once

#include "Date.h"
#include "EnumText.h"
#include "JsonFwd.h"
#include "Uuid.h"

#include <QString>
#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>

template <>
struct nlohmann::adl_serializer<QString> {
    static void to_json(nlohmann::json& j, const QString& s) { j = s.toStdString(); }
    static void from_json(const nlohmann::json& j, QString& s)
    {
        s = QString::fromStdString(j.get_ref<const std::string&>());
    }
};

namespace qf {

// Decoding fails as a whole: a missing key, a wrong type, a bad UUID or an unknown
// enumeration text.
class DecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The shortest text that reads back as the same double ("72", "100.5").
std::string shortestNumberText(double value);

namespace json {

// Strict readers: no silent conversion between numbers, strings and booleans.
const Json& require(const Json& object, const char* key);
QString toText(const Json& value, const char* key);
std::int64_t toInt64(const Json& value, const char* key);
double toDouble(const Json& value, const char* key);
bool toBool(const Json& value, const char* key);
Uuid toUuid(const Json& value, const char* key);

template <TextEnum E>
E toEnum(const Json& value, const char* key)
{
    if (!value.is_string())
        throw DecodingError(std::string("expected text for \"") + key + "\"");
    if (auto parsed = enumFromRawValue<E>(std::string_view(value.get_ref<const std::string&>())))
        return *parsed;
    throw DecodingError(std::string("unknown value for \"") + key + "\"");
}

// A missing key or null gives no value; anything else goes through the reader.
template <class Read>
auto optional(const Json& object, const char* key, Read read) -> std::optional<decltype(read(object, key))>
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    return read(*it, key);
}

inline void ensureObject(const Json& value)
{
    if (!value.is_object())
        throw DecodingError("expected an object");
}

inline Json fromText(const QString& s) { return s.toStdString(); }
inline Json fromUuid(const Uuid& u) { return u.toStdString(); }
template <TextEnum E>
Json fromEnum(E e)
{
    return std::string(rawName(e));
}

// Writes the value under key unless it is absent.
template <class T, class Write>
void putOptional(Json& object, const char* key, const std::optional<T>& value, Write write)
{
    if (value)
        object[key] = write(*value);
}

}  // namespace json
}  // namespace qf
