// params diff and params load: a parameters file against the drive.

#include "cli_params_files.h"

#include <cstdio>

#include "base/localizations.h"
#include "cli_json.h"
#include "cli_runner.h"

namespace rovanta::cli {

namespace {

// The column layout of `params get`: the id, the name, then the values.
std::string lineStart(int id) {
    char start[48];
    std::snprintf(start, sizeof start, "%3d  %-31s ", id, paramName(id).c_str());
    return start;
}

void printOut(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

std::optional<std::string> parameterFileRefusal(const std::string& path, ParameterMap* values) {
    ParameterFileParse parse = readParameterFile(path);
    if (!parse.ok()) {
        // The command line speaks English, as its other messages do.
        return "the parameters file " + path + ": " +
               parameterFileErrorText(CBLocalizations(false), *parse.error);
    }
    if (values)
        *values = std::move(*parse.values);
    return std::nullopt;
}

std::string parameterDiffText(const std::vector<ParameterDifference>& differences, bool json) {
    if (json)
        return jsonParameterDiff(differences);
    std::string out;
    for (const ParameterDifference& d : differences)
        out += lineStart(d.id) + "drive " + formatNumber(d.drive) + ", file " +
               formatNumber(d.file) + "\n";
    return out;
}

std::string parameterLoadText(const std::vector<ParameterDifference>& changed,
                              const std::string& file, bool json) {
    if (json)
        return jsonParameterLoad(changed);
    std::string out;
    for (const ParameterDifference& d : changed)
        out += lineStart(d.id) + formatNumber(d.drive) + " -> " + formatNumber(d.file) + "\n";
    return out + "parameters of " + file + " written, read back and confirmed (" +
           std::to_string(changed.size()) + " changed)\n";
}

void CliRunner::diffParameterFile() {
    if (!_parameterFile) {
        finish(kExitUsage, "no parameters file");
        return;
    }
    const auto differences = diffParameters(_motor.driveParameters(), *_parameterFile);
    printOut(parameterDiffText(differences, _options.json));
    // Not through finish(): its failures are exit status 3 for this command, and 1 says "differ".
    finalExit(differences.empty() ? kExitOk : kExitFailed, {});
}

void CliRunner::loadParameterFile() {
    if (!_parameterFile) {
        finish(kExitUsage, "no parameters file");
        return;
    }
    // What the load changes, against the values the drive just sent.
    auto changed = diffParameters(_motor.driveParameters(), *_parameterFile);
    // No re-synchronising read may take the load's place in the one reply slot of user commands.
    _motor.stopStatusChecker();
    armStep("the parameter load");
    _motor.loadParameters(*_parameterFile, _guard.wrap([this, changed = std::move(changed)](
                                                           const ParameterLoadOutcome& o) {
        if (_phase == Phase::ending || _phase == Phase::done)
            return;
        using Result = ParameterLoadOutcome::Result;
        switch (o.result) {
            case Result::writeFailed:
                accepted(o.status, "the parameter write");
                return;
            case Result::readBackFailed:
                accepted(o.status, "the parameter read-back");
                return;
            case Result::readBackDiffers: {
                const ParameterDifference& d = o.differences.front();
                finish(kExitFailed, "parameter " + paramName(d.id) + " reads back as " +
                                        formatNumber(d.drive) + ", not " + formatNumber(d.file));
                return;
            }
            case Result::loaded:
                disarmStep();
                printOut(parameterLoadText(changed, _options.command.file, _options.json));
                finish(kExitOk);
                return;
        }
    }));
}

}  // namespace rovanta::cli
