#include "link/serial_port_guide.h"

#include <algorithm>

#include "records/debug_logger.h"

namespace rovanta {

namespace {

constexpr const char* kRuleAdvice =
    "Or install the udev rule 60-rovanta-serial.rules (part of the package), which gives the "
    "logged-in user access to common USB-serial adapters: sudo udevadm control --reload-rules && "
    "sudo udevadm trigger, then replug the adapter.";
constexpr const char* kModemManagerAdvice =
    " ModemManager probes every new serial device for a modem: the udev rule "
    "60-rovanta-serial.rules keeps it away from common USB-serial adapters, or stop it with: sudo "
    "systemctl stop ModemManager.";
constexpr const char* kBrlttyAdvice =
    " brltty, the braille display service, claims some USB-serial adapters (CH340/CH341) as they "
    "appear: if no braille display is used, remove it with: sudo apt remove brltty.";

// "ModemManager (pid 812) and minicom (pid 4321)".
std::string processList(const std::vector<SerialPortHolder>& processes) {
    std::string text;
    for (std::size_t i = 0; i < processes.size(); ++i) {
        if (i > 0)
            text += i + 1 == processes.size() ? " and " : ", ";
        const SerialPortHolder& p = processes[i];
        text += (p.command.empty() ? std::string("a process") : p.command) + " (pid " +
                std::to_string(p.pid) + ")";
    }
    return text;
}

bool anyCommand(const std::vector<SerialPortHolder>& processes, const char* command) {
    return std::any_of(processes.begin(), processes.end(),
                       [command](const SerialPortHolder& p) { return p.command == command; });
}

std::string explainPermission(const std::string& port, SerialDeviceInspector* inspector) {
    std::string text = "Permission denied for serial port " + port + ": ";
    std::optional<std::string> group = inspector ? inspector->owningGroup(port) : std::nullopt;
    // A device of group root is opened by no ordinary user's group; only the rule helps there.
    if (group && *group != "root") {
        const std::string& g = *group;
        switch (inspector->membership(g)) {
            case GroupMembership::notMember:
                text += "it belongs to the group " + g + ", which this user is not in. Run: sudo " +
                        "usermod -aG " + g + " $USER, then log out and in again. ";
                break;
            case GroupMembership::notInThisSession:
                text += "it belongs to the group " + g +
                        ", which this user joined after logging in: log out and in again. ";
                break;
            case GroupMembership::member:
                text += "it belongs to the group " + g +
                        ", which this user is in, but the group may not read and write it (ls -l " +
                        port + "). ";
                break;
        }
    } else {
        text += "this user may not read and write it. ";
    }
    return text + kRuleAdvice;
}

std::string explainBusy(const std::string& port, SerialDeviceInspector* inspector) {
    std::string text = "Serial port " + port + " is busy: ";
    std::vector<SerialPortHolder> holders;
    if (inspector)
        holders = inspector->holders(port);
    std::vector<SerialPortHolder> suspects = holders;
    if (!holders.empty()) {
        text += processList(holders) + (holders.size() == 1 ? " holds it." : " hold it.");
    } else {
        text += "another program holds it.";
        // An ordinary user cannot see the descriptors of a system service; that it runs is
        // visible all the same.
        if (inspector)
            suspects = inspector->running({"ModemManager", "brltty"});
        if (!suspects.empty()) {
            text += " " + processList(suspects) + (suspects.size() == 1 ? " is" : " are") +
                    " running and may hold it.";
        }
    }
    const bool modemManager = anyCommand(suspects, "ModemManager");
    const bool brltty = anyCommand(suspects, "brltty");
    if (modemManager)
        text += kModemManagerAdvice;
    if (brltty)
        text += kBrlttyAdvice;
    if (!modemManager && !brltty)
        text += " Close that program; the port is opened as soon as it is free.";
    return text;
}

std::string explainGone(const std::string& port, SerialDeviceInspector* inspector) {
    std::string text = "Serial port " + port +
                       " vanished between listing and opening: the adapter was unplugged or "
                       "reset. Plug it in again; it may come back under another name.";
    if (inspector) {
        auto brltty = inspector->running({"brltty"});
        if (!brltty.empty())
            text += " " + processList(brltty) + " is running." + kBrlttyAdvice;
    }
    return text;
}

std::string causeName(SerialOpenFailure cause) {
    switch (cause) {
        case SerialOpenFailure::permissionDenied:
            return "permission";
        case SerialOpenFailure::busy:
            return "busy";
        case SerialOpenFailure::gone:
            return "gone";
        case SerialOpenFailure::other:
            break;
    }
    return "other";
}

std::string adapterOf(const SerialPortInfo& port) {
    return serialAdapterText(port.description, port.usb);
}

}  // namespace

std::string explainSerialOpenFailure(const std::string& port, SerialOpenFailure cause,
                                     const std::string& error, SerialDeviceInspector* inspector) {
    switch (cause) {
        case SerialOpenFailure::permissionDenied:
            return explainPermission(port, inspector);
        case SerialOpenFailure::busy:
            return explainBusy(port, inspector);
        case SerialOpenFailure::gone:
            return explainGone(port, inspector);
        case SerialOpenFailure::other:
            break;
    }
    return "Serial port " + port + " did not open (error: " + error + ")";
}

std::optional<std::string> explainSerialPick(const SerialChoice& chosen,
                                             const SerialPortPick& pick) {
    using Kind = SerialPortPick::Kind;
    const std::string wanted = serialAdapterText(chosen.description, chosen.usb);
    switch (pick.kind) {
        case Kind::moved:
            return "Chosen serial adapter found under another name (chosen: " + chosen.name +
                   ", now: " + pick.port.value_or("") + ", adapter: " + wanted + ")";
        case Kind::otherAdapter:
            return "Serial port " + chosen.name + " now holds another adapter, " +
                   adapterOf(pick.found.front()) + ", not the chosen " + wanted +
                   "; it is used all the same, since the chosen adapter has no serial number to "
                   "look for elsewhere";
        case Kind::nameTaken:
            return "Serial port " + chosen.name + " now holds another adapter, " +
                   adapterOf(pick.found.front()) + ", not the chosen " + wanted +
                   ", which is not plugged in; the port is not used. Plug the chosen adapter in, "
                   "or choose the port again on the parameters page.";
        case Kind::ambiguous: {
            std::vector<std::string> names;
            for (const SerialPortInfo& p : pick.found) names.push_back(p.name);
            std::string list;
            for (std::size_t i = 0; i < names.size(); ++i) list += (i > 0 ? ", " : "") + names[i];
            return "The chosen serial adapter, " + wanted + ", is no longer " + chosen.name +
                   ", and " + std::to_string(names.size()) +
                   " adapters of its kind without serial numbers are present (" + list +
                   "); none is used. Choose the port again on the parameters page.";
        }
        case Kind::none:
        case Kind::sameName:
        case Kind::absent:
            break;
    }
    return std::nullopt;
}

void SerialPortGuide::reportPick(const std::optional<SerialChoice>& chosen,
                                 const SerialPortPick& result) {
    using Kind = SerialPortPick::Kind;
    std::string key = std::to_string(static_cast<int>(result.kind)) + "|" +
                      (chosen ? chosen->name : "") + "|" + result.port.value_or("");
    if (key == _pickKey)
        return;
    _pickKey = std::move(key);
    auto explanation = chosen ? explainSerialPick(*chosen, result) : std::nullopt;
    if (!explanation)
        return;
    switch (result.kind) {
        case Kind::moved:
            DebugLogger::i(*explanation);
            break;
        case Kind::otherAdapter:
            DebugLogger::w(*explanation);
            break;
        default:
            DebugLogger::w(*explanation);
            _tell("pick|" + _pickKey, *explanation);
            break;
    }
}

void SerialPortGuide::openFailed(const std::string& port, const SerialOpening& opening) {
    const std::string error = opening.error.value_or("");
    std::string key = causeName(opening.cause) + "|" + port;
    if (opening.cause == SerialOpenFailure::other)
        key += "|" + error;
    if (key != _openKey) {
        _openKey = key;
        _openText = explainSerialOpenFailure(port, opening.cause, error, _inspector.get());
    }
    DebugLogger::w(_openText);
    // A failure without a known cause has nothing to advise beyond the log.
    if (opening.cause != SerialOpenFailure::other)
        _tell("open|" + key, _openText);
}

void SerialPortGuide::opened() {
    _toldKey.clear();
    _openKey.clear();
    _openText.clear();
}

void SerialPortGuide::_tell(const std::string& key, const std::string& explanation) {
    if (key == _toldKey)
        return;
    _toldKey = key;
    if (_onProblem)
        _onProblem(explanation);
}

}  // namespace rovanta
