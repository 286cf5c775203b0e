/*
 * Reads values out of parsed JSON with a type check before each conversion, and writes doubles as
 * short text. The readers take the key only to name it in the message; looking it up is the work
 * of require(). Refusals are thrown as DecodingError.
 */
#include "Json.h"

#include <charconv>
#include <cmath>

namespace qf {

std::string shortestNumberText(double value)
{
    // The longest text to_chars gives here has 24 characters, as in -1.7976931348623157e+308, so
    // the buffer cannot run out.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

namespace json {

namespace {
[[noreturn]] void wrongType(const char* expected, const char* key)
{
    throw DecodingError(std::string("expected ") + expected + " for \"" + key + "\"");
}
}  // namespace

const Json& require(const Json& object, const char* key)
{
    // Checked first because find() on a value that is no object just finds nothing, which would be
    // reported as a missing key.
    ensureObject(object);
    const auto it = object.find(key);
    if (it == object.end())
        throw DecodingError(std::string("missing key \"") + key + "\"");
    return *it;
}

QString toText(const Json& value, const char* key)
{
    if (!value.is_string())
        wrongType("text", key);
    return QString::fromStdString(value.get_ref<const std::string&>());
}

std::int64_t toInt64(const Json& value, const char* key)
{
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(INT64_MAX))
            return static_cast<std::int64_t>(u);
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // 72.0 is taken as 72, while 72.5 is refused. The upper bound is exclusive because 2^63 is
        // one more than the largest int64; -2^63 itself still fits.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)
            return static_cast<std::int64_t>(d);
    }
    wrongType("an integer", key);
}

double toDouble(const Json& value, const char* key)
{
    if (!value.is_number())
        wrongType("a number", key);
    return value.get<double>();
}

bool toBool(const Json& value, const char* key)
{
    if (!value.is_boolean())
        wrongType("true or false", key);
    return value.get<bool>();
}

Uuid toUuid(const Json& value, const char* key)
{
    if (!value.is_string())
        wrongType("a UUID", key);
    if (auto uuid = Uuid::parse(QString::fromStdString(value.get_ref<const std::string&>())))
        return *uuid;
    throw DecodingError(std::string("not a UUID for \"") + key + "\"");
}

}  // namespace json
}  // namespace qf
