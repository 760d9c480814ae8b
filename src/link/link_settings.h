#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/serial_port_choice.h"

namespace rovanta {

class PreferencesStore;

// Where the UDP link reaches the drive, fixed for a run. The local port defaults to the drive port,
// as the drive's access point expects; a different one lets a drive simulator on this machine be
// reached over loopback.
struct LinkSettings {
    static constexpr int kDefaultPort = 4001;

    std::string driveAddress = "192.168.4.1";
    int drivePort = kDefaultPort;
    int localPort = kDefaultPort;

    bool operator==(const LinkSettings&) const = default;
};

// The settings read from the command line, or why they were refused.
struct LinkSettingsParse {
    LinkSettings settings;
    // Set when a value was refused; it names the option (or the preference key) and the value.
    std::optional<std::string> error;
    // The arguments that are not link options, in their order, for the program's own parsing.
    std::vector<std::string> rest;

    [[nodiscard]] bool ok() const { return !error.has_value(); }
};

// Reads --drive-address A, --drive-port P and --local-port P (also --option=value) from `args`;
// an option not given falls back to the preference driveAddress, drivePort or localPort, then to
// the default; the local port falls back last to the drive port in force. `prefs` may be null.
// Everything after a lone "--" is left in `rest` untouched. The last of repeated options counts.
[[nodiscard]] LinkSettingsParse parseLinkSettings(const std::vector<std::string>& args,
                                                  const PreferencesStore* prefs);

// The serial port the operator chose, as the preferences hold it: the name under
// `selectedSerialDevice` and, under `selectedSerialAdapter`, the text list [name, vendor id,
// product id (both 4 hex digits), serial number, description] of the adapter that had the name
// then. The adapter counts only while its first item is the stored name, so a name written
// without it (by an older version) is taken by name alone. Nothing when no name is stored.
inline constexpr const char* kSelectedSerialDevice = "selectedSerialDevice";
inline constexpr const char* kSelectedSerialAdapter = "selectedSerialAdapter";
[[nodiscard]] std::optional<SerialChoice> readSerialChoice(const PreferencesStore& prefs);
// Stores `port` as the choice, with its adapter when it is a USB one.
void storeSerialChoice(PreferencesStore& prefs, const SerialPortInfo& port);

// Strict dotted-decimal IPv4 ("192.168.4.1"): four parts 0-255, digits only, no leading zeros.
// The address as a number (first part in the high byte).
[[nodiscard]] std::optional<std::uint32_t> parseIpv4Address(std::string_view text);
// A port number 1-65535 written in decimal digits only.
[[nodiscard]] std::optional<int> parsePortNumber(std::string_view text);

}  // namespace rovanta
