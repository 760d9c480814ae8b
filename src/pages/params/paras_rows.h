#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "motor/parameter_words.h"
#include "motor/parameters.h"

namespace rovanta {

class CBLocalizations;
class PreferencesStore;

// A text the page shows: a Chinese key that goes through the text table, or a text shown as it
// stands (units, gain scales, hints such as "12~60V").
struct PageText {
    const char* text = "";
    bool translated = false;
};
[[nodiscard]] constexpr PageText zh(const char* text) {
    return {text, true};
}
[[nodiscard]] constexpr PageText raw(const char* text) {
    return {text, false};
}
[[nodiscard]] std::string shownText(const CBLocalizations& texts, PageText text);

// How a text input of the page stores what the operator types.
enum class EntryKind {
    parameter,        // the parsed value under `id`
    currentLoopGain,  // the same integer under `id` and under `secondId` (torque and flux loop)
    canBaudRate,      // an integer held to 1..10
    segmentCount,     // bits 0 to 7 of the trajectory word `id`
    rampDuration,     // an integer under the preference `preference`
};

// One text input of the page: what it shows and where its entry goes.
struct TextRow {
    PageText label;
    EntryKind kind = EntryKind::parameter;
    int id = -1;                       // parameter shown and written; -1 for a preference
    int secondId = -1;                 // the flux loop's gain beside the torque loop's
    int decimals = -1;                 // a real's fixed decimals; -1 for an integer
    const char* preference = nullptr;  // the ramp durations' preference key
    PageText hint;
    PageText unit;
};

// The object name of a row's text input: "row" and the parameter id ("row128"), or "row" and the
// preference key of a ramp duration ("rowspeedRampDurationInMs").
[[nodiscard]] std::string rowObjectName(const TextRow& row);

// The rows of the "电机参数" tab that are text inputs, top to bottom ("电压范围" is two inputs).
[[nodiscard]] std::span<const TextRow> motorTabRows();
// The rows of the "驱动参数" tab that are text inputs, top to bottom.
[[nodiscard]] std::span<const TextRow> driveTabRows();

// What an entry did.
enum class EntryOutcome {
    written,          // stored (a held baud rate too)
    ignored,          // not a number of the row's kind: nothing stored, nothing said
    refused,          // a number the drive cannot hold, or one the parameter's meaning forbids
                      // (parameter_meaning.h), or a ramp duration beyond its field: nothing
                      // stored; refusalText says why
    segmentsTooLarge  // a segment count of 256 or more: nothing stored; the page warns at once
};

// The row's stored value in its display form: an integer in decimal, a real with its decimals,
// the segment count of the trajectory word, a ramp duration from the preferences (empty while the
// store holds none).
[[nodiscard]] std::string displayText(const TextRow& row, const ParameterMap& parameters,
                                      const PreferencesStore* prefs);
// Parses the whole text in the row's kind and stores it at once (parameters or preference).
EntryOutcome applyEntry(const TextRow& row, std::string_view text, ParameterMap& parameters,
                        PreferencesStore* prefs);

// Why a refused text was refused, for the warning when editing ends: what the parameter's meaning
// forbids in the set the value would join ("PolePairNum must be above zero (a count of pole
// pairs), not 0"), a ramp duration beyond its field, or else the row's hint (a number beyond the
// 32 bits the drive receives).
[[nodiscard]] std::string refusalText(const CBLocalizations& texts, const TextRow& row,
                                      std::string_view text, const ParameterMap& parameters);

// What a row's entries may change, taken when the operator starts typing in it. Every keystroke
// is stored at once, so a refused text would otherwise leave the number typed before its last key
// ("429496729" of "4294967297") to be sent; a refusal puts the value back as it was.
struct RowSnapshot {
    std::vector<std::pair<int, Number>> parameters;
    std::optional<long long> preference;
};
[[nodiscard]] RowSnapshot snapshotRow(const TextRow& row, const ParameterMap& parameters,
                                      const PreferencesStore* prefs);
void restoreRow(const TextRow& row, const RowSnapshot& snapshot, ParameterMap& parameters,
                PreferencesStore* prefs);

// A real with a fixed number of decimals ("0.100", "1.57").
[[nodiscard]] std::string fixedText(double value, int decimals);

// --- dropdowns ---

struct Choice {
    PageText text;
    std::int64_t value;
};
[[nodiscard]] std::span<const Choice> phaseOrderChoices();        // parameter 37
[[nodiscard]] std::span<const Choice> busChoices();               // parameter 29
[[nodiscard]] std::span<const Choice> canProtocolChoices();       // parameter 28
[[nodiscard]] std::span<const Choice> positionLoopOverChoices();  // parameter 34
// The algorithms in bits 8 to 23 of parameter 33.
[[nodiscard]] std::span<const Choice> trajectoryChoices();

// The position of the choice whose value equals `value`, or -1 (the dropdown then shows its hint).
[[nodiscard]] int choiceIndex(std::span<const Choice> choices, std::int64_t value);

// --- read-only rows ---

// The trajectory word and the encoders' calibration thresholds: motor/parameter_words.h.
inline constexpr int kZeroPositionId = 20;
// The zero point in radians (one turn is 65536 counts), with 2 decimals.
[[nodiscard]] std::string zeroPositionText(std::int64_t counts);

// --- serial port dropdown ---

struct SerialPortChoices {
    std::vector<std::string> names;  // the listed names, repeats removed, in listing order
    int current = -1;                // the stored port when listed, else the first, else -1
};
[[nodiscard]] SerialPortChoices serialPortChoices(const std::vector<std::string>& listed,
                                                  const std::optional<std::string>& stored);

}  // namespace rovanta
