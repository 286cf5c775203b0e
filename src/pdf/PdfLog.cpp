#include "PdfLog.h"

namespace qf {

// Only critical messages show unless the logging rules enable more.
Q_LOGGING_CATEGORY(lcPdf, "quirefold.pdf", QtCriticalMsg)

}  // namespace qf
