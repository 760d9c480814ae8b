/*
 * Turns the command line's arguments into a CliOptions holding one Command, or into the text of a
 * refusal. parseCliOptions lets parseLinkSettings take the link's options first, then readOptions
 * parts the remaining options from the words, misplacedOption refuses options foreign to the
 * command, and the command's entry in kCommands fills in the rest. Values that belong to
 * particular commands wait in CommandOptions, because an option may stand before the command it is
 * meant for. checkInputFiles is a separate step that looks at the file system, and cliHelp takes
 * its lists of signals and parameter rules from the same sources as the checks.
 */
#include "cli_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/localizations.h"
#include "base/regular_file.h"
#include "cli_params_files.h"
#include "link/intel_hex.h"
#include "motor/data_log.h"
#include "motor/parameter_meaning.h"
#include "motor/parameters.h"
#include "motor/ramp_check.h"
#include "motor/recording_session.h"

namespace rovanta::cli {

namespace {

// A finite decimal number; a leading '+' is allowed.
std::optional<double> realFrom(std::string_view text) {
    // std::from_chars reads a leading minus but no plus, so one plus is cut off first: "+1.5" is
    // read as "1.5".
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The reading must end at the end of the text, or "10s" would pass as 10. The finite test is
    // needed because from_chars also accepts "inf" and "nan".
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// A whole number of milliseconds from 0 to `max`.
std::optional<long long> millisFrom(std::string_view text, long long max) {
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit, so "1.5" and "10ms" leave a rest
    // and are refused, and a number too large for long long comes back as an error. With a `max`
    // of 65535, "65535" passes and "65536" does not.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 0 ||
        value > max) {
        return std::nullopt;
    }
    return value;
}

// "IA, IB, ..." for texts.
std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

std::optional<int> signalIdByName(std::string_view name) {
    // Signals are register ids with the motor bits clear: multiples of 8.
    for (int id = 0; id < 65536; id += 8) {
        // There is no table from name to id, so each candidate id is turned into its name and
        // compared. The comparison is exact, upper and lower case included.
        if (regId2String(id) == name)
            return id;
    }
    return std::nullopt;
}

// Reads one NAME=VALUE. `error` is set on each path that returns nothing and left alone on
// success, so the caller may return it as the refusal straight away.
std::optional<ParamAssignment> assignmentFrom(const std::string& text, std::string& error) {
    auto eq = text.find('=');
    // The first '=' parts name from value, so a second one would belong to the value. An '=' at
    // position 0 means the name is missing.
    if (eq == std::string::npos || eq == 0) {
        error = "params set takes NAME=VALUE, not '" + text + "'";
        return std::nullopt;
    }
    const std::string name = text.substr(0, eq);
    const std::string valueText = text.substr(eq + 1);
    for (const ParameterDefault& p : parameterDefaults()) {
        if (paramName(p.id) != name)
            continue;
        // The same reader as the workbench: 32-bit integers, reals that stay finite as floats.
        auto value = parseParameterText(p.id, valueText);
        if (!value) {
            // Ids below kFirstRealParameterId hold integers and the rest hold reals; the message
            // follows the same split, so it names the kind of number that was expected.
            error = "parameter " + name + " takes " +
                    (p.id < kFirstRealParameterId ? "a 32-bit integer" : "a real number") +
                    ", not '" + valueText + "'";
            return std::nullopt;
        }
        return ParamAssignment{p.id, name, *value};
    }
    error = "unknown parameter " + name + " (params get lists the names)";
    return std::nullopt;
}

}  // namespace

std::vector<std::string> signalNames() {
    std::vector<std::string> names;
    // Goes through the ids in the same steps as signalIdByName and skips those without a name, so
    // the names come out in ascending order of id. Both the help and the message for an unknown
    // signal print this list.
    for (int id = 0; id < 65536; id += 8) {
        if (std::string name = regId2String(id); !name.empty())
            names.push_back(std::move(name));
    }
    return names;
}

std::optional<std::string> assignmentMeaningRefusal(const ParamAssignment& a) {
    // Alone, against the defaults: the rated voltage's rule reads the drive's voltage limits,
    // which the drive has not sent yet, so it is checked once they are in.
    ParameterMap candidate;
    candidate.set(a.id, a.value);
    const auto fault = meaningFault(candidate, a.id);
    // A fault of the rated voltage is let through at this point; CliRunner::assignmentsRefused
    // judges it later against the drive's set with the whole command's assignments in it.
    if (!fault || fault->meaning == ParameterMeaning::ratedVoltage)
        return std::nullopt;
    return "parameter " + meaningFaultText(CBLocalizations(false), candidate, *fault);
}

const std::vector<int>& defaultSignalIds() {
    // The workbench's: IA, IB, IQ, IQRef, ID, IDRef, EElAngle, ESpeed and Position.
    return RecordingSession::defaultSignals();
}

namespace {

// What the options gave that only one command takes; that command reads it once it is known.
struct CommandOptions {
    // The members are optional so that "not given" differs from each value that can be given:
    // misplacedOption asks whether an option was present, and the parsers of record and step ask
    // whether one they need is missing.
    std::optional<double> recordSeconds;
    // Shared by two commands: record requires it, while step falls back on a default place without
    // it.
    std::optional<std::string> recordOut;
    std::optional<std::string> recordSignals;
    std::optional<long long> stepHoldMs;
};

// The refusal's text, or nothing.
using Refusal = std::optional<std::string>;

// An option without a value sets one flag; a value given after '=' is ignored.
struct FlagOption {
    std::string_view name;
    // Returns a reference to the flag inside `o`, so the reader can set it without knowing which
    // one it is. The lambdas in the table capture nothing, which lets them convert to plain
    // function pointers in a constexpr array.
    bool& (*flag)(CliOptions& o);
};

// Flags of a single command, such as --force, are written into o.command before the command is
// known. misplacedOption afterwards refuses those that don't fit, so a new flag of that sort needs
// a line there too.
constexpr FlagOption kFlagOptions[] = {
    {"--help", [](CliOptions& o) -> bool& { return o.help; }},
    {"--version", [](CliOptions& o) -> bool& { return o.version; }},
    {"--json", [](CliOptions& o) -> bool& { return o.json; }},
    {"--start", [](CliOptions& o) -> bool& { return o.command.startMotor; }},
    {"--force", [](CliOptions& o) -> bool& { return o.command.force; }},
    {"--verify", [](CliOptions& o) -> bool& { return o.command.verify; }},
    {"--fast", [](CliOptions& o) -> bool& { return o.command.fast; }},
    {"--keep-params", [](CliOptions& o) -> bool& { return o.command.keepParams; }},
    {"--no-backup", [](CliOptions& o) -> bool& { return o.command.noBackup; }},
};

// An option with a value reads it after '=' or from the next argument, and gets nothing when
// neither is there.
struct ValueOption {
    std::string_view name;
    // Gets an empty optional when the option was the last argument and had no '=', so each handler
    // must test `value` before reading it. It returns nothing once the value is stored, and
    // otherwise the text that stops the reading.
    Refusal (*apply)(const std::optional<std::string>& value, CliOptions& o, CommandOptions& co);
};

constexpr ValueOption kValueOptions[] = {
    {"--serial",
     [](const std::optional<std::string>& v, CliOptions& o, CommandOptions&) -> Refusal {
         if (!v || v->empty())
             return "option --serial needs a port name";
         o.serialPort = *v;
         return std::nullopt;
     }},
    {"--timeout",
     [](const std::optional<std::string>& v, CliOptions& o, CommandOptions&) -> Refusal {
         auto seconds = v ? realFrom(*v) : std::nullopt;
         // The upper bound itself is allowed: 3600 passes, while 0 and 3600.5 are refused. A
         // missing value ends in the same message, since `seconds` is then empty too.
         if (!seconds || !(*seconds > 0) || *seconds > 3600)
             return "option --timeout takes seconds above 0 and at most 3600";
         o.timeoutSeconds = *seconds;
         return std::nullopt;
     }},
    {"--log-level",
     [](const std::optional<std::string>& v, CliOptions& o, CommandOptions&) -> Refusal {
         auto level = v ? DebugLogger::levelFromName(*v) : std::nullopt;
         if (!level)
             return "option --log-level takes verbose, debug, info, warning or error";
         o.logLevel = *level;
         return std::nullopt;
     }},
    {"--seconds",
     [](const std::optional<std::string>& v, CliOptions&, CommandOptions& co) -> Refusal {
         auto seconds = v ? realFrom(*v) : std::nullopt;
         if (!seconds || !(*seconds > 0) || *seconds > 86400)
             return "option --seconds takes seconds above 0 and at most 86400";
         co.recordSeconds = *seconds;
         return std::nullopt;
     }},
    {"--out",
     [](const std::optional<std::string>& v, CliOptions&, CommandOptions& co) -> Refusal {
         if (!v || v->empty())
             return "option --out needs a file name";
         co.recordOut = *v;
         return std::nullopt;
     }},
    {"--hold",
     [](const std::optional<std::string>& v, CliOptions&, CommandOptions& co) -> Refusal {
         auto ms = v ? millisFrom(*v, 60000) : std::nullopt;
         // millisFrom lets 0 through because a ramp may last 0 ms; a hold of 0 is refused here on
         // its own.
         if (!ms || *ms == 0)
             return "option --hold takes whole milliseconds from 1 to 60000";
         co.stepHoldMs = *ms;
         return std::nullopt;
     }},
    {"--signals",
     [](const std::optional<std::string>& v, CliOptions&, CommandOptions& co) -> Refusal {
         if (!v || v->empty())
             return "option --signals needs signal names, such as IA,IB,ESpeed";
         // The list is stored unread. readSignalList looks at the names later, once record is
         // known to be the command.
         co.recordSignals = *v;
         return std::nullopt;
     }},
};

// Reads the options from `rest` into `o` and `co` and returns the words left, which are the
// command's: options may stand before or after the command, and everything after "--" is a word.
std::vector<std::string> readOptions(const std::vector<std::string>& rest, CliOptions& o,
                                     CommandOptions& co, Refusal& refusal) {
    // Collects the command's words in their order wherever the options stand: "ramp --timeout=5
    // speed 100 0" leaves ramp, speed, 100 and 0. On a refusal the reading stops midway, so the
    // words returned then are incomplete and the caller must look at `refusal` first.
    std::vector<std::string> words;
    bool afterSeparator = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        std::string arg = rest[i];
        // rfind with position 0 tests for the prefix alone. A single dash does not make an option,
        // so a negative target such as the -5 in "ramp torque -5 100" stays a word.
        if (afterSeparator || arg.rfind("--", 0) != 0) {
            if (!afterSeparator && arg == "-h")
                o.help = true;
            else
                words.push_back(arg);
            continue;
        }
        // The first lone "--" is dropped and switches the loop over; a second one is then an
        // ordinary word.
        if (arg == "--") {
            afterSeparator = true;
            continue;
        }
        std::optional<std::string> value;
        // The split is at the first '=', so a value may contain more of them: "--out=a=b.csv"
        // gives the file a=b.csv. `arg` is cut down to the bare name, which the searches below
        // compare.
        if (auto eq = arg.find('='); eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
        }
        auto flag = std::find_if(std::begin(kFlagOptions), std::end(kFlagOptions),
                                 [&](const FlagOption& f) { return f.name == arg; });
        // Flags are looked up before options with values, so the argument after a flag is not
        // taken as its value and remains a word or an option of its own.
        if (flag != std::end(kFlagOptions)) {
            flag->flag(o) = true;
            continue;
        }
        auto option = std::find_if(std::begin(kValueOptions), std::end(kValueOptions),
                                   [&](const ValueOption& v) { return v.name == arg; });
        if (option == std::end(kValueOptions)) {
            refusal = "unknown option " + arg;
            break;
        }
        // Without '=' the next argument is the value, even when it starts with dashes, and
        // advancing `i` keeps it from being read again as an option or a word.
        if (!value && i + 1 < rest.size())
            value = rest[++i];
        // The assignment is meant: a handler's text is stored in `refusal` and ends the loop, so
        // the first refused option is the one reported.
        if ((refusal = option->apply(value, o, co)))
            break;
    }
    return words;
}

// An option given to a command that does not take it.
Refusal misplacedOption(const std::string& name, const Command& c, const CommandOptions& co) {
    // step has its own line because it shares --out with record but not the other three options.
    // The general test below therefore leaves both commands out.
    if (name == "step" && (co.recordSeconds || co.recordSignals || c.startMotor))
        return "options --seconds, --signals and --start belong to record";
    if (name != "record" && name != "step" &&
        (co.recordSeconds || co.recordOut || co.recordSignals || c.startMotor))
        return "options --seconds, --out, --signals and --start belong to record";
    if (name != "step" && co.stepHoldMs)
        return "option --hold belongs to step";
    if (name != "flash" && (c.verify || c.fast))
        return "options --verify and --fast belong to flash";
    if (name != "flash" && (c.keepParams || c.noBackup))
        return "options --keep-params and --no-backup belong to flash";
    if (name != "ramp" && c.force)
        return "option --force belongs to ramp";
    return std::nullopt;
}

// What a command's parser reads: the words after the command's name, and the options.
struct CommandInput {
    // The members are references, so an input must not outlive what it refers to. parseCliOptions
    // builds one in the call to the parser, from its own local variables.
    const std::vector<std::string>& args;
    const CliOptions& options;
    const CommandOptions& commandOptions;
};

// A command of `argc` words after its name, or its usage.
Refusal usageUnless(std::size_t argc, std::size_t wanted, const std::string& usage) {
    // `argc` leaves out the command's name but counts a subcommand: "params get" has one word
    // here, and "status" has none.
    if (argc != wanted)
        return "usage: " + usage;
    return std::nullopt;
}

Refusal parseParamsSet(const CommandInput& in, Command& c) {
    // args[0] is the word "set" itself, so fewer than two words means no assignment was given.
    if (in.args.size() < 2)
        return "usage: params set NAME=VALUE...";
    c.kind = CommandKind::paramsSet;
    for (std::size_t i = 1; i < in.args.size(); ++i) {
        std::string error;
        // The assignments are checked one by one and the first bad one refuses the whole command.
        // A name given twice is kept twice, in the order written.
        auto assignment = assignmentFrom(in.args[i], error);
        if (!assignment)
            return error;
        if (auto meaningless = assignmentMeaningRefusal(*assignment))
            return meaningless;
        c.assignments.push_back(*assignment);
    }
    return std::nullopt;
}

Refusal parseParamsCommand(const CommandInput& in, Command& c) {
    const std::size_t argc = in.args.size();
    // Must come before args[0] is read, which would be out of range for a bare "params".
    if (argc == 0)
        return "params takes get, set, reset, export, diff or load";
    const std::string& sub = in.args[0];
    if (sub == "get" || sub == "reset") {
        c.kind = sub == "get" ? CommandKind::paramsGet : CommandKind::paramsReset;
        return usageUnless(argc, 1, "params " + sub);
    }
    if (sub == "set")
        return parseParamsSet(in, c);
    if (sub == "export") {
        if (argc > 2)
            return "usage: params export [FILE]";
        c.kind = CommandKind::paramsExport;
        // Without a FILE, c.file stays empty, which stands for the workbench's own parameters
        // file; checkInputFiles accepts the empty name for the same reason.
        if (argc == 2)
            c.file = in.args[1];
        // The workbench's own parameters file keeps the form the workbench writes.
        if (in.options.json && c.file.empty())
            return "params export --json needs a FILE";
        return std::nullopt;
    }
    if (sub == "diff" || sub == "load") {
        if (argc != 2)
            return "usage: params " + sub + " FILE";
        // Both commands read the same kinds of file and differ in `kind`, which also decides how
        // strictly checkInputFiles looks at the values.
        c.kind = sub == "diff" ? CommandKind::paramsDiff : CommandKind::paramsLoad;
        c.file = in.args[1];
        return std::nullopt;
    }
    return "unknown params command " + sub + " (get, set, reset, export, diff or load)";
}

Refusal parseRampCommand(const CommandInput& in, Command& c) {
    // The three words are the kind of ramp, the target and the duration: "ramp speed 100 500"
    // arrives as speed, 100 and 500.
    if (in.args.size() != 3)
        return "usage: ramp speed RPM MS | ramp torque NM MS | ramp position RAD MS";
    const std::string& what = in.args[0];
    if (what == "speed")
        c.kind = CommandKind::rampSpeed;
    else if (what == "torque")
        c.kind = CommandKind::rampTorque;
    else if (what == "position")
        c.kind = CommandKind::rampPosition;
    else
        return "unknown ramp " + what + " (speed, torque or position)";
    auto target = realFrom(in.args[1]);
    if (!target)
        return "ramp target '" + in.args[1] + "' is not a number";
    // Stored without a range check: the limits depend on the gear ratio and other parameters held
    // by the drive, so CliRunner::rampRefused judges the target later.
    c.target = *target;
    // The speed and torque ramps carry 16 bits of duration, the position ramp 32.
    const long long maxMs = c.kind == CommandKind::rampPosition ? 0xFFFFFFFFLL : 0xFFFFLL;
    // The limits are 65535 ms for speed and torque and 4294967295 ms for position, so 70000 is
    // refused for a speed ramp and accepted for a position ramp. A larger value would not fit the
    // field that carries it.
    auto ms = millisFrom(in.args[2], maxMs);
    if (!ms) {
        return "ramp duration '" + in.args[2] + "' must be whole milliseconds from 0 to " +
               std::to_string(maxMs);
    }
    c.durationMs = *ms;
    return std::nullopt;
}

// The register ids of a --signals list, in its order, each once.
Refusal readSignalList(const std::string& text, std::vector<int>& ids) {
    std::stringstream list(text);
    std::string item;
    while (std::getline(list, item, ',')) {
        auto id = signalIdByName(item);
        if (!id) {
            return "unknown signal '" + item +
                   "' in --signals (the signals: " + joined(signalNames()) + ")";
        }
        // A repeated signal is refused rather than merged, so `ids` has exactly one entry for each
        // name in the list.
        for (int known : ids) {
            if (known == *id)
                return "signal " + item + " is named twice in --signals";
        }
        ids.push_back(*id);
    }
    // std::getline yields no item after a closing comma, so "IA," gives just IA in the loop and
    // the comma has to be caught here. back() needs a text that is not empty, which the --signals
    // handler has ensured.
    if (ids.empty() || text.back() == ',')
        return "option --signals has an empty signal name";
    return std::nullopt;
}

Refusal parseRecordCommand(const CommandInput& in, Command& c) {
    // record has no words of its own; what it needs comes through options, and these are tested
    // one at a time below so that the message names the missing one.
    if (auto usage = usageUnless(in.args.size(), 0,
                                 "record --seconds S --out FILE [--signals IA,IB,...] [--start]"))
        return usage;
    c.kind = CommandKind::record;
    const CommandOptions& co = in.commandOptions;
    if (!co.recordSeconds)
        return "record needs --seconds S";
    if (!co.recordOut)
        return "record needs --out FILE";
    c.seconds = *co.recordSeconds;
    c.file = *co.recordOut;
    if (!co.recordSignals) {
        // The default applies when --signals is absent. When it is given, its list replaces the
        // default instead of adding to it.
        c.signalIds = defaultSignalIds();
        return std::nullopt;
    }
    return readSignalList(*co.recordSignals, c.signalIds);
}

Refusal parseStepCommand(const CommandInput& in, Command& c) {
    if (auto usage = usageUnless(in.args.size(), 2,
                                 "step speed|torque|position TARGET --hold MS [--out FILE]"))
        return usage;
    c.kind = CommandKind::step;
    const std::string& what = in.args[0];
    if (what == "speed")
        c.stepLoop = StepLoop::speed;
    else if (what == "torque")
        c.stepLoop = StepLoop::torque;
    else if (what == "position")
        c.stepLoop = StepLoop::position;
    else
        return "step takes speed, torque or position, not " + what;
    auto target = realFrom(in.args[1]);
    if (!target)
        return "step target '" + in.args[1] + "' is not a number";
    c.target = *target;
    // The hold has no default and must be given. Its range was already checked when the option was
    // read, so the value is copied as it is.
    if (!in.commandOptions.stepHoldMs)
        return "step needs --hold MS";
    c.holdMs = *in.commandOptions.stepHoldMs;
    // An empty name means that --out was absent and the capture goes to the default place, unlike
    // record, which insists on a file.
    c.file = in.commandOptions.recordOut.value_or("");
    return std::nullopt;
}

Refusal parseFlashCommand(const CommandInput& in, Command& c) {
    // The one word is the firmware file. The flags are already in `c`, set while the options were
    // read, so what remains is to compare them with each other.
    if (auto usage = usageUnless(
            in.args.size(), 1, "flash [--verify] [--fast] FILE.hex [--keep-params | --no-backup]"))
        return usage;
    // The restore needs the backup that --no-backup leaves out.
    if (c.keepParams && c.noBackup)
        return "--keep-params restores the backup that --no-backup leaves out: give one of them";
    c.kind = CommandKind::flash;
    c.file = in.args[0];
    return std::nullopt;
}

// The first word of each command and its parser; a command without arguments has none and is
// `kind`.
struct CommandSpec {
    std::string_view name;
    // When set, the parser must choose c.kind itself: parseCliOptions does not read `kind` for
    // such an entry, so the default below has no effect there.
    Refusal (*parse)(const CommandInput& in, Command& c) = nullptr;
    CommandKind kind = CommandKind::status;
};

// Names are compared whole, so abbreviations are not accepted and the order of the entries does
// not matter. A new command needs an entry here, its text in commandsHelp and, if it uses an
// option reserved for others, a change in misplacedOption.
constexpr CommandSpec kCommands[] = {
    {"ports", nullptr, CommandKind::ports},
    {"status", nullptr, CommandKind::status},
    {"start", nullptr, CommandKind::start},
    {"stop", nullptr, CommandKind::stop},
    {"ack", nullptr, CommandKind::ack},
    {"params", parseParamsCommand},
    {"ramp", parseRampCommand},
    {"record", parseRecordCommand},
    {"flash", parseFlashCommand},
    {"step", parseStepCommand},
};

}  // namespace

