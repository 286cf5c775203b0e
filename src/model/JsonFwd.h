#pragma once

// The JSON type alone, for headers: the full nlohmann header is costly to compile, so only
// the files that encode or decode include model/Json.h.
#include <nlohmann/json_fwd.hpp>

namespace qf {

// Keys are written in insertion order, which is each record's field order.
using Json = nlohmann::ordered_json;

}  // namespace qf
