// One QApplication for every test of this program, made before the first test and destroyed
// after the last, while the Qt library is still whole.
#include <QApplication>
#include <QDir>
#include <QFile>

#include "qt_application_environment.h"

namespace {

// The window opens on a desk screen of 1920 × 1200 (the offscreen platform's own is 800 × 600,
// where the window would be fitted down), with a 1366 × 768 laptop to its right.
QString screensFile() {
    return QDir::temp().filePath(
        QStringLiteral("rovanta-unit-app-screens-%1.json").arg(QCoreApplication::applicationPid()));
}

bool useDeskScreen() {
    const QString path = screensFile();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(R"({"screens": [{"name": "desk", "x": 0, "y": 0, "width": 1920, "height": 1200,
                                "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
                               {"name": "laptop", "x": 1920, "y": 0, "width": 1366, "height": 768,
                                "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + path.toLocal8Bit());
    return true;
}

[[maybe_unused]] const bool kDeskScreen = useDeskScreen();

// The platform has read the file once the application is made.
class RemoveScreensFile : public ::testing::Environment {
public:
    void SetUp() override { QFile::remove(screensFile()); }
};

}  // namespace

[[maybe_unused]] static const auto* const kQt =
    ::testing::AddGlobalTestEnvironment(new rovanta::QtApplicationEnvironment<QApplication>);
[[maybe_unused]] static const auto* const kScreensFileGone =
    ::testing::AddGlobalTestEnvironment(new RemoveScreensFile);
