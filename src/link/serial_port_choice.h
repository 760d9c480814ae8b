#pragma once

#include <optional>
#include <string>
#include <vector>

#include "link/serial_port_api.h"

namespace rovanta {

// The serial port the operator chose: its name as listed then and, for a USB adapter, the
// adapter's identity, by which it is found again under another name.
struct SerialChoice {
    std::string name;
    std::optional<SerialUsbIdentity> usb;  // nothing: chosen by name only (or not a USB adapter)
    std::string description;               // as listed then; for messages only

    bool operator==(const SerialChoice&) const = default;
};

// Which port carries the link, given the choice and the ports present.
struct SerialPortPick {
    enum class Kind {
        none,          // nothing chosen
        sameName,      // the chosen name is present and holds the chosen adapter (or nothing
                       // more is known than the name)
        moved,         // the chosen adapter is present under another name
        otherAdapter,  // the chosen name holds another adapter; the chosen one has no serial
                       // number to look for elsewhere, so the name still decides
        absent,        // neither the name nor the adapter is present
        nameTaken,     // the chosen name holds another adapter and the chosen one, which has a
                       // serial number, is absent: not used
        ambiguous,     // the chosen name is absent and several adapters of the chosen kind,
                       // without serial numbers, are present: none can be told to be the one
    };

    Kind kind = Kind::none;
    // The port to open; set for sameName, moved and otherAdapter.
    std::optional<std::string> port;
    // moved: the port found. nameTaken, otherAdapter: the adapter under the chosen name.
    // ambiguous: the adapters of the chosen kind.
    std::vector<SerialPortInfo> found;

    bool operator==(const SerialPortPick&) const = default;
};

// Finds the chosen adapter among the ports present. The name wins while it holds the chosen
// adapter. An adapter with a serial number is looked for by its identity wherever it is, and a
// name taken over by another adapter is never used for it. An adapter without one is followed to
// another name only when exactly one adapter of its kind is there; otherwise its name decides.
[[nodiscard]] SerialPortPick pickSerialPort(const std::optional<SerialChoice>& chosen,
                                            const std::vector<SerialPortInfo>& present);

// The port of that name in the list, or null.
[[nodiscard]] const SerialPortInfo* findSerialPort(const std::vector<SerialPortInfo>& ports,
                                                   const std::string& name);
// The names of the list, in its order.
[[nodiscard]] std::vector<std::string> serialPortNames(const std::vector<SerialPortInfo>& ports);

// The name without the device folder: "/dev/ttyUSB0" shows as "ttyUSB0", "COM3" as itself.
[[nodiscard]] std::string shortSerialPortName(const std::string& name);
// A port as the parameters page lists it: "ttyUSB0 — CP2102 USB to UART (0001)". The
// description is left out when it only repeats the name, the serial number when there is none.
[[nodiscard]] std::string serialPortLabel(const SerialPortInfo& port);
// An adapter in a message: "CP2102 USB to UART (10c4:ea60, serial 0001)".
[[nodiscard]] std::string serialAdapterText(const std::string& description,
                                            const std::optional<SerialUsbIdentity>& usb);

}  // namespace rovanta
