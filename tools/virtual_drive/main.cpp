// rovanta-virtual-drive: the simulated drive on a UDP socket, for demos and end-to-end tests.

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QSocketNotifier>
#include <QUdpSocket>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "qt/qt_event_loop.h"
#include "virtual_drive/lib/program_options.h"
#include "virtual_drive/lib/virtual_drive.h"

using rovanta::Bytes;
using rovanta::ByteView;
using rovanta::vdrive::ProgramOptions;
using rovanta::vdrive::VirtualDrive;

namespace {

// Signals only write one byte into this pipe; the event loop reads it and quits.
int gSignalPipe[2] = {-1, -1};

// 1 asks to stop, 2 to write the statistics.
void onSignal(int signal) {
    // Every signal other than SIGUSR1 that is routed here, so SIGINT and SIGTERM, counts as a stop
    // request.
    const char byte = signal == SIGUSR1 ? 2 : 1;
    // write() is async-signal-safe, unlike stdio or Qt calls, so the real work waits for the event
    // loop. The write end is non-blocking: with a full pipe the byte is lost instead of hanging
    // the handler.
    [[maybe_unused]] auto n = ::write(gSignalPipe[1], &byte, 1);
}

// Values go through std::to_string unquoted and names are not escaped, so a field must be a number
// with a plain literal name.
std::string statsJson(const VirtualDrive& drive) {
    const auto& c = drive.counters();
    auto field = [](const char* name, auto value) {
        return std::string("  \"") + name + "\": " + std::to_string(value);
    };
    // Times are cut from microseconds to whole milliseconds, 1999 becoming 1. The test for a
    // negative value keeps "no packet yet" at -1; an integer -1 / 1000 would give 0 and look like
    // a packet at the very start.
    return "{\n" + field("packetsSent", c.sent) + ",\n" + field("packetsDropped", c.dropped) +
           ",\n" + field("packetsCorrupted", c.corrupted) + ",\n" +
           field("dataLogPackets", c.dataLogPackets) + ",\n" +
           field("dataLogRecords", c.dataLogRecords) + ",\n" +
           field("dataLogRecordsDropped", c.dataLogRecordsDropped) + ",\n" +
           field("dataLogRecordsCorrupted", c.dataLogRecordsCorrupted) + ",\n" +
           field("silences", c.silences) + ",\n" + field("commands", c.commands) + ",\n" +
           field("refused", c.refused) + ",\n" +
           field("firstDataLogMs", c.firstDataLogAt < 0 ? -1 : c.firstDataLogAt / 1000) + ",\n" +
           field("lastDataLogMs", c.lastDataLogAt < 0 ? -1 : c.lastDataLogAt / 1000) + "\n}\n";
}

// Written beside and renamed over, so a reader never sees half a file.
bool writeStats(const std::string& path, const VirtualDrive& drive) {
    const std::string temporary = path + ".part";
    std::FILE* f = std::fopen(temporary.c_str(), "w");
    if (!f)
        return false;
    const std::string text = statsJson(drive);
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose() comes first in the test so the file is closed even after a short write. It also
    // flushes the buffer, so a full disk may show up only here. On failure the previous statistics
    // file stays as it was.
    if (std::fclose(f) != 0 || !written)
        return false;
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

const char* levelTag(VirtualDrive::LogLevel level) {
    switch (level) {
        case VirtualDrive::LogLevel::error:
            return "E";
        case VirtualDrive::LogLevel::warning:
            return "W";
        case VirtualDrive::LogLevel::info:
            return "I";
        case VirtualDrive::LogLevel::debug:
            return "D";
    }
    return "?";
}

// Lines carry local wall-clock time and go to stderr; tv_nsec / 1000000 gives the milliseconds, so
// 45678901 ns prints as .045.
void logLine(VirtualDrive::LogLevel level, const std::string& text) {
    std::timespec ts{};
    std::timespec_get(&ts, TIME_UTC);
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    std::fprintf(stderr, "%s %02d:%02d:%02d.%03ld %s\n", levelTag(level), tm.tm_hour, tm.tm_min,
                 tm.tm_sec, ts.tv_nsec / 1000000, text.c_str());
}

}  // namespace

// Returns 2 for bad options or addresses, 1 when the pipe or the socket cannot be set up,
// otherwise the event loop's result.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    auto parsed = rovanta::vdrive::parseProgramOptions(args);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "rovanta-virtual-drive: %s\nTry 'rovanta-virtual-drive --help'.\n",
                     parsed.error.c_str());
        return 2;
    }
    const ProgramOptions& options = parsed.options;
    if (options.help) {
        std::fputs(rovanta::vdrive::programHelp().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("rovanta-virtual-drive %s\n", ROVANTA_VERSION);
        return 0;
    }

    QCoreApplication app(argc, argv);
    const auto level = options.logLevel;
    auto log = [level](VirtualDrive::LogLevel l, const std::string& text) {
        // Severe levels have the lower numbers: with a threshold of warning (1), error (0) passes
        // and info (2) does not.
        if (l <= level)
            logLine(l, text);
    };

    // setAddress() parses numeric addresses only and looks up no host names.
    QHostAddress listenAddress;
    if (!listenAddress.setAddress(QString::fromStdString(options.listenHost))) {
        log(VirtualDrive::LogLevel::error, "not an IP address: " + options.listenHost);
        return 2;
    }
    // Stays null without a peer option, which the receive handler takes as "accept any sender".
    QHostAddress peerFilter;
    if (!options.peerHost.empty() &&
        !peerFilter.setAddress(QString::fromStdString(options.peerHost))) {
        log(VirtualDrive::LogLevel::error, "not an IP address: " + options.peerHost);
        return 2;
    }

    // The pipe has to exist before the handlers are installed, as they write to it. A signal that
    // arrives before the event loop runs leaves its byte waiting there.
    if (::pipe(gSignalPipe) != 0) {
        log(VirtualDrive::LogLevel::error, "cannot create the signal pipe");
        return 1;
    }
    ::fcntl(gSignalPipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGUSR1, &action, nullptr);

    // The drive keeps a reference to the loop, so the loop is declared first and destroyed last.
    rovanta::QtEventLoop loop;
    VirtualDrive drive(loop, options.drive);
    drive.setLogSink(log, level);

    auto saveStats = [&] {
        if (!options.statsFile.empty() && !writeStats(options.statsFile, drive))
            log(VirtualDrive::LogLevel::error,
                "cannot write the statistics to " + options.statsFile);
    };
    QSocketNotifier signalNotifier(gSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&] {
        char byte = 0;
        // One byte is taken per activation; if more are waiting, the notifier fires again.
        [[maybe_unused]] auto n = ::read(gSignalPipe[0], &byte, 1);
        if (byte == 2) {
            saveStats();
            return;
        }
        log(VirtualDrive::LogLevel::info, "signal received, stopping");
        app.quit();
    });

    auto saveFlash = [&] {
        if (options.flashImage.empty())
            return;
        std::string error;
        if (drive.writeFlashImage(options.flashImage, error)) {
            log(VirtualDrive::LogLevel::info, "flash image written to " + options.flashImage);
        } else {
            log(VirtualDrive::LogLevel::error, error);
        }
    };
    // Saves after each firmware restart, in addition to the save at exit.
    drive.setOnRestart(saveFlash);

    QUdpSocket socket;
    if (!socket.bind(listenAddress, options.listenPort)) {
        log(VirtualDrive::LogLevel::error, "cannot listen on " + options.listenHost + ":" +
                                               std::to_string(options.listenPort) + ": " +
                                               socket.errorString().toStdString());
        return 1;
    }

    // The host is whoever sent last: answers and the data log go back to that address and port.
    QHostAddress host;
    // 0 means no host has been heard yet; until then the drive's output is discarded.
    quint16 hostPort = 0;
    drive.setOutput([&](const Bytes& chunk) {
        if (hostPort == 0)
            return;
        socket.writeDatagram(reinterpret_cast<const char*>(chunk.data()),
                             static_cast<qint64>(chunk.size()), host, hostPort);
    });
    QObject::connect(&socket, &QUdpSocket::readyRead, &app, [&] {
        // Drains the queue, because Qt does not emit readyRead again while an earlier datagram is
        // left unread.
        while (socket.hasPendingDatagrams()) {
            QNetworkDatagram datagram = socket.receiveDatagram();
            if (!datagram.isValid())
                continue;
            const QHostAddress sender = datagram.senderAddress();
            // On a dual-stack socket an IPv4 sender can appear as an IPv4-mapped IPv6 address; the
            // conversion lets it still match an IPv4 filter.
            if (!peerFilter.isNull() &&
                !sender.isEqual(peerFilter, QHostAddress::ConvertV4MappedToIPv4)) {
                log(VirtualDrive::LogLevel::warning,
                    "refused a datagram from " + sender.toString().toStdString());
                continue;
            }
            if (sender != host || datagram.senderPort() != hostPort) {
                log(VirtualDrive::LogLevel::info, "host at " + sender.toString().toStdString() +
                                                      ":" + std::to_string(datagram.senderPort()));
            }
            // Set before receive(), so that an answer sent from within that call already goes to
            // this sender.
            host = sender;
            hostPort = static_cast<quint16>(datagram.senderPort());
            // The view passed to receive() points into this array, which must therefore outlive
            // the call.
            const QByteArray data = datagram.data();
            drive.receive(ByteView(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                   static_cast<std::size_t>(data.size())));
        }
    });

    // Logs the socket's own port, since a requested port of 0 lets the system choose one.
    log(VirtualDrive::LogLevel::info,
        "listening on " + options.listenHost + ":" + std::to_string(socket.localPort()));
    const int rc = app.exec();
    // The callback refers to the socket and host address, which are declared after the drive and
    // so destroyed before it. Clearing it keeps the drive from calling into them.
    drive.setOutput(nullptr);
    // Both saves need the drive alive; a failure is logged but leaves the exit code unchanged.
    saveFlash();
    saveStats();
    ::close(gSignalPipe[0]);
    ::close(gSignalPipe[1]);
    return rc;
}
