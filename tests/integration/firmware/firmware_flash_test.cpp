// Flashes an image made by binutils' objcopy into the virtual drive through the whole link: the
// updater, the UDP transport with its send spacing, and the drive's bootloader over its simulated
// flash. Once on virtual time through an in-process wire, once over loopback UDP on Qt's loop;
// each at the plain pace and read back at the fast pace, which must land the same flash.

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "base/virtual_event_loop.h"
#include "fake_transport.h"
#include "link/datagram_socket.h"
#include "link/intel_hex.h"
#include "link/motor_control_protocol.h"
#include "link/socket_transport.h"
#include "qt/qt_datagram_socket.h"
#include "qt/qt_event_loop.h"
#include "virtual_drive/lib/virtual_drive.h"

namespace rovanta {
namespace {

namespace fs = std::filesystem;
using vdrive::VirtualDrive;

constexpr std::size_t kImageSize = 64 * 1024;

struct Pace {
    const char* name;
    FirmwareUpdateOptions options;
};
constexpr Pace kPaces[] = {{"plain", kPlainFirmwareUpdate},
                           {"fast, read back", {.verify = true, .fast = true}}};

Bytes randomImage(std::size_t size) {
    std::mt19937 rng(20261215);
    Bytes image(size);
    for (auto& b : image) b = static_cast<std::uint8_t>(rng());
    return image;
}

// The image as a HEX file written by objcopy, or nothing when objcopy is missing or fails.
std::optional<std::string> objcopyHex(const Bytes& image, const std::string& stem) {
    if (std::system("command -v objcopy >/dev/null 2>&1") != 0)
        return std::nullopt;
    const fs::path dir = fs::temp_directory_path();
    const fs::path bin = dir / (stem + ".bin");
    const fs::path hex = dir / (stem + ".hex");
    {
        std::ofstream out(bin, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()),
                  static_cast<std::streamsize>(image.size()));
    }
    // Both paths are made here from the temp folder and the process id; nothing from outside.
    const std::string command = "objcopy -I binary -O ihex --change-addresses 0x08000000 '" +
                                bin.string() + "' '" + hex.string() + "'";
    const int status = std::system(command.c_str());
    fs::remove(bin);
    if (status != 0)
        return std::nullopt;
    return hex.string();
}

std::string stem(const char* what) {
    return std::string("rovanta_flash_") + what + "_" + std::to_string(::getpid());
}

// --- in-process wire on virtual time -----------------------------------------------------

// A datagram socket whose datagrams go straight to the virtual drive, through the loop, and whose
// received datagrams come from it, as if from the drive's access point.
struct Wire {
    EventLoop& loop;
    VirtualDrive& drive;
    DatagramSocket::OnDatagram host;
};

class WireSocket final : public DatagramSocket {
public:
    explicit WireSocket(std::shared_ptr<Wire> wire) : _wire(std::move(wire)) {}
    ~WireSocket() override { close(); }
    std::optional<std::string> bind(const BindOptions&, BindDone done) override {
        _wire->loop.post([done = std::move(done), open = _open] {
            if (*open)
                done(std::nullopt);
        });
        return std::nullopt;
    }
    void listen(OnDatagram onDatagram, OnError) override { _wire->host = std::move(onDatagram); }
    std::size_t sendTo(ByteView bytes, const std::string&, std::uint16_t) override {
        if (!*_open)
            return 0;
        _wire->loop.post([wire = _wire, datagram = Bytes(bytes.begin(), bytes.end())] {
            wire->drive.receive(datagram);
        });
        return bytes.size();
    }
    void close() override {
        if (*_open)
            _wire->host = nullptr;
        *_open = false;
    }

private:
    std::shared_ptr<Wire> _wire;
    std::shared_ptr<bool> _open = std::make_shared<bool>(true);
};

TEST(FirmwareFlash, ObjcopyImageLandsInTheDriveFlashAtEitherPaceOnVirtualTime) {
    const Bytes image = randomImage(kImageSize);
    auto hex = objcopyHex(image, stem("virtual"));
    if (!hex)
        GTEST_SKIP() << "objcopy from binutils is not available";

    for (const Pace& pace : kPaces) {
        SCOPED_TRACE(pace.name);
        VirtualEventLoop loop;
        CBLocalizations texts{false};
        VirtualDrive drive(loop);
        auto wire = std::make_shared<Wire>(Wire{loop, drive, nullptr});
        drive.setOutput([wire](const Bytes& chunk) {
            wire->loop.post([wire, chunk] {
                if (wire->host)
                    wire->host(chunk, "192.168.4.1", 4001);
            });
        });
        auto socket = std::make_unique<SocketTransport>(loop, texts, LinkSettings{}, [wire] {
            return std::unique_ptr<DatagramSocket>(std::make_unique<WireSocket>(wire));
        });
        MotorControlProtocol link(loop, texts, std::move(socket),
                                  std::make_unique<FakeTransport>(loop, true));
        int connects = 0;
        link.setCallbacks([&] { ++connects; }, {}, {}, {}, {}, {});
        for (int i = 0; i < 100 && connects == 0; ++i) loop.advanceBy(100 * kMillis);
        ASSERT_EQ(connects, 1);

        std::optional<bool> result;
        double lastProgress = -1;
        const Micros start = loop.now();
        link.updateFirmware(
            *hex, [&](double p) { lastProgress = p; }, {}, [&](bool ok) { result = ok; },
            pace.options);
        while (!result && loop.now() - start < 120 * kSeconds) loop.advanceBy(kMillis);
        const Micros took = loop.now() - start;

        ASSERT_EQ(result, true);
        EXPECT_DOUBLE_EQ(lastProgress, 100.0);
        const auto flash = drive.flash().bytes();
        EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));

