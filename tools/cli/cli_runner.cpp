#include "cli_runner.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include "base/desktop_services.h"
#include "base/text_forms.h"
#include "cli_params_files.h"
#include "link/link_health.h"
#include "link/motor_control_protocol.h"
#include "motor/data_log.h"
#include "motor/drive_names.h"
#include "motor/parameters.h"
#include "records/data_logger.h"
#include "records/debug_logger.h"

namespace rovanta::cli {

namespace {

// Register ids with the motor bits clear, as Motor::getRuntimeReg takes them.
constexpr int kStateReg = 72;
constexpr int kFaultReg = 24;
constexpr int kBusVoltageReg = 1424;
constexpr int kTemperatureReg = 1488;
constexpr int kPowerReg = 1552;
constexpr int kSpeedRefReg = 152;

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    return out + "\"";
}

// A number for JSON: integers in decimal, reals in their shortest text (always finite here).
std::string jsonNumber(const Number& value) {
    if (const auto* d = std::get_if<double>(&value); d && !std::isfinite(*d))
        return "null";
    return formatNumber(value);
}

void printOut(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

long long integerOf(const std::optional<Number>& value) {
    return value ? static_cast<long long>(toDouble(*value)) : 0;
}

}  // namespace

CliRunner::CliRunner(EventLoop& loop, Motor& motor, ConsoleNotifier& notifier,
                     DesktopServices& desktop, CliOptions options, Exit exit)
    : _loop(loop),
      _motor(motor),
      _notifier(notifier),
      _desktop(desktop),
      _options(std::move(options)),
      _exit(std::move(exit)) {
    _motor.setCallbacks([this] { onConnected(); }, [this] { onParametersRetrieved(); },
                        [this] { onRuntimeStatus(); },
                        [this](const DataLogRecords& records) { onDataLog(records); });
}

CliRunner::~CliRunner() {
    _motor.setCallbacks({}, {}, {}, {});
    for (TimerId id : {_linkTimer, _stepTimer, _recordTimer, _dataWatchdog, _endTimer}) {
        if (id != 0)
            _loop.cancel(id);
    }
    if (_file)
        std::fclose(_file);
}

Micros CliRunner::timeout() const {
    return static_cast<Micros>(std::llround(_options.timeoutSeconds * 1e6));
}

std::string CliRunner::timeoutText() const {
    return formatReal(_options.timeoutSeconds) + " s";
}

void CliRunner::start() {
    const Command& c = _options.command;
    if (c.kind == CommandKind::paramsDiff || c.kind == CommandKind::paramsLoad) {
        ParameterMap values;
        if (auto refused = parameterFileRefusal(c.file, &values)) {
            finalExit(kExitUsage, *refused);
            return;
        }
        _parameterFile = std::move(values);
    }
    if (c.kind == CommandKind::record) {
        _file = std::fopen(c.file.c_str(), "wb");
        if (!_file) {
            finalExit(kExitUsage,
                      "cannot write the recording file " + c.file + ": " + std::strerror(errno));
            return;
        }
        std::string header;
        for (std::size_t i = 0; i < c.signalIds.size(); ++i) {
            if (i > 0)
                header += ",";
            header += regId2String(c.signalIds[i]);
        }
        header += "\r\n";
        if (std::fputs(header.c_str(), _file) < 0 || std::fflush(_file) != 0) {
            finalExit(kExitUsage, "cannot write the recording file " + c.file);
            return;
        }
    }
    _phase = Phase::waitingLink;
    auto alive = std::weak_ptr<bool>(_alive);
    _linkTimer = _loop.startTimer(timeout(), [this, alive] {
        if (alive.expired())
            return;
        _linkTimer = 0;
        if (_phase != Phase::waitingLink)
            return;
        // A serial port that would not open said why as a warning, once, maybe before start():
        // the failure repeats the latest.
        std::string message = "no link to the drive within " + timeoutText();
        if (const std::size_t count = _notifier.warningCount(); count > 0)
            message += "; " + _notifier.warning(count - 1);
        finish(kExitNoLink, message);
    });
}

void CliRunner::interrupt() {
    // A second Ctrl-C while the motor is being stopped does not wait for the drive any longer.
    if (_phase == Phase::ending)
        finalExit(kExitInterrupted, "interrupted again; the motor may still run");
    else
        finish(kExitInterrupted, "interrupted");
}

// --- waits ---

void CliRunner::armStep(const std::string& what) {
    if (_phase == Phase::ending || _phase == Phase::done)
        return;
    disarmStep();
    _stepWarnings = _notifier.warningCount();
    auto alive = std::weak_ptr<bool>(_alive);
    _stepTimer = _loop.startTimer(timeout(), [this, alive, what] {
        if (alive.expired())
            return;
        _stepTimer = 0;
        std::string message =
            "no answer from the drive within " + timeoutText() + " (" + what + ")";
        if (const std::string said = _notifier.warning(_stepWarnings); !said.empty())
            message += "; the drive said: " + said;
        finish(kExitFailed, message);
    });
}

void CliRunner::disarmStep() {
    if (_stepTimer != 0)
        _loop.cancel(_stepTimer);
    _stepTimer = 0;
}

bool CliRunner::accepted(const std::optional<int>& status, const std::string& what) {
    // Answers that come in while the command ends (the motor being stopped) change nothing.
    if (_phase == Phase::ending || _phase == Phase::done)
        return false;
    disarmStep();
    if (!status) {
        finish(kExitFailed, "no answer from the drive within its time-out (" + what + ")");
        return false;
    }
    if (*status != 0) {
        finish(kExitFailed,
               "the drive refused " + what + " (status " + std::to_string(*status) + ")");
        return false;
    }
    return true;
}

// --- link events ---

void CliRunner::onConnected() {
    if (_phase != Phase::waitingLink)
        return;
    if (_linkTimer != 0)
        _loop.cancel(_linkTimer);
    _linkTimer = 0;
    switch (_options.command.kind) {
        case CommandKind::status:
            _phase = Phase::waitingStatus;
            armStep("the runtime status");
            break;
        case CommandKind::start:
        case CommandKind::stop:
        case CommandKind::ack:
            _phase = Phase::working;
            runSimpleCommand();
            break;
        case CommandKind::flash:
            _phase = Phase::working;
            runFlash();
            break;
        case CommandKind::ports:
            break;
        default:
            // The Motor reads the parameters right after this callback; the conversions of the
            // ramps and the data log need them, and the params commands start from them.
            _phase = Phase::waitingParameters;
            armStep("the parameters");
            break;
    }
}

void CliRunner::onParametersRetrieved() {
    if (_phase != Phase::waitingParameters)
        return;
    disarmStep();
    _phase = Phase::working;
    switch (_options.command.kind) {
        case CommandKind::paramsGet:
        case CommandKind::paramsSet:
        case CommandKind::paramsReset:
        case CommandKind::paramsExport:
        case CommandKind::paramsDiff:
        case CommandKind::paramsLoad:
            runParametersCommand();
            break;
        case CommandKind::rampSpeed:
        case CommandKind::rampTorque:
        case CommandKind::rampPosition:
            runRamp();
            break;
        case CommandKind::record:
            runRecord();
            break;
        default:
            break;
    }
}

void CliRunner::onRuntimeStatus() {
    // The Motor also calls this when the link drops; only a poll of a connected, re-synchronised
    // drive counts.
    if (_phase != Phase::waitingStatus || !_motor.isConnected() || !_motor.synced)
        return;
    disarmStep();
    printStatus();
    finish(kExitOk);
}

void CliRunner::onDataLog(const DataLogRecords& records) {
    _lastData = _loop.now();
    if (_waitingPosition) {
        // The position comes in every sixteenth record; once it has, the Motor knows the turn.
        for (const auto& record : records) {
            if (record.size() == defaultSignalIds().size()) {
                _waitingPosition = false;
                disarmStep();
                runRamp();
                return;
            }
        }
        return;
    }
    if (!_recording || !_file || _writeFailed)
        return;
    std::string text;
    DataLogger::appendRows(text, records);
    if (std::fwrite(text.data(), 1, text.size(), _file) != text.size() || std::fflush(_file) != 0) {
        _writeFailed = true;
        finish(kExitFailed, "cannot write the recording file " + _options.command.file + ": " +
                                std::strerror(errno));
        return;
    }
    _rows += static_cast<long long>(records.size());
}

// --- commands ---

void CliRunner::runSimpleCommand() {
    const CommandKind kind = _options.command.kind;
    const std::string what = kind == CommandKind::start  ? "the start command"
                             : kind == CommandKind::stop ? "the stop command"
                                                         : "the fault acknowledgement";
    armStep(what);
    auto alive = std::weak_ptr<bool>(_alive);
    auto done = [this, alive, what, kind](std::optional<int> status) {
        if (alive.expired())
            return;
        if (kind == CommandKind::start && status && *status != 0)
            _stopNeeded = false;  // refused: the motor did not start
        if (!accepted(status, what))
            return;
        _stopNeeded = false;  // started as asked: it is meant to keep running
        printDone(kind == CommandKind::start  ? "started"
                  : kind == CommandKind::stop ? "stopped"
                                              : "fault acknowledged");
        finish(kExitOk);
    };
    if (kind == CommandKind::start) {
        // From here until the drive accepts, Ctrl-C must stop the motor again.
        _stopNeeded = true;
        _motor.startMotor(done);
    } else if (kind == CommandKind::stop) {
        _motor.stopMotor(done);
    } else {
        _motor.ackFaultOver(done);
    }
}

void CliRunner::runParametersCommand() {
    const Command& c = _options.command;
    auto alive = std::weak_ptr<bool>(_alive);
    switch (c.kind) {
        case CommandKind::paramsGet:
            printParameters();
            finish(kExitOk);
            return;
        case CommandKind::paramsExport:
            exportParameters();
            return;
        case CommandKind::paramsDiff:
            diffParameterFile();
            return;
        case CommandKind::paramsLoad:
            loadParameterFile();
            return;
        case CommandKind::paramsSet:
            // No re-synchronising read may take the command's place while it runs: every user
            // command shares one reply slot.
            _motor.stopStatusChecker();
            for (const ParamAssignment& a : c.assignments) _motor.parameters.set(a.id, a.value);
            armStep("the parameter write");
            _motor.updateParameters([this, alive](std::optional<int> status) {
                if (alive.expired() || !accepted(status, "the parameter write"))
                    return;
                armStep("the parameter read-back");
                _motor.retrieveParameters([this, alive](std::optional<int> readStatus) {
                    if (alive.expired() || !accepted(readStatus, "the parameter read-back"))
                        return;
                    confirmAssignments();
                });
            });
            return;
        case CommandKind::paramsReset:
            _motor.stopStatusChecker();
            armStep("the parameter reset");
            _motor.resetParameters([this, alive](std::optional<int> status) {
                if (alive.expired() || !accepted(status, "the parameter reset"))
                    return;
                armStep("the parameter read-back");
                _motor.retrieveParameters([this, alive](std::optional<int> readStatus) {
                    if (alive.expired() || !accepted(readStatus, "the parameter read-back"))
                        return;
                    printDone("parameters reset to the drive's defaults");
                    finish(kExitOk);
                });
            });
            return;
        default:
            return;
    }
}

void CliRunner::confirmAssignments() {
    std::string text;
    std::string json;
    for (const ParamAssignment& a : _options.command.assignments) {
        const Number* now = _motor.parameters.find(a.id);
        // A real travels as a 32-bit float: it reads back as the float nearest to it.
        if (!now || !sameAtDrivePrecision(a.id, a.value, *now)) {
            finish(kExitFailed, "parameter " + a.name + " reads back as " +
                                    (now ? formatNumber(*now) : std::string("nothing")) + ", not " +
                                    formatNumber(a.value));
            return;
        }
        text += a.name + " = " + formatNumber(*now) + "\n";
        json += (json.empty() ? "" : ", ") + jsonString(a.name) + ": " + jsonNumber(*now);
    }
    printOut(_options.json ? "{\"ok\": true, \"values\": {" + json + "}}\n" : text);
    finish(kExitOk);
}

void CliRunner::printParameters() {
    std::string out;
    if (_options.json) {
        out = "{";
        bool first = true;
        for (const auto& [id, value] : _motor.parameters) {
            out += (first ? "" : ", ") + jsonString(paramName(id)) + ": " + jsonNumber(value);
            first = false;
        }
        out += "}\n";
    } else {
        for (const auto& [id, value] : _motor.parameters) {
            char line[96];
            std::snprintf(line, sizeof line, "%3d  %-31s ", id, paramName(id).c_str());
            out += line + formatNumber(value) + "\n";
        }
    }
    printOut(out);
}

void CliRunner::exportParameters() {
    std::string path = _options.command.file;
    if (path.empty()) {
        auto documents = _desktop.documentsFolder();
        if (!documents) {
            finish(kExitFailed, "no documents folder for the parameters file");
            return;
        }
        path = joinPath(*documents, {"Rovanta", "parameters.json"});
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << _motor.parameters.toText();
    out.close();
    if (!out) {
        finish(kExitFailed, "cannot write the parameters file " + path);
        return;
    }
    DebugLogger::i("Parameters file written(" + path + ")");
    if (_options.json)
        printOut("{\"ok\": true, \"file\": " + jsonString(path) + "}\n");
    else
        printOut(path + "\n");
    finish(kExitOk);
}

void CliRunner::runRamp() {
    const Command& c = _options.command;
    auto alive = std::weak_ptr<bool>(_alive);
    if (c.kind == CommandKind::rampPosition && !_waitingPosition && _lastData == 0) {
        // The position target lies within the shaft's present turn, which only the data log's
        // position tells: configure it and wait for a record that holds the position.
        armStep("the data-log configuration");
        _motor.configDataLog(defaultSignalIds(), [this, alive](std::optional<int> status) {
            if (alive.expired() || !accepted(status, "the data-log configuration"))
                return;
            _waitingPosition = true;
            armStep("the shaft position from the data log");
        });
        return;
    }
    std::string what;
    auto done = [this, alive](std::optional<int> status) {
        if (alive.expired() || !accepted(status, "the ramp"))
            return;
        printDone("ramp accepted");
        finish(kExitOk);
    };
    switch (c.kind) {
        case CommandKind::rampSpeed:
            armStep("the speed ramp");
            _motor.execSpeedRamp(c.target, c.durationMs, done);
            break;
        case CommandKind::rampTorque:
            armStep("the torque ramp");
            _motor.execTorqueRamp(c.target, c.durationMs, done);
            break;
        default:
            armStep("the position ramp");
            _motor.execPositionRamp(c.target, c.durationMs, done);
            break;
    }
}

void CliRunner::runRecord() {
    const Command& c = _options.command;
    auto alive = std::weak_ptr<bool>(_alive);
    armStep("the data-log configuration");
    _motor.configDataLog(c.signalIds, [this, alive](std::optional<int> status) {
        if (alive.expired() || !accepted(status, "the data-log configuration"))
            return;
        if (!_options.command.startMotor) {
            recordingStarted();
            return;
        }
        armStep("the start command");
        _stopNeeded = true;
        _motor.startMotor([this, alive](std::optional<int> startStatus) {
            if (alive.expired())
                return;
            if (startStatus && *startStatus != 0)
                _stopNeeded = false;
            if (!accepted(startStatus, "the start command"))
                return;
            recordingStarted();
        });
    });
}

void CliRunner::recordingStarted() {
    _recording = true;
    _lastData = _loop.now();
    auto alive = std::weak_ptr<bool>(_alive);
    const Micros length = static_cast<Micros>(std::llround(_options.command.seconds * 1e6));
    _recordTimer = _loop.startTimer(length, [this, alive] {
        if (alive.expired())
            return;
        _recordTimer = 0;
        endRecording();
    });
    // A drive that stops streaming ends the recording as failed after the time-out.
    const Micros period = std::max<Micros>(timeout() / 4, 10 * kMillis);
    _dataWatchdog = _loop.startPeriodic(period, [this, alive] {
        if (alive.expired() || !_recording)
            return;
        if (_loop.now() - _lastData > timeout()) {
            finish(kExitFailed, "the drive sent no data log for " + timeoutText() + " (" +
                                    std::to_string(_rows) + " rows written to " +
                                    _options.command.file + ")");
        }
    });
}

void CliRunner::endRecording() {
    _recording = false;
    if (_dataWatchdog != 0)
        _loop.cancel(_dataWatchdog);
    _dataWatchdog = 0;
    auto report = [this] {
        if (_options.json) {
            printOut("{\"ok\": true, \"file\": " + jsonString(_options.command.file) +
                     ", \"rows\": " + std::to_string(_rows) + "}\n");
        } else {
            printOut(std::to_string(_rows) + " rows written to " + _options.command.file + "\n");
        }
    };
    if (!_stopNeeded) {
        report();
        finish(kExitOk);
        return;
    }
    auto alive = std::weak_ptr<bool>(_alive);
    armStep("the stop command");
    _motor.stopMotor([this, alive, report](std::optional<int> status) {
        if (alive.expired())
            return;
        _stopNeeded = false;
        if (!accepted(status, "the stop command"))
            return;
        report();
        finish(kExitOk);
    });
}

void CliRunner::runFlash() {
    _progressBar = ::isatty(STDERR_FILENO) == 1;
    _notifier.setProgressShownElsewhere(true);
    auto alive = std::weak_ptr<bool>(_alive);
    armStep("the firmware update");
    _motor.updateFirmware(
        _options.command.file,
        [this, alive](double percent) {
            if (alive.expired() || _phase == Phase::done)
                return;
            armStep("the firmware update");
            if (_progressBar) {
                constexpr int kWidth = 40;
                const int filled =
                    std::clamp(static_cast<int>(percent / 100.0 * kWidth), 0, kWidth);
                std::fprintf(stderr, "\r[%s%s] %6.2f%%", std::string(filled, '#').c_str(),
                             std::string(kWidth - filled, ' ').c_str(), percent);
                std::fflush(stderr);
                _barShown = true;
                return;
            }
            const int step = static_cast<int>(percent / 10.0);
            if (step != _lastProgressStep) {
                _lastProgressStep = step;
                // Read back, the second half of the progress is the reading.
                std::fprintf(stderr, "rovanta-cli: %.2f%% %s\n", percent,
                             _options.command.verify ? "done" : "written");
            }
        },
        [this, alive](const std::string& message) {
            if (alive.expired() || _phase == Phase::done)
                return;
            armStep("the firmware update");
            // A message takes the bar's line; the bar comes back with the next progress.
            std::fprintf(stderr, "%srovanta-cli: %s\n", _barShown ? "\r\033[K" : "",
                         message.c_str());
            _barShown = false;
        },
        [this, alive](bool ok) {
            if (alive.expired())
                return;
            disarmStep();
            if (_barShown)
                std::fputs("\n", stderr);
            _barShown = false;
            if (!ok) {
                finish(kExitFailed, "the firmware update failed");
                return;
            }
            printDone(_options.command.verify ? "firmware updated and verified"
                                              : "firmware updated");
            finish(kExitOk);
        },
        FirmwareUpdateOptions{.verify = _options.command.verify, .fast = _options.command.fast});
}

// --- output ---

void CliRunner::printStatus() {
    const CBLocalizations& texts = _motor.uiContext();
    const long long state = integerOf(_motor.getRuntimeReg(kStateReg));
    const long long fault = faultCode(integerOf(_motor.getRuntimeReg(kFaultReg)));
    const double busVoltage =
        static_cast<double>(integerOf(_motor.getRuntimeReg(kBusVoltageReg))) / 10.0;
    const long long temperatures = integerOf(_motor.getRuntimeReg(kTemperatureReg));
    const long long tempHigh = (temperatures >> 8) & 0xFF;
    const long long tempLow = temperatures & 0xFF;
    const long long power = integerOf(_motor.getRuntimeReg(kPowerReg));
    const Number speedRef = _motor.getRuntimeReg(kSpeedRefReg).value_or(Number{0.0});
    const MotorControlProtocol& link = std::as_const(_motor).link();

    std::string out;
    if (_options.json) {
        out =
            "{\"state\": " + std::to_string(state) +
            ", \"stateName\": " + jsonString(motorStateText(texts, static_cast<double>(state))) +
            ", \"fault\": " + std::to_string(fault) +
            ", \"faultName\": " + jsonString(faultText(texts, fault)) +
            ", \"busVoltage\": " + jsonNumber(busVoltage) +
            ", \"tempHigh\": " + std::to_string(tempHigh) +
            ", \"tempLow\": " + std::to_string(tempLow) + ", \"power\": " + std::to_string(power) +
            ", \"speedRef\": " + jsonNumber(speedRef) +
            ", \"link\": " + linkHealthJson(link.health, _loop.now(), link.activeTransportName()) +
            "}\n";
    } else {
        out = "state:       " + std::to_string(state) + " " +
              motorStateText(texts, static_cast<double>(state)) + "\n" +
              "fault:       " + std::to_string(fault) + " " + faultText(texts, fault) + "\n" +
              "bus voltage: " + formatReal(busVoltage) + " V\n" +
              "temperature: " + std::to_string(tempHigh) + " °C, " + std::to_string(tempLow) +
              " °C\n" + "power:       " + std::to_string(power) + " W\n" +
              "speed ref:   " + formatNumber(speedRef) + " rpm\n" +
              linkHealthText(link.health, _loop.now(), link.activeTransportName());
    }
    printOut(out);
}

void CliRunner::printDone(const std::string& text) {
    if (_options.json)
        printOut("{\"ok\": true}\n");
    else if (!text.empty())
        printOut(text + "\n");
}

// --- the end ---

void CliRunner::finish(int status, const std::string& message) {
    if (_phase == Phase::done || _phase == Phase::ending)
        return;
    // For params diff, 1 says that values differ; a drive that sent no parameters is told apart.
    if (_options.command.kind == CommandKind::paramsDiff && status == kExitFailed)
        status = kExitNoLink;
    disarmStep();
    _recording = false;
    for (TimerId* id : {&_linkTimer, &_recordTimer, &_dataWatchdog}) {
        if (*id != 0)
            _loop.cancel(*id);
        *id = 0;
    }
    if (!_stopNeeded || !_motor.isConnected()) {
        finalExit(status, message);
        return;
    }
    // This command started the motor and ends early: stop it first, for at most the time-out.
    _phase = Phase::ending;
    _stopNeeded = false;
    if (!message.empty()) {
        std::fprintf(stderr, "rovanta-cli: %s; stopping the motor\n", message.c_str());
        std::fflush(stderr);
    }
    auto alive = std::weak_ptr<bool>(_alive);
    auto end = std::make_shared<bool>(false);
    auto complete = [this, alive, end, status](const std::string& trouble) {
        if (alive.expired() || *end)
            return;
        *end = true;
        finalExit(status, trouble);
    };
    _endTimer = _loop.startTimer(timeout(), [this, complete] {
        _endTimer = 0;
        complete("the drive did not confirm the stop command within " + timeoutText());
    });
    _motor.stopMotor([complete](std::optional<int> stopStatus) {
        if (!stopStatus || *stopStatus != 0)
            complete("the drive did not accept the stop command");
        else
            complete({});
    });
}

void CliRunner::finalExit(int status, const std::string& message) {
    if (_phase == Phase::done)
        return;
    _phase = Phase::done;
    disarmStep();
    if (_endTimer != 0)
        _loop.cancel(_endTimer);
    _endTimer = 0;
    if (_file) {
        std::fclose(_file);
        _file = nullptr;
    }
    _notifier.setProgressShownElsewhere(false);
    if (!message.empty()) {
        std::fprintf(stderr, "rovanta-cli: %s\n", message.c_str());
        std::fflush(stderr);
    }
    if (_exit)
        _exit(status);
}

}  // namespace rovanta::cli
