/*
 * Tells whether a register is a drive signal and names it for log lines, looking in the shared
 * signal table and in a short list of the remaining registers.
 */
#include "virtual_drive/lib/registers.h"

#include <utility>

#include "base/drive_signals.h"

namespace rovanta::vdrive {

namespace {
// The registers that are no signals: texts and raw bytes.
constexpr std::pair<std::uint16_t, std::string_view> kOtherNames[] = {
    {reg::kVersionText, "VersionText"},   {reg::kDriveName, "DriveName"},
    {reg::kSpeedRamp, "SpeedRamp"},       {reg::kTorqueRamp, "TorqueRamp"},
    {reg::kPositionRamp, "PositionRamp"}, {reg::kDataLogConfig, "DataLogConfig"},
};
}  // namespace

bool isSignal(std::uint16_t id) {
    return findDriveSignal(id) != nullptr;
}

std::string_view registerName(std::uint16_t id) {
    // The signal table is asked first, so its name wins if an id stands in both.
    if (const DriveSignal* signal = findDriveSignal(id))
        return signal->name;
    for (const auto& [known, text] : kOtherNames) {
        if (known == id)
            return text;
    }
    return {};
}

}  // namespace rovanta::vdrive
