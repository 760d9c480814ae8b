// rovanta-cli step: a step of one loop, its numbers on standard output, the capture kept as a
// recording with the numbers beside it.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/desktop_services.h"
#include "base/text_forms.h"
#include "cli_json.h"
#include "cli_runner.h"
#include "motor/step_recording.h"
#include "records/data_logger.h"

namespace rovanta::cli {

namespace {

void printText(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

// Runs each file job as it is pushed: the command prints the file's name once it is written.
class InlineJobs final : public FileJobQueue {
public:
    void push(Job job) override { job(); }
};

// `v` with at most `places` decimals, trailing zeros dropped but one kept: 0.0, 3.159, 4.6.
std::string decimals(double v, int places) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", places, v + 0.0);
    std::string out = text;
    if (out.find('.') == std::string::npos)
        return out + ".0";
    while (out.back() == '0' && out[out.size() - 2] != '.') out.pop_back();
    return out == "-0.0" ? "0.0" : out;
}

std::string milliseconds(const std::optional<double>& seconds) {
    return seconds ? decimals(*seconds * 1e3, 3) + " ms" : "-";
}

std::string jsonReal(const std::optional<double>& v) {
    return v ? jsonNumber(Number{*v}) : "null";
}

}  // namespace

void CliRunner::runStep() {
    // The motor's state comes with the runtime status: the step wants one polled now.
    _waitingStepStatus = true;
    armStep("the runtime status");
    _motor.retrieveRuntimeStatus();
}

void CliRunner::startStep() {
    _waitingStepStatus = false;
    disarmStep();
    const Command& c = _options.command;
    StepRequest request;
    request.loop = c.stepLoop;
    request.target = c.target;
    request.hold = static_cast<Micros>(c.holdMs) * kMillis;
    _stepRun = std::make_unique<StepRun>(_loop, _motor, _texts);
    // The step is bounded by its own watchdog and hold; the command's time-out bounds the answers
    // around it.
    _stepRun->start(request,
                    _guard.wrap([this](const StepOutcome& outcome) { stepEnded(outcome); }));
}

std::string CliRunner::stepRecordingPath() const {
    if (!_options.command.file.empty())
        return _options.command.file;
    const auto docs = _desktop.documentsFolder();
    if (!docs)
        return {};
    std::error_code ec;
    std::filesystem::create_directories(joinPath(*docs, {"Rovanta", "datalog"}), ec);
    if (ec)
        return {};
    return rovanta::stepRecordingPath(*docs, _loop.wallClock());
}

void CliRunner::stepEnded(const StepOutcome& outcome) {
    const Command& c = _options.command;
    if (outcome.end == StepEnd::refused) {
        // Nothing was sent: a target beyond the drive's limits is bad usage; a motor at rest
        // or a lost link is not.
        const bool usage =
            std::isfinite(c.target) && std::abs(c.target) > StepRun::limitOf(_motor, c.stepLoop);
        finish(usage || !std::isfinite(c.target) ? kExitUsage : kExitFailed,
               "step refused: " + outcome.message + "; nothing was sent");
        return;
    }
    if (outcome.end != StepEnd::completed) {
        endStepCommand(_stepInterrupted ? kExitInterrupted : kExitFailed,
                       _stepInterrupted ? "interrupted; " + outcome.message : outcome.message);
        return;
    }

    // The recording: the data logger's CSV and events files, and the numbers beside them.
    std::string file = stepRecordingPath();
    std::string trouble;
    if (!file.empty()) {
        DataLogger logger(_loop, _desktop, std::make_unique<InlineJobs>());
        recordStep(logger, file, outcome);
        if (!logger.failure().empty())
            trouble = "cannot write the recording " + file + ": " + logger.failure();
        else if (std::string why = writeTextFile(stepJsonPathOf(file), stepJson(outcome));
                 !why.empty())
            trouble = "cannot write " + stepJsonPathOf(file) + ": " + why;
    } else {
        trouble = "the documents folder is not available: the step was not saved";
    }

    const StepMetrics& m = *outcome.metrics;
    const StepCapture& cap = outcome.capture;
    const std::string unit = stepLoopUnit(c.stepLoop);
    if (_options.json) {
        std::string j = "{\"ok\": " + std::string(m.settled() ? "true" : "false");
        auto member = [&j](const std::string& key, const std::string& value) {
            j += ", " + jsonString(key) + ": " + value;
        };
        member("loop", jsonString(stepLoopName(c.stepLoop)));
        member("unit", jsonString(unit));
        member("target", jsonNumber(Number{c.target}));
        member("previousTarget", jsonNumber(Number{outcome.previousTarget}));
        member("holdMs", jsonNumber(Number{static_cast<std::int64_t>(c.holdMs)}));
        member("verdict", jsonString(stepVerdictName(m.verdict)));
        member("delayS", jsonReal(m.delay));
        member("riseTimeS", jsonReal(m.riseTime));
        member("overshootPercent", jsonReal(m.overshootPercent));
        member("settlingTimeS", jsonReal(m.settlingTime));
        member("steadyStateError", jsonReal(m.steadyStateError));
        member("peakCurrentA", jsonReal(m.peakCurrent));
        member("sampleRateHz", jsonReal(cap.sampleRateHz));
        member("recordRateFromDrive", jsonReal(cap.recordRateFromDrive));
        member("recordRateFromHost", jsonReal(cap.recordRateFromHost));
        member("rateFrom", jsonString(cap.rateFromDrive ? "drive" : "host"));
        member("lostRecords", jsonNumber(Number{static_cast<std::int64_t>(cap.lostRecords)}));
        member("file", file.empty() || !trouble.empty() ? "null" : jsonString(file));
        printText(j + "}\n");
    } else {
        std::string t = "step " + stepLoopName(c.stepLoop) + " " +
                        decimals(outcome.previousTarget, 3) + " -> " + formatReal(c.target) + " " +
                        unit + ", hold " + std::to_string(c.holdMs) + " ms: " + outcome.message +
                        "\n";
        auto row = [&t](const std::string& name, const std::string& value) {
            t += "  " + name + std::string(name.size() < 20 ? 20 - name.size() : 1, ' ') + value +
                 "\n";
        };
        row("delay", milliseconds(m.delay));
        row("rise time", milliseconds(m.riseTime));
        row("overshoot", m.overshootPercent ? decimals(*m.overshootPercent, 2) + " %" : "-");
        row("settling time", milliseconds(m.settlingTime));
        row("steady-state error", decimals(m.steadyStateError, 4) + " " + unit);
        row("peak current", m.peakCurrent ? decimals(*m.peakCurrent, 3) + " A" : "-");
        row("time axis",
            decimals(cap.sampleRateHz, 1) + " samples/s; records " +
                decimals(cap.recordRateFromDrive, 1) + "/s by the drive's clock, " +
                decimals(cap.recordRateFromHost, 1) + "/s by the host's (" +
                (cap.rateFromDrive ? "drive" : "host") + " used)" +
                (cap.lostRecords ? ", " + std::to_string(cap.lostRecords) + " records lost" : ""));
        if (trouble.empty())
            row("recording", file + " (numbers in " + stepJsonPathOf(file) + ")");
        printText(t);
    }
    int status = kExitOk;
    std::string message;
    if (!trouble.empty()) {
        status = kExitFailed;
        message = trouble;
    } else if (!m.settled()) {
        // Under --json the numbers above say it; a second object would not.
        status = kExitNoEffect;
        if (!_options.json)
            message = "the response did not settle: " + outcome.message;
    }
    endStepCommand(status, message);
}

void CliRunner::endStepCommand(int status, const std::string& message) {
    // The ramp back and the data log put back reach the drive before the program quits.
    armStep("the ramp back to the previous target");
    _stepRun->whenSettledBack(_guard.wrap([this, status, message] {
        disarmStep();
        // The ramp back runs its course before the program quits, so a step that follows in
        // the same script starts from the previous target, not from half way back.
        const StepRequest defaults;
        _stepReturnTimer.start(_loop, defaults.returnMs * kMillis,
                               [this, status, message] { finish(status, message); });
    }));
}

}  // namespace rovanta::cli