        // The link is handed back and finds the restarted drive again.
        for (int i = 0; i < 100 && connects < 2; ++i) loop.advanceBy(100 * kMillis);
        EXPECT_EQ(connects, 2);
        EXPECT_EQ(link.aspepState, ASPEP_sm_type::aspepConnected);
        EXPECT_EQ(drive.mode(), VirtualDrive::Mode::firmware);  // restarted by the updater

        // The virtual drive answers at once, so this time is the updater's fixed waits: all of
        // them at the plain pace, only the sync byte's at the fast one.
        std::printf("[ flash 64 KiB, %s ] virtual time %.3f s, %.1f ms per block\n", pace.name,
                    static_cast<double>(took) / 1e6,
                    static_cast<double>(took) / 1e3 /
                        static_cast<double>(kImageSize / kFlashWriteBlockSize));
    }
    fs::remove(*hex);
}

// --- loopback UDP on Qt's loop -------------------------------------------------------------

// Runs Qt's loop until the condition holds or the time is up. Unlike a wait that sleeps between
// rounds of events, the loop blocks in the system's wait, so datagrams are read as they arrive.
bool runUntil(const std::function<bool()>& condition, int timeoutMs) {
    if (condition())
        return true;
    QEventLoop events;
    QTimer check;
    check.setTimerType(Qt::PreciseTimer);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (condition())
            events.quit();
    });
    check.start(1);
    QTimer::singleShot(timeoutMs, &events, &QEventLoop::quit);
    events.exec();
    return condition();
}

TEST(FirmwareFlash, ObjcopyImageLandsInTheDriveFlashAtEitherPaceOverLoopbackUdp) {
    const Bytes image = randomImage(kImageSize);
    auto hex = objcopyHex(image, stem("udp"));
    if (!hex)
        GTEST_SKIP() << "objcopy from binutils is not available";

    static int argc = 1;
    static char name[] = "integration_firmware";
    static char* argv[] = {name, nullptr};
    // Made and destroyed within the test: an application left for the exit handlers crashes there.
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance())
        app = std::make_unique<QCoreApplication>(argc, argv);

    for (const Pace& pace : kPaces) {
        SCOPED_TRACE(pace.name);
        QtEventLoop loop;
        CBLocalizations texts{false};
        VirtualDrive drive(loop);
        QUdpSocket driveSocket;
        ASSERT_TRUE(driveSocket.bind(QHostAddress(QHostAddress::LocalHost), 0));
        std::uint16_t hostPort = 0;
        {
            QUdpSocket probe;
            ASSERT_TRUE(probe.bind(QHostAddress(QHostAddress::LocalHost), 0));
            hostPort = probe.localPort();
        }
        drive.setOutput([&](const Bytes& chunk) {
            driveSocket.writeDatagram(reinterpret_cast<const char*>(chunk.data()),
                                      static_cast<qint64>(chunk.size()),
                                      QHostAddress(QHostAddress::LocalHost), hostPort);
        });
        QObject::connect(&driveSocket, &QUdpSocket::readyRead, [&] {
            while (driveSocket.hasPendingDatagrams()) {
                const QNetworkDatagram datagram = driveSocket.receiveDatagram();
                const QByteArray data = datagram.data();
                drive.receive(Bytes(data.begin(), data.end()));
            }
        });

        auto socket = std::make_unique<SocketTransport>(
            loop, texts, LinkSettings{"127.0.0.1", driveSocket.localPort(), hostPort},
            qtDatagramSocketFactory(loop));
        MotorControlProtocol link(loop, texts, std::move(socket),
                                  std::make_unique<FakeTransport>(loop, true));
        int connects = 0;
        link.setCallbacks([&] { ++connects; }, {}, {}, {}, {}, {});
        ASSERT_TRUE(runUntil([&] { return connects == 1; }, 15000));

        std::optional<bool> result;
        const auto start = std::chrono::steady_clock::now();
        link.updateFirmware(
            *hex, {}, {}, [&](bool ok) { result = ok; }, pace.options);
        ASSERT_TRUE(runUntil([&] { return result.has_value(); }, 120000));
        const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);

        ASSERT_EQ(result, true);
        const auto flash = drive.flash().bytes();
        EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));

        EXPECT_TRUE(runUntil([&] { return connects == 2; }, 15000));
        EXPECT_EQ(link.aspepState, ASPEP_sm_type::aspepConnected);

        // Fixed waits per block: the updater's own 5 ms (command byte) + 20 ms (address) + 20 ms
        // (data), and the transport's 20 ms spacing: the command and its complement are requested a
        // few milliseconds after the data block, so both are deferred together. The data block is
        // requested more than 20 ms after the address once its answer took any time, so it goes out
        // at once; on virtual time, with answers in no time, it is deferred as well (85 ms a
        // block). The fast pace has none of these waits.
        const double fixed = pace.options.fast
                                 ? 0.0
                                 : static_cast<double>(kImageSize / kFlashWriteBlockSize) * 0.065;
        std::printf(
            "[ flash 64 KiB, %s ] loopback UDP wall time %.3f s; fixed waits %.3f s (%.1f %%)\n",
            pace.name, took.count(), fixed, 100.0 * fixed / took.count());
    }
    fs::remove(*hex);
}

}  // namespace
}  // namespace rovanta
