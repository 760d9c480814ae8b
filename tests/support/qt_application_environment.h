#pragma once

// For Qt test programs: one QCoreApplication (or QApplication) for the whole program, made before
// the first test and destroyed after the last one. It must not be a static destroyed at exit: by
// then Qt's own statics are gone and its destructor crashes.
//
// In one source file of the program:
//     [[maybe_unused]] static const auto* const kQt =
//         ::testing::AddGlobalTestEnvironment(new rovanta::QtApplicationEnvironment<>);

#include <QCoreApplication>

#include <memory>

#include <gtest/gtest.h>

namespace rovanta {

template <class App = QCoreApplication>
class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (QCoreApplication::instance())
            return;
        static int argc = 1;
        static char name[] = "rovanta-test";
        static char* argv[] = {name, nullptr};
        _app = std::make_unique<App>(argc, argv);
    }
    void TearDown() override { _app.reset(); }

private:
    std::unique_ptr<App> _app;
};

}  // namespace rovanta
