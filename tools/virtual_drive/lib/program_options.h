#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "virtual_drive/lib/virtual_drive.h"

namespace rovanta::vdrive {

// The command line of rovanta-virtual-drive, parsed without any toolkit so it can be tested.
struct ProgramOptions {
    std::string listenHost = "127.0.0.1";
    std::uint16_t listenPort = 14001;
    // When set, datagrams from any other address are refused.
    std::string peerHost;
    VirtualDriveOptions drive;
    VirtualDrive::LogLevel logLevel = VirtualDrive::LogLevel::warning;
    std::string flashImage;
    std::string statsFile;
    bool help = false;
    bool version = false;
};

struct ParsedOptions {
    ProgramOptions options;
    std::string error;  // empty when the command line was good
};

// Parses the arguments after the program name. Both "--opt value" and "--opt=value" are read.
[[nodiscard]] ParsedOptions parseProgramOptions(const std::vector<std::string>& args);
[[nodiscard]] std::string programHelp();

}  // namespace rovanta::vdrive
