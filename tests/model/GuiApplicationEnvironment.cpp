#include "support/ApplicationEnvironment.h"

#include <QGuiApplication>

namespace {

// The model reads the application palette; a GUI application (no widgets) is enough for it.
const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new qf::test::ApplicationEnvironment<QGuiApplication>("quirefold_model_tests"));

}  // namespace
