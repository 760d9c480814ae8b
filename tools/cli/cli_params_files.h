#pragma once

#include <optional>
#include <string>
#include <vector>

#include "motor/parameter_file.h"

namespace rovanta::cli {

// Reads and checks a parameters file for `params diff` and `params load`; the refusal names the
// file, the line and why ("the parameters file p.json: line 3: unknown parameter id: 31"). The
// values go to `values` when it is given and the file is whole.
[[nodiscard]] std::optional<std::string> parameterFileRefusal(const std::string& path,
                                                              ParameterMap* values);

// What `params diff` prints: one line per differing parameter, in map order, with its id, name,
// the drive's value and the file's ("  0  PolePairNum     drive 21, file 14"); nothing when none
// differ. Under --json one object: {"ok": true, "same": ..., "differences": [...]}.
[[nodiscard]] std::string parameterDiffText(const std::vector<ParameterDifference>& differences,
                                            bool json);

// What `params load` prints once the drive confirmed the file: the parameters the load changed
// ("  0  PolePairNum     21 -> 14") and a closing line naming the file; under --json
// {"ok": true, "changed": {name: value, ...}}.
[[nodiscard]] std::string parameterLoadText(const std::vector<ParameterDifference>& changed,
                                            const std::string& file, bool json);

}  // namespace rovanta::cli
