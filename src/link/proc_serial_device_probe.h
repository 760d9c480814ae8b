#pragma once

#include <string>

#include "link/serial_device_probe.h"

namespace rovanta {

// The real probe on Linux: stat() and the group database for the device's group and the
// user's membership, /proc/<pid>/fd for the holders and /proc/<pid>/comm for the command names.
// On other systems it knows nothing and every answer is empty.
class ProcSerialDeviceProbe final : public SerialDeviceProbe {
public:
    std::optional<std::string> owningGroup(const std::string& device) override;
    GroupMembership membership(const std::string& group) override;
    std::vector<SerialPortHolder> holders(const std::string& device) override;
    std::vector<SerialPortHolder> running(const std::vector<std::string>& commands) override;
};

}  // namespace rovanta
