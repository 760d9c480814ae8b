#include "virtual_drive/lib/registers.h"

#include <utility>

namespace rovanta::vdrive {

namespace {
constexpr std::pair<std::uint16_t, std::string_view> kNames[] = {
    {reg::kFaults, "Faults"},
    {reg::kMotorState, "MotorState"},
    {reg::kSpeedMeas, "Speed"},
    {reg::kSpeedRef, "SpeedRef"},
    {reg::kBusVoltage, "BusVoltage"},
    {reg::kTemperatures, "Temperatures"},
    {reg::kPower, "Power"},
    {reg::kIA, "IA"},
    {reg::kIB, "IB"},
    {reg::kIAlpha, "IAlpha"},
    {reg::kIBeta, "IBeta"},
    {reg::kIQ, "IQ"},
    {reg::kID, "ID"},
    {reg::kIQRef, "IQRef"},
    {reg::kIDRef, "IDRef"},
    {reg::kVQ, "VQ"},
    {reg::kVD, "VD"},
    {reg::kVAlpha, "VAlpha"},
    {reg::kPosition, "Position"},
    {reg::kVBeta, "VBeta"},
    {reg::kElAngle, "EElAngle"},
    {reg::kElSpeed, "ESpeed"},
    {reg::kStoElAngle, "StoElAngle"},
    {reg::kStoRotSpeed, "StoRotSpeed"},
    {reg::kStoBemfAlpha, "StoBemfAlpha"},
    {reg::kStoBemfBeta, "StoBemfBeta"},
    {reg::kVersionText, "VersionText"},
    {reg::kDriveName, "DriveName"},
    {reg::kSpeedRamp, "SpeedRamp"},
    {reg::kTorqueRamp, "TorqueRamp"},
    {reg::kPositionRamp, "PositionRamp"},
    {reg::kDataLogConfig, "DataLogConfig"},
};
}  // namespace

bool isSignal(std::uint16_t id) {
    switch (id) {
        case reg::kFaults:
        case reg::kMotorState:
        case reg::kSpeedMeas:
        case reg::kSpeedRef:
        case reg::kBusVoltage:
        case reg::kTemperatures:
        case reg::kPower:
        case reg::kIA:
        case reg::kIB:
        case reg::kIAlpha:
        case reg::kIBeta:
        case reg::kIQ:
        case reg::kID:
        case reg::kIQRef:
        case reg::kIDRef:
        case reg::kVQ:
        case reg::kVD:
        case reg::kVAlpha:
        case reg::kPosition:
        case reg::kVBeta:
        case reg::kElAngle:
        case reg::kElSpeed:
        case reg::kStoElAngle:
        case reg::kStoRotSpeed:
        case reg::kStoBemfAlpha:
        case reg::kStoBemfBeta:
            return true;
        default:
            return false;
    }
}

std::string_view registerName(std::uint16_t id) {
    for (const auto& [known, text] : kNames) {
        if (known == id)
            return text;
    }
    return {};
}

}  // namespace rovanta::vdrive
