#include "PdfLog.h"

namespace qf {

// Engine warnings are frequent on real-world files and only useful when investigating one.
Q_LOGGING_CATEGORY(lcPdf, "quirefold.pdf", QtWarningMsg)

}  // namespace qf
