/*
 * Decides which listed port stands for the operator's stored choice, and renders ports and
 * adapters as text. pickSerialPort looks at the port under the chosen name first, then for the
 * same USB identity under other names, and weighs the two by whether the adapter has a serial
 * number. The functions keep no state: the results follow from the arguments alone. The text
 * helpers leave out parts that are empty.
 */
#include "link/serial_port_choice.h"

#include <algorithm>
#include <cstdio>

namespace rovanta {

// The pointer goes into the caller's vector, so it is valid while that vector lives unchanged. Of
// duplicate names the first wins.
const SerialPortInfo* findSerialPort(const std::vector<SerialPortInfo>& ports,
                                     const std::string& name) {
    auto it = std::find_if(ports.begin(), ports.end(),
                           [&name](const SerialPortInfo& p) { return p.name == name; });
    return it == ports.end() ? nullptr : &*it;
}

std::vector<std::string> serialPortNames(const std::vector<SerialPortInfo>& ports) {
    std::vector<std::string> names;
    names.reserve(ports.size());
    for (const SerialPortInfo& p : ports) names.push_back(p.name);
    return names;
}

SerialPortPick pickSerialPort(const std::optional<SerialChoice>& chosen,
                              const std::vector<SerialPortInfo>& present) {
    using Kind = SerialPortPick::Kind;
    SerialPortPick pick;
    if (!chosen)
        return pick;
    const SerialPortInfo* atName = findSerialPort(present, chosen->name);
    auto use = [&pick](Kind kind, const SerialPortInfo& port) {
        pick.kind = kind;
        pick.port = port.name;
    };
    if (!chosen->usb) {
        // Chosen before identities were kept, or a port that is no USB adapter: the name is all.
        if (atName) {
            use(Kind::sameName, *atName);
        } else {
            pick.kind = Kind::absent;
        }
        return pick;
    }
    const SerialUsbIdentity& identity = *chosen->usb;
    // An optional without a value equals no identity, so a non-USB port that now has the chosen
    // name does not match here.
    if (atName && atName->usb == identity) {
        use(Kind::sameName, *atName);
        return pick;
    }
    // The chosen adapter under other names: an exact identity, serial number included (two
    // adapters without one match each other).
    std::vector<SerialPortInfo> elsewhere;
    for (const SerialPortInfo& p : present) {
        if (&p != atName && p.usb == identity)
            elsewhere.push_back(p);
    }
    // Chosen /dev/ttyUSB0 with serial 0001: if that name now holds serial 0002 and 0001 is
    // nowhere, the result is nameTaken and port stays empty.
    if (!identity.serialNumber.empty()) {
        if (!elsewhere.empty()) {
            use(Kind::moved, elsewhere.front());
            pick.found = {elsewhere.front()};
        } else if (atName) {
            pick.kind = Kind::nameTaken;
            pick.found = {*atName};
        } else {
            pick.kind = Kind::absent;
        }
        return pick;
    }
    // Chosen /dev/ttyUSB0, no serial number: one twin at /dev/ttyUSB1 gives moved, even if another
    // adapter now sits at ttyUSB0. Twins at ttyUSB1 and ttyUSB2 give otherAdapter while ttyUSB0 is
    // present, and ambiguous once it is not.
    if (elsewhere.size() == 1) {
        use(Kind::moved, elsewhere.front());
        pick.found = elsewhere;
    } else if (atName) {
        // Nothing better can be found, so the name decides, but not without saying so.
        use(Kind::otherAdapter, *atName);
        pick.found = {*atName};
    } else if (elsewhere.empty()) {
        pick.kind = Kind::absent;
    } else {
        pick.kind = Kind::ambiguous;
        pick.found = elsewhere;
    }
    return pick;
}

// The strict size comparison returns a bare "/dev/" whole rather than as an empty string.
std::string shortSerialPortName(const std::string& name) {
    constexpr std::string_view kDevices = "/dev/";
    if (name.size() > kDevices.size() && name.compare(0, kDevices.size(), kDevices) == 0)
        return name.substr(kDevices.size());
    return name;
}

std::string serialPortLabel(const SerialPortInfo& port) {
    const std::string shortName = shortSerialPortName(port.name);
    std::string label = shortName;
    // Built-in ports are described by their own name, which would only repeat it.
    if (!port.description.empty() && port.description != shortName && port.description != port.name)
        label += " \u2014 " + port.description;
    if (port.usb && !port.usb->serialNumber.empty())
        label += " (" + port.usb->serialNumber + ")";
    return label;
}

std::string serialAdapterText(const std::string& description,
                              const std::optional<SerialUsbIdentity>& usb) {
    std::string text = description.empty() ? "USB serial adapter" : description;
    if (!usb)
        return text;
    char ids[16];
    // The masks keep each half to four hex digits, so the text takes nine characters and a
    // terminator; 0x403 prints as 0403.
    std::snprintf(ids, sizeof ids, "%04x:%04x", static_cast<unsigned>(usb->vendorId & 0xFFFF),
                  static_cast<unsigned>(usb->productId & 0xFFFF));
    text += std::string(" (") + ids;
    if (!usb->serialNumber.empty())
        text += ", serial " + usb->serialNumber;
    return text + ")";
}

}  // namespace rovanta
