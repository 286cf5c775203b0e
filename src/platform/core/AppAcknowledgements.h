#pragma once

#include "platform/core/AboutInfo.h"

#include <vector>

namespace qf {

// The components Quirefold ships with, in display order, each with its licence notice.
std::vector<Acknowledgement> quirefoldAcknowledgements();

}  // namespace qf
