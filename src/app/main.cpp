// rovanta: the desktop workbench for the servo drive.

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLocale>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/app_options.h"
#include "app/desk_shortcuts.h"
#include "app/my_app.h"
#include "app/recording_viewer_host.h"
#include "app/step_page_host.h"
#include "app/workbench_stats.h"
#include "link/link_health.h"
#include "link/motor_control_protocol.h"
#include "motor/motor.h"
#include "pages/home/home_page.h"
#include "pages/home/home_page_state.h"
#include "pages/log/logoutput_page.h"
#include "pages/params/paras_page.h"
#include "qt/qt_desktop_services.h"
#include "qt/qt_drive_link.h"
#include "qt/qt_event_loop.h"
#include "qt/qt_preferences_store.h"
#include "records/debug_logger.h"
#include "serial/serial_port_libserialport.h"
#include "ui/nav_bar.h"
#include "ui/title_bar.h"
#include "ui/toast.h"

using namespace rovanta;

namespace {

std::vector<std::string> preferredLanguages(const AppOptions& options) {
    if (options.language)
        return {*options.language == "zh" ? "zh-CN" : "en-US"};
    std::vector<std::string> preferred;
    for (const QString& tag : QLocale::system().uiLanguages())
        preferred.push_back(tag.toStdString());
    return preferred;
}

// Saves a picture of the window; the window grabs itself, so no screen capture tool is needed.
void saveScreenshot(QWidget& window, const std::string& file) {
    const QString path = QDir::current().absoluteFilePath(QString::fromStdString(file));
    if (window.grab().save(path)) {
        DebugLogger::i("screenshot saved (" + path.toStdString() + ")");
        std::fprintf(stderr, "rovanta: screenshot saved to %s\n", qPrintable(path));
    } else {
        DebugLogger::w("screenshot not saved (" + path.toStdString() + ")");
        std::fprintf(stderr, "rovanta: could not save the screenshot to %s\n", qPrintable(path));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // --help and --version need no display; the link options are checked again with the
    // preferences once they can be read.
    {
        const AppOptionsParse early = parseAppOptions(args, nullptr);
        if (!early.ok()) {
            std::fprintf(stderr, "rovanta: %s\nTry 'rovanta --help'.\n", early.error->c_str());
            return 2;
        }
        if (early.options.help) {
            std::fputs(appHelp().c_str(), stdout);
            return 0;
        }
        if (early.options.version) {
            std::printf("rovanta %s\n", ROVANTA_VERSION);
            return 0;
        }
    }

    // 1. The platform bindings. A desktop window takes every orientation the screen offers, so
    // there is nothing to declare for orientations. A screen at 125 % or 150 % is drawn at that
    // ratio, not rounded to 1 or 2: every picture, dial and text is drawn for the exact ratio.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);
    QApplication::setApplicationName("rovanta");
    // Wayland finds the window's icon and name through the installed desktop entry.
    QGuiApplication::setDesktopFileName("io.rovanta.Rovanta");
    QApplication::setApplicationDisplayName(QStringLiteral("洛万塔"));
    QApplication::setApplicationVersion(ROVANTA_VERSION);

    QtEventLoop loop;
    auto prefs = std::make_shared<QtPreferencesStore>(loop);
    const AppOptionsParse parsed = parseAppOptions(args, prefs.get());
    if (!parsed.ok()) {
        std::fprintf(stderr, "rovanta: %s\nTry 'rovanta --help'.\n", parsed.error->c_str());
        return 2;
    }
    const AppOptions& options = parsed.options;
    DebugLogger::resetLevel(options.logLevel);
    DebugLogger::setEcho(
        [](LogLevel, const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });

    // 3. The application root: size fitting, theme, localisation, toast host, home page.
    MyApp myApp(loop, preferredLanguages(options));
    // The window opens where it was left, on a screen that is still there.
    myApp.setPreferences(prefs);
    myApp.build();
    const CBLocalizations& texts = myApp.localizations();

    QtDesktopServices desktop(loop);
    desktop.setFilePicker([&myApp](const std::string& title,
                                   const std::vector<std::string>& extensions,
                                   QtDesktopServices::PickDone done) {
        QStringList patterns;
        for (const std::string& e : extensions) patterns << "*." + QString::fromStdString(e);
        const QString file = QFileDialog::getOpenFileName(
            &myApp.window(), QString::fromStdString(title), QString(), patterns.join(' '));
        done(file.isEmpty() ? std::nullopt : std::optional<std::string>(file.toStdString()));
    });

    // The home page's state owns the Motor, and with it the drive link: UDP first, then serial;
    // the command layer checks both once and starts its link timer, and the Motor starts polling.
    // The command line builds the same link.
    // Why the serial port does not open shows as a warning toast, once per cause.
    HomePageState home(
        loop, texts, myApp.notifier(), desktop,
        makeDriveLink(loop, texts, options.link, prefs, options.serialPort, &myApp.notifier()),
        prefs);
    // The parameters page, made each time the left panel opens, with the home page's tab, switch
    // and handlers; its serial port dropdown lists the machine's ports.
    LibSerialPortApi serialPorts(loop);
    // Recorded files open in the viewer, a page over the whole window (BACK returns).
    RecordingViewerHost viewers(myApp.window(), texts, loop, myApp.notifier());
    // The step page, over the whole body as the viewer; the earlier steps and the saver stay for
    // the run.
    StepBench stepBench(loop, desktop);
    StepPageHost steps(myApp.window(), home, stepBench, texts, loop, myApp.notifier());
    steps.beforeOpen = [&viewers] { viewers.close(); };
    auto leftPage = [&home, &serialPorts, &viewers, &steps, &loop, &texts, &myApp, &desktop,
                     prefs](QWidget* parent) -> QWidget* {
        ParasPageInputs inputs;
        inputs.initialTabIndex = home.parasTab;
        inputs.logEnabled = home.session().enabled();
        inputs.onLogEnabledChanged = [&home](bool on) { home.onLogEnabled(on); };
        inputs.onMailLogFiles = [&home](const std::vector<std::string>& paths) {
            home.onMailFiles(paths);
        };
        inputs.onShareLogFiles = [&home](const std::vector<std::string>& paths) {
            home.onShareFiles(paths);
        };
        inputs.recorderHoldsFile = [&home](const std::string& path) {
            return home.session().keepsFile(path);
        };
        inputs.recorderLetsGo = [&home](const std::string& path) { home.session().letGo(path); };
        inputs.onOpenRecording = [&viewers, &steps](const std::string& path) {
            steps.close();
            viewers.open(path);
        };
        return new ParasPage(home.motor(),
                             {loop, texts, myApp.notifier(), desktop, serialPorts, prefs},
                             std::move(inputs), parent);
    };
    // The debug log page of the right panel in portrait.
    auto rightPage = [&loop, &texts, &desktop, &home](QWidget* parent) -> QWidget* {
        auto* logPage = new LogoutputPage(loop, texts, desktop, parent);
        logPage->setLinkHealth([&loop, &home] {
            const MotorControlProtocol& link = std::as_const(home.motor()).link();
            return linkHealthText(link.health, loop.now(), link.activeTransportName());
        });
        return logPage;
    };
    QPointer<HomePage> page;
    auto makeHomePage = [&] {
        page = new HomePage(home, texts, loop, myApp.notifier());
        page->setSidePageFactories(leftPage, rightPage);
        myApp.window().setHomePage(page);
        // The toasts fade on the page's frames, so a fade step is painted with the frame.
        myApp.window().toastHost()->setFramePacer(page->framePacer());
        // The navigation bar keeps the selected mode itself: a page made anew shows the state's.
        if (page->navBar() && home.controlMode != page->navBar()->selectedIndex())
            page->navBar()->selectWithoutNotice(home.controlMode);
    };
    makeHomePage();
    // On a screen where the window's size fitting changes, the page is made anew for the new
    // px; the state, the link and the recording carry on.
    myApp.setOnRescaled([&] {
        viewers.close();
        steps.close();
        makeHomePage();
    });
    // The step page's button in the title bar's free room: the home screen's controls stay put.
    myApp.window().titleBar()->addTool(
        StepPageHost::makeOpenButton(texts, [&steps] { steps.open(); }));
    // The desk keys; none moves the motor.
    installDeskShortcuts(myApp.window(), [&](DeskKey key) {
        DeskKeyTargets targets;
        targets.page = page;
        targets.state = &home;
        targets.openRecording = [&] {
            desktop.pickFile(texts.toLocal("打开"), {"csv"},
                             [&viewers, &steps](std::optional<std::string> path) {
                                 if (!path)
                                     return;
                                 steps.close();
                                 viewers.open(*path);
                             });
        };
        targets.closeViewer = [&viewers, &steps] {
            const bool shown = viewers.viewer() || steps.page();
            viewers.close();
            steps.close();
            return shown;
        };
        targets.openStepPage = [&steps] { steps.open(); };
        runDeskKey(key, targets);
    });
    std::unique_ptr<WorkbenchStatsFile> stats;
    if (options.statsFile)
        stats = std::make_unique<WorkbenchStatsFile>(loop, home, *options.statsFile);

    // 4. When the native window is ready: minimum size and size, centred, titled, shown.
    loop.post([&myApp] { myApp.onWindowReady(); });
    // A recording named on the command line opens at once; refused, the program says why and
    // ends.
    if (options.openRecording) {
        viewers.open(*options.openRecording, [path = *options.openRecording](const std::string& e) {
            std::fprintf(stderr, "rovanta: %s: %s\n", path.c_str(), e.c_str());
            QCoreApplication::exit(1);
        });
    }

    if (options.quitAfterSeconds) {
        const int ms = static_cast<int>(*options.quitAfterSeconds * 1000);
        QTimer::singleShot(ms, &app, [&myApp, &options] {
            if (options.screenshot)
                saveScreenshot(myApp.window(), *options.screenshot);
            QApplication::quit();
        });
    }
    const int status = QApplication::exec();
    stats.reset();
    // A step still running ramps back before the link goes; the page goes before the state.
    steps.close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The page refers to the state, which goes first.
    myApp.window().setHomePage(nullptr);
    DebugLogger::setEcho({});
    return status;
}
