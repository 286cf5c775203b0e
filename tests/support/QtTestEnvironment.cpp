#include "ApplicationEnvironment.h"

#include <QApplication>

namespace {

// Widget tests need one QApplication for the whole run.
const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new qf::test::ApplicationEnvironment<QApplication>("quirefold_tests"));

}  // namespace
