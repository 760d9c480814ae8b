/*
 * Holds the parameter table and what is built on it: names, text parsing, and the map of current
 * values. The table fixes both the ids and their order; each ParameterMap starts as a copy of it
 * and afterwards changes values only, never its set of ids. Stored text goes through
 * parseParameterValue() and then set(), which keeps each value in the kind its id calls for.
 * Lookups are linear scans over the few dozen entries.
 */
#include "motor/parameters.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

#include "base/preferences_store.h"
#include "base/text_forms.h"
#include "motor/conversions.h"

namespace rovanta {

const std::vector<ParameterDefault>& parameterDefaults() {
    // The order matters, since ParameterMap copies it: 32 stands before 30, and 31 is absent. The
    // std::int64_t literals make a Number hold an integer, the plain ones a real. Being a local
    // static, the table is built on the first call, so other static initializers can use it.
    static const std::vector<ParameterDefault> table = {
        {0, "PolePairNum", std::int64_t{21}},
        {1, "NominalCurrent", std::int64_t{5}},
        {2, "MaxSpeedRpm", std::int64_t{4500}},
        {3, "EncoderPpr", std::int64_t{1024}},
        {4, "HallSensorsPlacement", std::int64_t{0}},
        {5, "HallPhaseShift", std::int64_t{300}},
        {6, "NominalBusVoltage", std::int64_t{24}},
        {7, "PwmFrequency", std::int64_t{16000}},
        {8, "PidTorqueKpDefault", std::int64_t{3393}},
        {9, "PidTorqueKiDefault", std::int64_t{1267}},
        {10, "PidFluxKpDefault", std::int64_t{3393}},
        {11, "PidFluxKiDefault", std::int64_t{1267}},
        {12, "PidSpeedKpDefault", std::int64_t{1000}},
        {13, "PidSpeedKiDefault", std::int64_t{700}},
        {14, "PidPositionKpGain", std::int64_t{10000}},
        {15, "PidPositionKiGain", std::int64_t{1000}},
        {16, "PidPositionKdGain", std::int64_t{1000}},
        {17, "GearRatio", std::int64_t{6}},
        {18, "CanId", std::int64_t{1}},
        {19, "CanMaster", std::int64_t{0}},
        {20, "ZeroPosition", std::int64_t{0}},
        {21, "LastPosition", std::int64_t{0}},
        {22, "OvVoltageThresholdV", std::int64_t{60}},
        {23, "UdVoltageThresholdV", std::int64_t{12}},
        {24, "CanBaudrate", std::int64_t{5}},
        {25, "FwKpGain", std::int64_t{30}},
        {26, "FwKiGain", std::int64_t{50}},
        {27, "EncoderDirection", std::int64_t{10}},
        {28, "CanProt", std::int64_t{0}},
        {29, "CanRs485", std::int64_t{0}},
        {32, "OvTempThresholdC", std::int64_t{90}},
        {30, "SecondEncDiff", std::int64_t{2147483647}},
        {33, "TrajectoryAlgorithm", std::int64_t{768}},
        {34, "PosCtrlOverSpeedTorque", std::int64_t{0}},
        {35, "SpeedUnit", std::int64_t{10}},
        {36, "RevParkAngleCompensationFactor", std::int64_t{0}},
        {37, "UvwMappingSchema", std::int64_t{0}},
        {38, "NULLDATAID", std::int64_t{1}},
        {128, "RS", 0.1},
        {129, "LS", 0.000241},
        {130, "VoltageConstant", 4.0},
        {131, "TorqueConstant", 0.091},
        {132, "Rshunt", 0.001},
        {133, "AmplificationGain", 10.0},
    };
    return table;
}

std::string paramName(int id) {
    // Id 38 is named in the table; 31 and unknown ids get the same name as it.
    for (const auto& p : parameterDefaults())
        if (p.id == id)
            return p.name;
    return "NULLDATAID";
}

std::string parameterText(const Number& value) {
    return formatNumber(value);
}

ParameterParse parseParameterValue(int id, std::string_view text) {
    const ParameterParse notANumber{std::nullopt, ParameterRefusal::notANumber};
    const ParameterParse outOfRange{std::nullopt, ParameterRefusal::outOfRange};
    // One sign at most: from_chars takes a "-" but no "+", and would take "+-5" after a "+".
    bool negative = false;
    // The sign is taken off here and applied again at the end, so both branches below parse a bare
    // magnitude.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() == '+' || text.front() == '-')
        return notANumber;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (id < kFirstRealParameterId) {
        std::uint64_t magnitude = 0;
        auto [ptr, ec] = std::from_chars(first, last, magnitude, 10);
        // Tested before the range: from_chars consumes all the digits even when they overflow, so
        // an overlong number reaches the end and is out of range, while "1.5" stops at the point
        // and is not a number.
        if (ptr != last)
            return notANumber;
        constexpr std::uint64_t kMaxPositive = std::numeric_limits<std::int32_t>::max();
        // The negative side reaches one further: "-2147483648" passes with magnitude 2147483648,
        // while "2147483648" is refused.
        if (ec == std::errc::result_out_of_range || magnitude > kMaxPositive + (negative ? 1 : 0))
            return outOfRange;
        if (ec != std::errc())
            return notANumber;
        const auto v = static_cast<std::int64_t>(magnitude);
        return {negative ? -v : v, ParameterRefusal::none};
    }
    // Infinity and not-a-number are numbers of a kind, but none the drive can hold.
    std::string lower;
    // Lowered by hand for ASCII letters only, so the result does not depend on the locale.
    for (char c : text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower == "inf" || lower == "infinity" || lower == "nan")
        return outOfRange;
    // Other letters are refused before from_chars sees them, as it reads "nan(...)" too.
    for (char c : text) {
        // This filters characters, not their order: "1-5" gets through and is refused below, where
        // from_chars stops at the "-".
        const bool numeric =
            (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
        if (!numeric)
            return notANumber;
    }
    double v = 0;
    auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::general);
    if (ptr != last)
        return notANumber;
    // Parsed as a double but bounded as a float: "1e39" is a fine double yet exceeds the float
    // maximum of about 3.4e38. "1e400" overflows the double itself and is caught by the error
    // code.
    if (ec == std::errc::result_out_of_range ||
        (ec == std::errc() && !(std::fabs(v) <= std::numeric_limits<float>::max())))
        return outOfRange;
    if (ec != std::errc())
        return notANumber;
    return {negative ? -v : v, ParameterRefusal::none};
}

std::optional<Number> parseParameterText(int id, std::string_view text) {
    return parseParameterValue(id, text).value;
}

ParameterMap::ParameterMap() {
    _entries.reserve(parameterDefaults().size());
    for (const auto& p : parameterDefaults()) _entries.emplace_back(p.id, p.value);
}

// The pointer leads into the map's own storage. set() overwrites in place, so the pointer survives
// it and sees the new value.
const Number* ParameterMap::find(int id) const {
    for (const auto& [key, value] : _entries)
        if (key == id)
            return &value;
    return nullptr;
}

bool ParameterMap::set(int id, const Number& value) {
    for (auto& [key, stored] : _entries) {
        if (key != id)
            continue;
        // The id decides the kind, whatever kind was passed in: 2 for id 128 is stored as 2.0, and
        // 5.9 for id 1 as 5. The range is not checked here; parseParameterValue() does that for
        // text.
        if (id >= kFirstRealParameterId) {
            stored = toDouble(value);
        } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
            stored = *i;
        } else {
            stored = truncateToInt(std::get<double>(value));
        }
        return true;
    }
    return false;
}

// Goes from name to id through the table, then to this map's current value, not the default.
const Number* ParameterMap::byName(std::string_view name) const {
    for (const auto& p : parameterDefaults())
        if (name == p.name)
            return find(p.id);
    return nullptr;
}

double ParameterMap::real(int id, double fallback) const {
    const Number* n = find(id);
    return n ? toDouble(*n) : fallback;
}

std::string ParameterMap::toText() const {
    std::vector<std::pair<std::string, std::string>> items;
    items.reserve(_entries.size());
    for (const auto& [id, value] : _entries)
        items.emplace_back(formatInt(id), parameterText(value));
    return formatMap(items);
}

// Not all or nothing: values set before the refused text stay set, while the refused parameter and
// those after it keep what they had. A parameter with no stored text is skipped and keeps its
// value too.
std::optional<int> overlayParametersFromPrefs(ParameterMap& parameters,
                                              const PreferencesStore& prefs) {
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        int id = parameters.entries()[i].first;
        auto text = prefs.getString(paramName(id));
        if (!text)
            continue;
        auto parsed = parseParameterText(id, *text);
        if (!parsed)
            return id;
        parameters.set(id, *parsed);
    }
    return std::nullopt;
}

// Takes `base` by value, so the caller's map is left alone when it passes an lvalue. Edits with an
// unknown id are dropped by set(), and of two edits for one id the later wins.
ParameterMap withEdits(ParameterMap base, const ParameterEdits& edits) {
    for (const auto& [id, value] : edits) base.set(id, value);
    return base;
}

}  // namespace rovanta
