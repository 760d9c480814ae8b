#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "motor/motor.h"

namespace rovanta {

// What a test sets up in a Motor without a drive to bring it there: the drive's values as if
// read, the flag of being in step, the position of the stream, the manufacture texts.
struct MotorTestAccess {
    static void setSynced(Motor& motor, bool synced) { motor._synced = synced; }
    static void setDriveParameter(Motor& motor, int id, const Number& value) {
        motor.takeDriveValue(id, value);
    }
    static void setOutputPosition(Motor& motor, double rad) { motor._outputPosition = rad; }
    static void setManufactureInfo(Motor& motor,
                                   std::vector<std::pair<int, std::string>> manufactureInfo) {
        motor._manufactureInfo = std::move(manufactureInfo);
    }
    static Number transformData(Motor& motor, int id, std::int64_t raw) {
        return motor.transformData(id, raw);
    }
    static std::vector<std::pair<int, Number>>& runtimeRegs(Motor& motor) {
        return motor._runtimeRegs;
    }
    static int writeSeq(const Motor& motor) { return motor._writeSeq; }
    static int readSeq(const Motor& motor) { return motor._readSeq; }
};

}  // namespace rovanta
