/*
 * Checks how the drive's address and the two ports are settled from command line options, stored
 * preferences and built-in defaults. Each row fills a new in-memory store, runs parseLinkSettings
 * over its arguments, and compares either the settings and the arguments left for others, or the
 * exact text of the refusal. The local port takes the drive port's value unless it is given
 * itself. The strict address format has a table of its own.
 */
#include "link/link_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/preferences_store.h"

using namespace rovanta;

namespace {

using Args = std::vector<std::string>;

TEST(LinkSettings, OptionsOverridePreferencesWhichOverrideTheDefaults) {
    // The expected settings read address, drive port, local port. The rest holds the arguments
    // that were not consumed, in their order.
    struct Case {
        const char* what;
        Args args;
        std::vector<std::pair<std::string, std::string>> textPrefs;
        std::vector<std::pair<std::string, long long>> intPrefs;
        LinkSettings expected;
        Args rest;
    };
    // A local port given nowhere follows the drive port wherever that came from: 65535 as an
    // option and 4100 out of the store both come out twice. A port may be stored as a number or as
    // text. Option names must match whole, so --drive-portx=1 is passed on, and "--" ends the
    // reading but stays in the rest itself.
    const Case cases[] = {
        {"defaults", {}, {}, {}, {"192.168.4.1", 4001, 4001}, {}},
        {"separate values",
         {"--drive-address", "127.0.0.1", "--drive-port", "5001", "--local-port", "5002"},
         {},
         {},
         {"127.0.0.1", 5001, 5002},
         {}},
        {"option=value form",
         {"--drive-port=6000", "--local-port=1"},
         {},
         {},
         {"192.168.4.1", 6000, 1},
         {}},
        {"local port follows the drive port",
         {"--drive-port", "65535"},
         {},
         {},
         {"192.168.4.1", 65535, 65535},
         {}},
        {"preferences",
         {},
         {{"driveAddress", "10.1.2.3"}},
         {{"drivePort", 4100}, {"localPort", 4200}},
         {"10.1.2.3", 4100, 4200},
         {}},
        {"port preference stored as text",
         {},
         {{"drivePort", "4300"}},
         {},
         {"192.168.4.1", 4300, 4300},
         {}},
        {"option beats preference",
         {"--drive-address=127.0.0.1"},
         {{"driveAddress", "10.1.2.3"}},
         {{"localPort", 4200}},
         {"127.0.0.1", 4001, 4200},
         {}},
        {"local port follows a stored drive port",
         {},
         {},
         {{"drivePort", 4100}},
         {"192.168.4.1", 4100, 4100},
         {}},
        {"others pass through in order",
         {"rovanta-cli", "--serial", "/dev/ttyUSB0", "--drive-port", "5001", "status"},
         {},
         {},
         {"192.168.4.1", 5001, 5001},
         {"rovanta-cli", "--serial", "/dev/ttyUSB0", "status"}},
        {"last of repeated options",
         {"--drive-port", "5001", "--drive-port=5002"},
         {},
         {},
         {"192.168.4.1", 5002, 5002},
         {}},
        {"nothing read after --",
         {"--", "--drive-port", "x"},
         {},
         {},
         {"192.168.4.1", 4001, 4001},
         {"--", "--drive-port", "x"}},
        {"similar names are not ours",
         {"--drive-portx=1", "--drive"},
         {},
         {},
         {"192.168.4.1", 4001, 4001},
         {"--drive-portx=1", "--drive"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new store for each row, so no preference of an earlier row can stand in for a default.
        InMemoryPreferencesStore prefs;
        for (const auto& [key, value] : c.textPrefs) prefs.setString(key, value);
        for (const auto& [key, value] : c.intPrefs) prefs.setInt(key, value);
        auto parse = parseLinkSettings(c.args, &prefs);
        // ASSERT ends the test here, since a refused parse has no settings worth comparing. The
        // error is dereferenced for the message alone, and so just when there is one.
        ASSERT_TRUE(parse.ok()) << *parse.error;
        EXPECT_EQ(parse.settings, c.expected);
        EXPECT_EQ(parse.rest, c.rest);
    }
    // A null store is allowed and leaves the defaults in force.
    EXPECT_EQ(parseLinkSettings({}, nullptr).settings, LinkSettings{});
}

TEST(LinkSettings, BadValuesAreRefusedNamingTheOptionOrPreference) {
    struct Case {
        Args args;
        std::vector<std::pair<std::string, std::string>> textPrefs;
        std::vector<std::pair<std::string, long long>> intPrefs;
        std::string error;
    };
    // The argument after an option is its value whatever it looks like, so -5 is refused as a port
    // and not taken for another option. An empty value after "=" counts as missing. A stored
    // number is quoted like a text, which gives 70000 the same message as a bad option. For the
    // address a stored number is refused because of its kind.
    const Case cases[] = {
        {{"--drive-address", "192.168.4"},
         {},
         {},
         "option --drive-address: \"192.168.4\" is not a dotted IPv4 address (such as "
         "192.168.4.1)"},
        {{"--drive-address=drive.local"},
         {},
         {},
         "option --drive-address: \"drive.local\" is not a dotted IPv4 address (such as "
         "192.168.4.1)"},
        {{"--drive-port", "0"},
         {},
         {},
         "option --drive-port: \"0\" is not a port number (1-65535)"},
        {{"--local-port", "65536"},
         {},
         {},
         "option --local-port: \"65536\" is not a port number (1-65535)"},
        {{"--local-port", "-5"},
         {},
         {},
         "option --local-port: \"-5\" is not a port number (1-65535)"},
        {{"--drive-port"}, {}, {}, "option --drive-port needs a value"},
        {{"--local-port="}, {}, {}, "option --local-port needs a value"},
        {{},
         {{"driveAddress", "192.168.4.256"}},
         {},
         "preference driveAddress: \"192.168.4.256\" is not a dotted IPv4 address (such as "
         "192.168.4.1)"},
        {{},
         {},
         {{"drivePort", 70000}},
         "preference drivePort: \"70000\" is not a port number (1-65535)"},
        {{},
         {{"localPort", "4001x"}},
         {},
         "preference localPort: \"4001x\" is not a port number (1-65535)"},
        {{}, {}, {{"driveAddress", 3}}, "preference driveAddress: the stored value is not a text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        InMemoryPreferencesStore prefs;
        for (const auto& [key, value] : c.textPrefs) prefs.setString(key, value);
        for (const auto& [key, value] : c.intPrefs) prefs.setInt(key, value);
        auto parse = parseLinkSettings(c.args, &prefs);
        // The optional is compared as a whole, so a parse that succeeds and carries no error fails
        // the row too.
        EXPECT_EQ(parse.error, c.error);
    }
    // A bad option is refused even when the preference would have been fine, and vice versa the
    // option saves a run from a bad stored value.
    InMemoryPreferencesStore prefs;
    // 99999 is above 65535 and would be refused if it were read, so the parse below passes just
    // because the option comes first.
    prefs.setInt("drivePort", 99999);
    EXPECT_TRUE(parseLinkSettings({"--drive-port", "4001"}, &prefs).ok());
}

TEST(LinkSettings, Ipv4AddressesAreStrictDottedDecimal) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> value;
    };
    // The first number lands in the top byte: 192, 168, 4 and 1 are C0, A8, 04 and 01, together
    // 0xC0A80401. A leading zero as in 01 is refused, which leaves no room for reading it as
    // octal. Signs, blanks, and missing or extra parts are refused as well.
    const Case cases[] = {
        {"192.168.4.1", 0xC0A80401u},
        {"0.0.0.0", 0u},
        {"255.255.255.255", 0xFFFFFFFFu},
        {"127.0.0.2", 0x7F000002u},
        {"1.2.3", {}},
        {"1.2.3.4.5", {}},
        {"1.2.3.4.", {}},
        {".1.2.3", {}},
        {"1..2.3", {}},
        {"256.1.1.1", {}},
        {"01.2.3.4", {}},
        {"1.2.3.4 ", {}},
        {"+1.2.3.4", {}},
        {"", {}},
        {"1.2.3.1000", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseIpv4Address(c.text), c.value);
    }
}

}  // namespace
