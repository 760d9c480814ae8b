/*
 * Settles the drive address and the two ports from command-line options, stored preferences and
 * defaults, and saves and restores the chosen serial device. parseLinkSettings scans the
 * arguments, then goes through kOptions: a command-line value wins over a preference, which is
 * then not even read. Values from both sources pass through refusal, which uses the same parsers
 * as the final conversion. readSerialChoice and storeSerialChoice share a five-entry list whose
 * order must stay the same in both.
 */
#include "link/link_settings.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <optional>

#include "base/preferences_store.h"

namespace rovanta {

namespace {

enum class Kind { address, port };

struct Option {
    const char* flag;        // "--drive-address"
    const char* preference;  // "driveAddress"
    Kind kind;
};

// parseLinkSettings picks the results by index 0, 1 and 2, so a reordering here must be matched
// there.
constexpr std::array<Option, 3> kOptions{{
    {"--drive-address", "driveAddress", Kind::address},
    {"--drive-port", "drivePort", Kind::port},
    {"--local-port", "localPort", Kind::port},
}};

std::optional<long long> parseDecimal(std::string_view text, std::size_t maxDigits) {
    // The digit limit also rules out overflow: with the limits of 3 and 5 that the callers pass,
    // value stays at or below 99999. Signs and spaces are refused, leading zeros are not.
    if (text.empty() || text.size() > maxDigits)
        return std::nullopt;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string quoted(std::string_view value) {
    return "\"" + std::string(value) + "\"";
}

// Why a value does not fit its option, or nothing when it does.
std::optional<std::string> refusal(Kind kind, std::string_view value) {
    if (kind == Kind::address) {
        if (parseIpv4Address(value))
            return std::nullopt;
        return quoted(value) + " is not a dotted IPv4 address (such as 192.168.4.1)";
    }
    if (parsePortNumber(value))
        return std::nullopt;
    return quoted(value) + " is not a port number (1-65535)";
}

}  // namespace

std::optional<SerialChoice> readSerialChoice(const PreferencesStore& prefs) {
    std::optional<std::string> name = prefs.getString(kSelectedSerialDevice);
    if (!name)
        return std::nullopt;
    SerialChoice choice;
    choice.name = *name;
    auto adapter = prefs.getStringList(kSelectedSerialAdapter);
    // The list counts only if its first entry repeats the stored name; otherwise it belongs to a
    // different device and just the name is returned.
    if (!adapter || adapter->size() != 5 || (*adapter)[0] != *name)
        return choice;
    auto hex = [](const std::string& text) -> std::optional<int> {
        int value = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
        // from_chars stops at the first character that is not a hex digit and accepts a minus
        // sign, hence the tests for full consumption and for a negative value. "00ff" gives 255,
        // "00fg" gives nothing.
        if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0 ||
            value > 0xFFFF)
            return std::nullopt;
        return value;
    };
    auto vendor = hex((*adapter)[1]);
    auto product = hex((*adapter)[2]);
    if (!vendor || !product)
        return choice;
    choice.usb = SerialUsbIdentity{*vendor, *product, (*adapter)[3]};
    choice.description = (*adapter)[4];
    return choice;
}

void storeSerialChoice(PreferencesStore& prefs, const SerialPortInfo& port) {
    prefs.setString(kSelectedSerialDevice, port.name);
    if (!port.usb) {
        // A list left from an earlier USB device would no longer belong to the name stored above.
        prefs.remove(kSelectedSerialAdapter);
        return;
    }
    auto hex = [](int value) {
        char text[8];
        // Four digits that readSerialChoice parses back: 255 is stored as "00ff".
        std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(value & 0xFFFF));
        return std::string(text);
    };
    prefs.setStringList(kSelectedSerialAdapter,
                        {port.name, hex(port.usb->vendorId), hex(port.usb->productId),
                         port.usb->serialNumber, port.description});
}

