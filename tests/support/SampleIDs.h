#pragma once

#include "model/Uuid.h"

namespace qf::test {

// A fixed book identifier, so that what is encoded can be compared with literal text.
inline const Uuid kBookID = *Uuid::parse(u"0F8FAD5B-D9CB-469F-A165-70867728950E");

}  // namespace qf::test
