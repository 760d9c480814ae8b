#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

namespace rovanta::vdrive {

// How the drive's configuration departs from a plain store, for tests of the host's checks.
struct DriveConfigOptions {
    // The range a drive keeps an item in: a written value outside it is stored as the nearer
    // bound (in the item's kind), while the write is answered as taken.
    struct Clamp {
        double low = 0;
        double high = 0;
    };
    std::map<std::uint8_t, Clamp> clamps;
    // Values the drive holds when it is made, in place of the factory defaults, which a reset
    // (and a flash with `defaultsAfterFlash`) still restores.
    std::map<std::uint8_t, double> initial;
    // New firmware starts from the factory defaults: a restart after the bootloader erased or
    // wrote flash resets every item (a restart with the flash untouched keeps them).
    bool defaultsAfterFlash = false;
    // How the drive answers a read of its configuration once the running firmware has taken a
    // write (a restart forgets the write).
    enum class ReadAfterWrite {
        answer,
        refuse,  // with an error status and no values
        ignore,  // not at all, so the host's read times out
    };
    ReadAfterWrite readAfterWrite = ReadAfterWrite::answer;
};

// The drive's 44 configuration items, keyed by one byte. Keys below 128 hold signed 32-bit
// integers, keys from 128 hold 32-bit floats, as they travel in the configuration user commands.
class DriveConfig {
public:
    static constexpr std::size_t kCount = 44;

    // Keys of the items the drive itself acts on.
    enum Key : std::uint8_t {
        PolePairNum = 0,
        NominalCurrent = 1,
        MaxSpeedRpm = 2,
        NominalBusVoltage = 6,
        GearRatio = 17,
        ZeroPosition = 20,
        LastPosition = 21,
        OvVoltageThresholdV = 22,
        UdVoltageThresholdV = 23,
        SecondEncDiff = 30,
        OvTempThresholdC = 32,
        SpeedUnit = 35,
        UvwMappingSchema = 37,
        FirstEncCalibrated = 38,
        RS = 128,
        LS = 129,
        VoltageConstant = 130,
        TorqueConstant = 131,
        Rshunt = 132,
        AmplificationGain = 133,
    };

    DriveConfig() { reset(); }
    // Starts from the factory defaults with the options' initial values laid over them.
    explicit DriveConfig(DriveConfigOptions options);

    // Restores every item to its factory default.
    void reset();
    [[nodiscard]] bool has(std::uint8_t key) const { return slot(key).has_value(); }
    // The item's 4 wire bytes as a little-endian word (integer or float bits); nothing for unknown
    // keys.
    [[nodiscard]] std::optional<std::uint32_t> rawWord(std::uint8_t key) const;
    // Why a value is refused, or nothing when `word` is acceptable for `key` (a known key, a finite
    // float, and a positive value where the motor model divides by it).
    [[nodiscard]] std::optional<std::string_view> refusal(std::uint8_t key,
                                                          std::uint32_t word) const;
    // Stores the wire word; the caller has checked refusal() first.
    void setRawWord(std::uint8_t key, std::uint32_t word);
    // Stores a word the host wrote: as setRawWord, but held to the item's clamp, if it has one.
    void storeWritten(std::uint8_t key, std::uint32_t word);
    [[nodiscard]] const DriveConfigOptions& options() const { return _options; }

    // The word of `value` in the item's kind: a float for keys from 128, else the integer
    // (truncated toward zero, held within 32 signed bits).
    [[nodiscard]] static std::uint32_t wordOf(std::uint8_t key, double value);

    [[nodiscard]] std::int32_t integer(std::uint8_t key) const;
    [[nodiscard]] float real(std::uint8_t key) const;
    void setInteger(std::uint8_t key, std::int32_t value);

    // Keys in the drive's order (the order of the table of items).
    [[nodiscard]] static const std::array<std::uint8_t, kCount>& keys();

private:
    [[nodiscard]] static std::optional<std::size_t> slot(std::uint8_t key);
    DriveConfigOptions _options;
    std::array<std::uint32_t, kCount> _words{};
};

}  // namespace rovanta::vdrive
