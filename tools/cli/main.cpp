// rovanta-cli: the drive from scripts and production lines, on the workbench's core.

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/text_forms.h"
#include "cli_console.h"
#include "cli_json.h"
#include "cli_options.h"
#include "cli_runner.h"
#include "console_notifier.h"
#include "motor/motor.h"
#include "qt/qt_desktop_services.h"
#include "qt/qt_drive_link.h"
#include "qt/qt_event_loop.h"
#include "qt/qt_preferences_store.h"
#include "records/debug_logger.h"
#include "serial/serial_port_libserialport.h"

using namespace rovanta;
using namespace rovanta::cli;

namespace {

// Nothing is drawn here: the stream's datagrams are gathered for 16 ms, so a recording wakes the
// program and writes to its file some sixty times a second. Answers to commands are never held by
// it.
constexpr Micros kStreamBatchWindow = 16 * kMillis;

// Signals only write one byte into this pipe; the event loop reads it and ends the command.
int gSignalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(gSignalPipe[1], &byte, 1);
}

// Set once the arguments are known: failures are JSON objects on standard output too.
bool gJson = false;

int usageError(const std::string& text) {
    std::fprintf(stderr, "rovanta-cli: %s\nTry 'rovanta-cli --help'.\n", text.c_str());
    if (gJson)
        std::fputs(jsonFailure(text).c_str(), stdout);
    return kExitUsage;
}

// A failure found before the command runs: on standard error, and as JSON when asked for.
int failure(int status, const std::string& text) {
    std::fprintf(stderr, "rovanta-cli: %s\n", text.c_str());
    if (gJson)
        std::fputs(jsonFailure(text).c_str(), stdout);
    return status;
}

// A port named with --serial must be present: the link would otherwise fall back to UDP without a
// word. The refusal names it and the ports that are present.
std::optional<std::string> absentSerialPort(QtEventLoop& loop, const std::string& name) {
    LibSerialPortApi api(loop);
    auto ports = api.listPorts();
    std::vector<std::string> names;
    if (ports.ok()) {
        for (const SerialPortInfo& port : ports.value) {
            if (port.name == name)
                return std::nullopt;
            names.push_back(port.name);
        }
    }
    std::string text = "serial port " + name + " is not present";
    if (!ports.ok()) {
        text += " (the serial ports cannot be listed: " + *ports.error + ")";
    } else if (names.empty()) {
        text += "; no serial ports are present";
    } else {
        text += "; ports present:";
        for (const std::string& present : names) text += " " + present;
    }
    return text;
}

int listPorts(QtEventLoop& loop, bool json) {
    LibSerialPortApi api(loop);
    auto ports = api.listPorts();
    if (!ports.ok())
        return failure(kExitFailed, "cannot list the serial ports: " + *ports.error);
    std::vector<std::string> names;
    for (const SerialPortInfo& port : ports.value) names.push_back(port.name);
    std::string out;
    if (json) {
        out = jsonPorts(names);
    } else {
        for (const std::string& name : names) out += name + "\n";
    }
    std::fputs(out.c_str(), stdout);
    return kExitOk;
}

// What ends the program before anything is sent: a refused command line or file, --help,
// --version. The exit status then; nothing when the command goes on.
std::optional<int> endBeforeTheDrive(const CliParse& early) {
    if (!early.ok())
        return usageError(*early.error);
    if (early.options.help) {
        std::fputs(cliHelp().c_str(), stdout);
        return kExitOk;
    }
    if (early.options.version) {
        std::printf("rovanta-cli %s\n", ROVANTA_VERSION);
        return kExitOk;
    }
    if (auto refused = checkInputFiles(early.options.command))
        return failure(kExitUsage, *refused);
    return std::nullopt;
}

// Echoes the debug log from the chosen level to standard error, leaving out the lines the notifier
// has just shown.
void echoDebugLog(LogLevel level, ConsoleNotifier& notifier) {
    DebugLogger::resetLevel(level);
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    DebugLogger::setEcho([terminal, &notifier](LogLevel, const std::string& line) {
        if (notifier.justShown(line))
            return;
        std::fprintf(stderr, "%s\n", consoleLogLine(line, terminal).c_str());
    });
}

// SIGINT and SIGTERM write into gSignalPipe from here on; false when the pipe cannot be made.
bool catchSignals() {
    if (::pipe(gSignalPipe) != 0) {
        std::fprintf(stderr, "rovanta-cli: cannot create the signal pipe\n");
        return false;
    }
    ::fcntl(gSignalPipe[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(gSignalPipe[1], F_SETFD, FD_CLOEXEC);
    ::fcntl(gSignalPipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    gJson = jsonAsked(argc, argv);
    // Usage and input are checked before anything else, so a bad command line never reaches the
    // drive; the link options are read again once the preferences can be.
    const CliParse early = parseCliOptions(args, nullptr);
    if (const std::optional<int> status = endBeforeTheDrive(early))
        return *status;

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("rovanta-cli");
    QCoreApplication::setApplicationVersion(ROVANTA_VERSION);
    QtEventLoop loop;

    ConsoleNotifier notifier;
    notifier.setVerbose(early.options.logLevel && *early.options.logLevel <= LogLevel::info);
    // The echo goes before the notifier it looks at, whichever way main() ends.
    struct EchoOff {
        ~EchoOff() { DebugLogger::setEcho({}); }
    } echoOff;
    if (early.options.logLevel)
        echoDebugLog(*early.options.logLevel, notifier);
    if (early.options.command.kind == CommandKind::ports)
        return listPorts(loop, early.options.json);
    if (early.options.serialPort) {
        if (auto absent = absentSerialPort(loop, *early.options.serialPort))
            return failure(kExitUsage, *absent);
    }

    if (!catchSignals())
        return kExitFailed;

    // The workbench's preferences store (QSettings "Rovanta") and documents folder; the command
    // line always speaks English, so scripts can read it.
    auto prefs = std::make_shared<QtPreferencesStore>(loop);
    const CBLocalizations texts(false);
    QtDesktopServices desktop(loop);
    std::unique_ptr<Motor> motor;
    std::unique_ptr<CliRunner> runner;
    int status = kExitOk;
    bool ended = false;
    auto exitWith = [&](int code) {
        status = code;
        ended = true;
        QCoreApplication::exit(code);
    };

    QSocketNotifier signalNotifier(gSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&] {
        char byte;
        [[maybe_unused]] auto n = ::read(gSignalPipe[0], &byte, 1);
        if (runner)
            runner->interrupt();
        else
            exitWith(failure(kExitInterrupted, "interrupted"));
    });

    prefs->whenReady([&] {
        const CliParse parsed = parseCliOptions(args, prefs.get());
        if (!parsed.ok()) {
            exitWith(usageError(*parsed.error));
            return;
        }
        const CliOptions& options = parsed.options;
        motor = std::make_unique<Motor>(
            loop, texts, notifier, desktop,
            makeDriveLink(loop, texts, options.link, prefs, options.serialPort, &notifier,
                          kStreamBatchWindow));
        motor->setPrefs(prefs);
        runner = std::make_unique<CliRunner>(loop, texts, prefs.get(), *motor, notifier, desktop,
                                             options, exitWith);
        runner->start();
    });

    const int rc = ended ? status : QCoreApplication::exec();
    runner.reset();
    motor.reset();
    DebugLogger::setEcho({});
    ::close(gSignalPipe[0]);
    ::close(gSignalPipe[1]);
    return ended ? status : rc;
}
