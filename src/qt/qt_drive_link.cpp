/*
 * Assembles a MotorControlProtocol from a UDP and a serial transport and hands its ownership to
 * the caller. Both transports share the loop and the localizations. The serial one gets its
 * problem report and port override while it is still held here, because the last step moves both
 * into the protocol.
 */
#include "qt/qt_drive_link.h"

#include <utility>

#include "link/proc_serial_device_probe.h"
#include "link/serial_transport.h"
#include "link/socket_transport.h"
#include "qt/qt_datagram_socket.h"
#include "records/debug_logger.h"
#include "serial/serial_port_libserialport.h"

namespace rovanta {

std::unique_ptr<MotorControlProtocol> makeDriveLink(EventLoop& loop,
                                                    const CBLocalizations& uiContext,
                                                    const LinkSettings& link,
                                                    std::shared_ptr<PreferencesStore> prefs,
                                                    std::optional<std::string> serialPort,
                                                    Notifier* notifier, Micros batchWindow) {
    DebugLogger::i([&] {
        return "link settings (drive " + link.driveAddress + ":" + std::to_string(link.drivePort) +
               ", local port " + std::to_string(link.localPort) + ")";
    });
    // UDP first, then serial: the command layer checks both once and starts its link timer.
    auto socket = std::make_unique<SocketTransport>(loop, uiContext, link,
                                                    qtDatagramSocketFactory(loop, batchWindow));
    auto serial = std::make_unique<SerialTransport>(loop, uiContext, std::move(prefs),
                                                    std::make_unique<LibSerialPortApi>(loop),
                                                    std::make_unique<ProcSerialDeviceProbe>());
    // Without a notifier no callback is set. The callback keeps the bare pointer, which is why the
    // notifier has to outlive the link.
    if (notifier) {
        serial->setOnPortProblem(
            [notifier](const std::string& explanation) { notifier->warningToast(explanation); },
            &uiContext);
    }
    // The test asks whether the optional holds a value, so an empty text that is present still
    // counts as an override.
    if (serialPort)
        serial->setPortOverride(std::move(serialPort));
    return std::make_unique<MotorControlProtocol>(loop, uiContext, std::move(socket),
                                                  std::move(serial));
}

}  // namespace rovanta
