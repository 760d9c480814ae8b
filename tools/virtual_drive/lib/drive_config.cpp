/*
 * Keeps the configuration as raw 32-bit words in one array whose slots follow the table of items,
 * so each access first turns its key into a slot. The key alone decides how a word is read: as
 * float bits from mcp::kFirstRealConfigKey, as a signed integer below it. A host's write goes
 * through refusal() and then storeWritten(), which applies the item's clamp; setRawWord() applies
 * neither. A store to an unknown key does nothing, and integer() and real() give zero for one.
 */
#include "virtual_drive/lib/drive_config.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "link/protocol_vocabulary.h"

namespace rovanta::vdrive {

namespace {
// A double holds every 32-bit integer exactly, so one column of defaults serves both kinds of
// item.
struct Item {
    std::uint8_t key;
    double defaultValue;
};

// Factory defaults, in the drive's order.
constexpr Item kItems[DriveConfig::kCount] = {
    {0, 21},    {1, 5},       {2, 4500},    {3, 1024},
    {4, 0},     {5, 300},     {6, 24},      {7, 16000},
    {8, 3393},  {9, 1267},    {10, 3393},   {11, 1267},
    {12, 1000}, {13, 700},    {14, 10000},  {15, 1000},
    {16, 1000}, {17, 6},      {18, 1},      {19, 0},
    {20, 0},    {21, 0},      {22, 60},     {23, 12},
    {24, 5},    {25, 30},     {26, 50},     {27, 10},
    {28, 0},    {29, 0},      {32, 90},     {30, 2147483647.0},
    {33, 768},  {34, 0},      {35, 10},     {36, 0},
    {37, 0},    {38, 1},      {128, 0.1},   {129, 0.000241},
    {130, 4.0}, {131, 0.091}, {132, 0.001}, {133, 10.0},
};

// Copies the bits, not the value: 1.0f becomes 0x3F800000.
std::uint32_t floatWord(float f) {
    std::uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}
float wordFloat(std::uint32_t w) {
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}
bool isRealKey(std::uint8_t key) {
    return key >= mcp::kFirstRealConfigKey;
}
}  // namespace

const std::array<std::uint8_t, DriveConfig::kCount>& DriveConfig::keys() {
    static const std::array<std::uint8_t, kCount> table = [] {
        std::array<std::uint8_t, kCount> k{};
        for (std::size_t i = 0; i < kCount; ++i) k[i] = kItems[i].key;
        return k;
    }();
    return table;
}

// A linear search, because the table is not sorted: key 32 stands before key 30.
std::optional<std::size_t> DriveConfig::slot(std::uint8_t key) {
    for (std::size_t i = 0; i < kCount; ++i) {
        if (kItems[i].key == key)
            return i;
    }
    return std::nullopt;
}

DriveConfig::DriveConfig(DriveConfigOptions options) : _options(std::move(options)) {
    reset();
    // Laid over the defaults, so reset() has to come first. These values pass neither refusal()
    // nor the clamps, and unknown keys are dropped.
    for (const auto& [key, value] : _options.initial) setRawWord(key, wordOf(key, value));
}

std::uint32_t DriveConfig::wordOf(std::uint8_t key, double value) {
    if (isRealKey(key))
        return floatWord(static_cast<float>(value));
    // Held in range before the cast, since converting a double outside the target type is
    // undefined. -2.7 gives -2 and 3e9 gives 2147483647.
    const double held = std::clamp(std::trunc(value), -2147483648.0, 2147483647.0);
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(held));
}

void DriveConfig::reset() {
    for (std::size_t i = 0; i < kCount; ++i) {
        const auto& item = kItems[i];
        _words[i] = isRealKey(item.key)
                        ? floatWord(static_cast<float>(item.defaultValue))
                        : static_cast<std::uint32_t>(static_cast<std::int32_t>(item.defaultValue));
    }
}

std::optional<std::uint32_t> DriveConfig::rawWord(std::uint8_t key) const {
    auto i = slot(key);
    if (!i)
        return std::nullopt;
    return _words[*i];
}

std::optional<std::string_view> DriveConfig::refusal(std::uint8_t key, std::uint32_t word) const {
    if (!has(key))
        return "unknown configuration key";
    if (isRealKey(key)) {
        float f = wordFloat(word);
        // Tested before the sign: NaN compares false with everything, so it would pass the check
        // for zero or less below.
        if (!std::isfinite(f))
            return "not a finite number";
        switch (key) {
            case TorqueConstant:
            case Rshunt:
            case AmplificationGain:
                if (f <= 0.0f)
                    return "must be above zero";
                break;
            default:
                break;
        }
        return std::nullopt;
    }
    // The word is read as signed, so 0xFFFFFFFF is -1 and is refused for the items that must be
    // positive.
    auto v = static_cast<std::int32_t>(word);
    switch (key) {
        case PolePairNum:
        case GearRatio:
        case SpeedUnit:
            if (v <= 0)
                return "must be above zero";
            break;
        default:
            break;
    }
    return std::nullopt;
}

void DriveConfig::setRawWord(std::uint8_t key, std::uint32_t word) {
    if (auto i = slot(key))
        _words[*i] = word;
}

void DriveConfig::storeWritten(std::uint8_t key, std::uint32_t word) {
    const auto clamp = _options.clamps.find(key);
    if (clamp == _options.clamps.end()) {
        setRawWord(key, word);
        return;
    }
    // A clamp given upside down holds the same range.
    const double low = std::min(clamp->second.low, clamp->second.high);
    const double high = std::max(clamp->second.low, clamp->second.high);
    if (isRealKey(key)) {
        const double f = std::clamp(static_cast<double>(wordFloat(word)), low, high);
        setRawWord(key, floatWord(static_cast<float>(f)));
        return;
    }
    constexpr double kMin = -2147483648.0, kMax = 2147483647.0;
    // The inner clamp applies the item's range, the outer one keeps the cast defined when a bound
    // itself lies beyond 32 bits. With a range of 10 to 20, a written 25 is stored as 20.
    const double v = std::clamp(
        std::clamp(static_cast<double>(static_cast<std::int32_t>(word)), low, high), kMin, kMax);
    setRawWord(key, static_cast<std::uint32_t>(static_cast<std::int32_t>(v)));
}

// A float item is truncated toward zero, so the default 0.1 of RS reads as 0 here.
std::int32_t DriveConfig::integer(std::uint8_t key) const {
    auto w = rawWord(key).value_or(0);
    if (isRealKey(key))
        return static_cast<std::int32_t>(wordFloat(w));
    return static_cast<std::int32_t>(w);
}

// Integers beyond 2^24 may be rounded: 2147483647 reads as 2147483648.
float DriveConfig::real(std::uint8_t key) const {
    auto w = rawWord(key).value_or(0);
    if (isRealKey(key))
        return wordFloat(w);
    return static_cast<float>(static_cast<std::int32_t>(w));
}

// Stores the integer's bits without converting them, so it suits only keys below the float range.
void DriveConfig::setInteger(std::uint8_t key, std::int32_t value) {
    setRawWord(key, static_cast<std::uint32_t>(value));
}

}  // namespace rovanta::vdrive
