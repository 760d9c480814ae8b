#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/event_loop.h"
#include "base/localizations.h"
#include "base/notifier.h"
#include "base/preferences_store.h"
#include "link/link_settings.h"
#include "link/motor_control_protocol.h"
#include "qt/qt_datagram_socket.h"

namespace rovanta {

// The drive link over the machine's real transports, as the programs use it: UDP through a
// QtDatagramSocket to `link`, and serial through libserialport on the port chosen in `prefs`
// (preference selectedSerialDevice) or, when `serialPort` is set, on that port for this run only
// (the preference is then neither read nor written). `prefs` may still be loading. Why the
// serial port does not open, or why the chosen adapter is not used, goes to `notifier` as a
// warning, once per cause (nowhere when it is null).
//
// `batchWindow` is how long the UDP socket gathers the stream's datagrams before handing them on
// (an answer to a command is never held: QtDatagramSocket).
//
// Make it on the loop's thread after the QCoreApplication exists; `loop`, `uiContext` and
// `notifier` must outlive the link.
[[nodiscard]] std::unique_ptr<MotorControlProtocol> makeDriveLink(
    EventLoop& loop, const CBLocalizations& uiContext, const LinkSettings& link,
    std::shared_ptr<PreferencesStore> prefs, std::optional<std::string> serialPort = std::nullopt,
    Notifier* notifier = nullptr, Micros batchWindow = QtDatagramSocket::kBatchWindow);

}  // namespace rovanta