CliParse parseCliOptions(const std::vector<std::string>& args, const PreferencesStore* prefs) {
    CliParse parse;
    // Comes first because it takes out the options of the link and leaves the others in link.rest;
    // readOptions would answer a link option with "unknown option".
    LinkSettingsParse link = parseLinkSettings(args, prefs);
    if (!link.ok()) {
        parse.error = *link.error;
        return parse;
    }
    CliOptions& o = parse.options;
    o.link = link.settings;

    CommandOptions co;
    const std::vector<std::string> words = readOptions(link.rest, o, co, parse.error);
    // Help and version need no command, so they leave before the test for missing words. A bad
    // option read before them ends the reading first and is reported as an error.
    if (parse.error || o.help || o.version)
        return parse;
    if (words.empty()) {
        parse.error = "no command given";
        return parse;
    }
    const std::string& name = words[0];
    // Runs before the name is looked up, so an unknown command together with --force is answered
    // with the message about --force.
    if ((parse.error = misplacedOption(name, o.command, co)))
        return parse;
    // The command's name is left out, so the parsers count from the first word after it.
    // words.begin() + 1 is valid because an empty list has returned above.
    const std::vector<std::string> commandArgs(words.begin() + 1, words.end());
    for (const CommandSpec& entry : kCommands) {
        if (entry.name != name)
            continue;
        if (entry.parse) {
            parse.error = entry.parse(CommandInput{commandArgs, o, co}, o.command);
        } else {
            o.command.kind = entry.kind;
            // A command without a parser takes no words; "status now" is answered with "usage:
            // status".
            parse.error = usageUnless(commandArgs.size(), 0, name);
        }
        return parse;
    }
    parse.error = "unknown command " + name;
    return parse;
}

