/*
 * Turns the command line into the program's options and writes the help text. The link's settings
 * are read first, by their own parser, and what it leaves over is walked once from left to right.
 * The first bad option ends the walk with an error text, so a caller must look at the error before
 * using the options, which may be half filled by then. The key list in the help is built from the
 * desk key table and joined to the fixed text.
 */
#include "app/app_options.h"

#include <algorithm>
#include <charconv>

#include "ui/desk_keys.h"

namespace rovanta {

namespace {

// Gives a number only if the whole text is one: "2.5" passes, while "5s" fails because reading
// stops before the "s". The bounds are above 0 and up to 86400 inclusive. Writing the lower test
// as !(value > 0) refuses NaN as well, which value <= 0 would let through.
std::optional<double> secondsFrom(const std::string& text) {
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !(value > 0) || value > 86400) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

AppOptionsParse parseAppOptions(const std::vector<std::string>& args,
                                const PreferencesStore* prefs) {
    AppOptionsParse parse;
    // The preferences are used for the link's settings alone; the options below come from the
    // arguments only.
    LinkSettingsParse link = parseLinkSettings(args, prefs);
    if (!link.ok()) {
        parse.error = *link.error;
        return parse;
    }
    parse.options.link = link.settings;
    AppOptions& o = parse.options;
    const std::vector<std::string>& rest = link.rest;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // A copy, because the name is cut at the "=" below while the argument list stays as it
        // was.
        std::string arg = rest[i];
        std::optional<std::string> inlineValue;
        if (arg.rfind("--", 0) == 0) {
            // The cut is at the first "=", so "--open=a=b.csv" gives the name "--open" and the
            // value "a=b.csv". Arguments with a single dash are left whole.
            if (auto eq = arg.find('='); eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg.resize(eq);
            }
        }
        // Gives the text after "=" if there was one, or else takes the next argument and moves the
        // walk past it. Because of that step it must be called at most once per option.
        // "--serial=" gives an empty text rather than no value, which is why the callers that need
        // a name test for both.
        auto value = [&]() -> std::optional<std::string> {
            if (inlineValue)
                return inlineValue;
            if (i + 1 < rest.size())
                return rest[++i];
            return std::nullopt;
        };
        if (arg == "--help" || arg == "-h") {
            // The walk goes on after this, so a wrong option later in the line still gives an
            // error.
            o.help = true;
        } else if (arg == "--version") {
            o.version = true;
        } else if (arg == "--lang") {
            auto v = value();
            if (!v || (*v != "zh" && *v != "en")) {
                parse.error = "option --lang takes zh or en";
                return parse;
            }
            o.language = *v;
        } else if (arg == "--serial") {
            auto v = value();
            if (!v || v->empty()) {
                parse.error = "option --serial needs a port name";
                return parse;
            }
            o.serialPort = *v;
        } else if (arg == "--log-level") {
            auto v = value();
            // A missing value and an unknown name both end up as no level, so one test below
            // covers the two.
            auto level = v ? DebugLogger::levelFromName(*v) : std::nullopt;
            if (!level) {
                parse.error = "option --log-level takes v, d, i, w or e";
                return parse;
            }
            o.logLevel = *level;
        } else if (arg == "--screenshot") {
            auto v = value();
            if (!v || v->empty()) {
                parse.error = "option --screenshot needs a file name";
                return parse;
            }
            o.screenshot = *v;
        } else if (arg == "--stats") {
            auto v = value();
            if (!v || v->empty()) {
                parse.error = "option --stats needs a file name";
                return parse;
            }
            o.statsFile = *v;
        } else if (arg == "--open") {
            auto v = value();
            if (!v || v->empty()) {
                parse.error = "option --open needs a recorded CSV file";
                return parse;
            }
            o.openRecording = *v;
        } else if (arg == "--quit-after") {
            auto v = value();
            // No value, text that is not a number and a number out of range all come out as no
            // seconds and share one error.
            auto seconds = v ? secondsFrom(*v) : std::nullopt;
            if (!seconds) {
                parse.error = "option --quit-after takes a number of seconds above 0";
                return parse;
            }
            // An explicit time is kept when a screenshot is asked for too, wherever the two
            // options stand in the line.
            o.quitAfterSeconds = *seconds;
        } else if (arg.rfind("--", 0) == 0) {
            // This test must come after those for the known names. The argument has already lost
            // its "=" part, so "--foo=1" is reported as "unknown option --foo".
            parse.error = "unknown option " + arg;
            // Skips a single-dash option along with the argument after it, unless that one starts
            // with a dash: "-platform offscreen" takes two steps, "-reverse --lang en" leaves
            // "--lang" to be read. A lone "-" and plain words match no branch and are passed over
            // without an error.
            return parse;
        } else if (arg.size() > 1 && arg[0] == '-') {
            // Qt's own option; most take a value, which Qt reads from argv itself.
            if (i + 1 < rest.size() && rest[i + 1].rfind('-', 0) != 0)
                ++i;
        }
    }
    // Done after the walk so that the order of the options does not matter: the 4 seconds are
    // filled in only if no time was given anywhere.
    if (o.screenshot && !o.quitAfterSeconds)
        o.quitAfterSeconds = 4;
    return parse;
}

// The adjacent literals join into one before the "+" adds the key lines. The defaults and accepted
// values named here are plain text, so a change to the parsing has to be made here by hand as
// well.
std::string appHelp() {
    return "Usage: rovanta [options]\n"
           "The desktop workbench for the Rovanta servo drive.\n"
           "\n"
           "  --drive-address A    the drive's UDP address (default 192.168.4.1, or the stored\n"
           "                       preference driveAddress)\n"
           "  --drive-port P       the drive's UDP port (default 4001, or drivePort)\n"
           "  --local-port P       this side's UDP port (default: the drive port, or localPort)\n"
           "  --serial NAME        use this serial port instead of the stored choice\n"
           "  --lang zh|en         show the texts in Chinese or English, whatever the system says\n"
           "  --log-level L        debug log threshold: v, d, i, w or e (default i); lines that\n"
           "                       pass are also written to standard error\n"
           "  --screenshot FILE    save a picture of the window to FILE, then quit\n"
           "  --quit-after S       quit after S seconds (4 with --screenshot)\n"
           "  --open FILE.csv      show a recorded CSV file in the recording viewer; a file\n"
           "                       that is not a recording is refused with its line, and the\n"
           "                       program exits with status 1\n"
           "  --stats FILE         write the link's and the recording's counts to FILE as JSON,\n"
           "                       once a second and at exit\n"
           "  --version            print the version and exit\n"
           "  --help               print this help and exit\n"
           "\n"
           "Keys:\n"
           "  Esc                  emergency stop: the stop command goes to the drive at once, on\n"
           "                       every screen, with a side panel or a dialog open too\n" +
           deskKeysHelp();
}

std::string deskKeysHelp() {
    // The desk keys, from the same table the shortcuts and the tooltips are made from.
    std::string text;
    for (const DeskKeyEntry& e : kDeskKeys) {
        std::string line = "  " + std::string(e.sequence);
        // Pads the key to column 23, where the descriptions above also begin, and leaves at least
        // one space after a longer one. "Esc" would make 5 characters with its indent and be
        // filled to 23; a line of 25 would become 26.
        line.resize(std::max<std::size_t>(line.size() + 1, 23), ' ');
        text += line + std::string(e.help) + "\n";
    }
    text += "  None of these keys moves the motor.\n";
    return text;
}

}  // namespace rovanta
