/*
 * Checks the rules behind the drive's parameter rows without opening a page. Text typed into a row
 * goes through applyEntry into a ParameterMap or a preferences store, and displayText turns the
 * stored value back into text. A default-constructed ParameterMap already holds the drive's
 * defaults, so a fresh one serves both as the starting state and as the yardstick for an untouched
 * map. Each test builds its own map and store, so the order of the tests does not matter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/localizations.h"
#include "base/preferences_store.h"
#include "pages/params/paras_rows.h"

namespace rovanta {
namespace {

// Searches the motor tab, then the drive tab, and returns the first match. The default kind works
// as a wildcard that accepts a row of whatever kind, so pass segmentCount to be sure of the count
// row of id 33. The reference outlives the loop's copies of the lists, so the rows themselves must
// be stored elsewhere.
const TextRow& rowOf(int id, EntryKind kind = EntryKind::parameter) {
    for (auto rows : {motorTabRows(), driveTabRows()})
        for (const TextRow& r : rows)
            if (r.id == id && (r.kind == kind || kind == EntryKind::parameter))
                return r;
    // ADD_FAILURE marks the test as failed but lets it run on, so some row must still be returned;
    // front() needs a non-empty table.
    ADD_FAILURE() << "no row for id " << id;
    return motorTabRows().front();
}

// A row may have no preference key, and building a std::string from a null pointer is undefined,
// so the null check must come first.
const TextRow& rampRow(const char* key) {
    for (const TextRow& r : driveTabRows())
        if (r.preference && std::string(r.preference) == key)
            return r;
    ADD_FAILURE() << "no row for " << key;
    return driveTabRows().front();
}

// The id must be in the map, since the result of find is dereferenced unchecked; std::get throws
// if the entry holds a real.
std::int64_t integerAt(const ParameterMap& p, int id) {
    return std::get<std::int64_t>(*p.find(id));
}

// Each input row: what it shows with the drive's defaults, what one entry writes, and where.
TEST(ParasRows, EveryRowShowsItsValueInItsFormAndWritesItsIds) {
    struct Case {
        const TextRow* row;
        const char* shown;  // with the defaults
        const char* typed;
        std::vector<std::pair<int, Number>> written;
    };
    const Case cases[] = {
        {&rowOf(6), "24", "48", {{6, std::int64_t{48}}}},
        {&rowOf(23), "12", "10", {{23, std::int64_t{10}}}},
        {&rowOf(22), "60", "30", {{22, std::int64_t{30}}}},
        {&rowOf(1), "5", "+150", {{1, std::int64_t{150}}}},
        {&rowOf(2), "4500", "50000", {{2, std::int64_t{50000}}}},
        {&rowOf(32), "90", "125", {{32, std::int64_t{125}}}},
        {&rowOf(128), "0.100", "0.15", {{128, 0.15}}},
        {&rowOf(129), "0.000241", "0.1", {{129, 0.1}}},
        {&rowOf(131), "0.09100", "1e-2", {{131, 0.01}}},
        {&rowOf(132), "0.001", "0.002", {{132, 0.002}}},
        {&rowOf(18), "1", "7", {{18, std::int64_t{7}}}},
        {&rowOf(19), "0", "3", {{19, std::int64_t{3}}}},
        // The current loop's gains go to the torque loop and to the flux loop alike.
        {&rowOf(8), "3393", "2048", {{8, std::int64_t{2048}}, {10, std::int64_t{2048}}}},
        {&rowOf(9), "1267", "900", {{9, std::int64_t{900}}, {11, std::int64_t{900}}}},
        {&rowOf(25), "30", "31", {{25, std::int64_t{31}}}},
        {&rowOf(26), "50", "51", {{26, std::int64_t{51}}}},
        {&rowOf(12), "1000", "1001", {{12, std::int64_t{1001}}}},
        {&rowOf(13), "700", "701", {{13, std::int64_t{701}}}},
        {&rowOf(14), "10000", "10001", {{14, std::int64_t{10001}}}},
        {&rowOf(15), "1000", "1002", {{15, std::int64_t{1002}}}},
        {&rowOf(16), "1000", "1003", {{16, std::int64_t{1003}}}},
        // The CAN bit rate is held to 1..10.
        {&rowOf(24), "5", "0", {{24, std::int64_t{1}}}},
        {&rowOf(24), "5", "11", {{24, std::int64_t{10}}}},
        {&rowOf(24), "5", "-4", {{24, std::int64_t{1}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.row->id) + " '" + c.typed + "'");
        ParameterMap parameters;
        const ParameterMap before;
        EXPECT_EQ(displayText(*c.row, parameters, nullptr), c.shown);
        EXPECT_EQ(applyEntry(*c.row, c.typed, parameters, nullptr), EntryOutcome::written);
        // Walks the whole map, not just the written ids, so a stray write shows up too. With 2048
        // typed into row 8, ids 8 and 10 must hold 2048 while id 9 still equals its default.
        for (const auto& [id, value] : parameters) {
            // A structured binding such as id cannot be captured by its plain name before C++20,
            // hence the copy.
            const auto want = std::find_if(c.written.begin(), c.written.end(),
                                           [id = id](const auto& w) { return w.first == id; });
            EXPECT_EQ(value, want == c.written.end() ? *before.find(id) : want->second) << id;
        }
    }
    // A real typed with fewer decimals shows with all of its row's decimals.
    ParameterMap parameters;
    applyEntry(rowOf(129), "0.1", parameters, nullptr);
    EXPECT_EQ(displayText(rowOf(129), parameters, nullptr), "0.100000");
}

// Texts that are no number leave the value silently; numbers the drive cannot hold are refused
// (the page names the row's hint); neither stores anything.
TEST(ParasRows, RefusedAndIgnoredEntriesStoreNothing) {
    struct Case {
        const TextRow* row;
        const char* typed;
        EntryOutcome outcome;
    };
    // The range check comes before the clamp: 99999999999 in row 24 is refused, while 11 there
    // becomes 10. 2147483648 is one above the largest signed 32-bit integer, and 1e39 exceeds the
    // largest float, about 3.4e38. The voltage rows are checked against each other: an upper limit
    // of 23 (row 22) falls below the rated 24, and a lower limit of 25 (row 23) lies above it.
    const Case cases[] = {
        {&rowOf(6), "4294967297", EntryOutcome::refused},  // would arrive as 1
        {&rowOf(6), "2147483648", EntryOutcome::refused},
        {&rowOf(8), "-2147483649", EntryOutcome::refused},
        {&rowOf(24), "99999999999", EntryOutcome::refused},
        {&rowOf(128), "1e39", EntryOutcome::refused},
        {&rowOf(129), "inf", EntryOutcome::refused},
        {&rowOf(131), "nan", EntryOutcome::refused},
        {&rowOf(6), "", EntryOutcome::ignored},
        {&rowOf(6), "-", EntryOutcome::ignored},
        {&rowOf(6), "12.5", EntryOutcome::ignored},
        {&rowOf(24), "abc", EntryOutcome::ignored},
        {&rowOf(128), "0.1x", EntryOutcome::ignored},
        {&rowOf(33, EntryKind::segmentCount), "256", EntryOutcome::segmentsTooLarge},
        {&rowOf(33, EntryKind::segmentCount), "-1", EntryOutcome::refused},
        {&rowOf(33, EntryKind::segmentCount), "x", EntryOutcome::ignored},
        {&rampRow("speedRampDurationInMs"), "5000000000", EntryOutcome::refused},
        {&rampRow("speedRampDurationInMs"), "1.5", EntryOutcome::ignored},
        // Durations beyond the ramp's field, which the ramp would refuse.
        {&rampRow("speedRampDurationInMs"), "65536", EntryOutcome::refused},
        {&rampRow("torqueRampDurationInMs"), "70000", EntryOutcome::refused},
        {&rampRow("posRampDurationInMs"), "-1", EntryOutcome::refused},
        // Values the parameter's meaning forbids (the defaults around: 24 V rated, 12 to 60 V).
        {&rowOf(128), "-5", EntryOutcome::refused},
        {&rowOf(128), "0", EntryOutcome::refused},
        {&rowOf(129), "0.0", EntryOutcome::refused},
        {&rowOf(131), "-0.1", EntryOutcome::refused},
        {&rowOf(132), "0", EntryOutcome::refused},
        {&rowOf(6), "100", EntryOutcome::refused},
        {&rowOf(6), "11", EntryOutcome::refused},
        {&rowOf(22), "23", EntryOutcome::refused},
        {&rowOf(23), "25", EntryOutcome::refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.row->id) + " '" + c.typed + "'");
        ParameterMap parameters;
        InMemoryPreferencesStore prefs;
        // A known value is planted so that an entry which wrote to this key despite its outcome
        // would be seen.
        prefs.setInt("speedRampDurationInMs", 100);
        EXPECT_EQ(applyEntry(*c.row, c.typed, parameters, &prefs), c.outcome);
        EXPECT_EQ(parameters.entries(), ParameterMap().entries());
        EXPECT_EQ(prefs.getInt("speedRampDurationInMs"), 100);
    }
}

// Every keystroke is stored, so the number typed before the refused key must not stay behind.
TEST(ParasRows, RefusalPutsBackWhatTheRowHeldBeforeTheTyping) {
    // Three ways of storing: a single id, one entry that goes to two ids (8 and 10), and a
    // preference. restoreRow has to undo each.
    const TextRow* rows[] = {&rowOf(6), &rowOf(8), &rampRow("posRampDurationInMs")};
    for (const TextRow* row : rows) {
        ParameterMap parameters;
        InMemoryPreferencesStore prefs;
        prefs.setInt("posRampDurationInMs", 500);
        // Taken once, before the first key; a later snapshot could already hold part of the typed
        // number.
        const RowSnapshot start = snapshotRow(*row, parameters, &prefs);
        const std::string typed = "4294967297";
        EntryOutcome last = EntryOutcome::ignored;
        for (std::size_t n = 1; n <= typed.size(); ++n) {
            // Feeds the growing text key by key. In the ramp row 42949 still fits the field and
            // replaces the 500, then 429496 is refused and the 500 must return. In row 6 the 4 is
            // refused as below 12 V, 42 is written, and 429 is refused again.
            last = applyEntry(*row, typed.substr(0, n), parameters, &prefs);
            if (last == EntryOutcome::refused)
                restoreRow(*row, start, parameters, &prefs);
        }
        EXPECT_EQ(last, EntryOutcome::refused);
        EXPECT_EQ(parameters.entries(), ParameterMap().entries()) << row->id;
        EXPECT_EQ(prefs.getInt("posRampDurationInMs"), 500);
    }
}

// The warning when editing ends says why, in the interface's language.
TEST(ParasRows, RefusalTextSaysWhatTheMeaningForbidsOrTheFieldHoldsOrElseTheHint) {
    struct Case {
        const TextRow* row;
        const char* typed;
        const char* text;
    };
    // A value whose meaning is forbidden is named in the text, a duration outside its field comes
    // with the field's range, and 2147483648, which fits no 32-bit integer, gets only the row's
    // hint. In the row 22 case the typed 20 appears as the upper limit and the unchanged 24 as the
    // offender, so the sentence describes the parameters as they would be with the entry in place.
    const Case cases[] = {
        {&rowOf(128), "-5", "RS must be above zero (a resistance), not -5.0"},
        {&rowOf(129), "0", "LS must be above zero (an inductance), not 0.0"},
        {&rowOf(6), "100",
         "NominalBusVoltage must lie within the drive's voltage limits (UdVoltageThresholdV 12 V "
         "to OvVoltageThresholdV 60 V), not 100"},
        {&rowOf(22), "20",
         "NominalBusVoltage must lie within the drive's voltage limits (UdVoltageThresholdV 12 V "
         "to OvVoltageThresholdV 20 V), not 24"},
        {&rampRow("speedRampDurationInMs"), "70000",
         "Speed ramp: the duration does not fit its field (70000 ms; it holds 0 to 65535 ms)"},
        {&rowOf(6), "2147483648", "12~60V"},
    };
    const CBLocalizations en(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(refusalText(en, *c.row, c.typed, ParameterMap()), c.text);
    }
    EXPECT_EQ(refusalText(CBLocalizations(true), rowOf(128), "-5", ParameterMap()),
              "RS必须大于零(一个电阻), 而不是-5.0");
}

TEST(ParasRows, RampDurationsShowAndStoreTheirPreferences) {
    InMemoryPreferencesStore prefs;
    ParameterMap parameters;
    const TextRow& torque = rampRow("torqueRampDurationInMs");
    // With no preference stored the field is empty, not 0, so an unset duration stays
    // recognisable.
    EXPECT_EQ(displayText(torque, parameters, &prefs), "");
    prefs.setInt("torqueRampDurationInMs", 100);
    EXPECT_EQ(displayText(torque, parameters, &prefs), "100");
    EXPECT_EQ(applyEntry(torque, "250", parameters, &prefs), EntryOutcome::written);
    EXPECT_EQ(prefs.getInt("torqueRampDurationInMs"), 250);
    EXPECT_FALSE(prefs.contains("speedRampDurationInMs"));
    EXPECT_EQ(parameters.entries(), ParameterMap().entries());
}

// The trajectory word: the algorithm in bits 8 to 23, the segment count in bits 0 to 7.
TEST(ParasRows, TrajectoryWordKeepsEachFieldWhenTheOtherChanges) {
    const TextRow& segments = rowOf(33, EntryKind::segmentCount);
    ParameterMap parameters;
    parameters.set(kTrajectoryId, std::int64_t{0x000305});
    EXPECT_EQ(choiceIndex(trajectoryChoices(), trajectoryAlgorithm(0x000305)), 1);  // S-Curve-3
    EXPECT_EQ(displayText(segments, parameters, nullptr), "5");

    // Only the bits above the low byte are replaced: 0x000305 with algorithm 0x010200 gives
    // 0x010205, still 5 segments.
    parameters.set(kTrajectoryId, withTrajectoryAlgorithm(0x000305, 0x010200));  // trapezoidal-2
    EXPECT_EQ(integerAt(parameters, kTrajectoryId), 0x010205);
    EXPECT_EQ(applyEntry(segments, "255", parameters, nullptr), EntryOutcome::written);
    EXPECT_EQ(integerAt(parameters, kTrajectoryId), 0x0102FF);
    // 255 fills the low byte; 256 is 0x100 and would spill into bit 8, which belongs to the
    // algorithm, so the word must stay as it was.
    EXPECT_EQ(applyEntry(segments, "256", parameters, nullptr), EntryOutcome::segmentsTooLarge);
    EXPECT_EQ(integerAt(parameters, kTrajectoryId), 0x0102FF);
    EXPECT_EQ(displayText(segments, parameters, nullptr), "255");

    // An algorithm that is none of the choices: the dropdown shows its hint, the count 0.
    parameters.set(kTrajectoryId, std::int64_t{0x000100});
    EXPECT_EQ(choiceIndex(trajectoryChoices(), trajectoryAlgorithm(0x000100)), -1);
    EXPECT_EQ(displayText(segments, parameters, nullptr), "0");

    // Both writes clear the bits above bit 23.
    EXPECT_EQ(withTrajectoryAlgorithm(0x7F000305, 0x000200), 0x000205);
    // Typing 9 keeps the algorithm 0x000300, replaces the count 5 and drops the 0x7F on top.
    parameters.set(kTrajectoryId, std::int64_t{0x7F000305});
    applyEntry(segments, "9", parameters, nullptr);
    EXPECT_EQ(integerAt(parameters, kTrajectoryId), 0x000309);
}

TEST(ParasRows, DropdownsFindTheirStoredChoiceOrNone) {
    // choiceIndex takes a stored value and returns its position in the list, or -1 if no choice
    // has it. Here value 5 sits at position 5 and 6 is not found; in the trajectory list 0x000300
    // sits at position 1.
    EXPECT_EQ(choiceIndex(phaseOrderChoices(), 0), 0);
    EXPECT_EQ(choiceIndex(phaseOrderChoices(), 5), 5);
    EXPECT_EQ(choiceIndex(phaseOrderChoices(), 6), -1);
    EXPECT_EQ(choiceIndex(busChoices(), 1), 1);
    EXPECT_EQ(choiceIndex(canProtocolChoices(), 2), -1);
    EXPECT_EQ(choiceIndex(positionLoopOverChoices(), 1), 1);
    const CBLocalizations english(false);
    EXPECT_EQ(shownText(english, phaseOrderChoices()[3].text), "W/U/V");
    EXPECT_EQ(shownText(english, positionLoopOverChoices()[1].text), "CURRENT LOOP");
    // The choice list is fetched without a language and yields both texts, so the translation
    // happens when the text is shown.
    EXPECT_EQ(shownText(CBLocalizations(true), positionLoopOverChoices()[1].text), "电流环");
}

TEST(ParasRows, ReadOnlyRowsShowEncoderStatesAndTheZeroInRadians) {
    // The two encoders mark calibration differently: 0 means not calibrated for the first but
    // calibrated for the second, where 2147483647, the largest signed 32-bit integer, means not
    // calibrated.
    EXPECT_FALSE(firstEncoderCalibrated(0));
    EXPECT_TRUE(firstEncoderCalibrated(1));
    EXPECT_FALSE(secondEncoderCalibrated(2147483647));
    EXPECT_TRUE(secondEncoderCalibrated(0));
    EXPECT_TRUE(secondEncoderCalibrated(-1));
    // A full turn is 65536 counts: 16384 / 65536 * 2 pi = 1.5708, shown with two decimals.
    // Negative counts keep their sign instead of wrapping round.
    EXPECT_EQ(zeroPositionText(16384), "1.57");
    EXPECT_EQ(zeroPositionText(0), "0.00");
    EXPECT_EQ(zeroPositionText(-32768), "-3.14");
}

TEST(ParasRows, SerialPortDropdownShowsTheStoredPortOnlyWhenItIsThere) {
    struct Case {
        std::vector<std::string> listed;
        std::optional<std::string> stored;
        std::vector<std::string> names;
        int current;
    };
    // A stored port that is not listed, or none stored, falls back to position 0; an empty list
    // gives -1, as there is nothing to select. Repeated names are dropped after their first
    // appearance without sorting, and the position counts in the shortened list, so ttyUSB0 is at
    // 1.
    const Case cases[] = {
        {{"COM3", "COM4"}, "COM7", {"COM3", "COM4"}, 0},
        {{"COM3", "COM4"}, "COM4", {"COM3", "COM4"}, 1},
        {{"COM3", "COM4"}, "unknown", {"COM3", "COM4"}, 0},
        {{"COM3", "COM4"}, std::nullopt, {"COM3", "COM4"}, 0},
        {{"/dev/ttyUSB1", "/dev/ttyUSB0", "/dev/ttyUSB1"},
         "/dev/ttyUSB0",
         {"/dev/ttyUSB1", "/dev/ttyUSB0"},
         1},
        {{}, "COM7", {}, -1},
    };
    for (const Case& c : cases) {
        const SerialPortChoices choices = serialPortChoices(c.listed, c.stored);
        EXPECT_EQ(choices.names, c.names);
        EXPECT_EQ(choices.current, c.current);
    }
}

}  // namespace
}  // namespace rovanta