std::optional<std::string> checkInputFiles(const Command& command) {
    namespace fs = std::filesystem;
    // A bare file name has an empty parent path, which is no folder that can be tested, so it is
    // turned into ".": "log.csv" gives "." and "out/log.csv" gives "out".
    auto folderOf = [](const std::string& file) {
        fs::path parent = fs::path(file).parent_path();
        return parent.empty() ? fs::path(".") : parent;
    };
    // With an error code, is_directory returns false on failure instead of throwing, so a folder
    // that can't be examined is reported like one that does not exist.
    std::error_code ec;
    switch (command.kind) {
        case CommandKind::flash: {
            // A regular file of at most the updater's size: never a pipe, never /dev/zero.
            const RegularFileText read = readRegularFile(command.file, kMaxFirmwareFileSize);
            if (read.tooLarge)
                return "the firmware file " + command.file + " is larger than 64 MiB";
            if (!read.ok()) {
                return "cannot read the firmware file " + command.file + " (" +
                       (read.missing ? std::string("no such file") : read.error) + ")";
            }
            const IntelHexResult hex = parseIntelHex(read.text);
            // The error kinds are taken from the special to the general: an unparsable file is
            // reported with its line and an empty one as such, and intelHexErrorText words the
            // others. The image is used only after these tests.
            if (hex.error == IntelHexError::unparsable) {
                return "the firmware file " + command.file + " is not Intel-HEX (line " +
                       std::to_string(hex.line) + ")";
            }
            if (hex.error == IntelHexError::noData)
                return "the firmware file " + command.file + " holds no Intel-HEX data";
            if (hex.error != IntelHexError::none)
                return "the firmware file " + command.file + ": " + intelHexErrorText(hex);
            // A remainder of 0 means that the image's first byte is also the first byte of a flash
            // page.
            if (hex.image.base % kFlashPageSize != 0) {
                return "the firmware file " + command.file +
                       " does not start on a flash page boundary";
            }
            // Addresses outside the flash would only be refused once the drive had left its
            // firmware for the bootloader.
            if (const std::string refusal = firmwareImageRefusal(hex.image); !refusal.empty())
                return "the firmware file " + command.file + ": " + refusal;
            return std::nullopt;
        }
        case CommandKind::paramsDiff:
            // No map is passed, since a diff writes nothing to the drive and the meaning of the
            // values is not judged. The load below passes one because it goes on to check them.
            return parameterFileRefusal(command.file, nullptr);
        case CommandKind::paramsLoad: {
            // A file is written whole: one value its meaning forbids refuses it before anything
            // is sent, as params set refuses such a value.
            ParameterMap values;
            if (auto refusal = parameterFileRefusal(command.file, &values))
                return refusal;
            // The values are judged together, so the rated voltage is held against the voltage
            // limits of the same file and not against those of the drive.
            if (const auto fault = meaningFaultInSet(values))
                return "the parameters file " + command.file + ": " +
                       meaningFaultText(CBLocalizations(false), values, *fault);
            return std::nullopt;
        }
        case CommandKind::record:
        case CommandKind::step:
        case CommandKind::paramsExport: {
            if (command.file.empty())
                return std::nullopt;  // the workbench's own folder, made when missing
            // An existing folder, pipe or device is never written into; a new file is made.
            if (const std::string kind = nonRegularFileAt(command.file); !kind.empty())
                return command.file + " is " + kind;
            // For a new file the folder must already be there, so a mistyped path is refused at
            // this point and not when the results are to be written.
            if (!fs::is_directory(folderOf(command.file), ec))
                return "the folder of " + command.file + " does not exist";
            return std::nullopt;
        }
        default:
            // The other commands name no file, so there is nothing to check for them.
            return std::nullopt;
    }
}

