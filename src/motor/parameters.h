#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/number.h"
#include "link/protocol_vocabulary.h"

namespace rovanta {

class PreferencesStore;

// Ids of the parameters the conversions read.
inline constexpr int kGearRatioId = 17;
inline constexpr int kSpeedUnitId = 35;
inline constexpr int kTorqueConstantId = 131;
inline constexpr int kRshuntId = 132;
inline constexpr int kAmplificationGainId = 133;

// Ids from this one hold reals and travel as 32-bit IEEE-754 numbers; below it, signed 32-bit
// integers.
inline constexpr int kFirstRealParameterId = mcp::kFirstRealConfigKey;

struct ParameterDefault {
    int id;
    const char* name;
    Number value;
};

// The drive's 44 parameters in the order of every request and reply, with their defaults.
const std::vector<ParameterDefault>& parameterDefaults();

// The preference key of a parameter id; "NULLDATAID" for 31, 38 and every unknown id.
std::string paramName(int id);

// The text a parameter value is stored and exported as: the integer in decimal, or the shortest
// real text with ".0" for integral reals.
std::string parameterText(const Number& value);
// Why a text is not a value of its parameter.
enum class ParameterRefusal {
    none,
    notANumber,  // empty, a lone sign, blanks, letters, a fraction for an integer id
    outOfRange,  // a number the drive cannot receive: beyond 32 signed bits, or not finite as a
                 // 32-bit float ("1e39", "inf", "nan")
};
struct ParameterParse {
    std::optional<Number> value;  // set exactly when refusal is none
    ParameterRefusal refusal = ParameterRefusal::none;
};

// The one reader of parameter text, for everything an operator types or a store hands back: the
// whole text as the kind the id holds. Integer ids (below 128) take an optional "+" or "-" and
// decimal digits, within 32 signed bits; real ids take an optional sign and a decimal real (with an
// optional exponent) that stays finite as a 32-bit float. Nothing else: no blanks, no hex. The
// drive receives 32 bits, so a wider value would arrive as another number.
[[nodiscard]] ParameterParse parseParameterValue(int id, std::string_view text);
// The value alone; nothing when the text is refused.
[[nodiscard]] std::optional<Number> parseParameterText(int id, std::string_view text);

// The drive's configuration: an insertion-ordered map from parameter id to number that always holds
// the 44 ids of parameterDefaults() in their order. Ids from 128 hold reals, the others integers;
// set() keeps it that way.
class ParameterMap {
public:
    using Entry = std::pair<int, Number>;

    ParameterMap();

    [[nodiscard]] const Number* find(int id) const;
    // Stores the value under an existing id, as a real for ids from 128 and as an integer
    // (truncated toward zero) otherwise. False for an id that is not a parameter.
    bool set(int id, const Number& value);
    [[nodiscard]] const Number* byName(std::string_view name) const;
    // The value as a real, or `fallback` when the id is missing.
    [[nodiscard]] double real(int id, double fallback) const;

    [[nodiscard]] std::size_t size() const { return _entries.size(); }
    [[nodiscard]] auto begin() const { return _entries.begin(); }
    [[nodiscard]] auto end() const { return _entries.end(); }
    [[nodiscard]] const std::vector<Entry>& entries() const { return _entries; }

    // "{0: 21, 1: 5, ..., 133: 10.0}": the text of "parameters.json" and of the log lines.
    [[nodiscard]] std::string toText() const;

private:
    std::vector<Entry> _entries;
};

// Values held apart from a ParameterMap (the operator's edits), by parameter id, in map order.
using ParameterEdits = std::vector<ParameterMap::Entry>;
// `base` with `edits` laid over it.
[[nodiscard]] ParameterMap withEdits(ParameterMap base, const ParameterEdits& edits);

// Overlays stored values in map order; the first stored text that is not a number of its
// parameter's kind ends the overlay. Returns the id where it stopped, or nothing when it went
// through.
std::optional<int> overlayParametersFromPrefs(ParameterMap& parameters,
                                              const PreferencesStore& prefs);

}  // namespace rovanta
