/*
 * Checks how a remembered serial adapter is found again among the ports present, how a port is
 * labelled, and how the choice is kept in the preferences. A choice holds a port name and, for a
 * USB adapter, its identity. pickSerialPort holds both against the present ports and returns a
 * verdict, the port to use if there is one, and the ports that explain the verdict. In the
 * preferences the name and the adapter are separate entries, which count together only while they
 * belong to the same name.
 */
#include "link/serial_port_choice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/preferences_store.h"
#include "link/link_settings.h"

using namespace rovanta;

namespace {

using Kind = SerialPortPick::Kind;

constexpr const char* kUsb0 = "/dev/ttyUSB0";
constexpr const char* kUsb1 = "/dev/ttyUSB1";
constexpr const char* kUsb2 = "/dev/ttyUSB2";

// Adapters as libserialport lists them on Linux. Two CP2102 differ only in their serial numbers;
// CH340 adapters have none, so two of them cannot be told apart.
SerialPortInfo cp2102(const std::string& name, const std::string& serial) {
    return {name, "CP2102 USB to UART Bridge Controller",
            SerialUsbIdentity{0x10c4, 0xea60, serial}};
}
// The serial number is fixed, as the cases need this adapter only as one of another kind.
SerialPortInfo ft232(const std::string& name) {
    return {name, "FT232R USB UART", SerialUsbIdentity{0x0403, 0x6001, "A50285BI"}};
}
SerialPortInfo ch340(const std::string& name) {
    return {name, "USB Serial", SerialUsbIdentity{0x1a86, 0x7523, ""}};
}
SerialPortInfo builtIn(const std::string& name) {
    // Drops the five characters of "/dev/", so "/dev/ttyS0" is described as "ttyS0". The name must
    // have at least five characters, or substr throws.
    return {name, name.substr(5), std::nullopt};
}
SerialChoice chosen(const SerialPortInfo& port) {
    // The field order differs from SerialPortInfo: here the identity comes before the description.
    return {port.name, port.usb, port.description};
}

TEST(PickSerialPort, FollowsTheChosenAdapterAndNeverTakesAnotherForOneWithASerialNumber) {
    struct Case {
        const char* what;
        std::optional<SerialChoice> choice;
        std::vector<SerialPortInfo> present;
        Kind kind;
        std::optional<std::string> port;
        std::vector<std::string> found;
    };
    // Both choices were made at ttyUSB0. They differ in that one adapter can be recognised by its
    // serial number and the other only by its kind.
    const SerialChoice cp0001 = chosen(cp2102(kUsb0, "0001"));
    const SerialChoice ch = chosen(ch340(kUsb0));
    // With a serial number, only that very adapter will do: ttyUSB0 holding serial 0002 gives
    // nameTaken and no port. Without one, the kind has to decide: the same kind under the name is
    // accepted, a single one elsewhere counts as moved, and two elsewhere are ambiguous, so
    // neither is picked. If its kind is nowhere, the port under the old name is still offered, but
    // marked otherAdapter so that the caller can tell the difference.
    const Case cases[] = {
        {"same name holds the chosen adapter",
         cp0001,
         {cp2102(kUsb0, "0001"), ft232(kUsb1)},
         Kind::sameName,
         kUsb0,
         {}},
        {"chosen by name alone: the name decides",
         SerialChoice{kUsb0, std::nullopt, ""},
         {ft232(kUsb0)},
         Kind::sameName,
         kUsb0,
         {}},
        {"name absent, the same adapter under another name",
         cp0001,
         {builtIn("/dev/ttyS0"), cp2102(kUsb1, "0001")},
         Kind::moved,
         kUsb1,
         {kUsb1}},
        {"name taken by an adapter of the same kind with another serial number",
         cp0001,
         {cp2102(kUsb0, "0002")},
         Kind::nameTaken,
         std::nullopt,
         {kUsb0}},
        {"name taken, the chosen adapter elsewhere",
         cp0001,
         {ft232(kUsb0), cp2102(kUsb1, "0001")},
         Kind::moved,
         kUsb1,
         {kUsb1}},
        {"name taken by a port without a USB identity",
         cp0001,
         {builtIn(kUsb0)},
         Kind::nameTaken,
         std::nullopt,
         {kUsb0}},
        {"neither name nor adapter present",
         cp0001,
         {builtIn("/dev/ttyS0"), cp2102(kUsb2, "0002")},
         Kind::absent,
         std::nullopt,
         {}},
        {"without serial: the same kind under the name",
         ch,
         {ch340(kUsb0), ch340(kUsb1)},
         Kind::sameName,
         kUsb0,
         {}},
        {"without serial: name absent, one of its kind elsewhere",
         ch,
         {ft232(kUsb2), ch340(kUsb1)},
         Kind::moved,
         kUsb1,
         {kUsb1}},
        {"without serial: name absent, two of its kind",
         ch,
         {ch340(kUsb1), ch340(kUsb2)},
         Kind::ambiguous,
         std::nullopt,
         {kUsb1, kUsb2}},
        {"without serial: another kind under the name, its own kind nowhere",
         ch,
         {ft232(kUsb0)},
         Kind::otherAdapter,
         kUsb0,
         {kUsb0}},
        {"without serial: another kind under the name, its own kind elsewhere",
         ch,
         {ft232(kUsb0), ch340(kUsb1)},
         Kind::moved,
         kUsb1,
         {kUsb1}},
        {"nothing chosen", std::nullopt, {ch340(kUsb0)}, Kind::none, std::nullopt, {}},
        {"\"unknown\" chosen",
         SerialChoice{"unknown", std::nullopt, ""},
         {ch340(kUsb0)},
         Kind::absent,
         std::nullopt,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SerialPortPick pick = pickSerialPort(c.choice, c.present);
        EXPECT_EQ(pick.kind, c.kind);
        EXPECT_EQ(pick.port, c.port);
        // Filled when the verdict needs explaining: the new place, the port that took the name, or
        // all the candidates. It stays empty for sameName, none and absent, even when an adapter
        // of the same model with another serial number is present.
        EXPECT_EQ(serialPortNames(pick.found), c.found);
    }
}

TEST(SerialPortLabel, ShowsTheShortNameTheDescriptionAndTheSerialNumber) {
    struct Case {
        SerialPortInfo port;
        const char* label;
    };
    // The "/dev/" prefix goes, while a name such as COM3 stays whole. The dash appears only with a
    // description that adds something to the short name, and the brackets only with a serial
    // number.
    const Case cases[] = {
        {{kUsb0, "CP2102 USB to UART", SerialUsbIdentity{0x10c4, 0xea60, "0001"}},
         "ttyUSB0 \u2014 CP2102 USB to UART (0001)"},
        // A built-in port's description is its own name.
        {builtIn("/dev/ttyS0"), "ttyS0"},
        {ch340("COM3"), "COM3 \u2014 USB Serial"},
        {{"/dev/ttyACM0", "", SerialUsbIdentity{0x0483, 0x374b, "066DFF535155"}},
         "ttyACM0 (066DFF535155)"},
        {{"/dev/ttyUSB3", "", std::nullopt}, "ttyUSB3"},
    };
    for (const auto& c : cases) EXPECT_EQ(serialPortLabel(c.port), c.label) << c.port.name;
}

TEST(SerialChoicePreferences, KeepTheAdapterWithItsNameAndIgnoreItOnceTheNameIsWrittenAlone) {
    InMemoryPreferencesStore prefs;
    // An empty store means that nothing was chosen, which differs from a choice by name alone.
    EXPECT_EQ(readSerialChoice(prefs), std::nullopt);

    storeSerialChoice(prefs, cp2102(kUsb0, "0001"));
    EXPECT_EQ(readSerialChoice(prefs), chosen(cp2102(kUsb0, "0001")));
    // The name also stands as plain text under its own key, so it can be read without the adapter
    // entry.
    EXPECT_EQ(prefs.getString("selectedSerialDevice"), kUsb0);

    // A port that is no USB adapter leaves no adapter behind.
    storeSerialChoice(prefs, builtIn("/dev/ttyS0"));
    EXPECT_EQ(readSerialChoice(prefs), (SerialChoice{"/dev/ttyS0", std::nullopt, ""}));
    // The entry of the CP2102 stored before must be removed, not just left unused.
    EXPECT_FALSE(prefs.contains("selectedSerialAdapter"));

    // A name written without its adapter (by an older version) must not be paired with the
    // adapter of the name before it; so must a list that does not read back.
    storeSerialChoice(prefs, cp2102(kUsb0, "0001"));
    // Changes the name only; the adapter entry still belongs to ttyUSB0, and that mismatch is what
    // makes it invalid.
    prefs.setString("selectedSerialDevice", kUsb1);
    EXPECT_EQ(readSerialChoice(prefs), (SerialChoice{kUsb1, std::nullopt, ""}));
    // The list now carries the current name, so the mismatch above no longer rules it out. It
    // fails because "xyz" is not a hexadecimal id, and the choice falls back to the name.
    prefs.setStringList("selectedSerialAdapter", {kUsb1, "10c4", "xyz", "0001", "CP2102"});
    EXPECT_EQ(readSerialChoice(prefs), (SerialChoice{kUsb1, std::nullopt, ""}));
}

}  // namespace
