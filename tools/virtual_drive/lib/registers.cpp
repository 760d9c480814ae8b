#include "virtual_drive/lib/registers.h"

#include <utility>

namespace rovanta::vdrive::reg {

namespace {
constexpr std::pair<std::uint16_t, std::string_view> kNames[] = {
    {kFaults, "Faults"},
    {kMotorState, "MotorState"},
    {kSpeedMeas, "Speed"},
    {kSpeedRef, "SpeedRef"},
    {kBusVoltage, "BusVoltage"},
    {kTemperatures, "Temperatures"},
    {kPower, "Power"},
    {kIA, "IA"},
    {kIB, "IB"},
    {kIAlpha, "IAlpha"},
    {kIBeta, "IBeta"},
    {kIQ, "IQ"},
    {kID, "ID"},
    {kIQRef, "IQRef"},
    {kIDRef, "IDRef"},
    {kVQ, "VQ"},
    {kVD, "VD"},
    {kVAlpha, "VAlpha"},
    {kPosition, "Position"},
    {kVBeta, "VBeta"},
    {kElAngle, "EElAngle"},
    {kElSpeed, "ESpeed"},
    {kStoElAngle, "StoElAngle"},
    {kStoRotSpeed, "StoRotSpeed"},
    {kStoBemfAlpha, "StoBemfAlpha"},
    {kStoBemfBeta, "StoBemfBeta"},
    {kVersionText, "VersionText"},
    {kDriveName, "DriveName"},
    {kSpeedRamp, "SpeedRamp"},
    {kTorqueRamp, "TorqueRamp"},
    {kPositionRamp, "PositionRamp"},
    {kDataLogConfig, "DataLogConfig"},
};
}  // namespace

bool isSignal(std::uint16_t id) {
    switch (id) {
        case kFaults:
        case kMotorState:
        case kSpeedMeas:
        case kSpeedRef:
        case kBusVoltage:
        case kTemperatures:
        case kPower:
        case kIA:
        case kIB:
        case kIAlpha:
        case kIBeta:
        case kIQ:
        case kID:
        case kIQRef:
        case kIDRef:
        case kVQ:
        case kVD:
        case kVAlpha:
        case kPosition:
        case kVBeta:
        case kElAngle:
        case kElSpeed:
        case kStoElAngle:
        case kStoRotSpeed:
        case kStoBemfAlpha:
        case kStoBemfBeta:
            return true;
        default:
            return false;
    }
}

std::string_view name(std::uint16_t id) {
    for (const auto& [known, text] : kNames) {
        if (known == id)
            return text;
    }
    return {};
}

}  // namespace rovanta::vdrive::reg