namespace {

// `text` in lines of at most 86 columns, as the rest of the help, each after `indent` blanks, ended
// by "\n".
std::string wrapped(const std::string& text, std::size_t indent) {
    std::string out;
    std::string line;
    std::stringstream words(text);
    std::string word;
    // Reading by words drops the text's own line breaks and runs of blanks, so the input may be
    // laid out freely.
    while (words >> word) {
        // The 1 is the blank before the next word. With an indent of 26 a line has 60 characters:
        // 50 in the line and a word of 9 make exactly 86 and stay together, while a word of 10
        // starts a new line. A word too long for a line of its own is not cut.
        if (!line.empty() && indent + line.size() + 1 + word.size() > 86) {
            out += std::string(indent, ' ') + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    // Writes the last line, which the loop leaves unfinished; an empty text therefore gives an
    // empty result.
    if (!line.empty())
        out += std::string(indent, ' ') + line + "\n";
    return out;
}

// What params set checks, from the one table of what each parameter's meaning forbids.
std::string parameterChecksText() {
    std::vector<std::string> positive, notNegative;
    // Sorts the rules into the two groups that the sentence lists by name. The rule for the rated
    // voltage belongs to neither group and is written out in the fixed text, so a change to it
    // must be repeated there.
    for (const ParameterMeaningRule& r : parameterMeaningRules()) {
        if (r.meaning == ParameterMeaning::positive)
            positive.push_back(paramName(r.id));
        else if (r.meaning == ParameterMeaning::notNegative)
            notNegative.push_back(paramName(r.id));
    }
    return "Refused before anything is written: a value beyond the 32 bits it travels in (a "
           "whole number within 32 signed bits below id 128, a real that stays finite as a "
           "32-bit float from 128), and a value its meaning forbids: above zero for " +
           joined(positive) + "; zero or above for " + joined(notNegative) +
           "; NominalBusVoltage within UdVoltageThresholdV to OvVoltageThresholdV (the drive's "
           "values, or those given in the same command). Nothing else is checked; the drive may "
           "refuse more.";
}

// The column at which the descriptions start in the literal help texts; the wrapped paragraphs
// line up with them only while both agree.
constexpr std::size_t kHelpIndent = 26;

// The commands, each with its arguments and what it does.
std::string commandsHelp() {
    // Neighbouring literals are joined before the + is applied, so each + stands between a block
    // of fixed text and a wrapped paragraph. The limits in the fixed text, such as 65535 or 1 to
    // 60000, are typed by hand and must follow the parsers when those change.
    return "  ports                   list the serial ports present\n"
           "  status                  wait for the link and the first runtime poll; print the\n"
           "                          motor state, fault, bus voltage, temperatures, power and\n"
           "                          speed reference\n"
           "  params get              read the 44 parameters; print id, name and value\n"
           "  params set NAME=VALUE...\n"
           "                          read, change, write back, read again and confirm each "
           "value.\n" +
           wrapped(parameterChecksText(), kHelpIndent) +
           "  params reset            restore the drive's default parameters\n"
           "  params export [FILE]    read the parameters and write the parameters file (default:\n"
           "                          Rovanta/parameters.json in the documents folder) as\n"
           "                          {0: 21, 1: 5, ..., 133: 10.0}; with --json, FILE gets a "
           "JSON\n"
           "                          object keyed by parameter name instead (FILE is needed)\n"
           "  params diff FILE        print the parameters whose values differ between the drive\n"
           "                          and a parameters file of either form (reals as the drive's\n"
           "                          32-bit floats); exit 0 when none differ, 1 when some do\n"
           "  params load FILE        write every parameter of a parameters file (either form),\n"
           "                          read them back and confirm; a file with an unknown, missing\n"
           "                          or repeated id or name, a value outside its parameter's\n"
           "                          range or one its meaning forbids (as for params set, the\n"
           "                          rated voltage against the file's limits) is refused before\n"
           "                          anything is sent\n"
           "  start | stop | ack      start or stop the motor, acknowledge a fault; start and ack\n"
           "                          are confirmed from the drive's next status: when the motor\n"
           "                          does not run, or the fault stays, the command says what the\n"
           "                          drive reports and exits with 4\n"
           "  ramp speed RPM MS [--force]\n"
           "                          speed ramp at the output shaft; MS 0 to 65535\n"
           "  ramp torque NM MS [--force]\n"
           "                          torque ramp at the output shaft; MS 0 to 65535\n"
           "  ramp position RAD MS [--force]\n"
           "                          position ramp within the shaft's present turn, RAD 0 to 2 "
           "pi;\n"
           "                          MS 0 to 4294967295\n"
           "                          A target that does not fit the drive's register once\n"
           "                          converted (motor rpm = RPM x GearRatio in 32 bits; the\n"
           "                          current NM / GearRatio / TorqueConstant in the drive's "
           "16-bit\n"
           "                          unit; the position in 32 bits) is always refused, as it "
           "would\n"
           "                          arrive as another target. A speed beyond the drive's "
           "maximum\n"
           "                          speed (MaxSpeedRpm, motor rpm), a torque needing more than "
           "its\n"
           "                          maximum current (NominalCurrent, A) or a position outside "
           "the\n"
           "                          present turn is refused naming the limit, unless --force.\n"
           "  record --seconds S --out FILE [--signals IA,IB,...] [--start]\n"
           "                          configure the data log (default: IA,IB,IQ,IQRef,ID,IDRef,\n"
           "                          EElAngle,ESpeed,Position) and write its CSV rows to FILE\n"
           "                          for S seconds; --start runs the motor meanwhile and stops\n"
           "                          it at the end; the data log is stopped when record ends.\n"
           "                          The signals --signals takes:\n" +
           wrapped(joined(signalNames()), kHelpIndent) +
           "  step speed|torque|position TARGET --hold MS [--out FILE]\n"
           "                          step the loop's target (rpm or N.m at the output shaft, rad\n"
           "                          within the present turn) with a ramp of 0 ms while the\n"
           "                          motor runs, hold it MS (1 to 60000), capture the data log\n"
           "                          from 100 ms before, ramp back to the previous target and\n"
           "                          print the delay, rise time (10 % to 90 %), overshoot,\n"
           "                          settling time (into +-2 % of the step), steady-state error\n"
           "                          and peak current, with the record rate the time axis uses.\n"
           "                          The capture is kept as a recording (FILE, default\n"
           "                          Rovanta/datalog/step<time>.csv in the documents folder)\n"
           "                          with its events file and <name>.step.json, the numbers.\n"
           "                          A target beyond the drive's maximum speed or current is\n"
           "                          refused (exit 2); a response that does not settle exits 4\n"
           "                          (with --json, ok is false)\n"
           "  flash [--verify] [--fast] FILE.hex [--keep-params | --no-backup]\n"
           "                          program the firmware through the drive's bootloader;\n"
           "                          --verify reads the flash back before the restart and fails,\n"
           "                          naming the first differing address, without restarting the\n"
           "                          drive; --fast goes on as soon as the bootloader answers\n"
           "                          instead of after the fixed waits (same time-outs). The\n"
           "                          file is checked (Intel-HEX, inside the drive's flash from\n"
           "                          0x08000000) before the drive leaves its firmware. A drive\n"
           "                          left in its bootloader by a failed or interrupted flash\n"
           "                          answers no link; the same flash command finds it waiting\n"
           "                          there and recovers it. Before the update the drive's\n"
           "                          parameters are saved as a backup under\n"
           "                          Documents/Rovanta/parameters (no flash when they cannot be\n"
           "                          read, unless --no-backup); once the drive is back they are\n"
           "                          compared with it, and --keep-params restores and confirms\n"
           "                          them, exiting 1 naming those it could not confirm\n";
}

// The options, each with its default.
std::string optionsHelp() {
    // The defaults and the list of log levels are plain text here, so they have to be kept in step
    // by hand with the code that applies them.
    return "  --drive-address A       the drive's UDP address (default 192.168.4.1, or the\n"
           "                          stored preference driveAddress)\n"
           "  --drive-port P          the drive's UDP port (default 4001, or drivePort)\n"
           "  --local-port P          this side's UDP port (default: the drive port, or\n"
           "                          localPort)\n"
           "  --serial NAME           use this serial port for this run, without storing it; a\n"
           "                          port that is not present is refused (exit 2)\n"
           "  --timeout SECONDS       how long to wait for the link and for each answer\n"
           "                          (default 10)\n"
           "  --log-level LEVEL       echo the debug log to standard error from LEVEL: verbose,\n"
           "                          debug, info, warning or error; from info, notices such as\n"
           "                          \"Trying connecting to motor...\" are shown too\n"
           "  --json                  machine-readable output on standard output\n"
           "  --version               print the version and exit\n"
           "  --help                  print this help and exit\n";
}

// The output under --json, the one program per drive, the exit statuses.
std::string notesHelp() {
    // Starts with a blank line of its own because cliHelp appends it to the options without a
    // separator. Scripts rely on the keys and exit statuses described here, so a change in
    // cli_json.cpp or in the exit codes belongs in this text as well.
    return "\n"
           "With --json, status prints one object with the keys state, stateName, fault,\n"
           "faultName, busVoltage, tempHigh, tempLow, power and speedRef; params get prints one\n"
           "object from each parameter's name to its value, in the parameters' order; the other\n"
           "commands print an object with the key ok, and with file (params export, record),\n"
           "rows (record) or values (params set: the confirmed values) where they apply; params\n"
           "diff adds same and differences (id, name, drive, file), params load changed (the\n"
           "values that differed before the load). A command that fails prints\n"
           "{\"ok\": false, \"error\": TEXT} with the text of its error, and the same exit "
           "status.\n"
           "\n"
           "One program at a time should talk to a drive: the drive answers whoever sent to it\n"
           "last, so a workbench or a second rovanta-cli on the same drive takes the answers\n"
           "away and both see time-outs. Close the workbench before scripting the drive.\n"
           "\n"
           "Drive errors and warnings go to standard error. flash shows a progress bar when\n"
           "standard error is a terminal and one line per message otherwise.\n"
           "Ctrl-C stops the command, stops the motor if this command started it, and closes the\n"
           "recording file.\n"
           "\n"
           "Exit status: 0 success; 1 the drive refused or a step failed (or did not answer in\n"
           "time); 2 bad usage or bad input, nothing sent; 3 no link within the time-out;\n"
           "4 the drive accepted start or ack but its next status shows no effect, or a step's\n"
           "response did not settle; 130\n"
           "interrupted. params diff: 0 no parameter differs, 1 some differ, 2 bad usage or\n"
           "a refused file, 3 no link or no parameters read from the drive.\n";
}

}  // namespace

std::string cliHelp() {
    // Each part ends its last line itself, so the "\n" between the parts makes an empty line and
    // the whole text ends with a line break.
    return "Usage: rovanta-cli [options] COMMAND\n"
           "The Rovanta servo drive from scripts: the workbench's link, parameters, commands,\n"
           "data log and firmware update, without a window.\n"
           "\n"
           "Commands:\n" +
           commandsHelp() +
           "\n"
           "Options:\n" +
           optionsHelp() + notesHelp();
}

}  // namespace rovanta::cli
