#pragma once

#include <cstdint>

namespace rovanta {

// Parameters whose number is more than one value: the trajectory word, and the encoder
// calibration values whose thresholds say whether an encoder is calibrated.

// --- the trajectory word: algorithm in bits 8 to 23, segment count in bits 0 to 7 ---

inline constexpr int kTrajectoryId = 33;
[[nodiscard]] constexpr std::int64_t trajectoryAlgorithm(std::int64_t word) {
    return word & 0xFFFF00;
}
[[nodiscard]] constexpr std::int64_t trajectorySegments(std::int64_t word) {
    return word & 0xFF;
}
// The word with another algorithm; bits above 23 are cleared.
[[nodiscard]] constexpr std::int64_t withTrajectoryAlgorithm(std::int64_t word,
                                                             std::int64_t algorithm) {
    return (word & 0xFF) | (algorithm & 0xFFFF00);
}
// The word with another segment count; bits above 23 are cleared. Only counts 0 to 255 fit.
[[nodiscard]] constexpr std::int64_t withTrajectorySegments(std::int64_t word,
                                                            std::int64_t segments) {
    return (word & 0xFFFF00) | (segments & 0xFF);
}

// --- encoder calibration ---

inline constexpr int kFirstEncoderId = 38;
inline constexpr int kSecondEncoderId = 30;
// What the second encoder's value holds until it is calibrated.
inline constexpr std::int64_t kSecondEncoderUncalibrated = 0x7FFFFFFF;
// The first encoder counts as calibrated from 1; the second until it holds 0x7FFFFFFF.
[[nodiscard]] constexpr bool firstEncoderCalibrated(std::int64_t value) {
    return value >= 1;
}
[[nodiscard]] constexpr bool secondEncoderCalibrated(std::int64_t value) {
    return value != kSecondEncoderUncalibrated;
}

}  // namespace rovanta
