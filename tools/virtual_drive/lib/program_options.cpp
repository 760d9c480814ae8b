/*
 * Turns command-line words into the settings of the simulated drive and holds the help text that
 * describes them. The arguments are read once from left to right, without the program name in
 * front, and each value is checked before it is stored. The first bad argument ends the parse: its
 * message goes into the result's error, next to whatever options were stored before it. The small
 * number parsers accept a text only as a whole, and a missing value mostly takes the same error
 * path as a malformed one. A single-valued option given twice keeps the later value, while faults
 * add up.
 */
#include "virtual_drive/lib/program_options.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

#include "link/protocol_vocabulary.h"

namespace rovanta::vdrive {

namespace {

// Accepts the text only if from_chars uses all of it, so "12ms", an empty text, a leading space or
// a leading plus sign give nothing. A number too large for T fails too, and so does a minus sign
// for an unsigned T. The result doesn't depend on the locale.
template <typename T>
std::optional<T> parseNumber(std::string_view text) {
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<double> parseReal(std::string_view text) {
    auto v = parseNumber<double>(text);
    // from_chars also reads "inf" and "nan". A NaN would slip through range checks of the form v <
    // low || v > high, as both comparisons are false for it.
    if (!v || !std::isfinite(*v))
        return std::nullopt;
    return v;
}

std::optional<Micros> parseSeconds(std::string_view text) {
    auto v = parseReal(text);
    // The upper bound keeps the product at 1e15 microseconds or less, well within what llround can
    // return.
    if (!v || *v < 0 || *v > 1e9)
        return std::nullopt;
    // Rounded to the nearest microsecond: 2.5 becomes 2500000, and 0.0000004 becomes 0.
    return static_cast<Micros>(std::llround(*v * 1e6));
}

// "HZ,DAMPING,DEAD_MS" of a loop of the plant.
std::optional<LoopResponse> parseLoop(std::string_view text) {
    const auto first = text.find(',');
    const auto second = first == std::string_view::npos ? first : text.find(',', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    // For "20,0.6,2" the commas are at 2 and 6, so the parts are "20", "0.6" and "2". A further
    // comma ends up in the last part, which then fails to parse as a number.
    auto hz = parseReal(text.substr(0, first));
    auto damping = parseReal(text.substr(first + 1, second - first - 1));
    auto ms = parseReal(text.substr(second + 1));
    if (!hz || !damping || !ms || *hz < 0.1 || *hz > 1000 || *damping < 0.05 || *damping > 10 ||
        *ms < 0 || *ms > 1000) {
        return std::nullopt;
    }
    // The dead time is given in milliseconds and kept in seconds: 2 becomes 0.002.
    return LoopResponse{*hz, *damping, *ms / 1000.0};
}

}  // namespace

// The ranges and defaults in this text are plain words, not taken from the checks in
// parseProgramOptions or from the option structures, so a change there has to be repeated here.
// Inside the raw string, a closing parenthesis directly followed by a double quote would end the
// text.
std::string programHelp() {
    return R"(Usage: rovanta-virtual-drive [options]

A simulated servo drive for the Rovanta workbench. It listens for the host's datagrams and
answers at the address and port the host last sent from: the ASPEP handshake, the motor
control commands, the data-log stream and the firmware bootloader, over a motor model.

Link:
  --listen ADDR:PORT      address and UDP port to listen on (default 127.0.0.1:14001)
  --peer ADDR             only accept datagrams from this address (default: any sender)

Drive:
  --seed N                seed of every random choice, for runs that repeat exactly (default 1)
  --record-rate N         data-log records per second, 1 to 16000; a packet carries 16
                          records (default 2000)
  --supply-volts V        supply voltage before sag and noise (default 24)
  --version-text TEXT     firmware version text the drive reports (default "1.0")
  --name TEXT             drive name the drive reports (default "Velmora")
  --flash-image PATH      write the simulated 256 KiB flash to PATH after each firmware
                          update (restart from the bootloader) and at exit

Loops (a step of speed, torque or position shows rise, overshoot and settling):
  --plant                 answer as second-order loops with dead times (the defaults below)
  --speed-loop HZ,D,MS    the speed loop's natural frequency, damping and dead time in ms
                          (default 20,0.6,2); implies --plant
  --current-loop HZ,D,MS  the current loop's, for torque steps (default 50,0.7,1)
  --position-loop HZ,D,MS the position loop's (default 3,0.7,2)

Faults (fractions 0 to 1 apply to every packet the drive sends):
  --drop F                drop this fraction of packets
  --corrupt F             flip one bit in this fraction of packets
  --split F               send this fraction of packets as two datagrams
  --nack F                answer this fraction of commands with a NACK instead of running them
  --nack-code N           error code of those NACKs, 0 to 255 (default 5)
  --delay MS              send every answer this many milliseconds late
  --silent-after S        stop reading and answering S seconds after start
  --silent-for S          ... and answer again after S seconds of silence (default: never)
  --silent-every S        with both of the above: go silent again every S seconds, counted
                          from the first silence's start
  --status CODE:STATUS    answer commands of this code (8 set, 16 get, 24 start, 32 stop,
                          56 fault acknowledge, 256 user commands) with STATUS, without
                          running them; may be repeated
  --fault BITS@S[+D]      raise motor fault bits (1 FOC rate, 2 over voltage, 4 under voltage,
                          8 over temperature, 16 start-up, 32 speed feedback, 64 over current,
                          128 software) S seconds after start, present for D seconds
                          (default 0: one event, then waiting for the acknowledgement);
                          may be repeated
  --start-fault BITS      answer every start as accepted, then leave the motor idle with
                          these fault bits recorded as occurred (a start-up check that fails)
  --bootloader-refuse-read
                          refuse the bootloader's read memory command, as under read-out
                          protection
  --flash-corrupt ADDR    the flash byte at ADDR (0x08000000 to 0x0803FFFF, hexadecimal with
                          0x or decimal) keeps what is written with its lowest bit flipped

Configuration:
  --defaults-after-flash  new firmware starts from the default configuration: a restart after
                          the bootloader erased flash resets every parameter
  --param KEY=VALUE       start with parameter KEY (its id, 0 to 133) at VALUE instead of its
                          default (which a reset still restores); may be repeated
  --clamp KEY:LOW:HIGH    keep parameter KEY (its id, 0 to 133) within LOW to HIGH: a value
                          written outside is stored as the nearer bound, and the write is
                          answered as taken; may be repeated
  --read-after-write HOW  once the running firmware took a configuration write, answer reads
                          of the configuration with a refusal (refuse) or not at all (ignore)

Output:
  --stats PATH            write what the drive sent (packets, data-log records, injected
                          losses, silences) to PATH as JSON at exit and on SIGUSR1
  --log-level LEVEL       error, warning, info or debug (default warning: what the drive
                          refused); logged to standard error
  -q, --quiet             same as --log-level error
  -v, --verbose           same as --log-level info; twice (-vv) for debug
  -h, --help              show this help and exit
  --version               show the version and exit

The drive exits cleanly on SIGINT and SIGTERM.
)";
}

ParsedOptions parseProgramOptions(const std::vector<std::string>& args) {
    ParsedOptions result;
    ProgramOptions& o = result.options;
    // Returns a copy of the result as filled so far, so after an error the options may be half set
    // and the caller should look at error first.
    auto fail = [&](const std::string& message) {
        result.error = message;
        return result;
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        if (name.rfind("--", 0) == 0) {
            // Splits at the first equals sign only, so "--param=0=14" becomes the name "--param"
            // with the value "0=14". Short options are not split.
            if (auto eq = name.find('='); eq != std::string::npos) {
                inlineValue = name.substr(eq + 1);
                name = name.substr(0, eq);
            }
        }
        // Fetches the option's value: the part after the equals sign if there is one, otherwise
        // the next argument, which is thereby used up. Call it at most once per option, since a
        // second call would swallow another argument. The next argument is taken even if it starts
        // with a dash, so "--name --quiet" names the drive "--quiet".
        auto value = [&]() -> std::optional<std::string> {
            if (inlineValue)
                return inlineValue;
            if (i + 1 < args.size())
                return args[++i];
            return std::nullopt;
        };
        // Writes the field only after the check, so a refused value leaves the earlier one in
        // place.
        auto fraction = [&](double& field) -> bool {
            auto v = value();
            auto f = v ? parseReal(*v) : std::nullopt;
            if (!f || *f < 0 || *f > 1)
                return false;
            field = *f;
            return true;
        };

        if (name == "-h" || name == "--help") {
            // Only sets a flag; the arguments after it are still parsed and can still fail.
            o.help = true;
        } else if (name == "--version") {
            o.version = true;
        } else if (name == "-q" || name == "--quiet") {
            o.logLevel = VirtualDrive::LogLevel::error;
        } else if (name == "-v" || name == "--verbose") {
            // The level itself remembers the repeat: from the default, the first -v sets info, and
            // the second finds info and sets debug. "--log-level info -v" therefore gives debug as
            // well.
            o.logLevel = o.logLevel == VirtualDrive::LogLevel::info ? VirtualDrive::LogLevel::debug
                                                                    : VirtualDrive::LogLevel::info;
        } else if (name == "-vv") {
            o.logLevel = VirtualDrive::LogLevel::debug;
        } else if (name == "--log-level") {
            // A missing value becomes an empty text, which matches none of the names and gets the
            // same message.
            auto v = value().value_or("");
            if (v == "error")
                o.logLevel = VirtualDrive::LogLevel::error;
            else if (v == "warning")
                o.logLevel = VirtualDrive::LogLevel::warning;
            else if (v == "info")
                o.logLevel = VirtualDrive::LogLevel::info;
            else if (v == "debug")
                o.logLevel = VirtualDrive::LogLevel::debug;
            else
                return fail("--log-level takes error, warning, info or debug");
        } else if (name == "--listen") {
            auto v = value().value_or("");
            // The last colon separates the port, so an address that contains colons itself stays
            // in one piece.
            auto colon = v.rfind(':');
            auto port = colon == std::string::npos
                            ? std::nullopt
                            : parseNumber<unsigned>(std::string_view(v).substr(colon + 1));
            // Without a colon the port is empty, so the substr below never sees npos. A colon at
            // position 0 means that the address is missing. The upper bound is tested before
            // narrowing, as 70000 would otherwise turn into port 4464.
            if (colon == 0 || !port || *port == 0 || *port > 65535) {
                return fail("--listen takes ADDR:PORT, for example 127.0.0.1:14001");
            }
            o.listenHost = v.substr(0, colon);
            o.listenPort = static_cast<std::uint16_t>(*port);
        } else if (name == "--peer") {
            auto v = value();
            // Only an empty text is refused here; whether it is a usable address isn't checked at
            // this point.
            if (!v || v->empty())
                return fail("--peer takes an address");
            o.peerHost = *v;
        } else if (name == "--seed") {
            auto v = value();
            // Takes the full range of 64 unsigned bits; a negative number or a fraction is
            // refused.
            auto n = v ? parseNumber<std::uint64_t>(*v) : std::nullopt;
            if (!n)
                return fail("--seed takes a whole number");
            o.drive.seed = *n;
        } else if (name == "--record-rate") {
            auto v = value();
            auto r = v ? parseReal(*v) : std::nullopt;
            if (!r || *r < 1 || *r > 16000)
                return fail("--record-rate takes a number from 1 to 16000");
            o.drive.recordRate = *r;
        } else if (name == "--supply-volts") {
            auto v = value();
            auto r = v ? parseReal(*v) : std::nullopt;
            if (!r || *r < 0 || *r > 1000)
                return fail("--supply-volts takes a number from 0 to 1000");
            o.drive.supplyVolts = *r;
        } else if (name == "--version-text" || name == "--name") {
            // Only a missing value fails at first: "--name=" is taken as an empty text, whereas
            // the path options refuse one.
            auto v = value();
            if (!v)
                return fail(name + " takes a text");
            // The drive answers texts zero-terminated, one byte per character.
            if (v->find('\0') != std::string::npos || v->size() > 64)
                return fail(name + " takes a text of up to 64 bytes");
            (name == "--name" ? o.drive.driveName : o.drive.versionText) = *v;
        } else if (name == "--flash-image") {
            auto v = value();
            if (!v || v->empty())
                return fail("--flash-image takes a path");
            o.flashImage = *v;
        } else if (name == "--drop") {
            if (!fraction(o.drive.dropFraction))
                return fail("--drop takes a fraction from 0 to 1");
        } else if (name == "--corrupt") {
            if (!fraction(o.drive.corruptFraction))
                return fail("--corrupt takes a fraction from 0 to 1");
        } else if (name == "--split") {
            if (!fraction(o.drive.splitFraction))
                return fail("--split takes a fraction from 0 to 1");
        } else if (name == "--nack") {
            if (!fraction(o.drive.nackFraction))
                return fail("--nack takes a fraction from 0 to 1");
        } else if (name == "--nack-code") {
            auto v = value();
            auto n = v ? parseNumber<unsigned>(*v) : std::nullopt;
            // Checked in the wider type before narrowing to a byte, where 300 would become 44.
            if (!n || *n > 255)
                return fail("--nack-code takes a number from 0 to 255");
            o.drive.nackCode = static_cast<std::uint8_t>(*n);
        } else if (name == "--delay") {
            auto v = value();
            auto ms = v ? parseReal(*v) : std::nullopt;
            if (!ms || *ms < 0 || *ms > 3.6e6)
                return fail("--delay takes milliseconds from 0 to 3600000");
            // Milliseconds to microseconds, so 2.5 becomes 2500. The largest delay, one hour, is
            // 3.6e9 microseconds, more than 32 bits hold.
            o.drive.answerDelay = static_cast<Micros>(std::llround(*ms * 1000));
        } else if (name == "--silent-after" || name == "--silent-for" || name == "--silent-every") {
            auto v = value();
            auto s = v ? parseSeconds(*v) : std::nullopt;
            // Zero is fine for the start and the length of a silence but not for its period. The
            // test runs on the rounded value, so a period of 0.0000004 s is refused too.
            if (!s || (name == "--silent-every" && *s <= 0))
                return fail(name + " takes seconds");
            (name == "--silent-after" ? o.drive.silentAfter
             : name == "--silent-for" ? o.drive.silentFor
                                      : o.drive.silentEvery) = *s;
        } else if (name == "--plant") {
            // Creates the defaults only if no plant exists yet, so a loop given earlier on the
            // command line survives a later --plant.
            if (!o.drive.plant)
                o.drive.plant = PlantOptions{};
        } else if (name == "--speed-loop" || name == "--current-loop" ||
                   name == "--position-loop") {
            auto loop = parseLoop(value().value_or(""));
            if (!loop) {
                return fail(name +
                            " takes HZ,DAMPING,DEAD_MS: a natural frequency from 0.1 to 1000 Hz, a "
                            "damping from 0.05 to 10 and a dead time from 0 to 1000 ms, for "
                            "example 20,0.6,2");
            }
            // The loops not named on the command line keep the defaults of PlantOptions. Several
            // loop options fill the same plant, in whichever order they come.
            if (!o.drive.plant)
                o.drive.plant = PlantOptions{};
            (name == "--speed-loop"     ? o.drive.plant->speed
             : name == "--current-loop" ? o.drive.plant->current
                                        : o.drive.plant->position) = *loop;
        } else if (name == "--stats") {
            auto v = value();
            if (!v || v->empty())
                return fail("--stats takes a path");
            o.statsFile = *v;
        } else if (name == "--bootloader-refuse-read") {
            o.drive.bootloader.refuseRead = true;
        } else if (name == "--flash-corrupt") {
            auto v = value().value_or("");
            const bool hex = v.rfind("0x", 0) == 0 || v.rfind("0X", 0) == 0;
            std::optional<std::uint32_t> address;
            if (hex) {
                std::uint32_t a = 0;
                // from_chars doesn't accept the 0x prefix even in base 16, so reading starts
                // behind it. The prefix test above guarantees these two characters exist.
                // 0x08000010 and 134217744 name the same byte.
                auto [end, ec] = std::from_chars(v.data() + 2, v.data() + v.size(), a, 16);
                if (v.size() > 2 && ec == std::errc() && end == v.data() + v.size())
                    address = a;
            } else {
                address = parseNumber<std::uint32_t>(v);
            }
            // The lower bound is tested first, because the unsigned subtraction after it would
            // wrap for an address below the base. The last address accepted is kBase + kSize - 1.
            if (!address || *address < FlashMemory::kBase ||
                *address - FlashMemory::kBase >= FlashMemory::kSize) {
                return fail("--flash-corrupt takes a flash address from 0x08000000 to 0x0803FFFF");
            }
            o.drive.bootloader.weakCell = *address;
        } else if (name == "--defaults-after-flash") {
            o.drive.config.defaultsAfterFlash = true;
        } else if (name == "--clamp") {
            auto v = value().value_or("");
            const std::string_view sv(v);
            const auto first = sv.find(':');
            const auto second = first == std::string_view::npos ? first : sv.find(':', first + 1);
            // Without a colon this is the whole text. The bounds then stay empty and the check
            // below refuses the option, so no separate test for the colon is needed. For "24:1:10"
            // the colons are at 2 and 4, which gives key 24, low 1 and high 10.
            auto key = parseNumber<unsigned>(sv.substr(0, first));
            std::optional<double> low, high;
            if (second != std::string_view::npos) {
                low = parseReal(sv.substr(first + 1, second - first - 1));
                high = parseReal(sv.substr(second + 1));
            }
            // Integers must stay within 32 signed bits, reals within a float's range.
            const bool real = key && *key >= mcp::kFirstRealConfigKey;
            const double limit = real ? 3.4028234663852886e38 : 2147483647.0;
            // An empty bound counts as outside. The integer range reaches one further down than
            // up, hence the separate lower limit.
            auto within = [&](const std::optional<double>& b) {
                return b && *b <= limit && *b >= (real ? -limit : -2147483648.0);
            };
            // The order of these tests matters. The key must be at most 255 before it is narrowed,
            // or 280 would pass as 24, and low and high may be compared only once both are known
            // to exist.
            if (!key || *key > 255 || !DriveConfig().has(static_cast<std::uint8_t>(*key)) ||
                !within(low) || !within(high) || *low > *high) {
                return fail(
                    "--clamp takes KEY:LOW:HIGH, a parameter id and its range, for example "
                    "24:1:10");
            }
            // Giving the same key again replaces its earlier range.
            o.drive.config.clamps[static_cast<std::uint8_t>(*key)] = {*low, *high};
        } else if (name == "--param") {
            auto v = value().value_or("");
            const std::string_view sv(v);
            const auto eq = sv.find('=');
            // With no equals sign the whole text is tried as the key, and number stays empty,
            // which leads to the error below.
            auto key = parseNumber<unsigned>(sv.substr(0, eq));
            const bool known =
                key && *key <= 255 && DriveConfig().has(static_cast<std::uint8_t>(*key));
            std::optional<double> number;
            if (known && eq != std::string_view::npos) {
                const std::string_view text = sv.substr(eq + 1);
                // The key decides how the value is read. Keys from kFirstRealConfigKey on take a
                // real number within a float's range; the ones below take a 32-bit integer, so
                // "14.5" is refused for them.
                if (*key >= mcp::kFirstRealConfigKey) {
                    number = parseReal(text);
                    if (number && std::fabs(*number) > 3.4028234663852886e38)
                        number.reset();
                } else if (auto n = parseNumber<std::int32_t>(text)) {
                    number = *n;
                }
            }
            // Falls back to 0 when there is no key, and may be cut short when the key is above
            // 255. In both cases number is empty, so the test below ends before k is used.
            const auto k = static_cast<std::uint8_t>(key.value_or(0));
            // The value is judged by a newly built DriveConfig, in which values from earlier
            // --param options have not been entered.
            if (!number || DriveConfig().refusal(k, DriveConfig::wordOf(k, *number))) {
                return fail(
                    "--param takes KEY=VALUE, a parameter id and a value the drive takes for it, "
                    "for example 0=14");
            }
            o.drive.config.initial[k] = *number;
        } else if (name == "--read-after-write") {
            auto v = value().value_or("");
            using ReadAfterWrite = DriveConfigOptions::ReadAfterWrite;
            if (v == "refuse")
                o.drive.config.readAfterWrite = ReadAfterWrite::refuse;
            else if (v == "ignore")
                o.drive.config.readAfterWrite = ReadAfterWrite::ignore;
            else
                return fail("--read-after-write takes refuse or ignore");
        } else if (name == "--status") {
            auto v = value().value_or("");
            auto colon = v.find(':');
            // "24:3" gives code 24 and status 3. Without a colon the whole text is read as the
            // code and the status stays empty, which the check below refuses.
            auto code = parseNumber<unsigned>(std::string_view(v).substr(0, colon));
            auto status = colon == std::string::npos
                              ? std::nullopt
                              : parseNumber<unsigned>(std::string_view(v).substr(colon + 1));
            // A code keeps its place in the command header: a multiple of 8 up to 0xFF8.
            if (!code || !status || *code != static_cast<unsigned>(mcp::commandCode(*code)) ||
                *status > 255) {
                return fail(
                    "--status takes CODE:STATUS, a command code (a multiple of 8) and a status 0 "
                    "to 255");
            }
            // A later status for the same code replaces the earlier one; different codes are kept
            // side by side.
            o.drive.forcedStatus[static_cast<int>(*code)] = static_cast<std::uint8_t>(*status);
        } else if (name == "--start-fault") {
            auto bits = parseNumber<unsigned>(value().value_or(""));
            // Zero is refused, although it means no start fault to the motor model; leaving the
            // option out has that effect.
            if (!bits || *bits == 0 || *bits > 0xFFFF)
                return fail("--start-fault takes fault bits from 1 to 65535, for example 16");
            o.drive.startFault = static_cast<std::uint16_t>(*bits);
        } else if (name == "--fault") {
            auto v = value().value_or("");
            auto at = v.find('@');
            // The plus sign is searched for from the @ onwards. In "64@10+2" they are at 2 and 5,
            // so the bits are "64", the time is the two characters "10" and the duration is "2".
            auto plus = v.find('+', at == std::string::npos ? 0 : at);
            std::string_view sv(v);
            auto bits = parseNumber<unsigned>(sv.substr(0, at));
            auto when = at == std::string::npos
                            ? std::nullopt
                            : parseSeconds(sv.substr(at + 1, plus == std::string::npos
                                                                 ? std::string_view::npos
                                                                 : plus - at - 1));
            // No plus sign means a duration of 0, a single event. A plus sign with nothing after
            // it gives an empty duration and is refused below.
            auto lasting = plus == std::string::npos ? std::optional<Micros>(0)
                                                     : parseSeconds(sv.substr(plus + 1));
            if (!bits || *bits == 0 || *bits > 0xFFFF || !when || !lasting) {
                return fail("--fault takes BITS@SECONDS[+SECONDS], for example 64@10+2");
            }
            // Faults are kept in the order given on the command line and aren't sorted by time
            // here.
            o.drive.faults.push_back({static_cast<std::uint16_t>(*bits), *when, *lasting});
        } else {
            // value() hasn't been called on this path, so args[i] is still the option as typed,
            // with any part after the equals sign.
            return fail("unknown option '" + args[i] + "'");
        }
    }
    // Reached only when every argument was accepted, so error is still as the result was created
    // with.
    return result;
}

}  // namespace rovanta::vdrive
