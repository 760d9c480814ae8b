#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/json_text.h"
#include "base/number.h"
#include "motor/parameter_file.h"
#include "motor/parameters.h"

namespace rovanta::cli {

// The documents of --json: each is one line, ended by "\n", written as scripts have always read
// them: {"key": value, "other": value}, lists as [a, b].

// A JSON number: integers in decimal, reals in their shortest text. A real that is not finite has
// no JSON number and becomes null.
[[nodiscard]] std::string jsonNumber(const Number& value);

// {"ok": true}: a command done that has nothing more to tell.
[[nodiscard]] std::string jsonDone();
// {"ok": true, "file": path}: a file written (params export).
[[nodiscard]] std::string jsonFileWritten(const std::string& path);
// {"ok": true, "file": path, "rows": n}: a recording written.
[[nodiscard]] std::string jsonRecordingWritten(const std::string& path, long long rows);
// {name: value, ...} in map order (params get).
[[nodiscard]] std::string jsonParameters(const ParameterMap& parameters);
// {"ok": true, "values": {name: value, ...}}: the values params set read back.
[[nodiscard]] std::string jsonConfirmedValues(
    const std::vector<std::pair<std::string, Number>>& values);
// {"ok": true, "same": ..., "differences": [{"id": 0, "name": ..., "drive": ..., "file": ...}]}
[[nodiscard]] std::string jsonParameterDiff(const std::vector<ParameterDifference>& differences);
// {"ok": true, "changed": {name: value of the file, ...}}
[[nodiscard]] std::string jsonParameterLoad(const std::vector<ParameterDifference>& changed);
// ["/dev/ttyUSB0", ...]
[[nodiscard]] std::string jsonPorts(const std::vector<std::string>& names);

// What `status` tells of the drive's last runtime poll.
struct StatusFigures {
    long long state = 0;
    std::string stateName;
    long long fault = 0;
    std::string faultName;
    double busVoltage = 0;                // V
    long long tempHigh = 0, tempLow = 0;  // °C
    long long power = 0;                  // W
    Number speedRef = 0.0;                // rpm
};
// The figures, then "link": `linkJson` (an object of its own).
[[nodiscard]] std::string jsonStatus(const StatusFigures& figures, const std::string& linkJson);

}  // namespace rovanta::cli
