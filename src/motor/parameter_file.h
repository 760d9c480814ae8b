#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/event_loop.h"
#include "base/number.h"
#include "motor/parameters.h"

namespace rovanta {

class CBLocalizations;

// --- reading a parameters file ---
//
// A parameters file is what the export writes: "{0: 21, 1: 5, ..., 133: 10.0}", the id of each
// parameter in decimal, ": " and its value, entries separated by ", ". Blanks and line breaks may
// stand around every part, so a file laid out one entry to a line reads the same. A file is taken
// only whole: every one of the 44 ids exactly once (in any order), nothing else, and every value
// one the drive can hold in its row's kind: a decimal integer within 32 signed bits for ids below
// 128, a decimal real that stays finite as a 32-bit float for the others (parseParameterValue).
// A file that falls short of this is refused as a whole, so nothing of it can reach the drive.
//
// The same set may also come as a JSON object keyed by parameter name, as `params export --json`
// writes it: {"PolePairNum": 21, ..., "AmplificationGain": 10.0}. A file whose "{" is followed by
// a '"' is read so, under the same rules: every one of the 44 names exactly once, nothing else,
// every value a JSON number its parameter can hold (an integer without fraction or exponent below
// id 128). JSON's own rules stand: quoted names, no trailing comma, no comments.

// Why a file is refused.
enum class ParameterFileFault {
    unreadable,      // the file cannot be opened or read; `text` holds the system's reason
    tooLarge,        // far larger than any parameters file
    notAMap,         // the text does not begin with "{"
    notAnEntry,      // an entry is not ID: VALUE
    noClosingBrace,  // the text ends inside the map
    textAfterMap,    // something other than blanks follows the closing "}"
    notAnId,         // a key that is not a decimal number; `text` holds it
    unknownId,       // a key that is no parameter's id (31, 39, 200); `text` holds it
    repeatedId,      // an id given a second time; `id` names it
    notANumber,      // a value that is not a number of its row's kind ("1.5" for an integer)
    outOfRange,      // a value the drive cannot hold: beyond 32 bits, or not finite as a float
    missing,         // ids the file lacks; `text` lists their names
    notAName,        // JSON: a key that is not a quoted name, or an entry that is not "NAME": VALUE
    unknownName,     // JSON: a name that is no parameter's; `text` holds it
};

struct ParameterFileError {
    ParameterFileFault fault = ParameterFileFault::unreadable;
    int line = 0;      // 1-based line of the fault; 0 when no one line is at fault
    int id = -1;       // the parameter concerned, where there is one
    std::string text;  // the offending text as written (cut short), the missing names, or a reason
};

struct ParameterFileParse {
    // All 44 values, set exactly when `error` is not.
    std::optional<ParameterMap> values;
    std::optional<ParameterFileError> error;
    [[nodiscard]] bool ok() const { return values.has_value(); }
};

// A parameters file larger than this is no parameters file (the export writes about 600 bytes).
inline constexpr std::size_t kMaxParameterFileBytes = 64 * 1024;

// Checks the text of a parameters file; the error is the first fault in reading order.
[[nodiscard]] ParameterFileParse parseParameterFile(std::string_view text);
// The JSON form of a parameter set: an object keyed by parameter name in map order, one entry to
// a line, each value in its text form (a value no JSON number can hold is null), ended by "\n".
[[nodiscard]] std::string parameterJsonText(const ParameterMap& parameters);

// Reads and checks the file at `path`. Blocks on the file system: call it off the GUI thread.
[[nodiscard]] ParameterFileParse readParameterFile(const std::string& path);

// The fault for people, in the interface's language: "line 3: unknown parameter id: 31".
[[nodiscard]] std::string parameterFileErrorText(const CBLocalizations& texts,
                                                 const ParameterFileError& error);

// --- comparing ---

// Two values of one parameter as the drive holds them: integers exactly, reals as the 32-bit
// floats they become on the way (0.1 and 0.10000000149011612 are one value).
[[nodiscard]] bool sameAtDrivePrecision(int id, const Number& a, const Number& b);

// A value in the shortest text of what the drive holds: integers in decimal, reals as the shortest
// text that reads back as the same 32-bit float (0.10000000149011612 shows as 0.1, 10 as 10.0).
[[nodiscard]] std::string driveValueText(int id, const Number& value);

struct ParameterDifference {
    int id = 0;
    Number drive;  // the value of the Motor's map
    Number file;
};

// The parameters whose values differ, in map order.
[[nodiscard]] std::vector<ParameterDifference> diffParameters(const ParameterMap& drive,
                                                              const ParameterMap& file);

// --- loading ---

struct ParameterLoadOutcome {
    enum class Result {
        loaded,           // written, read back and every value confirmed
        writeFailed,      // the drive refused the write (status) or did not answer (no status)
        readBackFailed,   // written, but the read-back was refused or not answered
        readBackDiffers,  // the drive holds other values than the file's (`differences`)
    };
    Result result = Result::loaded;
    std::optional<int> status;  // the drive's status for a refusal; 15 without a link
    std::vector<ParameterDifference> differences;  // read back (as `drive`) against the file
    [[nodiscard]] bool ok() const { return result == Result::loaded; }
};

// A load that heard nothing within this time gives up as not answered. Each of its two commands
// is answered or timed out by the link well within it, also when it waits behind another user
// command; an answer that comes too late is dropped without a call, and this bound then ends the
// load all the same.
inline constexpr Micros kParameterLoadTimeout = 10 * kSeconds;

}  // namespace rovanta
