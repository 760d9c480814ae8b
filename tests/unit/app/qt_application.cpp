// One QApplication for every test of this program, made before the first test and destroyed
// after the last, while the Qt library is still whole.
#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "unit_app";
        static char* argv[] = {name, nullptr};
        _app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { _app.reset(); }

private:
    std::unique_ptr<QApplication> _app;
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace
