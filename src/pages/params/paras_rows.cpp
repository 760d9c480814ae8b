/*
 * Holds the rules of the page's text inputs, dropdown lists and port list, apart from any widget.
 * Two static tables of rows say which parameter or preference an input shows, and displayText,
 * applyEntry and refusalText choose their path by the row's kind. applyEntry changes the map it is
 * handed, so the caller has to pass the edited values on to the motor itself; a ramp duration goes
 * straight to the preferences. snapshotRow has to run before the first applyEntry of an edit,
 * since restoreRow can go back no further than that snapshot.
 */
#include "pages/params/paras_rows.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "base/localizations.h"
#include "base/preferences_store.h"
#include "motor/parameter_meaning.h"
#include "motor/ramp_check.h"

namespace rovanta {

namespace {

// applyEntry holds a baud rate to these limits instead of refusing it: 0 is stored as 1 and 25 as
// 10.
constexpr std::int64_t kMinCanBaudRate = 1;
constexpr std::int64_t kMaxCanBaudRate = 10;
// The largest count that bits 0 to 7 can hold. A larger one has an outcome of its own, so that the
// page can warn while the operator is still typing.
constexpr std::int64_t kMaxSegments = 255;

// The kind stays EntryKind::parameter unless withKind changes it. With decimals left at -1,
// displayText shows an integer; 0 or more makes it read a real.
TextRow parameterRow(PageText label, int id, PageText hint, PageText unit, int decimals = -1) {
    TextRow row;
    row.label = label;
    row.id = id;
    row.decimals = decimals;
    row.hint = hint;
    row.unit = unit;
    return row;
}

TextRow withKind(TextRow row, EntryKind kind) {
    row.kind = kind;
    return row;
}

// Only the value under id is ever displayed. If the two loops hold different gains, the row shows
// the first, and the next accepted entry makes both equal.
TextRow gainRow(PageText label, int id, int fluxId, PageText hint, PageText unit) {
    TextRow row = withKind(parameterRow(label, id, hint, unit), EntryKind::currentLoopGain);
    row.secondId = fluxId;
    return row;
}

// id stays -1, which keeps the row out of the parameter set and makes rowObjectName use the
// preference key. The key's pointer is stored as it is, so it must outlive the row, as a string
// literal does.
TextRow rampRow(PageText label, const char* preference) {
    TextRow row;
    row.label = label;
    row.kind = EntryKind::rampDuration;
    row.preference = preference;
    row.hint = label;
    row.unit = raw("ms");
    return row;
}

// The integer of an integer parameter; a real one (never held under an integer id) is truncated.
std::int64_t integerOf(const ParameterMap& parameters, int id) {
    const Number* n = parameters.find(id);
    // A parameter the set lacks reads as 0, so its integer row shows "0" rather than an empty
    // text.
    if (!n)
        return 0;
    if (const auto* i = std::get_if<std::int64_t>(n))
        return *i;
    return static_cast<std::int64_t>(std::trunc(std::get<double>(*n)));
}

// The integer an integer row takes: the same reader and limits as every parameter id below 128.
ParameterParse integerEntry(std::string_view text) {
    // Id 0 just selects the reader here; nothing is stored under it.
    return parseParameterValue(0, text);
}

// The ramp whose duration a ramp row holds.
RampKind rampKindOf(const TextRow& row) {
    // A string_view must not be built from a null pointer, hence the empty key. A key that matches
    // neither name below counts as the speed ramp, so a new ramp row needs its own branch here.
    const std::string_view key = row.preference ? row.preference : "";
    return key == "posRampDurationInMs"      ? RampKind::position
           : key == "torqueRampDurationInMs" ? RampKind::torque
                                             : RampKind::speed;
}

// What the parameter's meaning forbids in the set the value would join.
std::optional<ParameterMeaningFault> meaninglessEntry(const TextRow& row, const Number& value,
                                                      const ParameterMap& parameters) {
    // The value is judged inside a copy of the whole set, so a forbidden one never reaches the
    // caller's map.
    ParameterMap candidate = parameters;
    candidate.set(row.id, value);
    return meaningFault(candidate, row.id);
}

// Just a number out of range counts as refused, which the page marks and explains; a text that
// fails to parse for another reason is passed over in silence.
EntryOutcome refusalOutcome(const ParameterParse& parse) {
    return parse.refusal == ParameterRefusal::outOfRange ? EntryOutcome::refused
                                                         : EntryOutcome::ignored;
}

}  // namespace

std::string shownText(const CBLocalizations& texts, PageText text) {
    return text.translated ? texts.toLocal(text.text) : std::string(text.text);
}

std::span<const TextRow> motorTabRows() {
    // Built once, at the first call, and kept for the life of the program, so pointers to rows
    // stay valid; ParasPage::textInput keeps such pointers in its bindings. The array size must
    // match the list: a missing row would leave a default one with id -1 and no preference, which
    // rowObjectName cannot name.
    static const std::array<TextRow, 13> rows{
        parameterRow(zh("额定电压"), 6, raw("12~60V"), raw("V")),
        parameterRow(zh("电压范围"), 23, zh("最小电压"), raw("V")),
        parameterRow(zh("电压范围"), 22, zh("最大电压"), raw("V")),
        parameterRow(zh("最大电流"), 1, raw("0~150A"), raw("A")),
        parameterRow(zh("额定转速"), 2, raw("50~50000RPM"), raw("RPM")),
        parameterRow(zh("告警温度"), 32, raw("25~125°C"), raw("°C")),
        parameterRow(zh("相间电阻"), 128, raw("<1Ω"), raw("Ω"), 3),
        parameterRow(zh("相间电感"), 129, raw("<1H"), raw("H"), 6),
        parameterRow(zh("转矩常数"), 131, zh("转矩常数"), raw("N.m/A"), 5),
        parameterRow(zh("采样电阻"), 132, raw("Shunt Resistor (<1Ω)"), raw("Ω"), 3),
        withKind(parameterRow(zh("CAN波特率"), 24, raw("1~10"), raw("x100Kbps")),
                 EntryKind::canBaudRate),
        parameterRow(raw("CAN ID"), 18, zh("从设备CAN ID"), {}),
        parameterRow(raw("CAN MASTER ID"), 19, zh("主设备CAN ID"), {}),
    };
    return rows;
}

std::span<const TextRow> driveTabRows() {
    // Several rows share the labels KP and KI, so it is the id that tells them apart, in the
    // object names too. The pairs with two ids write both current loops.
    static const std::array<TextRow, 13> rows{
        gainRow(raw("KP"), 8, 10, raw("KP"), raw("/1024")),
        gainRow(raw("KI"), 9, 11, raw("KI"), raw("/16384")),
        parameterRow(raw("KP"), 25, raw("FW KP"), raw("/1024")),
        parameterRow(raw("KI"), 26, raw("FW KI"), raw("/1024")),
        parameterRow(raw("KP"), 12, raw("KP"), raw("/1024")),
        parameterRow(raw("KI"), 13, raw("KI"), raw("/16384")),
        parameterRow(raw("KP"), 14, raw("KP"), raw("/1024")),
        parameterRow(raw("KI"), 15, raw("KI"), raw("/16384")),
        parameterRow(raw("KD"), 16, raw("KD"), raw("/16384")),
        withKind(parameterRow({}, kTrajectoryId, zh("分段"), zh("分段")), EntryKind::segmentCount),
        rampRow(zh("速度"), "speedRampDurationInMs"),
        rampRow(zh("力矩"), "torqueRampDurationInMs"),
        rampRow(zh("位置"), "posRampDurationInMs"),
    };
    return rows;
}

std::string fixedText(double value, int decimals) {
    // The precision comes from the argument: 0.1 with 3 decimals gives "0.100". snprintf cuts a
    // text that is too long for the buffer and still ends it properly.
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string displayText(const TextRow& row, const ParameterMap& parameters,
                        const PreferencesStore* prefs) {
    switch (row.kind) {
        case EntryKind::rampDuration: {
            // A missing store is treated like one without the key: both give an empty text, so the
            // input shows its hint.
            const auto stored = prefs ? prefs->getInt(row.preference) : std::nullopt;
            return stored ? std::to_string(*stored) : std::string();
        }
        case EntryKind::segmentCount:
            // The word also carries the algorithm, which must not show here: 0x010203 is displayed
            // as 3.
            return std::to_string(trajectorySegments(integerOf(parameters, row.id)));
        case EntryKind::parameter:
        case EntryKind::currentLoopGain:
        case EntryKind::canBaudRate:
            break;
    }
    if (row.decimals >= 0)
        return fixedText(parameters.real(row.id, 0), row.decimals);
    return std::to_string(integerOf(parameters, row.id));
}

// In each branch the checks come before the first store, so an entry that is ignored or refused
// leaves the map and the preferences as this call found them. Values stored by earlier keystrokes
// remain, and undoing those is the caller's part, through restoreRow.
EntryOutcome applyEntry(const TextRow& row, std::string_view text, ParameterMap& parameters,
                        PreferencesStore* prefs) {
    switch (row.kind) {
        case EntryKind::parameter: {
            const ParameterParse parse = parseParameterValue(row.id, text);
            if (!parse.value)
                return refusalOutcome(parse);
            if (meaninglessEntry(row, *parse.value, parameters))
                return EntryOutcome::refused;
            parameters.set(row.id, *parse.value);
            return EntryOutcome::written;
        }
        case EntryKind::currentLoopGain: {
            const ParameterParse parse = parseParameterValue(row.id, text);
            if (!parse.value)
                return refusalOutcome(parse);
            parameters.set(row.id, *parse.value);
            // Both ids get the same parsed value in one call, so the two loops cannot drift apart
            // through this row.
            parameters.set(row.secondId, *parse.value);
            return EntryOutcome::written;
        }
        case EntryKind::canBaudRate: {
            const ParameterParse parse = parseParameterValue(row.id, text);
            if (!parse.value)
                return refusalOutcome(parse);
            // The outcome is still "written", so the input keeps the typed 25 while 10 is stored;
            // the held value appears once editing ends and the page shows the stored text again.
            const std::int64_t held =
                std::clamp(std::get<std::int64_t>(*parse.value), kMinCanBaudRate, kMaxCanBaudRate);
            parameters.set(row.id, held);
            return EntryOutcome::written;
        }
        case EntryKind::segmentCount: {
            const ParameterParse parse = integerEntry(text);
            if (!parse.value)
                return refusalOutcome(parse);
            const std::int64_t n = std::get<std::int64_t>(*parse.value);
            if (n > kMaxSegments)
                return EntryOutcome::segmentsTooLarge;
            // A negative count has no place in an 8-bit field; refused rather than wrapped.
            if (n < 0)
                return EntryOutcome::refused;
            // The new count is merged into the word already held, which keeps the chosen
            // algorithm: 0x010203 with an entry of 5 becomes 0x010205.
            parameters.set(row.id, withTrajectorySegments(integerOf(parameters, row.id), n));
            return EntryOutcome::written;
        }
        case EntryKind::rampDuration: {
            const ParameterParse parse = integerEntry(text);
            if (!parse.value)
                return refusalOutcome(parse);
            // The ramp would refuse a duration its field cannot carry at every target.
            const std::int64_t ms = std::get<std::int64_t>(*parse.value);
            // The upper limit is asked for the row's own ramp kind. Zero is accepted.
            if (ms < 0 || ms > rampMaxDurationMs(rampKindOf(row)))
                return EntryOutcome::refused;
            if (prefs)
                prefs->setInt(row.preference, ms);
            return EntryOutcome::written;
        }
    }
    // Every case above returns, so this is reached only by a kind outside the enumerators.
    return EntryOutcome::ignored;
}

// The reason is not kept by applyEntry; it is worked out again from the text. The set passed in
// should therefore be the one the refused value would have joined.
std::string refusalText(const CBLocalizations& texts, const TextRow& row, std::string_view text,
                        const ParameterMap& parameters) {
    if (row.kind == EntryKind::parameter) {
        const ParameterParse parse = parseParameterValue(row.id, text);
        if (parse.value) {
            if (auto fault = meaninglessEntry(row, *parse.value, parameters)) {
                // The message is worded from a set that holds the refused value, since it quotes
                // that value, so the candidate is built once more.
                ParameterMap candidate = parameters;
                candidate.set(row.id, *parse.value);
                return meaningFaultText(texts, candidate, *fault);
            }
        }
    }
    if (row.kind == EntryKind::rampDuration) {
        const ParameterParse parse = integerEntry(text);
        if (parse.value) {
            // A duration that parses is reported as out of its field without testing the limit
            // again, so this call is meant for texts that applyEntry has refused. A text that does
            // not parse falls through to the hint.
            const RampCheck check{rampKindOf(row), 0, 0, std::get<std::int64_t>(*parse.value),
                                  RampFault::durationOutOfField};
            return rampFaultText(texts, check);
        }
    }
    return shownText(texts, row.hint);
}

RowSnapshot snapshotRow(const TextRow& row, const ParameterMap& parameters,
                        const PreferencesStore* prefs) {
    RowSnapshot snapshot;
    // An id of -1 marks an unused slot and is skipped, so the same loop serves rows with two ids,
    // one or none.
    for (int id : {row.id, row.secondId})
        if (const Number* n = id >= 0 ? parameters.find(id) : nullptr)
            snapshot.parameters.emplace_back(id, *n);
    if (row.preference && prefs)
        snapshot.preference = prefs->getInt(row.preference);
    return snapshot;
}

void restoreRow(const TextRow& row, const RowSnapshot& snapshot, ParameterMap& parameters,
                PreferencesStore* prefs) {
    for (const auto& [id, value] : snapshot.parameters) parameters.set(id, value);
    if (row.preference && prefs) {
        // An empty snapshot means that the store held no such key. Removing it brings back the
        // empty input, where writing 0 would show a duration nobody entered.
        if (snapshot.preference)
            prefs->setInt(row.preference, *snapshot.preference);
        else
            prefs->remove(row.preference);
    }
}

std::span<const Choice> phaseOrderChoices() {
    // The number beside a text is what the parameter stores, and choiceIndex searches by it, so
    // the order may change as long as text and number stay paired.
    static const std::array<Choice, 6> choices{{
        {raw("U/V/W"), 0},
        {raw("W/V/U"), 1},
        {raw("V/U/W"), 2},
        {raw("W/U/V"), 3},
        {raw("U/W/V"), 4},
        {raw("V/W/U"), 5},
    }};
    return choices;
}

std::span<const Choice> busChoices() {
    static const std::array<Choice, 2> choices{{{raw("CAN"), 0}, {raw("RS485"), 1}}};
    return choices;
}

std::span<const Choice> canProtocolChoices() {
    static const std::array<Choice, 2> choices{{{raw("Velmora"), 0}, {raw("MIT"), 1}}};
    return choices;
}

std::span<const Choice> positionLoopOverChoices() {
    static const std::array<Choice, 2> choices{{{zh("速度环"), 0}, {zh("电流环"), 1}}};
    return choices;
}

std::span<const Choice> trajectoryChoices() {
    // The low byte is zero in these values because it belongs to the segment count. It has to be
    // cleared from a word before choiceIndex can match: 0x010203 becomes 0x010200, index 3.
    static const std::array<Choice, 5> choices{{
        {raw("S-Curve-2"), 0x000200},
        {raw("S-Curve-3"), 0x000300},
        {raw("trapezoidal-1"), 0x010100},
        {raw("trapezoidal-2"), 0x010200},
        {raw("trapezoidal-3"), 0x010300},
    }};
    return choices;
}

int choiceIndex(std::span<const Choice> choices, std::int64_t value) {
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (choices[i].value == value)
            return static_cast<int>(i);
    return -1;
}

std::string zeroPositionText(std::int64_t counts) {
    // The conversion to double comes first, so nothing is lost to integer division: 16384 counts
    // are a quarter turn and give "1.57".
    return fixedText(static_cast<double>(counts) * 2 * std::numbers::pi / 65536, 2);
}

SerialPortChoices serialPortChoices(const std::vector<std::string>& listed,
                                    const std::optional<std::string>& stored) {
    SerialPortChoices choices;
    // The first appearance of a name sets its place. COM3, COM4, COM3 becomes COM3, COM4, and a
    // stored COM4 then gives index 1.
    for (const std::string& name : listed)
        if (std::find(choices.names.begin(), choices.names.end(), name) == choices.names.end())
            choices.names.push_back(name);
    // Returning here leaves current at -1, since index 0 would point into an empty list.
    if (choices.names.empty())
        return choices;
    choices.current = 0;
    if (stored) {
        const auto at = std::find(choices.names.begin(), choices.names.end(), *stored);
        if (at != choices.names.end())
            choices.current = static_cast<int>(at - choices.names.begin());
    }
    return choices;
}

std::string rowObjectName(const TextRow& row) {
    // A row without an id must have a preference key, because a null pointer cannot be appended to
    // a string.
    return row.id >= 0 ? "row" + std::to_string(row.id) : std::string("row") + row.preference;
}

}  // namespace rovanta