std::optional<std::uint32_t> parseIpv4Address(std::string_view text) {
    std::uint32_t address = 0;
    int parts = 0;
    while (true) {
        std::size_t dot = text.find('.');
        std::string_view part = text.substr(0, dot);
        auto value = parseDecimal(part, 3);
        // "010" would read as octal in other tools: refuse it rather than guess.
        if (!value || *value > 255 || (part.size() > 1 && part[0] == '0'))
            return std::nullopt;
        // Earlier parts move up one byte, so the parts 1, 2, 3 and 4 give 0x01020304.
        address = (address << 8) | static_cast<std::uint32_t>(*value);
        // A fifth part has already shifted the first one out of the 32 bits, so the text is
        // refused here.
        if (++parts > 4)
            return std::nullopt;
        if (dot == std::string_view::npos)
            break;
        // After a trailing dot the remaining text is empty, and the next round refuses it as a
        // part without digits.
        text.remove_prefix(dot + 1);
    }
    if (parts != 4)
        return std::nullopt;
    return address;
}

std::optional<int> parsePortNumber(std::string_view text) {
    auto value = parseDecimal(text, 5);
    if (!value || *value < 1 || *value > 65535)
        return std::nullopt;
    return static_cast<int>(*value);
}

LinkSettingsParse parseLinkSettings(const std::vector<std::string>& args,
                                    const PreferencesStore* prefs) {
    LinkSettingsParse parse;
    std::array<std::optional<std::string>, kOptions.size()> given;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The separator and everything after it go to rest untouched, even arguments that look
        // like link options.
        if (arg == "--") {
            parse.rest.insert(parse.rest.end(), args.begin() + static_cast<long>(i), args.end());
            break;
        }
        bool matched = false;
        for (std::size_t o = 0; o < kOptions.size() && !matched; ++o) {
            std::string_view flag = kOptions[o].flag;
            if (arg == flag) {
                matched = true;
                if (i + 1 >= args.size()) {
                    parse.error = "option " + std::string(flag) + " needs a value";
                    return parse;
                }
                // Takes the next argument whatever it looks like and skips it in the scan. A
                // repeated option overwrites the earlier value, which is then never validated.
                given[o] = args[++i];
            } else if (arg.size() > flag.size() && arg.compare(0, flag.size(), flag) == 0 &&
                       arg[flag.size()] == '=') {
                // The test for '=' keeps a longer flag such as --drive-portable from matching
                // --drive-port; it goes to rest instead.
                matched = true;
                given[o] = arg.substr(flag.size() + 1);
                if (given[o]->empty()) {
                    parse.error = "option " + std::string(flag) + " needs a value";
                    return parse;
                }
            }
        }
        if (!matched)
            parse.rest.push_back(arg);
    }

    std::array<std::optional<std::string>, kOptions.size()> chosen;
    for (std::size_t o = 0; o < kOptions.size(); ++o) {
        const Option& option = kOptions[o];
        if (given[o]) {
            if (auto why = refusal(option.kind, *given[o])) {
                parse.error = "option " + std::string(option.flag) + ": " + *why;
                return parse;
            }
            chosen[o] = given[o];
            continue;
        }
        if (!prefs || !prefs->contains(option.preference))
            continue;
        std::optional<std::string> stored = prefs->getString(option.preference);
        // A port may also be stored as a number. Turned into text it meets the same range check,
        // so 70000 is refused.
        if (!stored && option.kind == Kind::port) {
            if (auto number = prefs->getInt(option.preference))
                stored = std::to_string(*number);
        }
        if (!stored) {
            parse.error = "preference " + std::string(option.preference) +
                          ": the stored value is not " +
                          (option.kind == Kind::address ? "a text" : "a number");
            return parse;
        }
        if (auto why = refusal(option.kind, *stored)) {
            parse.error = "preference " + std::string(option.preference) + ": " + *why;
            return parse;
        }
        chosen[o] = stored;
    }

    if (chosen[0])
        parse.settings.driveAddress = *chosen[0];
    if (chosen[1])
        parse.settings.drivePort = *parsePortNumber(*chosen[1]);
    // Needs drivePort settled first: with only --drive-port 5000 given and no local port stored,
    // both ports become 5000.
    parse.settings.localPort = chosen[2] ? *parsePortNumber(*chosen[2]) : parse.settings.drivePort;
    return parse;
}

}  // namespace rovanta
