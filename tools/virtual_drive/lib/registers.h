#pragma once

#include <cstdint>
#include <string_view>

#include "link/protocol_vocabulary.h"

namespace rovanta::vdrive {

// What the drive knows of the registers the vocabulary names (reg::, ids with the motor bits
// clear; requests name motor 1).

// True for the numeric registers the motor model can report (and the data log can stream): the
// table of signals (base/drive_signals.h).
bool isSignal(std::uint16_t idWithoutMotor);
// A short name for log lines ("IA", "SpeedRamp"); empty for unknown ids.
std::string_view registerName(std::uint16_t idWithoutMotor);

}  // namespace rovanta::vdrive
