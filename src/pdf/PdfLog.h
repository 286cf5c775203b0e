#pragma once

#include <QLoggingCategory>

namespace qf {

// Messages of the PDF engine (its warnings and errors) and of this layer.
Q_DECLARE_LOGGING_CATEGORY(lcPdf)

}  // namespace qf
