#pragma once

#include <QLoggingCategory>

namespace qf {

// Messages of the PDF engine (its warnings and errors) and of this layer, each naming the file
// it is about. Real-world files make the engine complain about nearly every one, which helps
// only someone investigating a file: the category is quiet unless enabled, for example with
// QT_LOGGING_RULES="quirefold.pdf*=true".
Q_DECLARE_LOGGING_CATEGORY(lcPdf)

}  // namespace qf
