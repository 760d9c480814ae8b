// The rovanta-virtual-drive program over loopback UDP: the host's link with its UDP transport on
// Qt's loop finds the program, gets its answers and its data log, and the program stops cleanly
// on SIGTERM, leaving its flash image behind.

#include <QCoreApplication>
#include <QHostAddress>
#include <QProcess>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "fake_transport.h"
#include "link/motor_control_protocol.h"
#include "link/socket_transport.h"
#include "qt/qt_datagram_socket.h"
#include "qt/qt_event_loop.h"

namespace rovanta {
namespace {

#ifdef ROVANTA_VIRTUAL_DRIVE_PROGRAM

namespace fs = std::filesystem;

// Binds to port 0 so that the system picks a free port, and reads the number back. The probe
// closes on return, which lets the drive program or the host bind that port. Returns 0 when
// binding fails.
std::uint16_t freeUdpPort() {
    QUdpSocket probe;
    if (!probe.bind(QHostAddress(QHostAddress::LocalHost), 0))
        return 0;
    return probe.localPort();
}

TEST(VirtualDriveProgram, AnswersTheHostOverLoopbackUdpAndStopsOnSigterm) {
    // The application lives within the test: destroyed at exit, after Qt's own globals, it crashes.
    int argc = 1;
    // A writable array, since argv holds char pointers. Qt keeps using argc and argv, so they are
    // declared before the application and outlive it.
    char name[] = "integration_virtual_drive";
    char* argv[] = {name, nullptr};
    // Qt allows one application object per process, so no other test in this binary may have left
    // one behind.
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    QCoreApplication app(argc, argv);

    const std::uint16_t drivePort = freeUdpPort();
    const std::uint16_t hostPort = freeUdpPort();
    ASSERT_NE(drivePort, 0);
    ASSERT_NE(hostPort, 0);
    // The process id keeps runs that go on at the same time from sharing an image.
    const fs::path image =
        fs::temp_directory_path() / ("rovanta_vdrive_flash_" + std::to_string(::getpid()) + ".bin");
    // Clears a leftover, so that finding the file at the end proves this run wrote it.
    fs::remove(image);

    QProcess program;
    program.start(ROVANTA_VIRTUAL_DRIVE_PROGRAM,
                  {"--listen", QString("127.0.0.1:%1").arg(drivePort), "--seed", "5", "--name",
                   "Loopback", "--flash-image", QString::fromStdString(image.string()), "-v"});
    ASSERT_TRUE(program.waitForStarted(10000));
    QByteArray stderrText;
    // Waits until the program is listening, so the link's first datagrams find an open port. The
    // text is accumulated because each read empties the pipe and the phrase may arrive in pieces.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            stderrText += program.readAllStandardError();
            return stderrText.contains("listening on");
        },
        15000))
        << stderrText.toStdString();

    QtEventLoop loop;
    CBLocalizations texts{false};
    auto socket = std::make_unique<SocketTransport>(
        loop, texts, LinkSettings{"127.0.0.1", drivePort, hostPort}, qtDatagramSocketFactory(loop));
    MotorControlProtocol link(loop, texts, std::move(socket),
                              std::make_unique<FakeTransport>(loop, true));
    int connects = 0, dataLogs = 0;
    link.setCallbacks([&] { ++connects; }, {}, {}, {},
                      [&](std::uint32_t, std::uint16_t, const Bytes&) { ++dataLogs; }, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return connects == 1; }, 15000));

    std::optional<Bytes> texts_;
    link.cmdGetDataElements({33, 0, 225, 0}, 1, [&](const Bytes& r) { texts_ = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return texts_.has_value(); }, 5000));
    // The second text is the name given on the command line, and the last zero is the status.
    EXPECT_EQ(*texts_, (Bytes{'1', '.', '0', 0, 'L', 'o', 'o', 'p', 'b', 'a', 'c', 'k', 0, 0}));

    std::optional<Bytes> configured;
    const Bytes oneSignal{254, 7, 7, 1, 15, 0, 0x11, 0x0B, 1};  // ESpeed
    link.cmdSetDataElements({{reg::withMotor(reg::kDataLogConfig), oneSignal}}, 2,
                            [&](const Bytes& r) { configured = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return configured.has_value(); }, 5000));
    // One zero byte: a status of success and no data.
    EXPECT_EQ(*configured, Bytes{0});
    EXPECT_TRUE(QTest::qWaitFor([&] { return dataLogs >= 25; }, 5000));

    program.terminate();  // SIGTERM
    ASSERT_TRUE(program.waitForFinished(10000));
    // A process killed by an unhandled SIGTERM would be reported as a crash exit, so this shows
    // that the program caught the signal and returned by itself.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    // Collects what was written since the last read, including the output during shutdown, before
    // the log is searched.
    stderrText += program.readAllStandardError();
    EXPECT_TRUE(stderrText.contains("host at 127.0.0.1:" + QByteArray::number(hostPort)))
        << stderrText.toStdString();
    EXPECT_FALSE(stderrText.contains("\nE ")) << stderrText.toStdString();
    ASSERT_TRUE(fs::exists(image));
    // The image must be complete, 262144 bytes.
    EXPECT_EQ(fs::file_size(image), 256u * 1024);
    fs::remove(image);
}

#endif

}  // namespace
}  // namespace rovanta
