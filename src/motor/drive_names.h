#pragma once

#include <cstdint>
#include <string>

#include "link/protocol_vocabulary.h"

namespace rovanta {

class CBLocalizations;

// What the drive's motor state code (register 72) is called and how the status button pictures it.
struct MotorStateName {
    const char* key;   // the text key, in Chinese, for CBLocalizations::toLocal
    const char* icon;  // the picture, as the screens name it ("assets/ic_yunxing@1x.png")
};

// The name of state `code`: 0 to 18 as the drive defines them, "未知" with the fault picture for
// any other code (negative, above 18, or a value that is not an integer).
[[nodiscard]] MotorStateName motorStateName(double code);
// The state's name in the language of `texts`.
[[nodiscard]] std::string motorStateText(const CBLocalizations& texts, double code);

// The fault code of the fault flags register (24): the faults that occurred (upper half) when any,
// otherwise the faults present now (lower half).
[[nodiscard]] std::int64_t faultCode(std::int64_t flags);
// The text key of a fault code: "无错误" for 0, one name per single fault bit, "未知错误" for
// anything else (several bits at once among them).
[[nodiscard]] const char* faultNameKey(std::int64_t code);
[[nodiscard]] std::string faultText(const CBLocalizations& texts, std::int64_t code);

}  // namespace rovanta
