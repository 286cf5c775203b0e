#pragma once

#include <functional>

namespace qf {

// Runs work(begin, end) over consecutive bands of rows 0 .. rows - 1 on a pool of threads
// shared by every caller, and returns when all bands are done. The calling thread takes
// part and runs any band no pool thread has started, so callers that are pool threads
// themselves never wait on a full pool. Rows of `rowPixels` pixels: small images take fewer
// bands (one below 131,072 pixels), as handing a band over costs more than
// running it.
void forEachRowBand(int rows, int rowPixels, const std::function<void(int begin, int end)>& work);

}  // namespace qf
