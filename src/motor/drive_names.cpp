/*
 * Turns the numeric state and fault codes of the drive into text keys, pictures and translated
 * texts. States are looked up by position in a constant table, faults through a switch, and both
 * fall back to an unknown entry, so each code gets a name. For faults, faultCode first reduces the
 * register flags to one half, and its result is what faultNameKey and faultText expect.
 */
#include "motor/drive_names.h"

#include <cmath>
#include <iterator>

#include "base/localizations.h"

namespace rovanta {

namespace {

constexpr const char* kIdle = "assets/ic_kongxian@1x.png";
constexpr const char* kAlign = "assets/ic_jiaozhun@1x.png";
constexpr const char* kStart = "assets/ic_qidong@1x.png";
constexpr const char* kRun = "assets/ic_yunxing@1x.png";
constexpr const char* kStop = "assets/ic_tingzhi@1x.png";
constexpr const char* kFault = "assets/ic_yichang@1x.png";

// The position in this table is the state code, so entries must not be reordered or merged, even
// where neighbours such as 1 and 2 are equal.
constexpr MotorStateName kStates[] = {
    {"空闲", kIdle},  {"对齐", kAlign}, {"对齐", kAlign}, {"启动", kStart}, {"启动", kStart},
    {"开启", kStart}, {"运行", kRun},   {"停止", kStop},  {"停止", kStop},  {"停止", kStop},
    {"异常", kFault}, {"异常", kFault}, {"等待", kIdle},  {"充电", kStart}, {"校准", kAlign},
    {"对齐", kAlign}, {"充电", kStart}, {"校准", kAlign}, {"清除", kIdle},
};
constexpr MotorStateName kUnknown = {"未知", kFault};

}  // namespace

MotorStateName motorStateName(double code) {
    // Written as !(code >= 0) so that NaN is refused too; 2.5 fails the floor test. Only then is
    // the cast to an index valid.
    if (!(code >= 0) || code >= static_cast<double>(std::size(kStates)) || std::floor(code) != code)
        return kUnknown;
    return kStates[static_cast<int>(code)];
}

std::string motorStateText(const CBLocalizations& texts, double code) {
    return texts.toLocal(motorStateName(code).key);
}

std::int64_t faultCode(std::int64_t flags) {
    const auto v = static_cast<std::uint32_t>(flags);
    // 0x00020004 gives 2: the upper half wins and the 4 is not reported. 0x00000004 gives 4.
    return (v >> 16) != 0 ? (v >> 16) : (v & 0xFFFF);
}

const char* faultNameKey(std::int64_t code) {
    switch (code) {
        case 0:
            return "无错误";
        case fault::kFocRate:
            return "FOC频率过高";
        case fault::kOverVoltage:
            return "过压";
        case fault::kUnderVoltage:
            return "欠压";
        case fault::kOverTemperature:
            return "过温";
        case fault::kStartUp:
            return "启动错误";
        case fault::kSpeedFeedback:
            return "速度反馈";
        case fault::kOverCurrent:
            return "过流";
        case fault::kSoftware:
            return "软件错误";
        default:
            return "未知错误";
    }
}

std::string faultText(const CBLocalizations& texts, std::int64_t code) {
    return texts.toLocal(faultNameKey(code));
}

}  // namespace rovanta
