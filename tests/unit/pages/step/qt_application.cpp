// One QApplication for every test of this program, made before the first test and destroyed
// after the last, while the Qt library is still whole.
#include <QApplication>

#include "qt_application_environment.h"

[[maybe_unused]] static const auto* const kQt =
    ::testing::AddGlobalTestEnvironment(new rovanta::QtApplicationEnvironment<QApplication>);
