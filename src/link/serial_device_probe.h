#pragma once

#include <optional>
#include <string>
#include <vector>

namespace rovanta {

// A process, as the process table names it.
struct SerialPortHolder {
    int pid = 0;
    std::string command;  // the short command name ("ModemManager", "minicom")

    bool operator==(const SerialPortHolder&) const = default;
};

// How the user running this program stands to a group.
enum class GroupMembership {
    notMember,
    // Listed as a member, but this login session started before: the session's groups are fixed
    // at login, so the membership counts only after logging out and in again.
    notInThisSession,
    member,
};

// What the operating system tells about a device file and who holds it: the facts behind an
// explanation of why a serial port did not open. Every answer is best effort: what cannot be
// looked at (another user's processes, a vanished file) is simply missing.
//
// Thread: called on the event loop's thread, once per cause of a failed opening, not per retry;
// a call may read the process table and take a few milliseconds.
class SerialDeviceProbe {
public:
    virtual ~SerialDeviceProbe() = default;

    // The name of the group that owns the device file; nothing when it cannot be looked at.
    [[nodiscard]] virtual std::optional<std::string> owningGroup(const std::string& device) = 0;
    [[nodiscard]] virtual GroupMembership membership(const std::string& group) = 0;
    // The processes that have the device open, as far as this user may see (the processes of
    // other users, ModemManager's among them for an ordinary user, keep theirs hidden).
    [[nodiscard]] virtual std::vector<SerialPortHolder> holders(const std::string& device) = 0;
    // The running processes with one of these command names, whoever runs them.
    [[nodiscard]] virtual std::vector<SerialPortHolder> running(
        const std::vector<std::string>& commands) = 0;
};

}  // namespace rovanta
